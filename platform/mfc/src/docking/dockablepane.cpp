// CDockablePane: the captioned pane. Its caption lives in the non-client area (so the pane's
// client rectangle is what its content gets) and is drawn by the current look; clicks on it
// close, pin, drag (smart docking) or open the pane menu.
#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"

#include <vector>

// Implements a pane that reserves a caption strip at the top of its window and reacts to the mouse
// there. The strip's height is derived from the pane's state, and the caption rectangle, button
// rectangles, painting and hit tests all build on it in window coordinates. Dragging runs from
// button down through mouse move to button up, with the docking manager doing the actual move.
// Docking, floating, tabbing and auto-hide also go through the manager. Showing and visibility
// depend on whether the pane is auto-hidden, a tab in a container, or standing alone.
IMPLEMENT_DYNCREATE(CDockablePane, CPane)

CRuntimeClass* CDockablePane::m_pTabbedControlBarRTC = RUNTIME_CLASS(CTabbedPane);

BEGIN_MESSAGE_MAP(CDockablePane, CPane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

namespace {
// Distance in pixels, on either axis, at which a caption press turns into a drag.
constexpr int kDragThreshold = 4;
} // namespace

CDockablePane::CDockablePane() = default;
CDockablePane::~CDockablePane() = default;

BOOL CDockablePane::Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id,
                           DWORD style, DWORD tabbedStyle, DWORD controlBarStyle, CCreateContext* context) {
    return CreateEx(0, caption, parent, rect, hasGripper, id, style, tabbedStyle, controlBarStyle, context);
}

BOOL CDockablePane::CreateEx(DWORD exStyle, LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper,
                             UINT id, DWORD style, DWORD tabbedStyle, DWORD controlBarStyle,
                             CCreateContext* context) {
    m_bHasGripper = hasGripper;
    m_dwTabbedStyle = tabbedStyle;
    const CRect r(rect);
    // CPane::CalcSize returns this size in preference to the current window size once either
    // dimension is positive.
    m_sizeDefault = r.Size();
    m_recentDockInfo.m_dwRecentAlignmentToFrame = style & CBRS_ALIGN_ANY;
    return CBasePane::CreateEx(exStyle, nullptr, caption, style, rect, parent, id, controlBarStyle, context);
}

int CDockablePane::OnCreate(LPCREATESTRUCT cs) {
    if (CPane::OnCreate(cs) == -1) return -1;
    return 0;
}

