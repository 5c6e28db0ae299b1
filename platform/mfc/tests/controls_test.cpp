// Dialogs answered by the responder, the controls' notifications, and error reports.
#include <afxcmn.h>
#include <afxdialogex.h>
#include <afxinet.h>

#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controls_test {
namespace {

constexpr UINT IDD_NUMBER = 300, IDC_NUMBER = 1001;

// The item ids are what the tests rely on: the responder's "1001=..." names the edit, and IDOK and
// IDCANCEL are the results DoModal is expected to return.
zt::mfc::DialogTemplate NumberTemplate() {
    zt::mfc::DialogTemplate t;
    t.caption = L"Number";
    t.size = CSize(200, 80);
    t.items = {{L"Edit", L"", IDC_NUMBER, WS_TABSTOP, CRect(10, 10, 190, 30)},
               {L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON, CRect(10, 45, 90, 70)},
               {L"Button", L"Cancel", IDCANCEL, BS_PUSHBUTTON, CRect(110, 45, 190, 70)}};
    return t;
}

class NumberDlg : public CDialog {
public:
    NumberDlg() : CDialog(IDD_NUMBER) {}
    int value = 5;
    // Runs at the end of OnInitDialog, when the controls exist and the edit already shows value.
    std::function<void(CDialog&)> onInit;
    // While the modal loop runs the result is -1; ending the dialog replaces it. Only meaningful
    // once DoModal has started.
    bool Ended() const { return m_nModalResult != -1; }

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }
    // Used in both directions: at the start it writes value into the edit, on OK it parses the
    // edit into value. Cancel does not run it, so value then keeps its old number.
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NUMBER, value); }
};

// Each test gets a new fixture, so answers and recorded questions do not carry over. The template
// has to be registered before a NumberDlg runs, since the dialog knows it only by its id.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override { AfxRegisterDialogTemplate(IDD_NUMBER, NumberTemplate()); }
    zt::testing::ScriptedResponder responder;
};

TEST_F(Dialog, TypedTextAndTheButtonComeFromTheResponder) {
    responder.Answer(L"Dialog", IDOK, L"1001=42");
    NumberDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.value, 42);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    // The two buttons are the choices; the edit is not one of them.
    ASSERT_EQ(asked[0].choices.size(), 2u);
    EXPECT_EQ(asked[0].choices[0].id, IDOK);
    // OK is the default because of its BS_DEFPUSHBUTTON style in the template.
    EXPECT_EQ(asked[0].defaultAnswer, IDOK);
    EXPECT_EQ(asked[0].cancelAnswer, IDCANCEL);
    // DoModal destroys the window before it returns, but the object and its value live on.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// The answers are used in the order they were queued. "abc" fails to parse on OK, which brings up
// the message box, and the dialog stays open for a second question that Cancel ends. That makes
// three questions in all, and value is still 5.
TEST_F(Dialog, InvalidInputKeepsTheDialogOpenAndAsksAgain) {
    responder.Answer(L"Dialog", IDOK, L"1001=abc");
    responder.Answer(L"MessageBox", IDOK);
    responder.Answer(L"Dialog", IDCANCEL);
    NumberDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.value, 5);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].text, L"Please enter an integer.");
}

TEST_F(Dialog, EnterIsOkEscapeAndCloseAreCancel) {
    // The messages are posted, not sent, because Enter and Escape are turned into OK and Cancel by
    // the dialog's message loop, which a sent message would bypass.
    struct Case {
        std::function<void(HWND dialog, HWND edit)> act;
        INT_PTR result;
        int value;
    } cases[] = {
        {[](HWND, HWND edit) {
             ::PostMessage(edit, WM_CHAR, L'7', 0);
             ::PostMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
         },
         IDOK, 57}, // typed after the 5 already there
        {[](HWND, HWND edit) {
             ::PostMessage(edit, WM_CHAR, L'7', 0);
             ::PostMessage(edit, WM_KEYDOWN, VK_ESCAPE, 0);
         },
         IDCANCEL, 5},
        {[](HWND dialog, HWND) { ::PostMessage(dialog, WM_CLOSE, 0, 0); }, IDCANCEL, 5},
    };
    for (const Case& c : cases) {
        NumberDlg dlg;
        // Called during DoModal, as the window handles do not exist earlier. What it posts stays
        // in the queue until the loop runs.
        dlg.onInit = [&](CDialog& d) { c.act(d.m_hWnd, ::GetDlgItem(d.m_hWnd, IDC_NUMBER)); };
        // The responder waits while the dialog handles the keys; its own answer is not used.
        responder.AnswerWhen(
            L"Dialog", [&] { return dlg.Ended(); }, IDCANCEL);
        // The responder's own answer is IDCANCEL, so the IDOK of the first case can come only from
        // the Enter key.
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.value, c.value);
    }
}

