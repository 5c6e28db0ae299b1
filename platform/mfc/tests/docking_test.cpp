// The docking frame: panes docked, tabbed, floating and auto-hidden around a view; the tab
// control driven by the mouse; the layout saved to the registry and restored; looks drawn.
#include <afxcontrolbars.h>

#include <testing/registry.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace docking_test {

constexpr UINT kFrameId = 130;
constexpr UINT ID_REFRESH = 33001; // a command of a button inside the Properties pane
constexpr UINT ID_FILES = 501, ID_CLASSES = 502, ID_OUTPUT = 503, ID_PROPS = 504, ID_TOOLBAR = 600;
constexpr COLORREF kViewColour = RGB(0, 128, 255);
constexpr COLORREF kFilesColour = RGB(200, 40, 40), kClassesColour = RGB(40, 160, 40),
                   kOutputColour = RGB(160, 40, 160), kPropsColour = RGB(220, 160, 0);

// A window filled with one colour.
class Swatch : public CWnd {
public:
    explicit Swatch(COLORREF colour) : colour_(colour) {}
    BOOL Make(CWnd* parent, UINT id) {
        return CreateEx(0, AfxRegisterWndClass(0, nullptr, nullptr), L"", WS_CHILD | WS_VISIBLE,
                        CRect(0, 0, 10, 10), parent, id);
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(r, colour_);
    }

private:
    COLORREF colour_;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Swatch, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

// A dockable pane whose content is a swatch filling its client area.
class ColourPane : public CDockablePane {
public:
    explicit ColourPane(COLORREF colour) : content_(colour) {}
    int adjusted = 0;
    std::vector<int> menuResults;
    BOOL OnAfterShowPaneMenu(int result) override {
        menuResults.push_back(result);
        return TRUE;
    }
    void AdjustLayout() override {
        ++adjusted;
        if (content_.m_hWnd == nullptr) return;
        CRect r;
        GetClientRect(&r);
        content_.MoveWindow(r);
    }
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CDockablePane::OnCreate(cs) == -1) return -1;
        return content_.Make(this, 1) ? 0 : -1;
    }

private:
    Swatch content_;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColourPane, CDockablePane)
ON_WM_CREATE()
END_MESSAGE_MAP()

// A fixed bar along the top, as a tool bar would be.
class FixedBar : public CPane {
public:
    CSize CalcFixedLayout(BOOL, BOOL) override { return CSize(0, 24); }
};

// What the frame does with a tab change request: refuse it when asked to.
struct TabRequests {
    std::vector<int> asked;
    bool refuse = false;
};

class TestFrame : public CFrameWndEx {
public:
    ColourPane files{kFilesColour}, classes{kClassesColour}, output{kOutputColour}, props{kPropsColour};
    FixedBar toolbar;
    Swatch view{kViewColour};
    CButton refresh;
    // A pane the program keeps outside the docking layout, as a tab of a tab control in the view.
    ColourPane inView{RGB(90, 90, 90)};
    CMFCTabCtrl viewTabs;
    bool refreshEnabled = true;
    afx_msg void OnUpdateRefresh(CCmdUI* cmdUI) { cmdUI->Enable(refreshEnabled); }
    afx_msg void OnRefresh() {}
    // Which layout OnCreate makes: the full one (tabbed, floating, auto-hidden) or panes on edges.
    static inline bool fullLayout = true;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        CFrameWndEx::PreCreateWindow(cs);
        cs.x = 0;
        cs.y = 0;
        cs.cx = 800;
        cs.cy = 600;
        return TRUE;
    }
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWndEx::OnCreate(cs) == -1) return -1;
        if (!view.Make(this, AFX_IDW_PANE_FIRST)) return -1;
        EnableDocking(CBRS_ALIGN_ANY);
        EnableAutoHidePanes(CBRS_ALIGN_ANY);
        if (!toolbar.Create(nullptr, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 100, 24), this,
                            ID_TOOLBAR))
            return -1;
        DockPane(&toolbar);
        struct Made {
            ColourPane& pane;
            LPCTSTR title;
            UINT id;
            DWORD align;
            CRect rect;
        } panes[] = {{files, L"Files", ID_FILES, CBRS_LEFT, CRect(0, 0, 180, 300)},
                     {classes, L"Classes", ID_CLASSES, CBRS_LEFT, CRect(0, 0, 180, 300)},
                     {output, L"Output", ID_OUTPUT, CBRS_BOTTOM, CRect(0, 0, 400, 120)},
                     {props, L"Properties", ID_PROPS, CBRS_RIGHT, CRect(0, 0, 160, 300)}};
        for (Made& m : panes) {
            if (!m.pane.Create(m.title, this, m.rect, TRUE, m.id,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | m.align |
                                   CBRS_FLOAT_MULTI))
                return -1;
            m.pane.EnableDocking(CBRS_ALIGN_ANY);
            DockPane(&m.pane);
        }
        if (!viewTabs.Create(CMFCTabCtrl::STYLE_FLAT, CRect(0, 0, 200, 100), &view, 1) ||
            !inView.Create(L"In view", this, CRect(0, 0, 100, 100), FALSE, 505, WS_CHILD | WS_VISIBLE))
            return -1;
        inView.EnableDocking(0);
        viewTabs.AddTab(&inView, L"In view", static_cast<UINT>(-1), FALSE);
        if (!refresh.Create(L"Refresh", WS_CHILD | WS_VISIBLE, CRect(4, 4, 80, 24), &props, ID_REFRESH))
            return -1;
        if (fullLayout) {
            classes.AttachToTabWnd(&files, DM_SHOW, TRUE);
            props.FloatPane(CRect(500, 300, 700, 500));
            output.SetAutoHideMode(TRUE, CBRS_ALIGN_BOTTOM);
        }
        return 0;
    }
    afx_msg LRESULT OnChangingTab(WPARAM wParam, LPARAM) {
        tabRequests.asked.push_back(static_cast<int>(wParam));
        return tabRequests.refuse ? 1 : 0;
    }
    TabRequests tabRequests;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestFrame, CFrameWndEx)
