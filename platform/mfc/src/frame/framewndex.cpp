// CFrameWndEx: the docking frame.
#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"
#include "afxtoolbar.h"
#include "afxwinappex.h"

// Adds docked, floating and slid-in panes to the plain frame and leaves their placing to
// m_dockManager. RecalcLayout ties it together: the manager arranges the panes, the view gets the
// area they leave, and the floating mini-frames are raised again. Docking a pane, showing one
// without delay and a pending layout in the idle pass all lead there. A splitter drag lives in
// m_nSplitterEdge and m_nSlotSplitter from button press to release. CFrameImpl connects the
// application's saved state with the frame's docking manager.
IMPLEMENT_DYNCREATE(CFrameWndEx, CFrameWnd)

BEGIN_MESSAGE_MAP(CFrameWndEx, CFrameWnd)
ON_WM_SIZE()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_ACTIVATE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CFrameWndEx::CFrameWndEx() : m_Impl(this) {
    m_dockManager.Create(this);
}

CFrameWndEx::~CFrameWndEx() = default;

BOOL CFrameWndEx::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
    // The base call creates the window, which both the placement and the docking layout need.
    if (!CFrameWnd::LoadFrame(idResource, style, parent, context)) return FALSE;
    // The saved workspace: placement first, then the layout inside it.
    auto* app = DYNAMIC_DOWNCAST(CWinAppEx, AfxGetApp());
    if (app != nullptr && m_hWnd != nullptr) {
        CRect normal;
        int flags = 0, showCmd = SW_SHOWNORMAL;
        // An empty or inverted rectangle is not applied, and the frame stays where it was created.
        if (app->LoadWindowPlacement(normal, flags, showCmd) && normal.Width() > 0 && normal.Height() > 0) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            // Read first, so that the fields not replaced below hold the window's current values
            // and not zeros.
            GetWindowPlacement(&placement);
            placement.rcNormalPosition = normal;
            placement.flags = static_cast<UINT>(flags);
            SetWindowPlacement(&placement);
        }
        // The result is not checked: a frame without a saved layout still loads.
        app->LoadState(nullptr, &m_Impl);
    }
    return m_hWnd != nullptr;
}

BOOL CFrameWndEx::EnableDocking(DWORD alignment) {
    return m_dockManager.EnableDocking(alignment);
}

BOOL CFrameWndEx::EnableAutoHidePanes(DWORD alignment) {
    return m_dockManager.EnableAutoHidePanes(alignment);
}

void CFrameWndEx::DockPane(CBasePane* pane, UINT dockBarId, LPCRECT rect) {
    m_dockManager.DockPane(pane, dockBarId, rect);
    RecalcLayout();
}

void CFrameWndEx::ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate) {
    if (pane == nullptr) return;
    pane->ShowPane(show, delay, activate);
    // With a delay the layout waits for OnIdleUpdateCmdUI, so several panes can change for the
    // price of one layout.
    if (!delay) RecalcLayout();
}

