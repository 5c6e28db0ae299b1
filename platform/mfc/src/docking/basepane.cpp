// CBasePane and CPane: pane styles, the pane's place as the docking manager knows it, and
// the fixed-size bar's layout.
#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"

// Gives a pane its window, its link to the docking frame and its basic painting, sizing and
// visibility. Creation records the dock site first, then makes the window, then registers the pane
// with the frame's docking manager; destruction tells the manager again. Where a pane currently
// sits is not stored as a state here: docked, floating and tabbed are worked out on request from
// the manager and the chain of parent windows. CPane adds a default size to the fixed layout.
IMPLEMENT_DYNAMIC(CBasePane, CWnd)
IMPLEMENT_DYNCREATE(CPane, CBasePane)

BEGIN_MESSAGE_MAP(CBasePane, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPane, CBasePane)
END_MESSAGE_MAP()

CBasePane::CBasePane() = default;
CBasePane::~CBasePane() = default;

BOOL CBasePane::PreCreateWindow(CREATESTRUCT& cs) {
    // CDockablePane creates its window with a null class name, so a class has to be supplied here.
    // CS_DBLCLKS is needed for the window to receive double-click messages.
    if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr);
    return TRUE;
}

BOOL CBasePane::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                         CWnd* parent, UINT id, DWORD controlBarStyle, CCreateContext* context) {
    m_dwStyle = style & CBRS_ALL;
    m_dwControlBarStyle = controlBarStyle;
    // The frame this pane docks to: the parent, a floating pane's frame, or the parent's frame.
    m_pDockSite = DYNAMIC_DOWNCAST(CFrameWnd, parent);
    if (auto* mini = DYNAMIC_DOWNCAST(CPaneFrameWnd, parent)) m_pDockSite = mini->GetDockSiteFrameWnd();
    if (m_pDockSite == nullptr && parent != nullptr) m_pDockSite = parent->GetTopLevelFrame();
    // The CBRS bits were saved in m_dwStyle above and are removed here, because the system would
    // read the same bits as ordinary window styles.
    const DWORD windowStyle = (style & ~CBRS_ALL) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (!CWnd::CreateEx(exStyle, className, windowName, windowStyle, rect, parent, id, context)) return FALSE;
    if (CDockingManager* manager = GetDockingManager()) manager->AddPane(this);
    return TRUE;
}

LRESULT CBasePane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A pane keeps its icons (the window system does not): its tab shows the small one.
    if (message == WM_SETICON) {
        HICON& slot = m_hIcons[wParam == ICON_SMALL ? 0 : 1];
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        if (CBaseTabbedPane* container = GetParentTabbedPane())
            container->GetUnderlyingWindow()->RecalcLayout();
        return reinterpret_cast<LRESULT>(previous);
    }
    if (message == WM_GETICON) {
        HICON icon = m_hIcons[wParam == ICON_SMALL ? 0 : 1];
        // If the requested size was not set, the other one is returned; null comes back when
        // neither was.
        if (icon == nullptr) icon = m_hIcons[wParam == ICON_SMALL ? 1 : 0];
        return reinterpret_cast<LRESULT>(icon);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CBasePane::EnableDocking(DWORD alignment) {
    m_dwEnabledAlignment = alignment & CBRS_ALIGN_ANY;
}

DWORD CBasePane::GetCurrentAlignment() const {
    // The edge recorded by the manager wins. The style bits answer when there is no manager or it
    // reports 0 for this pane.
    if (CDockingManager* manager = GetDockingManager())
        if (DWORD edge = manager->GetPaneAlignment(this)) return edge;
    return m_dwStyle & CBRS_ALIGN_ANY;
}

CSize CBasePane::CalcFixedLayout(BOOL, BOOL) {
    CRect r;
    GetWindowRect(&r);
    return r.Size();
}

BOOL CBasePane::CanAcceptPane(const CBasePane*) const {
    return FALSE;
}

void CBasePane::ShowPane(BOOL show, BOOL delay, BOOL activate) {
    ShowWindow(show ? (activate ? SW_SHOW : SW_SHOWNOACTIVATE) : SW_HIDE);
    if (CPaneFrameWnd* mini = GetParentMiniFrame()) mini->ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    // Without delay the frame is laid out at once; with delay the work is handed to the manager's
    // DelayLayout.
    if (!delay && m_pDockSite != nullptr)
        m_pDockSite->RecalcLayout();
    else if (CDockingManager* manager = delay ? GetDockingManager() : nullptr)
        manager->DelayLayout();
}

BOOL CBasePane::IsVisible() const {
    // Reads the pane's own WS_VISIBLE bit instead of calling IsWindowVisible, which also depends
    // on the ancestors: a pane inside a hidden main frame still counts as visible.
    if (m_hWnd == nullptr || (GetStyle() & WS_VISIBLE) == 0) return FALSE;
    if (CPaneFrameWnd* mini = GetParentMiniFrame()) return (mini->GetStyle() & WS_VISIBLE) != 0;
    return TRUE;
}

BOOL CBasePane::IsDocked() const {
    CDockingManager* manager = GetDockingManager();
    if (manager == nullptr) return FALSE;
    // A tab of a docked container is docked with it.
    if (CBaseTabbedPane* container = GetParentTabbedPane()) return container->IsDocked();
    return manager->IsDocked(this);
}

BOOL CBasePane::IsFloating() const {
    return GetParentMiniFrame() != nullptr;
}

BOOL CBasePane::IsTabbed() const {
    return GetParentTabbedPane() != nullptr;
}

CPaneFrameWnd* CBasePane::GetParentMiniFrame(BOOL) const {
    for (HWND w = ::GetParent(m_hWnd); w != nullptr; w = ::GetParent(w)) {
        CWnd* wnd = CWnd::FromHandlePermanent(w);
        if (auto* mini = DYNAMIC_DOWNCAST(CPaneFrameWnd, wnd)) return mini;
        // The walk ends at the first frame that is not a mini frame, so nothing beyond the pane's
        // own frame is reported. The mini frame test has to stay ahead of this one.
        if (wnd != nullptr && wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd))) break;
    }
    return nullptr;
}