void CDockablePane::EnableGripper(BOOL enable) {
    if (m_bHasGripper == enable) return;
    m_bHasGripper = enable;
    // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again, where the new caption height is
    // taken off the client area. Before the window exists there is nothing to refresh.
    if (m_hWnd != nullptr)
        SetWindowPos(nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int CDockablePane::GetCaptionHeight() const {
    // A height of 0 stands for "no caption": CaptionRect then becomes empty, and painting, buttons
    // and hit tests drop out through that. Tabbed and floating panes reserve no strip of their
    // own.
    if (!m_bHasGripper || m_hWnd == nullptr || IsTabbed() || IsFloating()) return 0;
    return GetGlobalData()->GetTextHeight() + 4;
}

CRect CDockablePane::CaptionRect() const {
    CRect window;
    GetWindowRect(&window);
    return CRect(0, 0, window.Width(), GetCaptionHeight());
}

CRect CDockablePane::CloseButtonRect() const {
    const CRect caption = CaptionRect();
    if (caption.IsRectEmpty() || !CanBeClosed()) return CRect();
    // A square with 2 pixels of margin. A caption 200 wide and 20 high gives side 16 and a button
    // from (182, 2) to (198, 18).
    const int side = caption.Height() - 4;
    return CRect(caption.right - side - 2, caption.top + 2, caption.right - 2, caption.top + 2 + side);
}

CRect CDockablePane::PinButtonRect() const {
    const CRect caption = CaptionRect();
    CDockingManager* manager = GetDockingManager();
    if (caption.IsRectEmpty() || !CanAutoHide() || manager == nullptr ||
        manager->GetEnabledAutoHideAlignment() == 0)
        return CRect();
    // A pane that is neither docked nor already auto-hidden has no pin.
    if (!m_bAutoHide && !IsDocked()) return CRect();
    const int side = caption.Height() - 4;
    // Leaves 2 pixels between the buttons. For the same 200 by 20 caption the pin ends at 200 - 16
    // - 4 = 180, just left of the close button at 182; without a close button it ends at 198.
    const int right = CanBeClosed() ? caption.right - side - 4 : caption.right - 2;
    return CRect(right - side, caption.top + 2, right, caption.top + 2 + side);
}

LRESULT CDockablePane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCALCSIZE: {
        const LRESULT result = CPane::WindowProc(message, wParam, lParam);
        auto* r = reinterpret_cast<RECT*>(lParam);
        // With either form of this message lParam points at a RECT first, so the cast holds for
        // both. The min keeps the client area from turning negative: a pane 10 high with a caption
        // of 20 gets top equal to bottom.
        if (r != nullptr) r->top = std::min(r->bottom, r->top + static_cast<LONG>(GetCaptionHeight()));
        return result;
    }
    case WM_SETTEXT: {
        // The base class stores the new text first, because OnSetText reads it back with
        // GetWindowText.
        const LRESULT result = CPane::WindowProc(message, wParam, lParam);
        OnSetText();
        return result;
    }
    case WM_NCPAINT: {
        // The caption is the pane's frame: drawn here, whatever paints the client area.
        const LRESULT result = CPane::WindowProc(message, wParam, lParam);
        DrawCaption();
        return result;
    }
    default:
        return CPane::WindowProc(message, wParam, lParam);
    }
}

void CDockablePane::OnSetText() {
    if (CBaseTabbedPane* container = GetParentTabbedPane()) {
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        const int tab = tabs != nullptr ? tabs->GetTabFromHwnd(m_hWnd) : -1;
        if (tab >= 0) {
            CString text;
            GetWindowText(text);
            tabs->SetTabLabel(tab, text);
            container->UpdateCaption();
        }
    }
    Invalidate();
    // The layout is adjusted again after a renaming, which this code does for auto-hidden panes
    // alone.
    if (m_bAutoHide) {
        if (CDockingManager* manager = GetDockingManager()) manager->AdjustDockingLayout();
    }
}

