// The property grid driven as a user drives it: injected clicks and keys, the owner's change
// notifications, the file dialogs through the responder, and pictures read back with libpng.
#include <afxcontrolbars.h>
#include <afxpropertygridctrl.h>

#include <testing/png_read.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace propgrid_test {
namespace {

class Grid : public CMFCPropertyGridCtrl {
public:
    std::vector<std::pair<CMFCPropertyGridProperty*, CMFCPropertyGridProperty*>> selections;
    std::vector<BOOL> endResults;
    // A gate as a pane keeps one: set when an edit is asked for, cleared when an edit ended with
    // its value taken; it stays set only while an earlier edit refuses to end.
    CMFCPropertyGridProperty* gate = nullptr;
    std::function<int(const CMFCPropertyGridProperty*, const CMFCPropertyGridProperty*)> compare;

    void OnChangeSelection(CMFCPropertyGridProperty* newSel, CMFCPropertyGridProperty* oldSel) override {
        selections.emplace_back(newSel, oldSel);
    }
    BOOL EditItem(CMFCPropertyGridProperty* prop, LPPOINT point = nullptr) override {
        gate = prop;
        return CMFCPropertyGridCtrl::EditItem(prop, point);
    }
    BOOL EndEditItem(BOOL update) override {
        const BOOL ok = CMFCPropertyGridCtrl::EndEditItem(update);
        endResults.push_back(ok);
        if (update && ok) gate = nullptr;
        return ok;
    }
    int CompareProperties(const CMFCPropertyGridProperty* a,
                          const CMFCPropertyGridProperty* b) const override {
        return compare ? compare(a, b) : CMFCPropertyGridCtrl::CompareProperties(a, b);
    }
};

struct Change {
    CMFCPropertyGridProperty* prop;
    COleVariant value;
};

class Owner : public CWnd {
public:
    std::vector<Change> changes;
    Grid* grid = nullptr;
    std::function<void()> onChange;
    std::vector<CMFCPropertyGridProperty*> gateAtChange; // the grid's gate as each change arrives
    afx_msg LRESULT OnPropertyChanged(WPARAM id, LPARAM lParam) {
        EXPECT_EQ(id, 2u);
        auto* prop = reinterpret_cast<CMFCPropertyGridProperty*>(lParam);
        changes.push_back({prop, prop->GetValue()});
        if (grid != nullptr) gateAtChange.push_back(grid->gate);
        if (onChange) onChange();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_REGISTERED_MESSAGE(AFX_WM_PROPERTY_CHANGED, OnPropertyChanged)
END_MESSAGE_MAP()

// A row that may take its clicks itself.
class ClickedRow : public CMFCPropertyGridProperty {
public:
    using CMFCPropertyGridProperty::CMFCPropertyGridProperty;
    BOOL take = TRUE;
    std::vector<std::string> heard;
    BOOL OnClickValue(UINT message, CPoint point) override {
        heard.push_back("value");
        return take || CMFCPropertyGridProperty::OnClickValue(message, point);
    }
    BOOL OnDblClk(CPoint point) override {
        heard.push_back("double");
        return take || CMFCPropertyGridProperty::OnDblClk(point);
    }
    void OnClickName(CPoint) override { heard.push_back("name"); }
};

class PropertyGrid : public ::testing::Test {
protected:
    void SetUp() override {
        owner.grid = &grid;
        ASSERT_TRUE(
            owner.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 330, nullptr, nullptr));
        // Wider than its owner and moved left, as a pane scrolls a wide grid.
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_CHILD, CRect(-120, 0, 360, 330), &owner, 2));
        grid.EnableHeaderCtrl(FALSE, L"Property", L"Value");
        grid.SetVSDotNetLook(TRUE);
        grid.MarkModifiedProperties(TRUE, TRUE);
        grid.SetBoolLabels(L"Yes", L"No");