ON_WM_CREATE()
ON_COMMAND(ID_REFRESH, OnRefresh)
ON_UPDATE_COMMAND_UI(ID_REFRESH, OnUpdateRefresh)
END_MESSAGE_MAP()

// A pane's rectangle in its frame's client coordinates.
CRect RectIn(CWnd* wnd, CWnd* frame) {
    CRect r;
    wnd->GetWindowRect(&r);
    frame->ScreenToClient(&r);
    return r;
}

class Docking : public ::testing::Test {
protected:
    void SetUp() override {
        zt::win::ResetRegistryStores();
        app.SetRegistryKey(L"ZtDock");
        TestFrame::fullLayout = true;
        CMFCVisualManager::SetDefaultManager(nullptr);
    }
    void TearDown() override {
        for (HWND frame : frames)
            if (::IsWindow(frame)) ::DestroyWindow(frame);
        zt::testing::PumpUntilIdle();
        app.m_pMainWnd = nullptr;
        zt::win::ResetRegistryStores();
    }
    // A frame made the way the application makes its main frame (with the saved workspace).
    TestFrame* MakeFrame() {
        auto* frame = new TestFrame; // deletes itself with its window
        EXPECT_TRUE(frame->LoadFrame(kFrameId, WS_OVERLAPPEDWINDOW));
        frames.push_back(frame->m_hWnd);
        app.m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOW);
        frame->RecalcLayout();
        zt::testing::PumpUntilIdle();
        return frame;
    }
    void Destroy(TestFrame* frame) {
        frame->DestroyWindow();
        zt::testing::PumpUntilIdle();
        app.m_pMainWnd = nullptr;
    }

    zt::testing::TempRegistry registry;
    CWinAppEx app{FALSE};
    std::vector<HWND> frames;
};

TEST_F(Docking, EdgePanesAndFixedBarsSurroundTheView) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CRect client;
    frame->GetClientRect(&client);
    const CRect bar = RectIn(&frame->toolbar, frame), view = RectIn(&frame->view, frame);
    const CRect files = RectIn(&frame->files, frame), classes = RectIn(&frame->classes, frame);
    const CRect output = RectIn(&frame->output, frame), props = RectIn(&frame->props, frame);
    EXPECT_EQ(bar, CRect(0, 0, client.right, 24));
    // Left: the two panes share the edge's height, one above the other, 180 wide.
    EXPECT_EQ(files.left, 0);
    EXPECT_EQ(files.top, 24);
    EXPECT_EQ(files.Width(), 180);
    EXPECT_EQ(classes.left, 0);
    EXPECT_EQ(classes.top, files.bottom + CDockingManager::kSplitter);
    EXPECT_EQ(classes.bottom, client.bottom);
    EXPECT_EQ(props.right, client.right);
    EXPECT_EQ(props.Width(), 160);
    EXPECT_EQ(output.Height(), 120);
    EXPECT_EQ(output.bottom, client.bottom);
    EXPECT_EQ(output.left, files.right + CDockingManager::kSplitter);
    EXPECT_EQ(output.right, props.left - CDockingManager::kSplitter);
    EXPECT_EQ(view, CRect(files.right + CDockingManager::kSplitter, 24,
                          props.left - CDockingManager::kSplitter, output.top - CDockingManager::kSplitter));
    // The caption is outside the client area; the pane's content fills the client area.
    CRect paneClient;
    frame->files.GetClientRect(&paneClient);
    EXPECT_EQ(paneClient.Width(), 180);
    EXPECT_LT(paneClient.Height(), files.Height());
    EXPECT_GT(frame->files.adjusted, 0);
    EXPECT_TRUE(frame->files.IsDocked());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_LEFT);
}