void CDockablePane::DrawCaption() {
    const CRect caption = CaptionRect();
    if (caption.IsRectEmpty()) return;
    // The caption is outside the client area: draw it through a window DC.
    CWindowDC windowDC(this);
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    const CRect close = CloseButtonRect(), pin = PinButtonRect();
    const COLORREF ink = look->OnDrawPaneCaption(&windowDC, this, m_bActive, caption, close);
    CString text;
    GetWindowText(text);
    CRect textRect = caption;
    textRect.left += 4;
    // The pin lies to the left of the close button, so when present it sets the limit for the
    // text; otherwise the close button does.
    if (!pin.IsRectEmpty())
        textRect.right = pin.left - 2;
    else if (!close.IsRectEmpty())
        textRect.right = close.left - 2;
    CFont* old = windowDC.SelectObject(&GetGlobalData()->fontRegular);
    windowDC.SetBkMode(TRANSPARENT);
    windowDC.SetTextColor(ink);
    windowDC.DrawText(text, textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The font belongs to the global data and outlives this DC, so the previous one is selected
    // back before the DC is released.
    windowDC.SelectObject(old);
    if (!close.IsRectEmpty()) look->OnDrawCaptionButton(&windowDC, close, 0, m_bActive, FALSE, FALSE);
    if (!pin.IsRectEmpty()) look->OnDrawCaptionButton(&windowDC, pin, 1, m_bActive, m_bAutoHide, FALSE);
}

void CDockablePane::OnSize(UINT type, int cx, int cy) {
    CPane::OnSize(type, cx, cy);
    AdjustLayout();
    Invalidate();
}

namespace {
// Client point of a mouse message -> the point in window coordinates (caption space).
CPoint ToWindow(const CWnd* wnd, CPoint client) {
    // The caption lies above the client area, so a point in it has a negative client y. With a
    // caption 20 high and no other frame, client y -15 becomes window y 5.
    CRect window;
    wnd->GetWindowRect(&window);
    CPoint screen = client;
    wnd->ClientToScreen(&screen);
    return CPoint(screen.x - window.left, screen.y - window.top);
}
} // namespace

void CDockablePane::OnLButtonDown(UINT flags, CPoint point) {
    const CPoint at = ToWindow(this, point);
    if (!CaptionRect().PtInRect(at)) {
        CPane::OnLButtonDown(flags, point);
        return;
    }
    // The buttons lie inside the caption, so they are tested before the press is taken as the
    // start of a drag.
    if (CloseButtonRect().PtInRect(at)) {
        OnPressCloseButton();
        return;
    }
    if (PinButtonRect().PtInRect(at)) {
        ToggleAutoHide();
        return;
    }
    // A caption press activates the pane and may start a drag.
    SetFocus();
    if (CanFloat() || GetDockingManager() != nullptr) {
        m_bDragging = TRUE;
        // Kept in screen coordinates, so the comparison in OnMouseMove does not depend on where
        // the window is by then. The manager's drag has not begun at this point.
        m_ptDragStart = point;
        ClientToScreen(&m_ptDragStart);
        SetCapture();
    }
}

void CDockablePane::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bDragging) {
        CPane::OnMouseMove(flags, point);
        return;
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr) return;
    if (!manager->IsDragging()) {
        // Both axes must stay under the threshold for the press to remain a click: a move of (3,
        // 3) is ignored, (4, 0) starts the drag. StartDrag gets the point of the press, not the
        // current one.
        if (std::abs(screen.x - m_ptDragStart.x) < kDragThreshold &&
            std::abs(screen.y - m_ptDragStart.y) < kDragThreshold)
            return;
        manager->StartDrag(this, m_ptDragStart);
    }
    manager->MoveDrag(screen);
}

void CDockablePane::OnLButtonUp(UINT flags, CPoint point) {
    if (!m_bDragging) {
        CPane::OnLButtonUp(flags, point);
        return;
    }
    // Cleared before the capture is released and the pane dropped, so mouse messages arriving
    // during either step are not treated as part of this drag.
    m_bDragging = FALSE;
    CPoint screen = point;
    ClientToScreen(&screen);
    // The drop may move this window into another parent; release the capture first.
    ::ReleaseCapture();
    CDockingManager* manager = GetDockingManager();
    // A press that stayed under the threshold started no drag in the manager, so there is nothing
    // to drop.
    if (manager != nullptr && manager->IsDragging()) manager->EndDrag(screen);
}

void CDockablePane::OnLButtonDblClk(UINT flags, CPoint point) {
    if (!CaptionRect().PtInRect(ToWindow(this, point))) {
        CPane::OnLButtonDblClk(flags, point);
        return;
    }
    // A caption double-click floats a docked pane.
    if (IsDocked() && CanFloat()) {
        CRect r;
        GetWindowRect(&r);
        // The current window rectangle is passed on, so the pane is asked to float where it was
        // docked.
        FloatPane(r, DM_DBL_CLICK);
    }
}

void CDockablePane::OnRButtonUp(UINT flags, CPoint point) {
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr || !CaptionRect().PtInRect(ToWindow(this, point))) {
        CPane::OnRButtonUp(flags, point);
        return;
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    manager->ShowPaneMenu(this, screen);
}

void CDockablePane::OnPressCloseButton() {
    if (!CanBeClosed()) return;
    // Closing hides the pane and keeps the window and the object, so it can be shown again.
    ShowPane(FALSE, FALSE, FALSE);
}