        camera = new CMFCPropertyGridProperty(L"Camera", 1);
        exposure = new CMFCPropertyGridProperty(L"Exposure", COleVariant(2.5), L"Exposure time in ms", 11);
        gain = new CMFCPropertyGridProperty(L"Gain", COleVariant(3, VT_INT), L"Analog gain", 12);
        frames = new CMFCPropertyGridProperty(L"Frames", COleVariant(100, VT_I4), nullptr, 13);
        mode = new CMFCPropertyGridProperty(L"Mode", COleVariant(L"Auto"), nullptr, 14);
        for (const wchar_t* option : {L"Auto", L"Manual", L"Off", L"Manual"})
            mode->AddOption(option);
        mode->AllowEdit(FALSE);
        enabled = new CMFCPropertyGridProperty(L"Enabled", COleVariant(short(1), VT_BOOL), nullptr, 15);
        label = new CMFCPropertyGridProperty(L"Label", COleVariant(L"cam1"), nullptr, 16);
        for (auto* p : {exposure, gain, frames, mode, enabled, label})
            camera->AddSubItem(p);

        files = new CMFCPropertyGridProperty(L"Files", 2);
        output = new CMFCPropertyGridFileProperty(L"Output", TRUE, L"", L"avi", 0, L"Video (*.avi)|*.avi||",
                                                  nullptr, 21);
        folder = new CMFCPropertyGridFileProperty(L"Folder", CString(L"/tmp"), 22);
        window = new CMFCPropertyGridProperty(L"Window", 23, TRUE);
        window->AddSubItem(new CMFCPropertyGridProperty(L"Left", COleVariant(10, VT_I4), nullptr, 24));
        window->AddSubItem(new CMFCPropertyGridProperty(L"Right", COleVariant(20, VT_I4), nullptr, 25));
        for (auto* p : {static_cast<CMFCPropertyGridProperty*>(output),
                        static_cast<CMFCPropertyGridProperty*>(folder), window})
            files->AddSubItem(p);

        grid.AddProperty(camera);
        grid.AddProperty(files);
        zt::testing::PumpUntilIdle();
    }
    void TearDown() override { owner.DestroyWindow(); }

    // Points in the grid's client area, inside the owner's visible part.
    CPoint NameOf(CMFCPropertyGridProperty* p) const {
        return {grid.GetLeftColumnWidth() - 20, p->GetRect().CenterPoint().y};
    }
    CPoint ValueOf(CMFCPropertyGridProperty* p) const {
        return {grid.GetLeftColumnWidth() + 30, p->GetRect().CenterPoint().y};
    }
    static void Type(const std::wstring& keys) {
        for (wchar_t k : keys)
            zt::testing::PressKey(k);
    }
    static CString TextOf(CWnd* w) {
        CString text;
        w->GetWindowText(text);
        return text;
    }

    Owner owner;
    Grid grid;
    CMFCPropertyGridProperty *camera, *exposure, *gain, *frames, *mode, *enabled, *label, *files, *window;
    CMFCPropertyGridFileProperty *output, *folder;
};

// The picture of a window, read back from its PNG with libpng.
struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    COLORREF At(int x, int y) const {
        EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << "," << y;
        if (x < 0 || x >= width || y < 0 || y >= height) return CLR_INVALID;
        const png_byte* p =
            &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    }
    // Pixels in the rectangle darker than mid grey.
    int Ink(const CRect& r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = At(x, y);
                n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128 ? 1 : 0;
            }
        return n;
    }
};

Picture SnapshotOf(HWND window, const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const auto file = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / name;
    std::filesystem::create_directories(file.parent_path());
    Picture picture;
    if (FAILED(zt::user::SaveSnapshotPng(window, file.wstring().c_str()))) return picture;
    auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    if (!png) return picture;
    picture.rgb = std::move(png->bytes);
    picture.width = png->width;
    picture.height = png->height;
    return picture;
}