// The whole layout: Files and Classes tabbed on the left, Properties floating, Output hidden
// on the bottom edge's bar.
TEST_F(Docking, DefaultLayoutTabsFloatsAndAutoHides) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(frame->classes.GetParentTabbedPane(), container);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    ASSERT_EQ(tabs->GetTabsNum(), 2);
    EXPECT_EQ(tabs->GetTabWnd(0)->m_hWnd, frame->files.m_hWnd);
    EXPECT_EQ(tabs->GetTabWnd(1)->m_hWnd, frame->classes.m_hWnd);
    EXPECT_EQ(tabs->GetActiveTab(), 1);
    CString caption;
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Classes");
    EXPECT_TRUE(container->IsDocked());
    EXPECT_EQ(RectIn(container, frame).Width(), 180);
    EXPECT_TRUE(frame->files.IsTabbed());
    EXPECT_TRUE(frame->classes.IsVisible());
    EXPECT_FALSE(frame->files.IsWindowVisible()); // behind the active tab

    CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(frame->props.IsFloating());
    CRect floating;
    mini->GetWindowRect(&floating);
    EXPECT_EQ(floating, CRect(500, 300, 700, 500));
    EXPECT_TRUE(frame->props.IsVisible());

    EXPECT_TRUE(frame->output.IsAutoHideMode());
    EXPECT_FALSE(frame->output.IsWindowVisible());
    EXPECT_TRUE(frame->output.IsVisible()); // its button is on the bar
    const CRect bar = frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.Height(), CDockingManager::kAutoHideBarSize);
    const CRect view = RectIn(&frame->view, frame);
    EXPECT_EQ(view.bottom, bar.top);
    EXPECT_EQ(view.right, client.right);
}

TEST_F(Docking, ShowPaneSlidesAnAutoHiddenPaneInAndOut) {
    TestFrame* frame = MakeFrame();
    const CRect viewBefore = RectIn(&frame->view, frame);
    frame->ShowPane(&frame->output, TRUE, FALSE, TRUE);
    zt::testing::PumpUntilIdle();
    EXPECT_TRUE(frame->output.IsSlidIn());
    EXPECT_TRUE(frame->output.IsWindowVisible());
    const CRect slid = RectIn(&frame->output, frame);
    // Over the view, against the bar, as high as it was docked; the view keeps its place.
    EXPECT_EQ(slid.bottom, viewBefore.bottom);
    EXPECT_EQ(slid.Height(), 120);
    EXPECT_EQ(RectIn(&frame->view, frame), viewBefore);
    EXPECT_EQ(::GetWindow(frame->m_hWnd, GW_CHILD), frame->output.m_hWnd); // on top

    // A click on its button slides it back; another slides it in again.
    const CRect button = frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom);
    zt::testing::Click(frame->GetDockingManager()->GetAutoHideBarWindow(CDockingManager::EdgeBottom),
                       CPoint(8, 8));
    EXPECT_FALSE(frame->output.IsSlidIn());
    EXPECT_FALSE(frame->output.IsWindowVisible());
    zt::testing::Click(frame->GetDockingManager()->GetAutoHideBarWindow(CDockingManager::EdgeBottom),
                       CPoint(8, 8));
    EXPECT_TRUE(frame->output.IsSlidIn());
    EXPECT_FALSE(button.IsRectEmpty());

    // Hidden: no button, no room for the bar.
    frame->ShowPane(&frame->output, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->output.IsVisible());
    EXPECT_TRUE(frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom).IsRectEmpty());
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(RectIn(&frame->view, frame).bottom, client.bottom);

    // Pinned again: docked on its edge with its height.
    frame->ShowPane(&frame->output, TRUE, FALSE, FALSE);
    frame->output.ToggleAutoHide();
    EXPECT_FALSE(frame->output.IsAutoHideMode());
    EXPECT_TRUE(frame->output.IsDocked());
    EXPECT_EQ(RectIn(&frame->output, frame).Height(), 120);
    EXPECT_EQ(RectIn(&frame->output, frame).bottom, client.bottom);
}