// A parent that records what its controls tell it.
class Recorder : public CWnd {
public:
    // One entry for each handled notification, in order of arrival. The tests compare the whole
    // list, so a surplus or missing notification fails them too.
    std::vector<std::string> log;

protected:
    // Logged as direction, scroll code, position: "h 5 5000" is code 5 at position 5000.
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar*) {
        log.push_back("h " + std::to_string(code) + " " + std::to_string(pos));
    }
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar*) {
        log.push_back("v " + std::to_string(code) + " " + std::to_string(pos));
    }
    afx_msg void OnEditChange() { log.push_back("edit change"); }
    afx_msg void OnComboSelect() { log.push_back("select"); }
    afx_msg void OnComboEdit() { log.push_back("typed"); }
    afx_msg void OnComboDrop() { log.push_back("drop"); }
    afx_msg void OnComboClose() { log.push_back("close"); }
    afx_msg void OnOk() { log.push_back("ok"); }
    // The cast holds because a list control sends NM_DBLCLK with an NMITEMACTIVATE, whose first
    // member is the NMHDR.
    afx_msg void OnListDoubleClick(NMHDR* header, LRESULT*) {
        log.push_back("double click " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
    }
    // The states are LVIS bits: 1 is focused, 2 is selected, so "0->3" means that an item gained
    // both at once.
    afx_msg void OnItemChanged(NMHDR* header, LRESULT*) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        log.push_back("item " + std::to_string(nm->iItem) + " " + std::to_string(nm->uOldState) + "->" +
                      std::to_string(nm->uNewState));
    }
    DECLARE_MESSAGE_MAP()
};
// Only these ids are recorded: 10 for an edit, 50 for combo boxes, 30 for lists. A control created
// with another id, such as the edit 11, leaves no notification entry in the log. The scroll
// handlers take no id and hear any slider.
BEGIN_MESSAGE_MAP(Recorder, CWnd)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_CONTROL(EN_CHANGE, 10, OnEditChange)
ON_CONTROL(CBN_SELCHANGE, 50, OnComboSelect)
ON_CONTROL(CBN_EDITCHANGE, 50, OnComboEdit)
ON_CONTROL(CBN_DROPDOWN, 50, OnComboDrop)
ON_CONTROL(CBN_CLOSEUP, 50, OnComboClose)
ON_COMMAND(IDOK, OnOk)
ON_NOTIFY(LVN_ITEMCHANGED, 30, OnItemChanged)
ON_NOTIFY(NM_DBLCLK, 30, OnListDoubleClick)
END_MESSAGE_MAP()

class Controls : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no control is created under
    // a missing parent.
    void SetUp() override {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300,
                                    nullptr, nullptr));
    }
    // The controls are locals of the test body and are gone by now, so the children go before
    // their parent.
    void TearDown() override { parent.DestroyWindow(); }
    Recorder parent;
};

// The two log entries come from one SetWindowText and one typed character. The typed character
// lands behind the text that was set, and GetWindowText returns the real text although the edit
// displays '*'.
TEST_F(Controls, EditNotifiesChangesAlsoWhenTheCodeSetsTheText) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_PASSWORD, CRect(0, 0, 100, 20), &parent, 10));
    edit.SetWindowText(L"secret");
    edit.SendMessage(WM_CHAR, L'!');
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"secret!");
    EXPECT_EQ(edit.GetPasswordChar(), L'*');
    EXPECT_EQ(parent.log, (std::vector<std::string>{"edit change", "edit change"}));
}