TEST_F(PropertyGrid, ATypedValueReachesTheOwnerParsedAsTheRowsType) {
    struct Case {
        CMFCPropertyGridProperty* row;
        std::wstring keys;
        COleVariant expected;
    };
    const Case cases[] = {
        {gain, L"42", COleVariant(42, VT_INT)},
        {exposure, L"12", COleVariant(12.0)},
        {frames, L"7", COleVariant(7, VT_I4)},
        {label, L"CAM", COleVariant(L"cam")},
    };
    for (const Case& c : cases) {
        CMFCPropertyGridProperty* row = c.row;
        SCOPED_TRACE(CStringA(row->GetName()).GetString());
        owner.changes.clear();
        zt::testing::Click(grid.m_hWnd, ValueOf(row));
        ASSERT_TRUE(row->IsInPlaceEditing());
        ASSERT_EQ(::GetFocus(), row->GetInPlaceWnd()->m_hWnd);
        // The editor starts with the whole value selected, so typing replaces it.
        Type(c.keys);
        zt::testing::PressKey(VK_RETURN);
        EXPECT_FALSE(row->IsInPlaceEditing());
        EXPECT_EQ(::GetFocus(), grid.m_hWnd);
        ASSERT_EQ(owner.changes.size(), 1u);
        EXPECT_EQ(owner.changes[0].prop, row);
        EXPECT_TRUE(owner.changes[0].value == c.expected);
        EXPECT_TRUE(row->IsModified());
    }
    // Confirming an unchanged value tells nobody.
    owner.changes.clear();
    zt::testing::Click(grid.m_hWnd, ValueOf(gain));
    zt::testing::PressKey(VK_RETURN);
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(PropertyGrid, TextThatIsNotANumberIsRefusedAndTheEditorStays) {
    for (auto* row : {gain, exposure}) {
        const COleVariant before = row->GetValue();
        zt::testing::Click(grid.m_hWnd, ValueOf(row));
        ASSERT_TRUE(row->IsInPlaceEditing());
        Type(L"12X");
        zt::testing::PressKey(VK_RETURN);
        EXPECT_TRUE(row->IsInPlaceEditing());
        EXPECT_EQ(TextOf(row->GetInPlaceWnd()), L"12x");
        if (row == gain) {
            // The editor shows the refused text over the row.
            const Picture open = SnapshotOf(owner.m_hWnd, "propgrid-refused.png");
            CRect editor;
            row->GetInPlaceWnd()->GetWindowRect(&editor);
            owner.ScreenToClient(&editor);
            EXPECT_GT(open.Ink(CRect(editor.left + 2, editor.top + 2, editor.left + 30, editor.bottom - 2)),
                      10);
        }
        EXPECT_TRUE(row->GetValue() == before);
        // Another row cannot be edited or selected while the text stands; the gate stays shut.
        grid.endResults.clear();
        EXPECT_EQ(grid.gate, nullptr);
        EXPECT_FALSE(grid.EditItem(label));
        EXPECT_EQ(grid.endResults, std::vector<BOOL>{FALSE});
        EXPECT_EQ(grid.gate, label);
        zt::testing::Click(grid.m_hWnd, NameOf(frames));
        EXPECT_EQ(grid.GetCurSel(), row);
        EXPECT_TRUE(row->IsInPlaceEditing());
        // Escape drops the text and keeps the old value.
        zt::testing::PressKey(VK_ESCAPE);
        EXPECT_FALSE(row->IsInPlaceEditing());
        EXPECT_TRUE(row->GetValue() == before);
        EXPECT_FALSE(row->IsModified());
    }
    EXPECT_TRUE(owner.changes.empty());
    // With nothing in edit, ending an edit succeeds.
    EXPECT_TRUE(grid.EndEditItem(TRUE));
    // Once the text is mended, the change arrives with the gate open again.
    zt::testing::Click(grid.m_hWnd, ValueOf(gain));
    Type(L"5X");
    zt::testing::PressKey(VK_RETURN);
    EXPECT_FALSE(grid.EditItem(label));
    EXPECT_EQ(grid.gate, label);
    zt::testing::PressKey(VK_BACK);
    zt::testing::PressKey(VK_RETURN);
    EXPECT_EQ(grid.gate, nullptr);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_TRUE(owner.changes[0].value == COleVariant(5, VT_INT));
    EXPECT_EQ(owner.gateAtChange, std::vector<CMFCPropertyGridProperty*>{nullptr});
}

TEST_F(PropertyGrid, AnOwnerMayRebuildTheRowsWhenItHearsOfAChange) {
    // The change is taken when the click on another row ends the edit.
    owner.onChange = [this] { grid.RemoveAll(); };
    zt::testing::Click(grid.m_hWnd, ValueOf(gain));
    Type(L"9");
    zt::testing::Click(grid.m_hWnd, ValueOf(label));
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_TRUE(owner.changes[0].value == COleVariant(9, VT_INT));
    EXPECT_EQ(grid.GetPropertyCount(), 0);
    EXPECT_EQ(grid.GetCurSel(), nullptr);
    EXPECT_EQ(grid.HitTest(CPoint(250, 10)), nullptr);
}

TEST_F(PropertyGrid, ARowThatTakesItsClicksGetsNoEditor) {
    auto* secret = new ClickedRow(L"Password", COleVariant(L"****"));
    camera->AddSubItem(secret);
    zt::testing::Click(grid.m_hWnd, NameOf(secret));
    zt::testing::Click(grid.m_hWnd, ValueOf(secret));
    zt::testing::Click(grid.m_hWnd, ValueOf(secret), WM_LBUTTONDBLCLK);
    EXPECT_EQ(secret->heard, (std::vector<std::string>{"name", "value", "double"}));
    EXPECT_FALSE(secret->IsInPlaceEditing());
    EXPECT_EQ(grid.gate, nullptr); // no edit was asked for
    // A row that leaves the click to the grid gets its editor.
    secret->take = FALSE;
    zt::testing::Click(grid.m_hWnd, ValueOf(secret));
    EXPECT_TRUE(secret->IsInPlaceEditing());
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(PropertyGrid, AnOptionIsChosenFromTheDropDownList) {
    zt::testing::Click(grid.m_hWnd, ValueOf(mode));
    CComboBox* combo = mode->GetComboWnd();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetStyle() & 0x3u, CBS_DROPDOWNLIST);
    EXPECT_EQ(combo->GetCount(), 3); // the repeated option was left out
    EXPECT_EQ(combo->GetCurSel(), 0);
    // The click that opened the editor dropped its list, over the rows below, with the current
    // option highlighted; a click on "Off" chooses it.
    ASSERT_TRUE(combo->GetDroppedState());
    const int itemHeight = mode->GetRect().Height();
    const Picture dropped = SnapshotOf(owner.m_hWnd, "propgrid-dropped.png");
    CRect list;
    combo->GetWindowRect(&list);
    owner.ScreenToClient(&list);
    EXPECT_EQ(list.Height(), 4 * itemHeight);
    EXPECT_EQ(dropped.At(list.left + 60, list.top + itemHeight + itemHeight / 2), afxGlobalData.clrHilite);
    EXPECT_EQ(dropped.At(list.left + 60, list.top + 3 * itemHeight + itemHeight / 2),
              afxGlobalData.clrWindow);
    zt::testing::Click(combo->m_hWnd, CPoint(20, itemHeight * 3 + itemHeight / 2));
    EXPECT_FALSE(combo->GetDroppedState());
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].prop, mode);
    EXPECT_TRUE(owner.changes[0].value == COleVariant(L"Off"));
    // Keys move the selection too; each move is a change.
    zt::testing::PressKey(VK_UP);
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_TRUE(mode->GetValue() == COleVariant(L"Manual"));
    zt::testing::PressKey(VK_RETURN);
    EXPECT_FALSE(mode->IsInPlaceEditing());
    EXPECT_EQ(owner.changes.size(), 2u);
    // Text that is not an option never becomes the value.
    EXPECT_FALSE(mode->TextToVar(L"Sometimes"));
}