TEST_F(Docking, ShowPaneHidesAndShowsDockedTabbedAndFloatingPanes) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    // One tab hidden: the other stays; both hidden: the container goes from the layout.
    frame->ShowPane(&frame->classes, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->classes.IsVisible());
    EXPECT_TRUE(frame->files.IsVisible());
    EXPECT_EQ(container->GetUnderlyingWindow()->GetActiveTab(), 0);
    frame->ShowPane(&frame->files, FALSE, FALSE, FALSE);
    EXPECT_FALSE(container->IsWindowVisible());
    EXPECT_EQ(RectIn(&frame->view, frame).left, 0);
    frame->ShowPane(&frame->classes, TRUE, FALSE, TRUE);
    EXPECT_TRUE(container->IsWindowVisible());
    EXPECT_TRUE(frame->classes.IsVisible());
    EXPECT_FALSE(frame->files.IsVisible());
    EXPECT_EQ(RectIn(&frame->view, frame).left, 180 + CDockingManager::kSplitter);

    frame->ShowPane(&frame->props, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->props.IsVisible());
    EXPECT_FALSE(frame->props.GetParentMiniFrame()->IsWindowVisible());
    frame->ShowPane(&frame->props, TRUE, FALSE, FALSE);
    EXPECT_TRUE(frame->props.GetParentMiniFrame()->IsWindowVisible());
}

TEST_F(Docking, ClosingTheLastTabDestroysTheContainer) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    const HWND containerWnd = container->m_hWnd;
    // Docking one tab elsewhere leaves a container of one.
    ASSERT_TRUE(frame->files.DockToFrameWindow(CBRS_ALIGN_RIGHT));
    EXPECT_FALSE(frame->files.IsTabbed());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_RIGHT);
    ASSERT_TRUE(::IsWindow(containerWnd));
    EXPECT_EQ(container->GetTabsNum(), 1);
    // The last one out: the container is gone and its place with it.
    ASSERT_TRUE(container->RemovePane(&frame->classes));
    zt::testing::PumpUntilIdle();
    EXPECT_FALSE(::IsWindow(containerWnd));
    EXPECT_FALSE(frame->classes.IsTabbed());
    for (CBasePane* pane : frame->GetDockingManager()->GetPanes())
        EXPECT_NE(pane->m_hWnd, containerWnd);
    EXPECT_TRUE(::IsWindow(frame->classes.m_hWnd));
}

TEST_F(Docking, DockToWindowSharesTheTargetsPlace) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    // Properties below Output on the bottom edge becomes: Output, then Properties beside it.
    ASSERT_TRUE(frame->props.DockToWindow(&frame->output, CBRS_ALIGN_RIGHT));
    zt::testing::PumpUntilIdle();
    const CRect output = RectIn(&frame->output, frame), props = RectIn(&frame->props, frame);
    EXPECT_EQ(frame->props.GetCurrentAlignment(), CBRS_ALIGN_BOTTOM);
    EXPECT_EQ(props.top, output.top);
    EXPECT_EQ(props.Height(), output.Height());
    EXPECT_EQ(props.left, output.right + CDockingManager::kSplitter);
    // Attaching to a pane makes a container in its place.
    CDockablePane* container = nullptr;
    ASSERT_NE(frame->classes.AttachToTabWnd(&frame->output, DM_SHOW, TRUE, &container), nullptr);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(RectIn(container, frame), output);
    EXPECT_EQ(static_cast<CBaseTabbedPane*>(container)->GetTabsNum(), 2);
}

