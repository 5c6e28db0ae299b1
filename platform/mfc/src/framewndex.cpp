// CFrameWndEx: the docking frame, and the floating panes' mini-frames.
#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"
#include "afxwinappex.h"

// Implements a main frame with panes docked around its view, and the mini-frame window that
// carries one floating pane. The main frame asks m_dockManager to arrange the panes, gives the
// view the remaining area and raises the visible mini-frames. A mini-frame reserves a strip above
// its client area, draws its own caption there and keeps its pane filling the rest. Dragging that
// caption moves the window and reports to the docking manager of the frame in dockSite_, in the
// order StartDrag, MoveDrag, EndDrag. Mini-frames delete themselves once their window is gone.
IMPLEMENT_DYNCREATE(CFrameWndEx, CFrameWnd)
IMPLEMENT_DYNCREATE(CPaneFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMultiPaneFrameWnd, CPaneFrameWnd)

BEGIN_MESSAGE_MAP(CFrameWndEx, CFrameWnd)
ON_WM_SIZE()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_ACTIVATE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPaneFrameWnd, CWnd)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CFrameWndEx::CFrameWndEx() : m_Impl(this) {
    m_dockManager.Create(this);
}

CFrameWndEx::~CFrameWndEx() = default;

BOOL CFrameWndEx::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
    // Nothing can be restored until the base class has made the window.
    if (!CFrameWnd::LoadFrame(idResource, style, parent, context)) return FALSE;
    // The saved workspace: placement first, then the layout inside it.
    auto* app = DYNAMIC_DOWNCAST(CWinAppEx, AfxGetApp());
    if (app != nullptr && m_hWnd != nullptr) {
        CRect normal;
        int flags = 0, showCmd = SW_SHOWNORMAL;
        // Saved bounds count only with a positive width and height, so a missing or damaged entry
        // leaves the frame at its default place.
        if (app->LoadWindowPlacement(normal, flags, showCmd) && normal.Width() > 0 && normal.Height() > 0) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            // Fills the structure with the present placement; only the normal rectangle and the
            // flags are then replaced.
            GetWindowPlacement(&placement);
            placement.rcNormalPosition = normal;
            placement.flags = static_cast<UINT>(flags);
            SetWindowPlacement(&placement);
        }
        // Done after the placement, so the panes are arranged in a frame that has its final size.
        // A failure does not make LoadFrame fail.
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
    // The view's area changes with the docked panes, so the whole layout is run again.
    RecalcLayout();
}

BOOL CFrameWndEx::DockPaneLeftOf(CPane* bar, CPane* leftOf) {
    if (bar == nullptr || leftOf == nullptr) return FALSE;
    m_dockManager.DockPane(bar);
    RecalcLayout();
    return TRUE;
}

void CFrameWndEx::ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate) {
    if (pane == nullptr) return;
    pane->ShowPane(show, delay, activate);
    // A caller that passes delay has to bring about the layout itself, for example with one
    // RecalcLayout after several panes.
    if (!delay) RecalcLayout();
}