TEST_F(PropertyGrid, ADoubleClickTogglesASwitch) {
    EXPECT_EQ(enabled->FormatProperty(), L"Yes");
    zt::testing::Click(grid.m_hWnd, NameOf(enabled));
    zt::testing::Click(grid.m_hWnd, NameOf(enabled), WM_LBUTTONDBLCLK);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].value.vt, VT_BOOL);
    EXPECT_EQ(owner.changes[0].value.boolVal, VARIANT_FALSE);
    EXPECT_EQ(enabled->FormatProperty(), L"No");
    zt::testing::Click(grid.m_hWnd, NameOf(enabled), WM_LBUTTONDBLCLK);
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_NE(owner.changes[1].value.boolVal, VARIANT_FALSE);
    // A disabled switch stays as it is.
    enabled->Enable(FALSE);
    zt::testing::Click(grid.m_hWnd, NameOf(enabled), WM_LBUTTONDBLCLK);
    EXPECT_EQ(owner.changes.size(), 2u);
}

TEST_F(PropertyGrid, AFileRowsButtonAsksTheResponderForAFileOrFolder) {
    // The button cell sits at the grid's right edge: the owner scrolls the grid left to show it.
    owner.SetScrollRange(SB_HORZ, 0, 180);
    owner.SetScrollPos(SB_HORZ, 250);
    int low = -1, high = -1;
    owner.GetScrollRange(SB_HORZ, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 180);
    EXPECT_EQ(owner.GetScrollPos(SB_HORZ), 180);
    grid.SetWindowPos(nullptr, -owner.GetScrollPos(SB_HORZ), 0, 480, 330, SWP_NOZORDER | SWP_NOACTIVATE);
    zt::testing::PumpUntilIdle();
    const CRect row = output->GetRect();
    const CPoint button(row.right - row.Height() / 2, row.CenterPoint().y);
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"FileOpen", IDOK, L"/tmp/zt-propgrid/take1.avi");
    responder.Answer(L"FileOpen", IDCANCEL);
    responder.Answer(L"Folder", IDOK, L"/tmp/zt-propgrid");
    zt::testing::Click(grid.m_hWnd, button);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].prop, output);
    EXPECT_EQ(output->FormatProperty(), L"/tmp/zt-propgrid/take1.avi");
    // A cancelled dialog changes nothing.
    zt::testing::Click(grid.m_hWnd, button);
    EXPECT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(output->FormatProperty(), L"/tmp/zt-propgrid/take1.avi");
    zt::testing::Click(grid.m_hWnd, CPoint(button.x, folder->GetRect().CenterPoint().y));
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(owner.changes[1].prop, folder);
    EXPECT_EQ(folder->FormatProperty(), L"/tmp/zt-propgrid");
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, L"FileOpen");
    EXPECT_EQ(asked[2].kind, L"Folder");
    EXPECT_EQ(asked[2].text, L"/tmp");
}