// Where every pane is, as the layout keeps it.
struct PaneState {
    CRect rect; // frame client coordinates, or screen coordinates of a mini-frame
    bool visible, docked, floating, tabbed, autoHidden;
    bool operator==(const PaneState& o) const {
        return rect == o.rect && visible == o.visible && docked == o.docked && floating == o.floating &&
               tabbed == o.tabbed && autoHidden == o.autoHidden;
    }
};
std::ostream& operator<<(std::ostream& os, const PaneState& s) {
    return os << "(" << s.rect.left << "," << s.rect.top << "," << s.rect.right << "," << s.rect.bottom
              << ") v" << s.visible << " d" << s.docked << " f" << s.floating << " t" << s.tabbed << " a"
              << s.autoHidden;
}
std::vector<PaneState> StatesOf(TestFrame* frame) {
    std::vector<PaneState> out;
    for (ColourPane* pane : {&frame->files, &frame->classes, &frame->output, &frame->props}) {
        PaneState s{};
        if (CPaneFrameWnd* mini = pane->GetParentMiniFrame())
            mini->GetWindowRect(&s.rect);
        else if (CBaseTabbedPane* container = pane->GetParentTabbedPane())
            s.rect = RectIn(container, frame);
        else if (!pane->IsAutoHideMode() || pane->IsSlidIn())
            s.rect = RectIn(pane, frame);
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
    return std::wstring(app.GetRegSectionPath().GetString()) + L"DockingManager-" + std::to_wstring(kFrameId);
}
std::optional<std::vector<BYTE>> ReadLayout(CWinAppEx& app) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, LayoutKey(app).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::vector<BYTE> bytes;
    if (RegQueryValueExW(key, L"Layout", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        RegQueryValueExW(key, L"Layout", nullptr, &type, bytes.data(), &size);
    }
    RegCloseKey(key);
    if (type != REG_BINARY) return std::nullopt;
    return bytes;
}
void WriteLayout(CWinAppEx& app, const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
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
    frame->output.ToggleAutoHide();
    frame->props.DockToWindow(&frame->output, CBRS_ALIGN_LEFT);
    zt::testing::PumpUntilIdle();
}

TEST_F(Docking, SavedLayoutComesBackInANewFrameAndSavesTheSameBytes) {
    TestFrame* frame = MakeFrame();
    Rearrange(frame);
    // A second floating pane keeps its own rectangle.
    ASSERT_TRUE(frame->classes.FloatPane(CRect(40, 50, 240, 350)));
    frame->ShowPane(&frame->classes, FALSE, FALSE, FALSE);
    const std::vector<PaneState> saved = StatesOf(frame);
    EXPECT_FALSE(saved[1].visible);
    EXPECT_TRUE(saved[1].floating);
    EXPECT_TRUE(saved[2].docked);
    ASSERT_TRUE(app.SaveState());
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
    ASSERT_TRUE(app.SaveState());
    const auto bytes = ReadLayout(app);
    Destroy(frame);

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
    ASSERT_NE(StatesOf(frame), saved);
    CDockingManager* manager = frame->GetDockingManager();
    ASSERT_TRUE(manager->LoadState(app.GetRegSectionPath()));
    manager->SetDockState();
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(StatesOf(frame), saved);
}

TEST_F(Docking, DamagedOrMissingLayoutGivesTheDefaultLayout) {
    std::vector<PaneState> defaults;
    std::vector<BYTE> good;
    {
        TestFrame* frame = MakeFrame();
        defaults = StatesOf(frame);
        Rearrange(frame);
        ASSERT_TRUE(app.SaveState());
        good = *ReadLayout(app);
        Destroy(frame);
    }
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    auto truncated = good;
    truncated.resize(good.size() - 4);
    auto longer = good;
    longer.insert(longer.end() - 4, {0, 0, 0, 0});
    const struct {
        const char* name;
        std::optional<std::vector<BYTE>> bytes; // nullopt: the key is deleted
    } cases[] = {
        {"missing", std::nullopt}, {"empty", std::vector<BYTE>{}}, {"garbage", std::vector<BYTE>(37, 0xA5)},
        {"flipped byte", flipped}, {"truncated", truncated},       {"extra bytes", longer}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            WriteLayout(app, *c.bytes);
        else
            app.CleanState();
        TestFrame* frame = MakeFrame();
        EXPECT_EQ(StatesOf(frame), defaults);
        Destroy(frame);
    }
}

// A point of a pane's caption, in screen coordinates.
CPoint CaptionPoint(CWnd* pane) {
    CRect r;
    pane->GetWindowRect(&r);
    return CPoint(r.left + 20, r.top + 5);
}
void Mouse(UINT message, CPoint screen) {
    zt::user::InjectMouse(message, screen);
    zt::testing::PumpUntilIdle();
}
// Presses on the caption, moves past the drag threshold and returns the manager dragging.
CDockingManager* StartDrag(TestFrame* frame, CWnd* pane) {
    const CPoint start = CaptionPoint(pane);
    Mouse(WM_LBUTTONDOWN, start);
    Mouse(WM_MOUSEMOVE, start + CSize(30, 30));
    return frame->GetDockingManager();
}
CPoint ToScreen(CWnd* frame, CRect client) {
    CPoint p = client.CenterPoint();
    frame->ClientToScreen(&p);
    return p;
}

TEST_F(Docking, SmartDockingDropsAPaneOnAnEdgeMarker) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = StartDrag(frame, &frame->files);
    ASSERT_TRUE(manager->IsDragging());
    const CRect marker = manager->GetMarkerRect(CDockingManager::EdgeRight);
    ASSERT_FALSE(marker.IsRectEmpty());
    Mouse(WM_MOUSEMOVE, ToScreen(frame, marker));
    Mouse(WM_LBUTTONUP, ToScreen(frame, marker));
    EXPECT_FALSE(manager->IsDragging());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_RIGHT);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(RectIn(&frame->files, frame).right, client.right);
    // Classes has the left edge to itself now.
    EXPECT_EQ(RectIn(&frame->classes, frame).top, 24);
}