TEST_F(Controls, EditTypingReplacesTheSelection) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 100, 20), &parent, 11));
    edit.SetWindowText(L"2.5");
    // 0 to -1 selects everything, so '7' replaces "2.5" and '1' follows it.
    edit.SetSel(0, -1);
    edit.SendMessage(WM_CHAR, L'7');
    edit.SendMessage(WM_CHAR, L'1');
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"71");
    // Selects just the '1'. Backspace then removes the selection and not also the character before
    // it, which leaves "7".
    edit.SetSel(1, 2);
    edit.SendMessage(WM_CHAR, VK_BACK);
    edit.GetWindowText(text);
    EXPECT_EQ(text, L"7");
}

// Pixels of a window's picture darker than mid-grey: its text.
int InkOf(HWND window) {
    // Lets pending paint messages run first; otherwise the picture could still show the old
    // caption.
    zt::testing::PumpUntilIdle();
    auto picture = zt::user::Snapshot(window);
    // -1 tells a missing picture from one without ink, which gives 0.
    if (picture == nullptr) return -1;
    int ink = 0;
    for (int y = 0; y < picture->Height(); ++y) {
        const BYTE* row = picture->Row(y);
        // A pixel is 4 bytes, of which the three colour bytes are added up and the fourth is
        // ignored. Black gives 0 and counts; mid-grey 128 gives 384, which is not below 300, and
        // does not.
        for (int x = 0; x < picture->Width(); ++x)
            ink += row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] < 3 * 100 ? 1 : 0;
    }
    return ink;
}

// Buttons and statics show their captions, and show them anew when the text changes.
TEST_F(Controls, ButtonsAndStaticsShowTheirCaptions) {
    CButton push, check;
    CStatic label;
    ASSERT_TRUE(push.Create(L"", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 100, 30), &parent, 60));
    ASSERT_TRUE(check.Create(L"Loop", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 40, 100, 60), &parent, 61));
    ASSERT_TRUE(label.Create(L"Position", WS_VISIBLE | SS_LEFT, CRect(0, 70, 100, 90), &parent, 62));
    // An empty push button is its frame alone; its caption adds ink, and a longer one more.
    const int frame = InkOf(push.m_hWnd);
    push.SetWindowText(L"1.5");
    const int shortText = InkOf(push.m_hWnd);
    push.SetWindowText(L"12.345");
    const int longText = InkOf(push.m_hWnd);
    EXPECT_GT(shortText, frame + 10);
    EXPECT_GT(longText, shortText);
    EXPECT_GT(InkOf(label.m_hWnd), 10);
    const int unchecked = InkOf(check.m_hWnd);
    EXPECT_GT(unchecked, 10);
    // The caption stays the same, so the added ink is the check mark.
    check.SetCheck(BST_CHECKED);
    EXPECT_GT(InkOf(check.m_hWnd), unchecked);
}

// The rows of a picture that have ink, top to bottom, as "x" and ".".
std::string InkRows(HWND window) {
    zt::testing::PumpUntilIdle();
    auto picture = zt::user::Snapshot(window);
    std::string rows;
    // Without a picture the loop never starts and the result is empty. Otherwise there is one
    // character for each pixel row, so an index in the string is a y position.
    for (int y = 0; picture != nullptr && y < picture->Height(); ++y) {
        const BYTE* row = picture->Row(y);
        bool ink = false;
        for (int x = 0; x < picture->Width(); ++x)
            ink = ink || row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] < 3 * 100;
        rows += ink ? 'x' : '.';
    }
    return rows;
}