BOOL CDockablePane::OnBeforeShowPaneMenu(CMenu&) {
    return TRUE;
}

BOOL CDockablePane::OnAfterShowPaneMenu(int) {
    return TRUE;
}

CTabbedPane* CDockablePane::CreateTabbedPane() {
    CRuntimeClass* rtc = GetTabbedPaneRTC();
    CObject* object = rtc != nullptr ? rtc->CreateObject() : nullptr;
    auto* tabbed = DYNAMIC_DOWNCAST(CTabbedPane, object);
    if (tabbed == nullptr) {
        // An object of an unsuitable class has no window yet and must be deleted by hand; deleting
        // null does nothing.
        delete object;
        return nullptr;
    }
    // Set before Create, so that PostNcDestroy deletes the container along with its window, also
    // when creation fails.
    tabbed->SetAutoDestroy(TRUE);
    CRect rect;
    GetWindowRect(&rect);
    CWnd* site = GetDockSiteFrameWnd();
    if (site != nullptr) site->ScreenToClient(&rect);
    if (!tabbed->Create(L"", site, rect, TRUE, static_cast<UINT>(-1), GetStyle() | CBRS_FLOAT_MULTI,
                        AFX_CBRS_REGULAR_TABS, GetControlBarStyle())) {
        return nullptr; // deleted itself with its window
    }
    // The new container inherits the pane's docking history, including the recent alignment to the
    // frame.
    tabbed->m_recentDockInfo = m_recentDockInfo;
    return tabbed;
}

CDockablePane* CDockablePane::AttachToTabWnd(CDockablePane* target, AFX_DOCK_METHOD, BOOL setActive,
                                             CDockablePane** tabbedBar) {
    // Cleared before the checks, so a refused attach leaves the caller with null.
    if (tabbedBar != nullptr) *tabbedBar = nullptr;
    CDockingManager* manager = GetDockingManager();
    if (target == nullptr || target == this || manager == nullptr || !CanBeAttached()) return nullptr;
    CBaseTabbedPane* container = DYNAMIC_DOWNCAST(CBaseTabbedPane, target);
    if (container == nullptr) container = target->GetParentTabbedPane();
    // A target that is neither a container nor a tab in one is wrapped in a new container first.
    // It is refused only when it neither accepts this pane nor can be attached itself.
    if (container == nullptr) {
        if (!target->CanAcceptPane(this) && !target->CanBeAttached()) return nullptr;
        container = manager->MakeTabbedFor(target);
    }
    if (container == nullptr || container == this) return nullptr;
    if (auto* self = DYNAMIC_DOWNCAST(CBaseTabbedPane, this)) {
        // A container brings its tabs over, and goes when the last one has left.
        CMFCBaseTabCtrl* tabs = self->GetUnderlyingWindow();
        // The panes are collected before the first one moves, since a departing tab shifts the
        // indexes of those after it.
        std::vector<CDockablePane*> moving;
        for (int i = 0; i < tabs->GetTabsNum(); ++i) {
            CWnd* tab = tabs->GetTabWnd(i);
            if (auto* pane = DYNAMIC_DOWNCAST(
                    CDockablePane, tab != nullptr ? CWnd::FromHandlePermanent(tab->m_hWnd) : nullptr))
                moving.push_back(pane);
        }
        CDockablePane* site = container;
        for (CDockablePane* pane : moving)
            pane->AttachToTabWnd(site, DM_SHOW, setActive, nullptr);
        if (tabbedBar != nullptr) *tabbedBar = container;
        return container;
    }
    if (GetParentTabbedPane() != container) {
        // The pane leaves its old place before it becomes a tab, so the manager does not keep it
        // docked in two places.
        manager->UndockPane(this);
        container->AddTab(this, TRUE, setActive);
    } else if (setActive) {
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        tabs->SetActiveTab(tabs->GetTabFromHwnd(m_hWnd));
    }
    if (tabbedBar != nullptr) *tabbedBar = container;
    if (m_pDockSite != nullptr) m_pDockSite->RecalcLayout();
    return container;
}