TEST_F(Docking, SmartDockingOnTheCentreMarkerTabsAndElsewhereFloats) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = StartDrag(frame, &frame->classes);
    // Over Output: the centre marker appears on it.
    const CPoint overOutput = ToScreen(frame, RectIn(&frame->output, frame));
    Mouse(WM_MOUSEMOVE, overOutput);
    const CRect centre = manager->GetCentreMarkerRect();
    ASSERT_FALSE(centre.IsRectEmpty());
    Mouse(WM_LBUTTONUP, ToScreen(frame, centre));
    ASSERT_TRUE(frame->classes.IsTabbed());
    EXPECT_EQ(frame->classes.GetParentTabbedPane(), frame->output.GetParentTabbedPane());

    // Dropped on no marker: the pane floats where it was let go.
    StartDrag(frame, &frame->props);
    const CPoint nowhere = ToScreen(frame, CRect(300, 100, 302, 102));
    Mouse(WM_MOUSEMOVE, nowhere);
    Mouse(WM_LBUTTONUP, nowhere);
    ASSERT_TRUE(frame->props.IsFloating());
    CRect mini;
    frame->props.GetParentMiniFrame()->GetWindowRect(&mini);
    EXPECT_TRUE(mini.PtInRect(nowhere));
    // A short press is a click, not a drag.
    Mouse(WM_LBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_LBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsDocked());
    EXPECT_FALSE(manager->IsDragging());
}

TEST_F(Docking, PaneMenuResultReachesThePaneAfterTheMenuCloses) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_TABBED_DOCUMENT);
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_AUTOHIDE);
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_HIDE);
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsDocked()); // the pane acts on that entry itself
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsAutoHideMode());
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->output));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->output));
    EXPECT_EQ(frame->files.menuResults,
              (std::vector<int>{AFX_PANE_MENU_TABBED_DOCUMENT, AFX_PANE_MENU_AUTOHIDE}));
    EXPECT_EQ(frame->output.menuResults, std::vector<int>{AFX_PANE_MENU_HIDE});
    EXPECT_FALSE(frame->output.IsVisible());
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 3u);
    std::vector<int> ids;
    for (const auto& choice : asked[0].choices)
        ids.push_back(choice.id);
    EXPECT_EQ(ids,
              (std::vector<int>{AFX_PANE_MENU_FLOATING, AFX_PANE_MENU_DOCKING, AFX_PANE_MENU_TABBED_DOCUMENT,
                                AFX_PANE_MENU_AUTOHIDE, AFX_PANE_MENU_HIDE}));
}

TEST_F(Docking, ClickingATabOfATabbedPaneSwitchesItsCaption) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    CRect tab;
    ASSERT_TRUE(tabs->GetTabRect(0, tab));
    zt::testing::Click(tabs->m_hWnd, tab.CenterPoint());
    EXPECT_EQ(tabs->GetActiveTab(), 0);
    CString caption;
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Files");
    EXPECT_TRUE(frame->files.IsWindowVisible());
    EXPECT_FALSE(frame->classes.IsWindowVisible());
    // A renamed pane renames its tab and, when active, the caption.
    frame->files.SetWindowText(L"Project");
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Project");
}

// A PNG read back with libpng: RGB rows.
struct Png {
    int width = 0, height = 0;
    std::vector<png_byte> pixels;
    COLORREF At(CPoint p) const {
        const png_byte* px = &pixels[(static_cast<size_t>(p.y) * width + static_cast<size_t>(p.x)) * 3];
        return RGB(px[0], px[1], px[2]);
    }
};
std::optional<Png> ReadPng(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Png png;
    png.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr)) return std::nullopt;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    return png;
}
std::filesystem::path SnapshotPath(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / name;
    std::filesystem::create_directories(path.parent_path());
    return path;
}
// A point of the frame's snapshot from a point of a window's client area.
CPoint InFrame(TestFrame* frame, CWnd* wnd, CPoint client) {
    CRect frameRect;
    frame->GetWindowRect(&frameRect);
    wnd->ClientToScreen(&client);
    return CPoint(client.x - frameRect.left, client.y - frameRect.top);
}