// An '&' in a caption is no character: it underlines the next letter, the control's mnemonic, as
// the platform draws it; "&&" shows one '&'. A static may ask for its text as it stands.
TEST_F(Controls, CaptionsShowTheirMnemonicUnderlinedAndNoAmpersand) {
    // The id also sets the place: id 3 has its top at 30 and is 20 high. The caller owns the
    // returned object, and the unique_ptrs below take it over.
    auto make = [&](const wchar_t* text, DWORD style, int id) {
        auto* label = new CStatic;
        label->Create(text, WS_VISIBLE | style, CRect(0, 10 * id, 100, 10 * id + 20), &parent, id);
        return label;
    };
    std::unique_ptr<CStatic> marked(make(L"&Ok", SS_LEFT, 1)), plain(make(L"Ok", SS_LEFT, 2)),
        doubled(make(L"A&&B", SS_LEFT, 3)), asIs(make(L"A&B", SS_LEFT | SS_NOPREFIX, 4)),
        literal(make(L"A&&B", SS_LEFT | SS_NOPREFIX, 5));
    // The same letters; the mark adds a line below them.
    const std::string underlined = InkRows(marked->m_hWnd), letters = InkRows(plain->m_hWnd);
    EXPECT_EQ(InkOf(marked->m_hWnd) - InkOf(plain->m_hWnd) > 0, true) << underlined << "\n" << letters;
    ASSERT_EQ(underlined.size(), letters.size());
    // Compares the rows down to the last one with ink in the plain label. With letters "..xx.."
    // that is the first four characters, and "..xxx." passes: the letters did not move, and the
    // extra row is the underline. If letters had no ink, npos + 1 would wrap to 0 and both parts
    // would be empty.
    EXPECT_EQ(underlined.substr(0, letters.rfind('x') + 1), letters.substr(0, letters.rfind('x') + 1));
    EXPECT_NE(underlined, letters);
    // "A&&B" read with mnemonics and "A&B" read without them both draw A&B. With SS_NOPREFIX the
    // doubled form draws both signs and so has more ink.
    EXPECT_EQ(InkOf(doubled->m_hWnd), InkOf(asIs->m_hWnd));
    EXPECT_GT(InkOf(literal->m_hWnd), InkOf(asIs->m_hWnd));
    // A button's caption too: "&Ok" is as wide as "Ok".
    CButton ok, okPlain;
    ASSERT_TRUE(ok.Create(L"&Ok", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 100, 100, 130), &parent, 70));
    ASSERT_TRUE(okPlain.Create(L"Ok", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 140, 100, 170), &parent, 71));
    EXPECT_GT(InkOf(ok.m_hWnd), InkOf(okPlain.m_hWnd));
    // Together with the line above this allows the underline 1 to 11 pixels of extra ink.
    EXPECT_LT(InkOf(ok.m_hWnd), InkOf(okPlain.m_hWnd) + 12);
}

