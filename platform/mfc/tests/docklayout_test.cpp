// The docking layout in the registry: saved, restored in a new frame byte for byte, re-applied
// to a running frame, and a damaged or missing value giving the default layout.
#include "docking_frame.h"

namespace docking_test {

// Where every pane is, as the layout keeps it.
struct PaneState {
    CRect rect; // frame client coordinates, or screen coordinates of a mini-frame
    bool visible, docked, floating, tabbed, autoHidden;
    // Equality covers the rectangle and all five flags, so the tests can compare whole vectors of
    // states in one expectation.
    bool operator==(const PaneState& o) const {
        return rect == o.rect && visible == o.visible && docked == o.docked && floating == o.floating &&
               tabbed == o.tabbed && autoHidden == o.autoHidden;
    }
};
// Lets a failed comparison print readable states instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const PaneState& s) {
    return os << "(" << s.rect.left << "," << s.rect.top << "," << s.rect.right << "," << s.rect.bottom
              << ") v" << s.visible << " d" << s.docked << " f" << s.floating << " t" << s.tabbed << " a"
              << s.autoHidden;
}
// The order is fixed: Files, Classes, Output, Properties, so index 1 is Classes and index 2 is
// Output in the tests. A mini-frame is looked for first and gives screen coordinates; panes
// sharing a tabbed container report the container's rectangle.
std::vector<PaneState> StatesOf(TestFrame* frame) {
    std::vector<PaneState> out;
    for (ColourPane* pane : {&frame->files, &frame->classes, &frame->output, &frame->props}) {
        // Zeroed at the start, because an auto-hidden pane that is not slid in takes none of the
        // rectangle branches below and has to compare equal by its empty rectangle.
        PaneState s{};
        if (CPaneFrameWnd* mini = pane->GetParentMiniFrame())
            mini->GetWindowRect(&s.rect);
        else if (CBaseTabbedPane* container = pane->GetParentTabbedPane())
            s.rect = RectIn(container, frame);
        else if (!pane->IsAutoHideMode() || pane->IsSlidIn())
            s.rect = RectIn(pane, frame);
        // BOOL may hold any nonzero value, so each result is reduced to a real bool before it is
        // compared.
        s.visible = pane->IsVisible() != FALSE;
        s.docked = pane->IsDocked() != FALSE;
        s.floating = pane->IsFloating() != FALSE;
        s.tabbed = pane->IsTabbed() != FALSE;
        s.autoHidden = pane->IsAutoHideMode() != FALSE;
        out.push_back(s);
    }
    return out;
}