TEST_F(Docking, EachLookDrawsTheFrameInItsOwnColours) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    CDockingManager* manager = frame->GetDockingManager();
    struct Look {
        const char* name;
        CRuntimeClass* cls;
    } looks[] = {{"office2007", RUNTIME_CLASS(CMFCVisualManagerOffice2007)},
                 {"vs2008", RUNTIME_CLASS(CMFCVisualManagerVS2008)}};
    std::vector<COLORREF> captions;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        CMFCVisualManager::SetDefaultManager(look.cls);
        frame->RedrawWindow(nullptr, nullptr,
                            RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME | RDW_ALLCHILDREN);
        zt::testing::PumpUntilIdle();
        const auto file = SnapshotPath(std::string("docking-") + look.name + ".png");
        ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(frame->m_hWnd, file.wstring().c_str())));
        // The screen too, with the floating pane over the frame in the same look.
        const auto screenFile = SnapshotPath(std::string("docking-screen-") + look.name + ".png");
        ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(nullptr, screenFile.wstring().c_str())));
        const auto screen = ReadPng(screenFile);
        ASSERT_TRUE(screen.has_value());
        CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
        ASSERT_NE(mini, nullptr);
        CRect miniRect, propsRect;
        mini->GetWindowRect(&miniRect);
        frame->props.GetWindowRect(&propsRect);
        EXPECT_EQ(screen->At(CPoint(miniRect.right - 30, propsRect.top - 3)),
                  CMFCVisualManager::GetInstance()->GetPalette().captionFace);
        EXPECT_EQ(screen->At(propsRect.CenterPoint()), kPropsColour);
        const auto png = ReadPng(file);
        ASSERT_TRUE(png.has_value());
        const zt::mfc::LookPalette& palette = CMFCVisualManager::GetInstance()->GetPalette();

        CRect r;
        frame->view.GetClientRect(&r);
        EXPECT_EQ(png->At(InFrame(frame, &frame->view, r.CenterPoint())), kViewColour);
        frame->classes.GetClientRect(&r);
        EXPECT_EQ(png->At(InFrame(frame, &frame->classes, r.CenterPoint())), kClassesColour);
        // The container's caption, lower half (the upper half may be lighter), away from its text.
        CRect window;
        container->GetWindowRect(&window);
        CPoint client(0, 0);
        container->ClientToScreen(&client);
        CRect frameRect;
        frame->GetWindowRect(&frameRect);
        const COLORREF caption =
            png->At(CPoint(window.left + 110 - frameRect.left, client.y - 3 - frameRect.top));
        EXPECT_EQ(caption, palette.captionFace);
        captions.push_back(caption);
        // The tab strip beyond the last tab, and the auto-hide bar beyond its button.
        tabs->GetClientRect(&r);
        EXPECT_EQ(png->At(InFrame(frame, tabs, CPoint(r.right - 3, r.bottom - 4))), palette.tabAreaFace);
        const CRect bar = manager->GetAutoHideBarRect(CDockingManager::EdgeBottom);
        EXPECT_EQ(png->At(InFrame(frame, frame, CPoint(bar.right - 3, bar.CenterPoint().y))),
                  palette.autoHideBarFace);
    }
    EXPECT_NE(captions[0], captions[1]);
}

TEST_F(Docking, EveryLookHasAPaletteOfItsOwn) {
    std::vector<std::pair<CRuntimeClass*, int>> looks = {
        {nullptr, -1},
        {RUNTIME_CLASS(CMFCVisualManagerOfficeXP), -1},
        {RUNTIME_CLASS(CMFCVisualManagerWindows), 0},
        {RUNTIME_CLASS(CMFCVisualManagerWindows), 1},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2003), -1},
        {RUNTIME_CLASS(CMFCVisualManagerVS2005), -1},
        {RUNTIME_CLASS(CMFCVisualManagerVS2008), -1},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_ObsidianBlack},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Silver},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Aqua},
        {RUNTIME_CLASS(CMFCVisualManagerWindows7), -1}};
    std::vector<std::vector<COLORREF>> seen;
    for (const auto& [cls, style] : looks) {
        if (cls == RUNTIME_CLASS(CMFCVisualManagerWindows))
            CMFCVisualManagerWindows::m_b3DTabsXPTheme = style == 1;
        if (cls == RUNTIME_CLASS(CMFCVisualManagerOffice2007))
            CMFCVisualManagerOffice2007::SetStyle(static_cast<CMFCVisualManagerOffice2007::Style>(style));
        CMFCVisualManager::SetDefaultManager(cls);
        const zt::mfc::LookPalette& p = CMFCVisualManager::GetInstance()->GetPalette();
        std::vector<COLORREF> key = {p.frameFace,
                                     p.captionFace,
                                     p.activeTabFace,
                                     p.tabFace,
                                     p.autoHideBarFace,
                                     static_cast<COLORREF>(p.tabs3D),
                                     static_cast<COLORREF>(p.gradientCaption)};
        EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << seen.size();
        seen.push_back(key);
    }
    CMFCVisualManagerWindows::m_b3DTabsXPTheme = FALSE;
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
}

// The idle pass the message loop makes: the main window and its descendants.
void IdlePass(CWnd* frame) {
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
}