TEST_F(PropertyGrid, KeysMoveTheSelectionAndFoldGroups) {
    zt::testing::Click(grid.m_hWnd, NameOf(exposure));
    ASSERT_EQ(grid.GetCurSel(), exposure);
    ASSERT_EQ(grid.selections.size(), 1u);
    EXPECT_EQ(grid.selections[0].first, exposure);
    zt::testing::PressKey(VK_DOWN);
    EXPECT_EQ(grid.GetCurSel(), gain);
    EXPECT_EQ(grid.selections.back(), std::make_pair(gain, exposure));
    zt::testing::PressKey(VK_LEFT); // to the group
    EXPECT_EQ(grid.GetCurSel(), camera);
    zt::testing::PressKey(VK_LEFT); // folds it
    EXPECT_FALSE(camera->IsExpanded());
    EXPECT_TRUE(gain->GetRect().IsRectEmpty());
    zt::testing::PressKey(VK_DOWN);
    EXPECT_EQ(grid.GetCurSel(), files);
    zt::testing::PressKey(VK_END);
    EXPECT_EQ(grid.GetCurSel(), window->GetSubItem(1));
    zt::testing::PressKey(VK_HOME);
    EXPECT_EQ(grid.GetCurSel(), camera);
    zt::testing::PressKey(VK_RIGHT);
    EXPECT_TRUE(camera->IsExpanded());
    // Enter on a value row opens its editor; Escape closes it.
    zt::testing::PressKey(VK_DOWN);
    zt::testing::PressKey(VK_RETURN);
    EXPECT_TRUE(exposure->IsInPlaceEditing());
    zt::testing::PressKey(VK_ESCAPE);
    EXPECT_FALSE(exposure->IsInPlaceEditing());
    // A click on a group's box folds it; ExpandAll opens everything again.
    grid.SetWindowPos(nullptr, 0, 0, 300, 330, SWP_NOZORDER | SWP_NOACTIVATE);
    zt::testing::Click(grid.m_hWnd, CPoint(grid.GetRowHeight() / 2, files->GetRect().CenterPoint().y));
    EXPECT_FALSE(files->IsExpanded());
    window->Expand(FALSE);
    grid.ExpandAll();
    EXPECT_TRUE(files->IsExpanded());
    EXPECT_TRUE(window->IsExpanded());
}