TEST_F(Controls, ComboBoxTellsItsParentOnlyWhatTheUserChanged) {
    CComboBox list, field;
    ASSERT_TRUE(list.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 20), &parent, 50));
    // The list has no CBS_SORT, so the items keep this order and the indices 0 to 2 used below.
    for (const wchar_t* option : {L"Auto", L"Manual", L"Off"})
        list.AddString(option);
    // Code changes the selection silently, and a list takes only its own items as text.
    EXPECT_EQ(list.SetCurSel(1), 1);
    list.SetWindowText(L"Sometimes");
    CString text;
    list.GetWindowText(text);
    EXPECT_EQ(text, L"Manual");
    // The search ignores case, and -1 starts it at the first item.
    EXPECT_EQ(list.FindStringExact(-1, L"off"), 2);
    EXPECT_TRUE(parent.log.empty());
    // Keys and clicks are the user's.
    list.SetFocus();
    // From item 1, Down goes to 2, the second Down stays there, and Up returns to 1. That is two
    // changes and two "select" entries.
    zt::testing::PressKey(VK_DOWN);
    zt::testing::PressKey(VK_DOWN); // already the last item: no change
    zt::testing::PressKey(VK_UP);
    EXPECT_EQ(list.GetCurSel(), 1);
    zt::testing::Click(list.m_hWnd, CPoint(10, 10));
    ASSERT_TRUE(list.GetDroppedState());
    CRect dropped;
    list.GetClientRect(&dropped);
    // The open list is part of the control's client area: the field's own 20 pixels and three
    // items of 20. A click at y 30 therefore hits the first item.
    EXPECT_EQ(dropped.Height(), 4 * 20);
    zt::testing::Click(list.m_hWnd, CPoint(10, 30)); // the first item
    EXPECT_FALSE(list.GetDroppedState());
    EXPECT_EQ(list.GetCurSel(), 0);
    zt::testing::PressKey(VK_RETURN); // closed: Enter goes to the parent
    // Choosing an item reports "select" before "close".
    EXPECT_EQ(parent.log, (std::vector<std::string>{"select", "select", "drop", "select", "close", "ok"}));

    // A long list shows twelve items around the selection, and scrolls.
    list.ResetContent();
    for (int i = 0; i < 20; ++i)
        list.AddString(std::to_wstring(i).c_str());
    list.SetCurSel(15);
    list.ShowDropDown();
    zt::testing::Click(list.m_hWnd, CPoint(10, 30)); // the first item shown
    // With item 15 selected the twelve items shown are 4 to 15, so the top one is 4.
    EXPECT_EQ(list.GetCurSel(), 4);
    list.ShowDropDown();
    list.SetFocus();
    zt::testing::Wheel(list.m_hWnd, CPoint(10, 30), -WHEEL_DELTA);
    zt::testing::Click(list.m_hWnd, CPoint(10, 30));
    // The list opens with item 4 on top again, and one wheel notch towards the user moves it on by
    // three.
    EXPECT_EQ(list.GetCurSel(), 7);

    // A field takes typed text, and selects the item it names.
    ASSERT_TRUE(field.Create(WS_VISIBLE | CBS_DROPDOWN, CRect(0, 30, 120, 50), &parent, 50));
    // The clicks on the long list were logged too and would spoil the comparison below.
    parent.log.clear();
    field.AddString(L"ab");
    field.SetFocus();
    zt::testing::PressKey('A');
    // One letter is only the beginning of "ab" and names no item. The second completes the name
    // and selects item 0, which reports "typed" but not "select".
    EXPECT_EQ(field.GetCurSel(), CB_ERR);
    zt::testing::PressKey('B');
    EXPECT_EQ(field.GetCurSel(), 0);
    EXPECT_EQ(parent.log, (std::vector<std::string>{"typed", "typed"}));
}

TEST_F(Controls, SliderClampsAndReportsThroughTheScrollMessagesOfItsDirection) {
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_AUTOTICKS, CRect(0, 0, 101, 30), &parent, 20));
    slider.SetRange(0, 12500, TRUE);
    slider.SetTicFreq(1000);
    slider.SetPos(20000);
    EXPECT_EQ(slider.GetPos(), 12500);
    EXPECT_EQ(slider.GetRangeMax(), 12500);
    EXPECT_EQ(slider.GetNumTics(), 14u); // both ends and 12 ticks between

    // A drag: track, then the position and the end of the interaction.
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 15));
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(40, 15));
    EXPECT_EQ(slider.GetPos(), 5000);
    // From here on the same slider reports through WM_VSCROLL, which gives the "v" entries.
    slider.ModifyStyle(0, TBS_VERT);
    slider.SendMessage(WM_KEYDOWN, VK_DOWN);
    // Codes 5 and 4 are the thumb's track and final position and carry the position. Codes 1 (line
    // down) and 8 (end) carry 0, so a handler has to ask the slider itself.
    const std::vector<std::string> expected = {"h 5 5000", "h 4 5000", "h 8 0", "v 1 0", "v 8 0"};
    EXPECT_EQ(parent.log, expected);
    EXPECT_EQ(slider.GetPos(), 5001);
}

