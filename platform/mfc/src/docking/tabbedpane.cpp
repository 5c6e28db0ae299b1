// Tabbed containers: a dockable pane whose client is a tab control holding other panes. The
// caption shows the active tab's title; the container goes when its last tab leaves.
#include "afx/docking.h"

// Lets several panes share one docking place through a tab control. The tab control holds the list
// of panes, so counts and lookups ask it afresh through GetUnderlyingWindow, which gives null
// until CTabbedPane::OnCreate has built the control; the methods take null as an empty container.
// Adding a tab, removing one while others remain, and changing the active one lead to
// UpdateCaption, which copies the active tab's label to the container's title.
IMPLEMENT_DYNAMIC(CBaseTabbedPane, CDockablePane)
IMPLEMENT_DYNCREATE(CTabbedPane, CBaseTabbedPane)

BOOL CTabbedPane::m_bTabsAlwaysTop = FALSE;

BEGIN_MESSAGE_MAP(CBaseTabbedPane, CDockablePane)
ON_REGISTERED_MESSAGE(AFX_WM_CHANGE_ACTIVE_TAB, OnChangeActiveTab)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CTabbedPane, CBaseTabbedPane)
ON_WM_CREATE()
END_MESSAGE_MAP()

namespace {
// SWP_FRAMECHANGED makes Windows work out the non-client area again though size and position stay,
// which a pane needs after entering or leaving the tabs.
void FrameChanged(CWnd* wnd) {
    wnd->SetWindowPos(nullptr, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}
} // namespace

CBaseTabbedPane::CBaseTabbedPane() = default;
CBaseTabbedPane::~CBaseTabbedPane() = default;

BOOL CBaseTabbedPane::AddTab(CWnd* newBar, BOOL visible, BOOL setActive, BOOL detachable) {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    if (tabs == nullptr || newBar == nullptr || newBar->m_hWnd == nullptr) return FALSE;
    // A pane already held counts as success; the other arguments are then ignored and no second
    // tab appears.
    if (tabs->GetTabFromHwnd(newBar->m_hWnd) >= 0) return TRUE;
    CString label;
    newBar->GetWindowText(label);
    tabs->AddTab(newBar, label, static_cast<UINT>(-1), detachable);
    // Inside the container the pane has no caption of its own.
    FrameChanged(newBar);
    // The new tab is taken to be the last one: with three tabs after the call, its index is 2.
    const int tab = tabs->GetTabsNum() - 1;
    if (!visible) tabs->ShowTab(tab, FALSE);
    if (setActive && visible) tabs->SetActiveTab(tab);
    UpdateCaption();
    return TRUE;
}

BOOL CBaseTabbedPane::RemovePane(CWnd* bar) {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    if (tabs == nullptr || bar == nullptr) return FALSE;
    const int tab = tabs->GetTabFromHwnd(bar->m_hWnd);
    if (tab < 0) return FALSE;
    CWnd* site = GetDockSiteFrameWnd();
    tabs->DetachTab(tab, site);
    FrameChanged(bar);
    // The manager decides about an emptied container; m_bAutoDestroy counts only when there is no
    // manager. Returning at once keeps the code off a container whose window may be gone.
    if (tabs->GetTabsNum() == 0) {
        CDockingManager* manager = GetDockingManager();
        if (manager != nullptr)
            manager->OnContainerEmpty(this);
        else if (m_bAutoDestroy)
            DestroyWindow();
        return TRUE;
    }
    UpdateCaption();
    return TRUE;
}

int CBaseTabbedPane::GetTabsNum() const {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    return tabs != nullptr ? tabs->GetTabsNum() : 0;
}

int CBaseTabbedPane::GetVisibleTabsNum() const {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    return tabs != nullptr ? tabs->GetVisibleTabsNum() : 0;
}

CWnd* CBaseTabbedPane::FindPaneByID(UINT id) {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    for (int i = 0; tabs != nullptr && i < tabs->GetTabsNum(); ++i) {
        CWnd* wnd = tabs->GetTabWnd(i);
        if (wnd != nullptr && static_cast<UINT>(wnd->GetDlgCtrlID()) == id) return wnd;
    }
    return nullptr;
}

void CBaseTabbedPane::AdjustLayout() {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    if (tabs == nullptr || tabs->m_hWnd == nullptr) return;
    CRect client;
    GetClientRect(&client);
    tabs->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    tabs->RecalcLayout();
}

void CBaseTabbedPane::UpdateCaption() {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    if (tabs == nullptr) return;
    CString label;
    // With no active tab the label stays empty, which clears the title.
    if (tabs->GetActiveTab() >= 0) tabs->GetTabLabel(tabs->GetActiveTab(), label);
    CString current;
    GetWindowText(current);
    if (current != label) SetWindowText(label);
}

LRESULT CBaseTabbedPane::OnChangeActiveTab(WPARAM, LPARAM) {
    UpdateCaption();
    return 0;
}

void CBaseTabbedPane::OnPressCloseButton() {
    // Closing the container closes its active tab.
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    if (tabs == nullptr) return;
    // The downcast gives null for a window that is not a dockable pane, and the close request is
    // then dropped.
    auto* pane = DYNAMIC_DOWNCAST(CDockablePane, tabs->GetActiveWnd());
    if (pane == nullptr || !pane->CanBeClosed()) return;
    pane->OnPressCloseButton();
}

void CBaseTabbedPane::ShowPane(BOOL show, BOOL delay, BOOL activate) {
    CMFCBaseTabCtrl* tabs = GetUnderlyingWindow();
    // With its tabs all hidden the container would come up empty, so they are shown first. If one
    // is visible, the hidden ones stay hidden.
    if (show && tabs != nullptr && tabs->GetVisibleTabsNum() == 0)
        for (int i = 0; i < tabs->GetTabsNum(); ++i)
            tabs->ShowTab(i, TRUE, TRUE, FALSE);
    CDockablePane::ShowPane(show, delay, activate);
}

CTabbedPane::CTabbedPane(BOOL autoDestroy) {
    m_bAutoDestroy = autoDestroy;
}

// The raw pointer owns the control that OnCreate released into it.
CTabbedPane::~CTabbedPane() {
    delete m_pTabWnd;
}

CMFCBaseTabCtrl* CTabbedPane::GetUnderlyingWindow() const {
    return m_pTabWnd;
}

int CTabbedPane::OnCreate(LPCREATESTRUCT cs) {
    if (CBaseTabbedPane::OnCreate(cs) == -1) return -1;
    // Held by the smart pointer until Create succeeds, so a failure frees the control and leaves
    // m_pTabWnd unset.
    auto tabs = std::make_unique<CMFCTabCtrl>();
    CRect client;
    GetClientRect(&client);
    // The tab location is read at creation; changing the static later does not move the tabs here.
    if (!tabs->Create(CMFCTabCtrl::STYLE_3D, client, this, 1,
                      m_bTabsAlwaysTop ? CMFCBaseTabCtrl::LOCATION_TOP : CMFCBaseTabCtrl::LOCATION_BOTTOM,
                      FALSE))
        return -1;
    m_pTabWnd = tabs.release();
    return 0;
}