BOOL CDockablePane::DockToWindow(CDockablePane* target, DWORD alignment, LPCRECT) {
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr || target == nullptr || target == this) return FALSE;
    // A pane inside a container docks beside the container.
    CBasePane* site = target;
    // Docking beside a single tab is not possible, as its parent is the tab control, so the whole
    // container becomes the neighbour.
    if (CBaseTabbedPane* container = target->GetParentTabbedPane()) site = container;
    if (!manager->DockPaneBeside(this, site, alignment)) return FALSE;
    if (m_pDockSite != nullptr) m_pDockSite->RecalcLayout();
    return TRUE;
}

BOOL CDockablePane::DockToFrameWindow(DWORD alignment, LPCRECT rect) {
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr) return FALSE;
    manager->UndockPane(this);
    // DockPane is given no alignment, so the new edge has to be in the style before the call. The
    // other style bits are preserved.
    m_dwStyle = (m_dwStyle & ~CBRS_ALIGN_ANY) | (alignment & CBRS_ALIGN_ANY);
    manager->DockPane(this, 0, rect);
    if (m_pDockSite != nullptr) m_pDockSite->RecalcLayout();
    return TRUE;
}

BOOL CDockablePane::FloatPane(CRect rect, AFX_DOCK_METHOD, bool show) {
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr || !CanFloat()) return FALSE;
    if (!manager->FloatPane(this, rect)) return FALSE;
    // The pane is floated first and hidden afterwards, so a later ShowPane brings it up in its
    // floating frame.
    if (!show) ShowPane(FALSE, FALSE, FALSE);
    return TRUE;
}

CPaneFrameWnd* CDockablePane::SetAutoHideMode(BOOL mode, DWORD alignment, void*, BOOL) {
    if (CDockingManager* manager = GetDockingManager()) manager->SetAutoHide(this, mode, alignment);
    // No mini frame is involved, so callers get null whether or not the mode changed.
    return nullptr;
}

void CDockablePane::ToggleAutoHide() {
    SetAutoHideMode(!m_bAutoHide, GetCurrentAlignment());
}

void CDockablePane::ShowPane(BOOL show, BOOL delay, BOOL activate) {
    CDockingManager* manager = GetDockingManager();
    // An auto-hidden pane slides in or out through the manager. It leaves before the frame layout
    // below, and delay has no effect on it.
    if (m_bAutoHide && manager != nullptr) {
        m_bAutoHideShown = show;
        manager->SlidePane(this, show);
        if (show && activate) SetFocus();
        return;
    }
    if (CBaseTabbedPane* container = GetParentTabbedPane()) {
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        const int tab = tabs->GetTabFromHwnd(m_hWnd);
        tabs->ShowTab(tab, show, TRUE, activate);
        // The container stays up while a tab remains visible. Of two visible tabs, hiding one
        // leaves a count of 1 and keeps it shown; hiding the second gives 0 and hides it.
        const BOOL any = tabs->GetVisibleTabsNum() > 0;
        // The qualified call skips CDockablePane::ShowPane and applies the plain show or hide to
        // the container's own window.
        container->CBasePane::ShowPane(any, delay, activate);
        return;
    }
    CPane::ShowPane(show, delay, activate);
}

BOOL CDockablePane::IsVisible() const {
    // Follows the same three cases as ShowPane. While auto-hidden, the answer is the last slide
    // request, not the window's style bit.
    if (m_bAutoHide) return m_bAutoHideShown;
    if (CBaseTabbedPane* container = GetParentTabbedPane()) {
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        // A tab counts as visible when both it and its container are. Being the active tab is not
        // required.
        return tabs->IsTabVisible(tabs->GetTabFromHwnd(m_hWnd)) && container->IsVisible();
    }
    return CPane::IsVisible();
}