TEST_F(Docking, ControlsInPanesGetTheFramesCommandStateAtIdle) {
    TestFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->props.IsFloating()); // not a descendant of the frame
    frame->refreshEnabled = false;
    IdlePass(frame);
    EXPECT_FALSE(frame->refresh.IsWindowEnabled());
    frame->refreshEnabled = true;
    frame->props.DockToFrameWindow(CBRS_ALIGN_RIGHT);
    IdlePass(frame);
    EXPECT_TRUE(frame->refresh.IsWindowEnabled());
}

TEST_F(Docking, AFloatingPaneDraggedByItsCaptionDocksOnAMarker) {
    TestFrame* frame = MakeFrame();
    CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
    ASSERT_NE(mini, nullptr);
    CRect r;
    mini->GetWindowRect(&r);
    const CPoint start(r.left + 30, r.top + 5);
    Mouse(WM_LBUTTONDOWN, start);
    Mouse(WM_MOUSEMOVE, start + CSize(-40, 10));
    CRect moved;
    mini->GetWindowRect(&moved);
    EXPECT_EQ(moved.TopLeft(), r.TopLeft() + CSize(-40, 10)); // the window follows the mouse
    CDockingManager* manager = frame->GetDockingManager();
    ASSERT_TRUE(manager->IsDragging());
    const CPoint marker = ToScreen(frame, manager->GetMarkerRect(CDockingManager::EdgeTop));
    Mouse(WM_MOUSEMOVE, marker);
    Mouse(WM_LBUTTONUP, marker);
    EXPECT_FALSE(frame->props.IsFloating());
    EXPECT_EQ(frame->props.GetCurrentAlignment(), CBRS_ALIGN_TOP);
    EXPECT_EQ(frame->GetDockingManager()->GetMiniFrames().size(), 0u);
    EXPECT_EQ(RectIn(&frame->props, frame).top, 24);
}

TEST_F(Docking, DraggingTheSplitterResizesAnEdgeAndTheLayoutKeepsIt) {
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = frame->GetDockingManager();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    const CRect before = RectIn(container, frame);
    // The gap right of the left edge's panes.
    const CPoint gap(before.right + CDockingManager::kSplitter / 2, before.CenterPoint().y);
    EXPECT_EQ(manager->HitEdgeSplitter(gap), CDockingManager::EdgeLeft);
    CPoint screen = gap;
    frame->ClientToScreen(&screen);
    Mouse(WM_LBUTTONDOWN, screen);
    Mouse(WM_MOUSEMOVE, screen + CSize(60, 0));
    Mouse(WM_LBUTTONUP, screen + CSize(60, 0));
    EXPECT_EQ(RectIn(container, frame).Width(), before.Width() + 60);
    EXPECT_EQ(RectIn(&frame->view, frame).left, before.right + 60 + CDockingManager::kSplitter);
    ASSERT_TRUE(app.SaveState());
    Destroy(frame);
    TestFrame* again = MakeFrame();
    EXPECT_EQ(RectIn(again->files.GetParentTabbedPane(), again).Width(), before.Width() + 60);
}

TEST_F(Docking, ContainerCloseButtonClosesTheActiveTabAndAContainerTabsOntoAnother) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    // The close button: the caption's right end.
    CRect window;
    container->GetWindowRect(&window);
    const CPoint close(window.right - 8, window.top + 8);
    Mouse(WM_LBUTTONDOWN, close);
    Mouse(WM_LBUTTONUP, close);
    EXPECT_FALSE(frame->classes.IsVisible());
    EXPECT_TRUE(frame->files.IsVisible());
    EXPECT_EQ(tabs->GetActiveTab(), 0);
    Mouse(WM_LBUTTONDOWN, close);
    Mouse(WM_LBUTTONUP, close);
    EXPECT_FALSE(container->IsWindowVisible());
    frame->ShowPane(&frame->files, TRUE, FALSE, TRUE);
    frame->ShowPane(&frame->classes, TRUE, FALSE, TRUE);

    // A container dropped into another pane brings its tabs and goes.
    const HWND containerWnd = container->m_hWnd;
    frame->output.ToggleAutoHide();
    CDockablePane* target = nullptr;
    ASSERT_NE(container->AttachToTabWnd(&frame->output, DM_SHOW, TRUE, &target), nullptr);
    zt::testing::PumpUntilIdle();
    EXPECT_FALSE(::IsWindow(containerWnd));
    ASSERT_NE(frame->output.GetParentTabbedPane(), nullptr);
    EXPECT_EQ(frame->files.GetParentTabbedPane(), frame->output.GetParentTabbedPane());
    EXPECT_EQ(frame->output.GetParentTabbedPane()->GetTabsNum(), 3);
}

} // namespace docking_test
