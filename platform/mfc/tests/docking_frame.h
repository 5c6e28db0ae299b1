// The test frame of the docking tests: a view, a fixed bar and four colour panes (Files and
// Classes tabbed on the left, Output auto-hidden on the bottom, Properties floating), with the
// fixture that makes it the way the application makes its main frame.
#pragma once

#include <afxcontrolbars.h>

#include <testing/registry.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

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

// A fixed bar along the top, as a tool bar would be.
class FixedBar : public CPane {
public:
    CSize CalcFixedLayout(BOOL, BOOL) override { return CSize(0, 24); }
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
    DECLARE_MESSAGE_MAP()
};

// A pane's rectangle in its frame's client coordinates.
inline CRect RectIn(CWnd* wnd, CWnd* frame) {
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

// A point of a pane's caption, in screen coordinates.
inline CPoint CaptionPoint(CWnd* pane) {
    CRect r;
    pane->GetWindowRect(&r);
    return CPoint(r.left + 20, r.top + 5);
}
inline void Mouse(UINT message, CPoint screen) {
    zt::user::ForgetLastPress(); // each press is a click of its own
    zt::user::InjectMouse(message, screen);
    zt::testing::PumpUntilIdle();
}
// Presses on the caption, moves past the drag threshold and returns the manager dragging.
inline CDockingManager* StartDrag(TestFrame* frame, CWnd* pane) {
    const CPoint start = CaptionPoint(pane);
    Mouse(WM_LBUTTONDOWN, start);
    Mouse(WM_MOUSEMOVE, start + CSize(30, 30));
    return frame->GetDockingManager();
}
inline CPoint ToScreen(CWnd* frame, CRect client) {
    CPoint p = client.CenterPoint();
    frame->ClientToScreen(&p);
    return p;
}

// The idle pass the message loop makes: the main window and its descendants.
inline void IdlePass(CWnd* frame) {
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
}

} // namespace docking_test
