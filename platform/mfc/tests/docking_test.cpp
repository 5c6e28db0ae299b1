// The docking frame: panes docked, tabbed, floating and auto-hidden around a view; the tab
// control driven by the mouse; the layout saved to the registry and restored; looks drawn.
#include <afxcontrolbars.h>

#include <testing/registry.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace docking_test {

constexpr UINT kFrameId = 130;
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

} // namespace docking_test