std::wstring LayoutKey(CWinAppEx& app) {
    // The section path is joined without a separator, so it has to end in a backslash already.
    return std::wstring(app.GetRegSectionPath().GetString()) + L"DockingManager-" + std::to_wstring(kFrameId);
}
std::optional<std::vector<BYTE>> ReadLayout(CWinAppEx& app) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, LayoutKey(app).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::vector<BYTE> bytes;
    // The first query asks for the size alone, the second fills a buffer of that size.
    if (RegQueryValueExW(key, L"Layout", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        RegQueryValueExW(key, L"Layout", nullptr, &type, bytes.data(), &size);
    }
    RegCloseKey(key);
    // When the value is absent the type is still 0, which is not REG_BINARY, so a missing value
    // gives nullopt while a stored empty value gives an empty vector.
    if (type != REG_BINARY) return std::nullopt;
    return bytes;
}
void WriteLayout(CWinAppEx& app, const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    // Creates the key if it was deleted, or opens it if it exists. A failed assertion leaves this
    // helper but does not stop the calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, LayoutKey(app).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Layout", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// The user's changes to the default layout: Files active, Classes hidden, Output pinned to the
// bottom, Properties moved and docked beside Output, a wider left edge.
void Rearrange(TestFrame* frame) {
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    container->GetUnderlyingWindow()->SetActiveTab(0);
    frame->ShowPane(&frame->classes, FALSE, FALSE, FALSE);
    // This is a toggle, so it pins Output only because the default layout has it auto-hidden. It
    // comes before the next call, which docks Properties against Output.
    frame->output.ToggleAutoHide();
    frame->props.DockToWindow(&frame->output, CBRS_ALIGN_LEFT);
    zt::testing::PumpUntilIdle();
}

TEST_F(Docking, SavedLayoutComesBackInANewFrameAndSavesTheSameBytes) {
    TestFrame* frame = MakeFrame();
    Rearrange(frame);
    // A second floating pane keeps its own rectangle.
    ASSERT_TRUE(frame->classes.FloatPane(CRect(40, 50, 240, 350)));
    // Hidden after floating, so the layout has to keep a floating rectangle for a pane that is not
    // on screen.
    frame->ShowPane(&frame->classes, FALSE, FALSE, FALSE);
    const std::vector<PaneState> saved = StatesOf(frame);
    EXPECT_FALSE(saved[1].visible);
    EXPECT_TRUE(saved[1].floating);
    EXPECT_TRUE(saved[2].docked);
    ASSERT_TRUE(app.SaveState());
    // Read before the second frame saves over the same value; the copy is what the last
    // expectation compares with.
    const auto bytes = ReadLayout(app);
    ASSERT_TRUE(bytes.has_value());
    Destroy(frame);

    TestFrame* again = MakeFrame();
    EXPECT_EQ(StatesOf(again), saved);
    // The container left with one tab is kept as it was.
    ASSERT_NE(again->files.GetParentTabbedPane(), nullptr);
    EXPECT_EQ(again->files.GetParentTabbedPane()->GetTabsNum(), 1);
    ASSERT_TRUE(app.SaveState());
    EXPECT_EQ(ReadLayout(app), bytes);
}

TEST_F(Docking, TabbedAndAutoHiddenPanesComeBackWithTheirActiveTab) {
    TestFrame* frame = MakeFrame();
    frame->files.GetParentTabbedPane()->GetUnderlyingWindow()->SetActiveTab(0);
    const std::vector<PaneState> saved = StatesOf(frame);
    // Closing the main frame saves the workspace.
    const HWND window = frame->m_hWnd;
    // SaveState is not called in this test before the value is read, so the bytes have to come
    // from the closing itself. The frame pointer is not used after this; the window handle kept
    // above serves for the check.
    frame->SendMessage(WM_CLOSE);
    zt::testing::PumpUntilIdle();
    ASSERT_FALSE(::IsWindow(window));
    // The closed frame must not remain the application's main window when the next one is made.
    app.m_pMainWnd = nullptr;
    const auto bytes = ReadLayout(app);
    ASSERT_TRUE(bytes.has_value());

    TestFrame* again = MakeFrame();
    EXPECT_EQ(StatesOf(again), saved);
    CBaseTabbedPane* container = again->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetUnderlyingWindow()->GetActiveTab(), 0);
    CString caption;
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Files");
    ASSERT_TRUE(app.SaveState());
    EXPECT_EQ(ReadLayout(app), bytes);
}

TEST_F(Docking, LoadStateReappliesALayoutToARunningFrame) {
    TestFrame* frame = MakeFrame();
    const std::vector<PaneState> saved = StatesOf(frame);
    ASSERT_TRUE(app.SaveState());
    Rearrange(frame);
    // Without a real difference here the final comparison would pass even if loading did nothing.
    ASSERT_NE(StatesOf(frame), saved);
    CDockingManager* manager = frame->GetDockingManager();
    // LoadState reads the stored value and SetDockState then applies it to the existing panes, so
    // the order matters.
    ASSERT_TRUE(manager->LoadState(app.GetRegSectionPath()));
    manager->SetDockState();
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(StatesOf(frame), saved);
}

TEST_F(Docking, AFloatingFixedBarDoesNotSpoilTheSavedLayout) {
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = frame->GetDockingManager();
    // The toolbar is not among the panes StatesOf reports; the test checks that its floating
    // leaves the four others restorable.
    ASSERT_TRUE(manager->FloatPane(&frame->toolbar, CRect(300, 300, 500, 324)));
    const std::vector<PaneState> saved = StatesOf(frame);
    ASSERT_TRUE(app.SaveState());
    Rearrange(frame);
    ASSERT_NE(StatesOf(frame), saved);
    ASSERT_TRUE(manager->LoadState(app.GetRegSectionPath()));
    manager->SetDockState();
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(StatesOf(frame), saved);
}

// The value's last four bytes made the checksum of the rest again (FNV-1a, as the frame keeps it).
void Reseal(std::vector<BYTE>& bytes) {
    uint32_t h = 2166136261u;
    // Written as i + 4 < size so that a short buffer cannot wrap the unsigned subtraction. The
    // buffer still needs at least four bytes for the checksum written below.
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        h = (h ^ bytes[i]) * 16777619u;
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + i] = static_cast<BYTE>(h >> (8 * i));
}
void PutWord(std::vector<BYTE>& bytes, int32_t word) {
    // Low byte first: 2 becomes 02 00 00 00. The unsigned cast keeps the shift free of sign
    // extension.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<BYTE>(static_cast<uint32_t>(word) >> (8 * i)));
}