void CFrameWndEx::RecalcLayout(BOOL) {
    if (m_hWnd == nullptr) return;
    // The order matters: GetClientAreaBounds depends on where this call puts the panes.
    m_dockManager.AdjustDockingLayout();
    CRect area;
    m_dockManager.GetClientAreaBounds(area);
    if (HWND view = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::SetWindowPos(view, nullptr, area.left, area.top, std::max(0, static_cast<int>(area.Width())),
                       std::max(0, static_cast<int>(area.Height())), SWP_NOZORDER | SWP_NOACTIVATE);
    // Moved panes uncover new splitter areas, which OnPaint draws. No erase is asked for.
    Invalidate(FALSE);
    RaiseMiniFrames();
}

void CFrameWndEx::RaiseMiniFrames() {
    for (CPaneFrameWnd* mini : m_dockManager.GetMiniFrames())
        if (mini->m_hWnd != nullptr && (mini->GetStyle() & WS_VISIBLE) != 0)
            ::SetWindowPos(mini->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CFrameWndEx::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CFrameWnd::OnActivate(state, other, minimized);
    // The main frame may have come to the front over its floating panes; on deactivation the order
    // is left alone.
    if (state != WA_INACTIVE) RaiseMiniFrames();
}

void CFrameWndEx::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
}

BOOL CFrameWndEx::EnablePaneMenu(BOOL enable, UINT customizeCmd, const CString& customizeLabel, UINT,
                                 BOOL toolbarsOnly, BOOL) {
    m_dockManager.EnablePaneContextMenu(enable, customizeCmd, customizeLabel, toolbarsOnly);
    return TRUE;
}

BOOL CFrameWndEx::InitUserToolbars(LPCTSTR, UINT firstId, UINT lastId) {
    // Rejects a reversed range and leaves the stored ids as they were; 200 to 200 is accepted as a
    // single id.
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
    CFrameWnd::OnIdleUpdateCmdUI(wParam, lParam);
    // Floating panes are not the frame's descendants: they get the pass here.
    for (CBasePane* pane : m_dockManager.GetPanes())
        if (pane->m_hWnd != nullptr && pane->IsFloating()) {
            // The pane and its children are addressed separately, because the second call covers
            // the children alone.
            pane->SendMessage(WM_IDLEUPDATECMDUI, wParam, 0);
            pane->SendMessageToDescendants(WM_IDLEUPDATECMDUI, wParam, 0, TRUE);
        }
    return 0;
}

BOOL CFrameWndEx::OnEraseBkgnd(CDC*) {
    // No background is painted, since OnPaint passes the full client rectangle to the splitter
    // drawing.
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
    m_nSplitterEdge = m_dockManager.HitEdgeSplitter(point);
    if (m_nSplitterEdge >= 0) {
        m_dockManager.StartEdgeSplitterDrag(m_nSplitterEdge, point);
        // Capture keeps the moves and the release coming when the pointer leaves the frame during
        // the drag.
        SetCapture();
        return;
    }
    CFrameWnd::OnLButtonDown(flags, point);
}

void CFrameWndEx::OnMouseMove(UINT flags, CPoint point) {
    if (m_nSplitterEdge >= 0) {
        m_dockManager.DragEdgeSplitter(m_nSplitterEdge, point);
        return;
    }
    CFrameWnd::OnMouseMove(flags, point);
}

void CFrameWndEx::OnLButtonUp(UINT flags, CPoint point) {
    if (m_nSplitterEdge >= 0) {
        // Applies the final position before the index that names the edge is cleared.
        m_dockManager.DragEdgeSplitter(m_nSplitterEdge, point);
        m_nSplitterEdge = -1;
        ::ReleaseCapture();
        return;
    }
    CFrameWnd::OnLButtonUp(flags, point);
}

void CFrameWndEx::OnDestroy() {
    // A slid-in pane is withdrawn first, while its window and the frame's are still there.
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
    // Puts the loaded state into effect; after a failed load this is not reached.
    manager->SetDockState();
    return TRUE;
}

CPaneFrameWnd::CPaneFrameWnd() = default;
CPaneFrameWnd::~CPaneFrameWnd() = default;

BOOL CPaneFrameWnd::Create(LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent) {
    // The null brush means the window system fills no background, so the pane is not preceded by a
    // flash of colour.
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr);
    // The caption is the look's, not the window system's.
    style = (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_BORDER | WS_CLIPCHILDREN;
    // WS_EX_TOOLWINDOW keeps the window off the taskbar. Without WS_CAPTION no caption room is
    // reserved; WindowProc adds it in answer to WM_NCCALCSIZE.
    return CreateEx(WS_EX_TOOLWINDOW, cls, title, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

void CPaneFrameWnd::SetPane(CBasePane* pane) {
    // Stored even for a pane without a window; the layout then skips it until it has one.
    pane_ = pane;
    if (pane == nullptr || pane->m_hWnd == nullptr) return;
    if (pane->GetParent() != this) pane->SetParent(this);
    // Nothing moves here: SWP_FRAMECHANGED makes the pane recalculate its border under the new
    // parent.
    pane->SetWindowPos(nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    CString title;
    pane->GetWindowText(title);
    // The title is copied at this moment, so a later change of the pane's text does not reach the
    // mini-frame by itself.
    SetWindowText(title);
    AdjustLayout();
    Invalidate(FALSE);
}

void CPaneFrameWnd::AdjustLayout() {
    // WM_SIZE can arrive during creation, before SetPane has supplied a pane.
    if (pane_ == nullptr || pane_->m_hWnd == nullptr || m_hWnd == nullptr) return;
    CRect client;
    GetClientRect(&client);
    pane_->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPaneFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    AdjustLayout();
}

// Also called directly for a press on the drawn close button. Neither branch destroys the window.
void CPaneFrameWnd::OnClose() {
    // Closing a floating pane hides it; it stays floating for the next show.
    if (pane_ != nullptr)
        pane_->ShowPane(FALSE, FALSE, FALSE);
    else
        ShowWindow(SW_HIDE);
}

int CPaneFrameWnd::GetCaptionHeight() const {
    // The text gets 4 extra pixels of height: a text height of 15 gives a caption of 19.
    return GetGlobalData()->GetTextHeight() + 4;
}

CRect CPaneFrameWnd::CaptionRect() const {
    CRect window;
    GetWindowRect(&window);
    // Measured from the window's corner, not the client's, with 1 pixel left for the border. A
    // window 200 wide with a caption of 19 gives (1, 1, 199, 20).
    return CRect(1, 1, window.Width() - 1, 1 + GetCaptionHeight());
}

CRect CPaneFrameWnd::CloseButtonRect() const {
    const CRect caption = CaptionRect();
    // A square with 2 pixels of margin. For the caption (1, 1, 199, 20) the side is 15 and the
    // button is (182, 3, 197, 18).
    const int side = caption.Height() - 4;
    return CRect(caption.right - side - 2, caption.top + 2, caption.right - 2, caption.top + 2 + side);
}

LRESULT CPaneFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class goes first, so that WM_NCCALCSIZE already has the client rectangle inside the
    // border when the caption is taken off its top.
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_NCCALCSIZE:
        // Both forms of this message start with a RECT. The minimum stops the top at the bottom
        // edge, so a window lower than its caption gets an empty client area, not an inverted one.
        if (auto* r = reinterpret_cast<RECT*>(lParam))
            r->top = std::min(r->bottom, r->top + static_cast<LONG>(GetCaptionHeight()));
        break;
    case WM_SETTEXT:
    case WM_NCACTIVATE:
        // The window system repainted the frame: the caption is drawn again with the client.
        Invalidate(FALSE);
        break;
    default:
        break;
    }
    return result;
}

void CPaneFrameWnd::OnPaint() {
    CPaintDC dc(this);
    // The caption lies outside the client area, where the paint context cannot draw. The CPaintDC
    // is still needed to mark the update as handled.
    CWindowDC windowDC(this);
    const CRect caption = CaptionRect();
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    look->OnFillMiniFrameCaption(&windowDC, caption, FALSE);
    CString title;
    GetWindowText(title);
    CRect text = caption;
    text.left += 4;
    // The title ends 2 pixels before the close button, and a longer one is cut with an ellipsis.
    text.right = CloseButtonRect().left - 2;
    CFont* old = windowDC.SelectObject(&GetGlobalData()->fontRegular);
    windowDC.SetBkMode(TRANSPARENT);
    windowDC.SetTextColor(look->GetPalette().captionText);
    windowDC.DrawText(title, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The font is shared by the whole program, so it must be deselected before the context is
    // released.
    windowDC.SelectObject(old);
    look->OnDrawCaptionButton(&windowDC, CloseButtonRect(), 0, FALSE, FALSE, FALSE);
}

namespace {
// Turns a client point into one measured from the window's corner. With the window at (100, 200)
// and its client area starting at (101, 220), client (10, 5) is screen (111, 225) and becomes (11,
// 25).
CPoint WindowPoint(const CWnd* wnd, CPoint client) {
    CRect window;
    wnd->GetWindowRect(&window);
    wnd->ClientToScreen(&client);
    return CPoint(client.x - window.left, client.y - window.top);
}
} // namespace

void CPaneFrameWnd::OnLButtonDown(UINT flags, CPoint point) {
    // The caption and button rectangles use window coordinates, so the point is converted before
    // it is compared.
    const CPoint at = WindowPoint(this, point);
    if (!CaptionRect().PtInRect(at)) {
        CWnd::OnLButtonDown(flags, point);
        return;
    }
    // Tested before the drag starts, because the button lies inside the caption.
    if (CloseButtonRect().PtInRect(at)) {
        OnClose();
        return;
    }
    // A caption drag moves the window; over a marker the pane docks there.
    dragging_ = TRUE;
    // The manager hears of the drag at the first move, so a plain click on the caption starts no
    // docking.
    managerDrag_ = FALSE;
    dragStart_ = point;
    // Kept in screen coordinates: the client origin travels with the window and would distort the
    // distance.
    ClientToScreen(&dragStart_);
    CRect window;
    GetWindowRect(&window);
    dragOrigin_ = window.TopLeft();
    SetCapture();
}

void CPaneFrameWnd::OnMouseMove(UINT flags, CPoint point) {
    if (!dragging_) {
        CWnd::OnMouseMove(flags, point);
        return;
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    // Each position is worked out from the start, so errors do not add up. Origin (300, 200),
    // start (350, 210) and pointer (370, 205) give (320, 195).
    SetWindowPos(nullptr, dragOrigin_.x + screen.x - dragStart_.x, dragOrigin_.y + screen.y - dragStart_.y, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_);
    auto* pane = DYNAMIC_DOWNCAST(CDockablePane, pane_);
    // Without a docking frame or a dockable pane the window still moves, but cannot dock.
    if (frame == nullptr || pane == nullptr) return;
    CDockingManager* manager = frame->GetDockingManager();
    if (!managerDrag_) {
        // Begins at the point of the press, not at the present one, so the manager sees the full
        // distance.
        manager->StartDrag(pane, dragStart_);
        managerDrag_ = TRUE;
    }
    manager->MoveDrag(screen);
}

void CPaneFrameWnd::OnLButtonUp(UINT flags, CPoint point) {
    if (!dragging_) {
        CWnd::OnLButtonUp(flags, point);
        return;
    }
    // Cleared before the capture is released and before EndDrag, after which members may no longer
    // be touched.
    dragging_ = FALSE;
    CPoint screen = point;
    ClientToScreen(&screen);
    ::ReleaseCapture();
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_);
    // The drop may dock the pane, which destroys this window: nothing of it is used after.
    if (managerDrag_ && frame != nullptr) frame->GetDockingManager()->EndDrag(screen);
}

void CPaneFrameWnd::OnDestroy() {
    // Reported while the object is still whole: RaiseMiniFrames walks the manager's list, and
    // PostNcDestroy is about to delete this window's object.
    if (auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_))
        frame->GetDockingManager()->OnMiniFrameDestroyed(this);
    CWnd::OnDestroy();
}

void CPaneFrameWnd::PostNcDestroy() {
    // A mini-frame must therefore be created with new, and pointers to it end with its window.
    delete this;
}