void CFrameWndEx::RecalcLayout(BOOL) {
    if (m_hWnd == nullptr) return;
    // Must come before GetClientAreaBounds, because the view's area is what the arranged panes
    // leave over.
    m_dockManager.AdjustDockingLayout();
    CRect area;
    m_dockManager.GetClientAreaBounds(area);
    // Panes may need more room than there is: left 100 and right 90 would give a width of -10,
    // which is passed as 0.
    if (HWND view = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::SetWindowPos(view, nullptr, area.left, area.top, std::max(0, static_cast<int>(area.Width())),
                       std::max(0, static_cast<int>(area.Height())), SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame paints the splitters itself, so they must be redrawn where the panes have moved.
    Invalidate(FALSE);
    RaiseMiniFrames();
}

void CFrameWndEx::RaiseMiniFrames() {
    // Hidden mini-frames are skipped, and raising neither moves, resizes nor activates a window.
    for (CPaneFrameWnd* mini : m_dockManager.GetMiniFrames())
        if (mini->m_hWnd != nullptr && (mini->GetStyle() & WS_VISIBLE) != 0)
            ::SetWindowPos(mini->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CFrameWndEx::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CFrameWnd::OnActivate(state, other, minimized);
    // Activation brings the frame forward, which could leave its floating panes behind it.
    if (state != WA_INACTIVE) RaiseMiniFrames();
}

void CFrameWndEx::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
}

void CFrameWndEx::OnContextMenu(CWnd* wnd, CPoint point) {
    // A right click on a bar or on the docking area around the panes and the view offers the
    // pane context menu; one in the view or a pane is theirs.
    const bool bar = wnd != nullptr && wnd->IsKindOf(RUNTIME_CLASS(CMFCToolBar));
    if (wnd == nullptr || (wnd != this && !bar)) return;
    // WM_CONTEXTMENU carries (-1, -1) when it comes from the keyboard; the menu then opens at the
    // window's corner.
    if (point == CPoint(-1, -1)) {
        CRect r;
        wnd->GetWindowRect(&r);
        point = r.TopLeft();
    }
    m_dockManager.OnPaneContextMenu(point);
}

BOOL CFrameWndEx::EnablePaneMenu(BOOL enable, UINT customizeCmd, const CString& customizeLabel, UINT,
                                 BOOL toolbarsOnly, BOOL) {
    m_dockManager.EnablePaneContextMenu(enable, customizeCmd, customizeLabel, toolbarsOnly);
    return TRUE;
}

BOOL CFrameWndEx::InitUserToolbars(LPCTSTR, UINT firstId, UINT lastId) {
    // The range includes both ends, so equal ids describe a range of one.
    if (firstId > lastId) return FALSE;
    m_uiUserToolbarFirst = firstId;
    m_uiUserToolbarLast = lastId;
    return TRUE;
}

CMFCToolBar* CFrameWndEx::GetUserToolBarByIndex(int) const {
    return nullptr;
}

BOOL CFrameWndEx::OnShowPopupMenu(CMFCPopupMenu*) {
    return TRUE;
}

BOOL CFrameWndEx::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CFrameWndEx::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam) {
    // The title is refreshed first, then a pending layout is done before the captions and floating
    // panes are updated.
    CFrameWnd::OnIdleUpdateCmdUI(wParam, lParam);
    // Panes shown or hidden with a delayed layout are laid out once, here.
    if (m_dockManager.IsLayoutPending()) RecalcLayout();
    m_dockManager.UpdateActiveCaptions();
    // Floating panes are not the frame's descendants: they get the pass here.
    for (CBasePane* pane : m_dockManager.GetPanes())
        if (pane->m_hWnd != nullptr && pane->IsFloating()) {
            // SendMessageToDescendants does not reach the pane itself, so it gets its own message
            // first.
            pane->SendMessage(WM_IDLEUPDATECMDUI, wParam, 0);
            pane->SendMessageToDescendants(WM_IDLEUPDATECMDUI, wParam, 0, TRUE);
        }
    return 0;
}

BOOL CFrameWndEx::OnEraseBkgnd(CDC*) {
    // TRUE reports the background as done; OnPaint hands the whole client area to the visual
    // manager, and erasing first would only flicker.
    return TRUE;
}

void CFrameWndEx::OnPaint() {
    // What children leave uncovered: the splitters between docked panes and the view.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMFCVisualManager::GetInstance()->OnDrawSplitter(&dc, client, FALSE);
}

void CFrameWndEx::OnLButtonDown(UINT flags, CPoint point) {
    // A press on the gap between an edge's panes and the view resizes the edge.
    // A press between two panes of an edge moves room from one to the other.
    m_nSplitterEdge = m_dockManager.HitEdgeSplitter(point);
    // Tested only when no edge was hit, so at most one of the two indices is 0 or more.
    m_nSlotSplitter = m_nSplitterEdge < 0 ? m_dockManager.HitSlotSplitter(point) : -1;
    if (m_nSplitterEdge >= 0) m_dockManager.StartEdgeSplitterDrag(m_nSplitterEdge, point);
    if (m_nSlotSplitter >= 0) m_dockManager.StartSlotSplitterDrag(m_nSlotSplitter, point);
    if (m_nSplitterEdge >= 0 || m_nSlotSplitter >= 0) {
        // Without capture, a release outside the window would be missed and the drag would go on.
        SetCapture();
        return;
    }
    CFrameWnd::OnLButtonDown(flags, point);
}

void CFrameWndEx::OnMouseMove(UINT flags, CPoint point) {
    if (m_nSplitterEdge >= 0 || m_nSlotSplitter >= 0) {
        // One of these two calls carries the active splitter, the other passes -1.
        m_dockManager.DragEdgeSplitter(m_nSplitterEdge, point);
        m_dockManager.DragSlotSplitter(m_nSlotSplitter, point);
        return;
    }
    CFrameWnd::OnMouseMove(flags, point);
}

void CFrameWndEx::OnLButtonUp(UINT flags, CPoint point) {
    if (m_nSplitterEdge >= 0 || m_nSlotSplitter >= 0) {
        // The release point is applied too, since it may differ from the last move.
        m_dockManager.DragEdgeSplitter(m_nSplitterEdge, point);
        m_dockManager.DragSlotSplitter(m_nSlotSplitter, point);
        // Cleared before the capture is released, so messages that follow find no drag in
        // progress.
        m_nSplitterEdge = m_nSlotSplitter = -1;
        ::ReleaseCapture();
        return;
    }
    CFrameWnd::OnLButtonUp(flags, point);
}

void CFrameWndEx::OnDestroy() {
    // The slid-in pane is put away while the frame's window still exists; the base class then
    // finishes the teardown.
    if (CDockablePane* slid = m_dockManager.GetSlidInPane()) m_dockManager.SlidePane(slid, FALSE);
    CFrameWnd::OnDestroy();
}

BOOL CFrameImpl::SaveState(LPCTSTR profileName, UINT id) {
    return frame_ != nullptr && frame_->GetDockingManager()->SaveState(profileName, id);
}

BOOL CFrameImpl::LoadState(LPCTSTR profileName, UINT id) {
    if (frame_ == nullptr) return FALSE;
    CDockingManager* manager = frame_->GetDockingManager();
    if (!manager->LoadState(profileName, id)) return FALSE;
    // Reading and applying are separate steps: this runs only after a successful load.
    manager->SetDockState();
    return TRUE;
}