TEST_F(PropertyGrid, SortedModeListsValueRowsInTheOrderOfCompareProperties) {
    auto shownOrder = [this] {
        std::vector<CString> names;
        for (int y = grid.GetRowHeight() / 2; y < 330; y += grid.GetRowHeight())
            if (auto* p = grid.HitTest(CPoint(250, y))) names.emplace_back(p->GetName());
        return names;
    };
    grid.SetAlphabeticMode(TRUE);
    EXPECT_TRUE(grid.IsAlphabeticMode());
    const std::vector<CString> byName{L"Enabled", L"Exposure", L"Folder", L"Frames", L"Gain", L"Label",
                                      L"Mode",    L"Output",   L"Window", L"Left",   L"Right"};
    EXPECT_EQ(shownOrder(), byName);
    // The comparison decides (here: by data, descending), and rows that compare equal keep their order.
    grid.compare = [](const CMFCPropertyGridProperty* a, const CMFCPropertyGridProperty* b) {
        return a->GetData() / 10 == b->GetData() / 10 ? 0 : a->GetData() > b->GetData() ? -1 : 1;
    };
    grid.AdjustLayout();
    const std::vector<CString> byData{L"Output", L"Folder", L"Window", L"Left",    L"Right", L"Exposure",
                                      L"Gain",   L"Frames", L"Mode",   L"Enabled", L"Label"};
    EXPECT_EQ(shownOrder(), byData);
    // A comparison that contradicts itself still shows every row once.
    grid.compare = [](const CMFCPropertyGridProperty*, const CMFCPropertyGridProperty*) { return 1; };
    grid.AdjustLayout();
    auto shown = shownOrder();
    std::sort(shown.begin(), shown.end(),
              [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    std::vector<CString> sortedNames = byName;
    std::sort(sortedNames.begin(), sortedNames.end(),
              [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    EXPECT_EQ(shown, sortedNames);
    // Hidden rows are left out; grouped mode comes back with the groups.
    label->Show(FALSE);
    grid.compare = nullptr;
    grid.AdjustLayout();
    EXPECT_EQ(shownOrder().size(), byName.size() - 1);
    grid.SetAlphabeticMode(FALSE);
    EXPECT_EQ(shownOrder().front(), L"Camera");
}

TEST_F(PropertyGrid, RowsFollowTheFontHeaderAndData) {
    LOGFONT lf{};
    lf.lfHeight = -24;
    wcscpy(lf.lfFaceName, L"DejaVu Sans");
    CFont big;
    ASSERT_TRUE(big.CreateFontIndirect(&lf));
    const int before = grid.GetRowHeight();
    grid.SetFont(&big);
    EXPECT_GT(grid.GetRowHeight(), before);
    EXPECT_EQ(grid.GetFont()->GetSafeHandle(), big.GetSafeHandle());
    EXPECT_EQ(camera->GetRect().top, 0);
    grid.EnableHeaderCtrl(TRUE);
    grid.SetVSDotNetLook(FALSE);
    EXPECT_EQ(camera->GetRect().top, grid.GetRowHeight() + 2);
    grid.SetWindowPos(nullptr, 0, 0, 300, 330, SWP_NOZORDER | SWP_NOACTIVATE);
    const Picture header = SnapshotOf(grid.m_hWnd, "propgrid-header.png");
    EXPECT_EQ(header.At(grid.GetLeftColumnWidth() - 10, 3), grid.GetGroupBackgroundColor());
    EXPECT_GT(header.Ink(CRect(0, 0, 150, grid.GetRowHeight())), 20);   // "Property"
    EXPECT_GT(header.Ink(CRect(150, 0, 300, grid.GetRowHeight())), 20); // "Value"

    // Rows no longer fit: selecting the last one scrolls it into view, the wheel scrolls back.
    ASSERT_GT(13 * grid.GetRowHeight(), 330);
    grid.SetCurSel(window->GetSubItem(1));
    EXPECT_FALSE(window->GetSubItem(1)->GetRect().IsRectEmpty());
    EXPECT_LE(window->GetSubItem(1)->GetRect().bottom, 330);
    EXPECT_TRUE(camera->GetRect().IsRectEmpty());
    grid.SetFocus();
    zt::testing::Wheel(grid.m_hWnd, CPoint(250, 100), 2 * WHEEL_DELTA);
    EXPECT_EQ(camera->GetRect().top, grid.GetRowHeight() + 2);
    EXPECT_EQ(grid.GetPropertyCount(), 2);
    EXPECT_EQ(window->FormatProperty(), L"10, 20");
    // A value set by code converts to the row's type, or is refused.
    gain->SetValue(COleVariant(L"17"));
    EXPECT_TRUE(gain->GetValue() == COleVariant(17, VT_INT));
    gain->SetValue(COleVariant(L"many"));
    EXPECT_TRUE(gain->GetValue() == COleVariant(17, VT_INT));
    EXPECT_FALSE(gain->IsModified());
    // Removing rows leaves no selection behind.
    grid.SetCurSel(gain);
    grid.RemoveAll();
    EXPECT_EQ(grid.GetPropertyCount(), 0);
    EXPECT_EQ(grid.GetCurSel(), nullptr);
    grid.SetFont(nullptr, FALSE);
}

TEST_F(PropertyGrid, PicturesShowGroupsSortingBoldChangesAndFoldedGroups) {
    grid.SetWindowPos(nullptr, 0, 0, 300, 330, SWP_NOZORDER | SWP_NOACTIVATE);
    grid.EnableDescriptionArea(TRUE);
    // Two rows with the same text: the one the user changed is drawn bold, the one code set is not.
    zt::testing::Click(grid.m_hWnd, ValueOf(frames));
    Type(L"20");
    zt::testing::PressKey(VK_RETURN);
    window->GetSubItem(1)->SetValue(COleVariant(20, VT_I4));
    window->GetSubItem(0)->SetValue(COleVariant(11, VT_I4));
    ASSERT_TRUE(frames->IsModified());
    ASSERT_FALSE(window->GetSubItem(1)->IsModified());
    grid.SetCurSel(exposure);
    zt::testing::PumpUntilIdle();

    const Picture grouped = SnapshotOf(grid.m_hWnd, "propgrid-grouped.png");
    ASSERT_EQ(grouped.width, 300);
    const COLORREF face = grid.GetGroupBackgroundColor(), background = grid.GetBackgroundColor();
    const int right = grid.GetLeftColumnWidth() + 100; // in value cells, left of any button
    EXPECT_EQ(grouped.At(right, camera->GetRect().CenterPoint().y), face);
    EXPECT_EQ(grouped.At(right, files->GetRect().top + 2), face);
    EXPECT_EQ(grouped.At(right, gain->GetRect().top + 2), background);
    auto valueText = [this](CMFCPropertyGridProperty* p) {
        const CRect r = p->GetRect();
        return CRect(grid.GetLeftColumnWidth() + 2, r.top, grid.GetLeftColumnWidth() + 40, r.bottom - 1);
    };
    const int boldInk = grouped.Ink(valueText(frames)),
              plainInk = grouped.Ink(valueText(window->GetSubItem(1)));
    EXPECT_GT(plainInk, 0);
    EXPECT_GT(boldInk, plainInk + plainInk / 5);
    // The description area names the selected row.
    CRect client;
    grid.GetClientRect(&client);
    EXPECT_GT(grouped.Ink(CRect(0, client.bottom - 4 * grid.GetRowHeight(), 150, client.bottom)), 0);

    // Folding a group: the next group's caption moves up to the row below.
    camera->Expand(FALSE);
    zt::testing::PumpUntilIdle();
    const Picture folded = SnapshotOf(grid.m_hWnd, "propgrid-folded.png");
    EXPECT_EQ(files->GetRect().top, camera->GetRect().bottom);
    EXPECT_EQ(folded.At(right, camera->GetRect().bottom + 2), face);
    EXPECT_EQ(folded.At(right, files->GetRect().bottom + 2), background);

    // Sorted: no group captions, value rows only, the bold value still bold.
    grid.SetAlphabeticMode(TRUE);
    zt::testing::PumpUntilIdle();
    const Picture sorted = SnapshotOf(grid.m_hWnd, "propgrid-sorted.png");
    for (int y = 2; y < frames->GetRect().bottom; y += grid.GetRowHeight())
        EXPECT_EQ(sorted.At(right, y), background) << y;
    EXPECT_GT(sorted.Ink(valueText(frames)), sorted.Ink(valueText(window->GetSubItem(1))) + plainInk / 5);
}

} // namespace
} // namespace propgrid_test