TEST_F(Controls, ListKeepsItemsSubItemsAndOneSelectionAndNotifiesItsChanges) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 200, 200), &parent, 30));
    EXPECT_EQ(list.InsertColumn(0, L"Name", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertColumn(1, L"Kind", LVCFMT_LEFT, 60), 1);
    EXPECT_EQ(list.InsertItem(0, L"none"), 0);
    EXPECT_EQ(list.InsertItem(1, L"MJPEG"), 1);
    EXPECT_EQ(list.InsertItem(1, L"DV"), 1); // inserted before MJPEG
    // MJPEG moved from index 1 to 2 when DV was inserted, so the text and data set here belong to
    // it.
    list.SetItemText(2, 1, L"video");
    list.SetItemData(2, 77);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 0), L"DV");
    EXPECT_EQ(list.GetItemText(2, 1), L"video");
    EXPECT_EQ(list.GetItemText(0, 1), L"");
    EXPECT_EQ(list.GetItemData(2), 77u);

    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); // takes the selection from 1
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); // no change, no notification
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // GetNextSelectedItem returns the item at pos and moves pos on; null means that there are no
    // more.
    POSITION pos = list.GetFirstSelectedItemPosition();
    EXPECT_EQ(list.GetNextSelectedItem(pos), 2);
    EXPECT_EQ(pos, nullptr);
    // A click on the first row (below the header) selects it.
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 25));
    // With LVS_SINGLESEL the old item reports its loss before the new one reports its gain. The
    // click also gives item 0 the focus, hence 3 where SetItemState gave 2.
    const std::vector<std::string> expected = {"item 1 0->2", "item 1 2->0", "item 2 0->2", "item 2 2->0",
                                               "item 0 0->3"};
    EXPECT_EQ(parent.log, expected);
    EXPECT_TRUE(list.DeleteItem(0));
    // Deleting the selected item leaves nothing selected; its neighbour does not inherit the
    // selection.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
}

// A report list shows its headings and its rows' texts, the selected row in the highlight's
// colours; rows beyond its height scroll by its bar, the keys and the wheel.
TEST_F(Controls, ListShowsItsEntriesAndScrollsToTheRest) {
    CListCtrl list;
    // The height is a heading of 20 and exactly five rows of 18, so the rows start at y 20, 38, 56
    // and so on. The tops and clicks below depend on these sizes.
    ASSERT_TRUE(
        list.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 200, 20 + 5 * 18), &parent, 30));
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 120);
    for (int i = 0; i < 12; ++i)
        list.InsertItem(i, (L"Entry " + std::to_wstring(i)).c_str());
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    zt::testing::PumpUntilIdle();
    auto picture = zt::user::Snapshot(list.m_hWnd);
    ASSERT_NE(picture, nullptr);
    // Dark ink on white in the first row, light ink on the highlight in the second.
    auto count = [&](int top, auto is) {
        // Counts the pixels that satisfy the predicate in an 18-pixel band from top, within the
        // 120 pixels of the first column.
        int n = 0;
        for (int y = top; y < top + 18; ++y)
            for (int x = 0; x < 120; ++x) {
                // Read as a DWORD, a pixel has blue in its lowest byte, then green, then red.
                const DWORD c = reinterpret_cast<const DWORD*>(picture->Row(y))[x];
                n += is(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)) ? 1 : 0;
            }
        return n;
    };
    auto dark = [](int r, int g, int b) { return r + g + b < 300; };
    auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    // An exact match, so the blended edges of the letters are not counted as bar.
    auto highlight = [](int r, int g, int b) { return r == 0 && g == 120 && b == 215; };
    EXPECT_GT(count(20, dark), 20) << "the first entry's name";
    EXPECT_GT(count(0, dark), 10) << "the heading";
    EXPECT_GT(count(38, light), 20) << "the selected entry's name";
    EXPECT_GT(count(38, highlight), 200) << "the selection bar";

    // Five rows fit: the bar shows; its lower arrow, clicked, shows the second row first.
    EXPECT_NE(list.GetStyle() & WS_VSCROLL, 0u);
    CRect client;
    list.GetClientRect(&client);
    // The bar lies outside the client area: 8 to the right of its edge is on the bar, and 4 above
    // the bottom is on the lower arrow.
    zt::testing::Click(list.m_hWnd, CPoint(client.right + 8, client.bottom - 4));
    EXPECT_EQ(list.SendMessage(LVM_GETTOPINDEX), 1);
    list.SetFocus();
    zt::testing::PressKey(VK_END);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 11);
    // End selects the last of 12 entries and scrolls until it shows: 12 - 5 puts item 7 on top.
    EXPECT_EQ(list.SendMessage(LVM_GETTOPINDEX), 7);
    zt::testing::Wheel(list.m_hWnd, CPoint(10, 30), WHEEL_DELTA);
    // One notch away from the user goes back three rows, from 7 to 4.
    EXPECT_EQ(list.SendMessage(LVM_GETTOPINDEX), 4);
    // A double click on a row selects it and tells the parent.
    parent.log.clear();
    // y is 43, inside the second visible row (38 to 55). With item 4 on top that is item 5.
    zt::testing::DoubleClick(list.m_hWnd, CPoint(10, 20 + 18 + 5));
    // Only the last entry is checked, because the selection change is logged as well.
    EXPECT_EQ(parent.log.back(), "double click 5");
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 5);
}

