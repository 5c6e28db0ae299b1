// CPaneFrameWnd: the window of a floating pane, with a caption drawn in the current look that
// drags the pane (over a marker it docks there).
#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"

#include <algorithm>

// Hosts one floating pane in a popup whose caption is drawn and handled here. WindowProc takes a
// strip off the top of the client area, OnPaint fills it through a window DC, and the button
// handlers test the mouse against the same rectangles. A caption drag moves the window itself, and
// when the dock site is a CFrameWndEx it also feeds that frame's docking manager through
// StartDrag, MoveDrag and EndDrag. The object deletes itself once its window is gone, so it has to
// be created with new.
IMPLEMENT_DYNCREATE(CPaneFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMultiPaneFrameWnd, CPaneFrameWnd)

BEGIN_MESSAGE_MAP(CPaneFrameWnd, CWnd)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CPaneFrameWnd::CPaneFrameWnd() = default;
CPaneFrameWnd::~CPaneFrameWnd() = default;

// The rectangle holds edges while CreateEx wants sizes: left 100 and right 400 become a width of
// 300. WS_BORDER leaves the one-pixel edge that CaptionRect steps over.
BOOL CPaneFrameWnd::Create(LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent) {
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr);
    // The caption is the look's, not the window system's.
    style = (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_BORDER | WS_CLIPCHILDREN;
    return CreateEx(WS_EX_TOOLWINDOW, cls, title, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

// Null, or a pane without a window, is only recorded. Otherwise the pane becomes a child, its
// non-client area is recalculated through SWP_FRAMECHANGED, and its title is copied; a later
// change of the pane's title is not followed here.
void CPaneFrameWnd::SetPane(CBasePane* pane) {
    pane_ = pane;
    if (pane == nullptr || pane->m_hWnd == nullptr) return;
    if (pane->GetParent() != this) pane->SetParent(this);
    pane->SetWindowPos(nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    CString title;
    pane->GetWindowText(title);
    SetWindowText(title);
    AdjustLayout();
    Invalidate(FALSE);
}

void CPaneFrameWnd::AdjustLayout() {
    // Size messages arrive while the window is being created, before there is a pane to place.
    if (pane_ == nullptr || pane_->m_hWnd == nullptr || m_hWnd == nullptr) return;
    CRect client;
    GetClientRect(&client);
    pane_->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPaneFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    AdjustLayout();
}

// Also called directly when the drawn close button is pressed, so both ways of closing behave the
// same.
void CPaneFrameWnd::OnClose() {
    // Closing a floating pane hides it; it stays floating for the next show.
    if (pane_ != nullptr)
        pane_->ShowPane(FALSE, FALSE, FALSE);
    else
        ShowWindow(SW_HIDE);
}

// Follows the font of the current look: a text height of 16 gives a caption of 20. Layout,
// painting and hit tests all depend on this one value.
int CPaneFrameWnd::GetCaptionHeight() const {
    return GetGlobalData()->GetTextHeight() + 4;
}

// In window coordinates, not client ones, because the caption lies above the client area. A window
// 200 wide with a caption of 20 gives (1, 1) to (199, 21).
CRect CPaneFrameWnd::CaptionRect() const {
    CRect window;
    GetWindowRect(&window);
    return CRect(1, 1, window.Width() - 1, 1 + GetCaptionHeight());
}

// A square with two pixels of room on each side. For the caption (1, 1) to (199, 21) the side is
// 16 and the button spans (181, 3) to (197, 19).
CRect CPaneFrameWnd::CloseButtonRect() const {
    const CRect caption = CaptionRect();
    const int side = caption.Height() - 4;
    return CRect(caption.right - side - 2, caption.top + 2, caption.right - 2, caption.top + 2 + side);
}

LRESULT CPaneFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The default handling goes first: for WM_NCCALCSIZE it takes off the border, and the caption
    // is then cut from what remains.
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_NCCALCSIZE:
        // For both forms of this message lParam starts with the rectangle to adjust, so one cast
        // serves. The minimum keeps top from passing bottom in a window lower than its caption.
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
    // Nothing is drawn through it, but it validates the client area; without it WM_PAINT would
    // come again and again.
    CPaintDC dc(this);
    CWindowDC windowDC(this);
    const CRect caption = CaptionRect();
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    // Null for a pane that is not dockable; the caption is then drawn as inactive.
    auto* pane = DYNAMIC_DOWNCAST(CDockablePane, pane_);
    const BOOL active = pane != nullptr && pane->IsActive();
    look->OnFillMiniFrameCaption(&windowDC, caption, active);
    CString title;
    GetWindowText(title);
    CRect text = caption;
    text.left += 4;
    // The title ends two pixels before the close button, and DT_END_ELLIPSIS shortens what does
    // not fit.
    text.right = CloseButtonRect().left - 2;
    CFont* old = windowDC.SelectObject(&GetGlobalData()->fontRegular);
    windowDC.SetBkMode(TRANSPARENT);
    windowDC.SetTextColor(active ? look->GetPalette().activeCaptionText : look->GetPalette().captionText);
    windowDC.DrawText(title, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The font belongs to the global data and is taken out of the DC before the DC goes away.
    windowDC.SelectObject(old);
    look->OnDrawCaptionButton(&windowDC, CloseButtonRect(), 0, active, FALSE, FALSE);
}

namespace {
// Goes through screen coordinates, since the client origin lies below the caption. With a border
// of 1 and a caption of 20, client y -10 becomes window y 11.
CPoint WindowPoint(const CWnd* wnd, CPoint client) {
    CRect window;
    wnd->GetWindowRect(&window);
    wnd->ClientToScreen(&client);
    return CPoint(client.x - window.left, client.y - window.top);
}
} // namespace

void CPaneFrameWnd::OnLButtonDown(UINT flags, CPoint point) {
    const CPoint at = WindowPoint(this, point);
    if (!CaptionRect().PtInRect(at)) {
        CWnd::OnLButtonDown(flags, point);
        return;
    }
    // The button lies inside the caption, so it has to be tested before a drag starts.
    if (CloseButtonRect().PtInRect(at)) {
        OnClose();
        return;
    }
    // A caption drag moves the window; over a marker the pane docks there.
    dragging_ = TRUE;
    // The manager hears of the drag only on the first move, so a plain click on the caption shows
    // no markers.
    managerDrag_ = FALSE;
    dragStart_ = point;
    // Kept in screen coordinates: the window moves during the drag, and client coordinates would
    // move with it.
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
    // Computed from the start of the drag, not from the last move, so no error adds up. Origin
    // 100, start 150 and pointer 170 put the window at 120.
    SetWindowPos(nullptr, dragOrigin_.x + screen.x - dragStart_.x, dragOrigin_.y + screen.y - dragStart_.y, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_);
    auto* pane = DYNAMIC_DOWNCAST(CDockablePane, pane_);
    // Without such a frame or a dockable pane the window still moves, but cannot be docked by the
    // drag.
    if (frame == nullptr || pane == nullptr) return;
    CDockingManager* manager = frame->GetDockingManager();
    if (!managerDrag_) {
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
    dragging_ = FALSE;
    CPoint screen = point;
    ClientToScreen(&screen);
    ::ReleaseCapture();
    // The manager is reached through the frame, which outlives this window if the drop destroys
    // it.
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_);
    // The drop may dock the pane, which destroys this window: nothing of it is used after.
    if (managerDrag_ && frame != nullptr) frame->GetDockingManager()->EndDrag(screen);
}

void CPaneFrameWnd::OnDestroy() {
    // The manager drops its record while this object still exists; PostNcDestroy deletes it soon
    // after.
    if (auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, dockSite_))
        frame->GetDockingManager()->OnMiniFrameDestroyed(this);
    CWnd::OnDestroy();
}

void CPaneFrameWnd::PostNcDestroy() {
    delete this;
}