TEST_F(Docking, DamagedOrMissingLayoutGivesTheDefaultLayout) {
    std::vector<PaneState> defaults;
    std::vector<BYTE> good;
    {
        TestFrame* frame = MakeFrame();
        // Taken before Rearrange, so the value saved next differs from the defaults and a damaged
        // copy that was still applied would show.
        defaults = StatesOf(frame);
        Rearrange(frame);
        ASSERT_TRUE(app.SaveState());
        good = *ReadLayout(app);
        Destroy(frame);
    }
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    auto truncated = good;
    // Drops the stored checksum, so the last four bytes left are layout data standing in its
    // place.
    truncated.resize(good.size() - 4);
    auto longer = good;
    // Inserted ahead of the checksum, which is left as it was and no longer matches the longer
    // data.
    longer.insert(longer.end() - 4, {0, 0, 0, 0});
    // Splits inside splits, far deeper than any frame, within the size a value may have.
    std::vector<BYTE> deep;
    PutWord(deep, 0x4B44545A);
    PutWord(deep, 2);
    PutWord(deep, 200); // the left edge: one slot
    PutWord(deep, 1);
    // Each level adds seven words, 28 bytes, so 30,000 levels make 840,000 bytes after the 16-byte
    // start.
    for (int level = 0; level < 30'000; ++level)
        for (int32_t word : {1, 2, 0, 2, 1, 0, int32_t(ID_FILES)}) // a split: a pane, then a deeper one
            PutWord(deep, word);
    // Room for the checksum, which Reseal writes over this word. With a matching checksum the
    // value cannot be turned down as merely corrupted.
    PutWord(deep, 0);
    Reseal(deep);
    const struct {
        const char* name;
        std::optional<std::vector<BYTE>> bytes; // nullopt: the key is deleted
    } cases[] = {
        {"missing", std::nullopt}, {"empty", std::vector<BYTE>{}}, {"garbage", std::vector<BYTE>(37, 0xA5)},
        {"flipped byte", flipped}, {"truncated", truncated},       {"extra bytes", longer},
        {"nested too deep", deep}};
    for (const auto& c : cases) {
        // Adds the case name to any failure in this round.
        SCOPED_TRACE(c.name);
        if (c.bytes)
            WriteLayout(app, *c.bytes);
        else
            app.CleanState();
        // Made after the registry is prepared, since a new frame picks up its layout while it is
        // being created.
        TestFrame* frame = MakeFrame();
        EXPECT_EQ(StatesOf(frame), defaults);
        Destroy(frame);
    }
}

// A value saved before slots could split still loads.
TEST_F(Docking, ALayoutOfTheFirstVersionStillLoads) {
    TestFrame* frame = MakeFrame();
    Rearrange(frame);
    const std::vector<PaneState> saved = StatesOf(frame);
    ASSERT_TRUE(app.SaveState());
    std::vector<BYTE> bytes = *ReadLayout(app);
    Destroy(frame);
    // Byte 4 is the low byte of the second word, the version; the check guards the offset before
    // it is changed.
    ASSERT_EQ(bytes[4], 2);
    bytes[4] = 1;
    // The changed byte is covered by the checksum, which has to be computed again or the value
    // would count as damaged.
    Reseal(bytes);
    WriteLayout(app, bytes);
    EXPECT_EQ(StatesOf(MakeFrame()), saved);
}

TEST_F(Docking, DraggingTheSplitterResizesAnEdgeAndTheLayoutKeepsIt) {
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = frame->GetDockingManager();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    const CRect before = RectIn(container, frame);
    // The gap right of the left edge's panes.
    const CPoint gap(before.right + CDockingManager::kSplitter / 2, before.CenterPoint().y);
    EXPECT_EQ(manager->HitEdgeSplitter(gap), CDockingManager::EdgeLeft);
    // The hit test takes client coordinates while the mouse helper is given screen coordinates, so
    // a copy is converted.
    CPoint screen = gap;
    frame->ClientToScreen(&screen);
    Mouse(WM_LBUTTONDOWN, screen);
    Mouse(WM_MOUSEMOVE, screen + CSize(60, 0));
    Mouse(WM_LBUTTONUP, screen + CSize(60, 0));
    // The edge grows by exactly the drag distance: a width of 200 would become 260. The view's
    // left side moves by the same 60, with the splitter gap unchanged.
    EXPECT_EQ(RectIn(container, frame).Width(), before.Width() + 60);
    EXPECT_EQ(RectIn(&frame->view, frame).left, before.right + 60 + CDockingManager::kSplitter);
    ASSERT_TRUE(app.SaveState());
    Destroy(frame);
    TestFrame* again = MakeFrame();
    EXPECT_EQ(RectIn(again->files.GetParentTabbedPane(), again).Width(), before.Width() + 60);
}

} // namespace docking_test