TEST_F(Controls, ToolTipsKeepTheirToolsAndTexts) {
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&parent));
    CButton button;
    ASSERT_TRUE(button.Create(L"[]", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 30, 30), &parent, 40));
    EXPECT_TRUE(tips.AddTool(&button, L"Play"));
    CRect area(0, 0, 10, 10);
    // A tool is known by its window and an id. The button needs no id, while this area of the
    // parent is found, read and deleted by its id 3.
    EXPECT_TRUE(tips.AddTool(&parent, L"Area", &area, 3));
    EXPECT_EQ(tips.GetToolCount(), 2);
    // Replaces the text of the existing tool and leaves the area's text alone.
    tips.UpdateTipText(L"Pause", &button);
    EXPECT_EQ(tips.GetText(&button), L"Pause");
    EXPECT_EQ(tips.GetText(&parent, 3), L"Area");
    tips.DelTool(&parent, 3);
    EXPECT_EQ(tips.GetToolCount(), 1);
    tips.DestroyWindow();
}

// A control class of its own over a standard control: its object sees the window's creation.
class OwnStatic : public CStatic {
public:
    std::vector<std::string> log;

protected:
    // Runs only if the object is attached to the window before WM_CREATE arrives. The base call
    // passes the creation on and returns its result, as -1 from here would abort the window.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        log.push_back("create");
        return CStatic::OnCreate(cs);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwnStatic, CStatic)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(Controls, AnObjectOverAStandardControlGetsItsCreationAndKeepsItsDefaultHandling) {
    OwnStatic label;
    ASSERT_TRUE(label.Create(L"text", WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 20), &parent));
    EXPECT_EQ(label.log, (std::vector<std::string>{"create"}));
    // The permanent map holds only attached objects, so this finds label itself and not a
    // temporary wrapper.
    EXPECT_EQ(CWnd::FromHandlePermanent(label.m_hWnd), &label);
    CString text;
    label.GetWindowText(text); // the control's own procedure still answers
    EXPECT_EQ(text, L"text");
    label.DestroyWindow();
}

// Each ReportError shows one message box, so two answers are queued for the two exceptions.
TEST(ReportError, TheExceptionsMessageGoesToTheResponder) {
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"MessageBox", IDOK);
    responder.Answer(L"MessageBox", IDOK);
    try {
        AfxThrowFileException(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, L"C:\\data\\hist.xml");
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e->ReportError(MB_OK), IDOK);
        // MFC exceptions are thrown as pointers, so the handler that ends one must free it with
        // Delete, after the last use of e.
        e->Delete();
    }
    try {
        // Caught below through the base class pointer; IsKindOf shows that the object keeps its
        // own class, and ReportError still gives that class's text.
        throw new CInternetException(12029);
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CInternetException)));
        e->ReportError();
        e->Delete();
    }
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, L"C:\\data\\hist.xml was not found.");
    EXPECT_EQ(asked[1].text, L"Internet error 12029.");
    // Only translates a system error code into a cause; nothing is thrown or asked.
    EXPECT_EQ(CFileException::OsErrorToException(ERROR_ACCESS_DENIED), CFileException::accessDenied);
}

} // namespace
} // namespace controls_test