CBaseTabbedPane* CBasePane::GetParentTabbedPane() const {
    if (m_hWnd == nullptr) return nullptr;
    HWND parent = ::GetParent(m_hWnd);
    // A tabbed pane is the child of a tab control, which in turn is the child of the container, so
    // both levels must match.
    if (!DYNAMIC_DOWNCAST(CMFCBaseTabCtrl, CWnd::FromHandlePermanent(parent))) return nullptr;
    return DYNAMIC_DOWNCAST(CBaseTabbedPane, CWnd::FromHandlePermanent(::GetParent(parent)));
}

CFrameWnd* CBasePane::GetDockSiteFrameWnd() const {
    return m_pDockSite;
}

CDockingManager* CBasePane::GetDockingManager() const {
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, m_pDockSite);
    return frame != nullptr ? frame->GetDockingManager() : nullptr;
}

void CBasePane::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    UpdateDialogControls(target, disableIfNoHandler);
}

LRESULT CBasePane::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
    if ((GetStyle() & WS_VISIBLE) != 0) {
        CFrameWnd* target = m_pDockSite != nullptr ? m_pDockSite : GetParentFrame();
        if (target != nullptr) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    }
    return 0;
}

BOOL CBasePane::OnEraseBkgnd(CDC*) {
    return TRUE; // painted whole in OnPaint
}

void CBasePane::OnPaint() {
    CPaintDC dc(this);
    DoPaint(&dc);
}

void CBasePane::DoPaint(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    CMFCVisualManager::GetInstance()->OnFillBarBackground(dc, this, client, client);
}

void CBasePane::OnDestroy() {
    // The manager is told here, before PostNcDestroy may delete the object it knows.
    if (CDockingManager* manager = GetDockingManager()) manager->OnPaneDestroyed(this);
    CWnd::OnDestroy();
}

void CBasePane::PostNcDestroy() {
    // The object may be gone after this line, so nothing may touch its members afterwards. Without
    // m_bAutoDestroy the owner deletes it.
    if (m_bAutoDestroy) delete this;
}

CPane::CPane() = default;
CPane::~CPane() = default;

BOOL CPane::Create(LPCTSTR className, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   DWORD controlBarStyle, CCreateContext* context) {
    return CreateEx(0, className, nullptr, style, rect, parent, id, controlBarStyle, context);
}

CSize CPane::CalcSize(BOOL) {
    if (m_sizeDefault.cx > 0 || m_sizeDefault.cy > 0) return m_sizeDefault;
    CRect r;
    GetWindowRect(&r);
    return r.Size();
}

CSize CPane::CalcFixedLayout(BOOL, BOOL horz) {
    // CalcSize takes the opposite sense, vertical rather than horizontal, hence the negation.
    return CalcSize(!horz);
}
