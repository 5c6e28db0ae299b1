/*
 * Shows the result windows of the started cores as tabs of one tab control and keeps the rest of
 * the program in step with the chosen tab. AddViewTab creates the control and hosts the windows; a
 * tab change reaches OnTabChanging, which sets the application's current core and lets
 * FollowCurrentCore bring the panes over to it. The link from tab to core goes through window
 * handles, as positions may differ. The context menu takes a separate path: the point is matched
 * to a result id, and the id to view-mode commands sent to the main frame.
 */
#include "ZentrigoExView.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExDoc.h"
#include "ZentrigoExAI.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExGraph.h"
#include "ZentrigoExHist.h"
#include "ZentrigoExHistStat.h"
#include "ZentrigoExLD.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExQT.h"
#include "ZentrigoExSV.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CZentrigoExView, CView)

namespace {

constexpr UINT kPrint = 57607;
constexpr UINT kPrintDirect = 57608;
constexpr UINT kPrintPreview = 57609;
// Sent to the frame on a click into the view: the engine hears of it as a command.
constexpr UINT kViewClick = 44091;
// The hosted windows' style bit: they stay children of the tab control.
constexpr LONG kHostedStyle = 0x100;

// The first count entries of commands are valid, and entry i goes with text i of kViewModeKeys;
// the unused entries are 0.
struct ViewMode {
    int resultId;
    int commands[3];
    int count;
};
// Looked up by equality, not as a bit mask: an id of 3 finds nothing although 1 and 2 are both
// listed.
constexpr ViewMode kViewModes[] = {
    {1, {44303}, 1},
    {2, {44317, 44318, 44319}, 3},
    {4, {44311, 44312, 44313}, 3},
    {8, {44305, 44306, 44307}, 3},
    {16, {44323, 44324, 44325}, 3},
    {32, {44329, 44330, 44331}, 3},
    {256, {44304}, 1},
    {512, {44320, 44321, 44322}, 3},
    {1024, {44314, 44315, 44316}, 3},
    {2048, {44308, 44309, 44310}, 3},
    {4096, {44326, 44327, 44328}, 3},
    {8192, {44332, 44333, 44334}, 3},
    {0x100000, {44302}, 1},
    {0x200000, {44301}, 1},
};
// The order must match that of the commands in kViewModes. A mode with a single command gets the
// first text only.
constexpr const wchar_t* kViewModeKeys[] = {L"MENU_VIEW_MODE_SHOW", L"MENU_VIEW_MODE_AURA",
                                            L"MENU_VIEW_MODE_WHITEBG"};

CZentrigoExApp* App() {
    return CZentrigoExApp::Get();
}

// The bit is only added, so the window keeps its other styles; SetParent itself changes none of
// them.
void Host(HWND window, HWND parent) {
    ::SetWindowLongW(window, GWL_STYLE, ::GetWindowLongW(window, GWL_STYLE) | kHostedStyle);
    ::SetParent(window, parent);
}

} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExView, CView)
ON_COMMAND(kPrint, CView::OnFilePrint)
ON_COMMAND(kPrintDirect, CView::OnFilePrint)
ON_COMMAND(kPrintPreview, OnPrintPreview)
ON_WM_CONTEXTMENU()
ON_WM_RBUTTONUP()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_CREATE()
ON_REGISTERED_MESSAGE(AFX_WM_CHANGING_ACTIVE_TAB, OnTabChanging)
END_MESSAGE_MAP()

CZentrigoExView::CZentrigoExView() {
    // Published here so that other parts can reach the view through the application object.
    if (CZentrigoExApp* app = App()) app->m_pView = this;
    Join();
}

CZentrigoExView::~CZentrigoExView() {
    Leave();
    // Cleared only while it still names this view: a view created later may have put itself there,
    // and its entry must stay.
    if (CZentrigoExApp* app = App(); app != nullptr && app->m_pView == this) app->m_pView = nullptr;
}

int CZentrigoExView::OnCreate(LPCREATESTRUCT cs) {
    return CView::OnCreate(cs) == -1 ? -1 : 0;
}

// CView demands an override, but there is nothing to paint: RelayoutView stretches the tab control
// over the client area.
void CZentrigoExView::OnDraw(CDC*) {}

BOOL CZentrigoExView::OnPreparePrinting(CPrintInfo* info) {
    return DoPreparePrinting(info);
}

// The message map sends the preview command here, where it ends without opening a preview.
void CZentrigoExView::OnPrintPreview() {}

void CZentrigoExView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Called without a pane, just to create the control and its core tabs, unless an earlier
    // AddViewTab has done so already.
    if (m_wndTabs.m_hWnd == nullptr) AddViewTab(nullptr, nullptr);
    if (m_wndTabs.m_hWnd != nullptr && m_wndTabs.GetTabsNum() > 0) m_wndTabs.SetActiveTab(0);
    RelayoutView();
}

void CZentrigoExView::AddViewTab(CWnd* pane, const wchar_t* title) {
    CZentrigoExApp* app = App();
    // Core tabs are made only in this branch, together with the control. A core must therefore be
    // started and have its window before the first call, or it gets no tab here.
    if (m_wndTabs.m_hWnd == nullptr) {
        if (!m_wndTabs.Create(CMFCTabCtrl::STYLE_FLAT, CRect(0, 0, 0, 0), this, 1,
                              CMFCTabCtrl::LOCATION_BOTTOM, FALSE))
            return;
        const int cores = app != nullptr ? app->CoreCount() : 0;
        for (int i = 0; i < cores; ++i) {
            CORE* core = app->Core(i);
            HWND result = core != nullptr && core->started ? core->engine.GetWindow() : nullptr;
            // Skipping a core shifts the tabs after it. With three cores of which the second has
            // no window, the tabs read \"ZT 1\" and \"ZT 3\" and stand at positions 0 and 1, which
            // is why CoreOfTab compares windows.
            if (result == nullptr || !::IsWindow(result)) continue;
            Host(result, m_wndTabs.m_hWnd);
            ::ShowWindow(result, SW_SHOW);
            CString label(L"ZT");
            if (cores > 1) label.Format(L"ZT %d", i + 1);
            // The image id of -1 means no picture, and FALSE keeps the tab from being detached.
            m_wndTabs.AddTab(CWnd::FromHandle(result), label, static_cast<UINT>(-1), FALSE);
        }
    }
    // A pane without a title is still moved into the tab control, but no tab leads to it.
    if (pane != nullptr && pane->m_hWnd != nullptr) {
        Host(pane->m_hWnd, m_wndTabs.m_hWnd);
        if (title != nullptr) m_wndTabs.AddTab(pane, title, static_cast<UINT>(-1), FALSE);
    }
    RelayoutView();
}

void CZentrigoExView::RelayoutView() {
    if (m_hWnd == nullptr) return;
    CRect client;
    GetClientRect(&client);
    // An empty client area, as in a minimized frame, becomes 16 x 16, so the tab control is never
    // laid out with no extent.
    client.right = std::max(client.right, client.left + 16);
    client.bottom = std::max(client.bottom, client.top + 16);
    if (m_wndTabs.m_hWnd != nullptr) {
        m_wndTabs.MoveWindow(client);
        m_wndTabs.Invalidate();
    }
}

int CZentrigoExView::CoreOfTab(int tab) const {
    // By the tab's window, not its position: a core without a result window has no tab.
    CZentrigoExApp* app = App();
    CWnd* window = m_wndTabs.m_hWnd != nullptr ? m_wndTabs.GetTabWnd(tab) : nullptr;
    if (app == nullptr || window == nullptr) return -1;
    for (int i = 0; i < app->CoreCount(); ++i) {
        CORE* core = app->Core(i);
        if (core != nullptr && core->started && core->engine.GetWindow() == window->m_hWnd) return i;
    }
    return -1;
}

// MFC sends this before the tab changes, with the new tab's index, and a nonzero answer would
// forbid the change. SetActiveTab sends it as well, so ActivateTab and the scroll buttons of TAB
// switch cores by the same path.
LRESULT CZentrigoExView::OnTabChanging(WPARAM wParam, LPARAM) {
    CZentrigoExApp* app = App();
    const int core = CoreOfTab(static_cast<int>(wParam));
    // A pane's tab gives -1 and leaves the current core alone, and choosing the tab of the current
    // core does not rebuild the panes.
    if (app != nullptr && core >= 0 && core != app->CurrentCoreIndex()) {
        // Must come before FollowCurrentCore, which moves the panes to whatever core is current by
        // then.
        app->m_pCurrentCore = app->Core(core);
        FollowCurrentCore();
    }
    RelayoutView();
    if (app != nullptr && app->m_pDoc != nullptr) app->m_pDoc->UpdateDocTitle(0);
    return 0;
}

// Each pane pointer is tested, since the panes exist independently of the view. Call this after
// the current core has changed, not before.
void CZentrigoExView::FollowCurrentCore() {
    CZentrigoExApp* app = App();
    if (app == nullptr) return;
    if (app->m_pGraph != nullptr) app->m_pGraph->HostEngineWindow();
    if (app->m_pAI != nullptr) app->m_pAI->HostEngineWindow();
    if (app->m_pHist != nullptr) app->m_pHist->HostEngineWindow();
    if (app->m_pQT != nullptr) app->m_pQT->FitLevelControl();
    if (app->m_pSV != nullptr) app->m_pSV->FitLevelControl();
    if (app->m_pLD != nullptr) app->m_pLD->HostEngineWindow();
    if (app->m_pLDR != nullptr) app->m_pLDR->FitLevelControl();
    CZentrigoExPropPack* pack = app->m_pMainFrame != nullptr ? app->m_pMainFrame->m_pPropPack : nullptr;
    // The statistics panes are not kept one per kind (each shows a window of its own tag): they
    // are found in the pane set, so that none keeps showing the previous core's window.
    if (pack != nullptr)
        for (const auto* info : pack->PaneList())
            if (auto* stat = dynamic_cast<CZentrigoExHistStat*>(info->pane)) stat->HostEngineWindow();
    RelayoutView();
    if (pack != nullptr) pack->RefreshAll();
}

// An index out of range or the tab already active is ignored, so no tab change message goes out
// for it.
void CZentrigoExView::ActivateTab(int tab) {
    if (m_wndTabs.m_hWnd != nullptr && tab >= 0 && tab < m_wndTabs.GetTabsNum() &&
        tab != m_wndTabs.GetActiveTab())
        m_wndTabs.SetActiveTab(tab);
}

int CZentrigoExView::ActiveTab() const {
    return m_wndTabs.m_hWnd != nullptr ? m_wndTabs.GetActiveTab() : -1;
}

int CZentrigoExView::FindTab(HWND window) const {
    return m_wndTabs.m_hWnd != nullptr && window != nullptr ? m_wndTabs.GetTabFromHwnd(window) : -1;
}

void CZentrigoExView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    RelayoutView();
}

// Sent, not posted: the frame has dealt with the command before the base class sees the click.
void CZentrigoExView::OnLButtonDown(UINT flags, CPoint point) {
    if (CZentrigoExApp* app = App(); app != nullptr && app->m_pMainFrame != nullptr)
        app->m_pMainFrame->SendMessage(WM_COMMAND, kViewClick, 0);
    CView::OnLButtonDown(flags, point);
}

void CZentrigoExView::OnRButtonUp(UINT, CPoint point) {
    ClientToScreen(&point);
}

// On success all three entries are written and count tells how many to use: id 4 gives 44311,
// 44312, 44313 and 3, while id 1 gives 44303, 0, 0 and 1. On failure count is 0 and commands is
// left untouched.
bool CZentrigoExView::ViewModeCommands(int resultId, int commands[3], int& count) {
    for (const ViewMode& mode : kViewModes)
        if (mode.resultId == resultId) {
            std::copy(mode.commands, mode.commands + 3, commands);
            count = mode.count;
            return true;
        }
    count = 0;
    return false;
}

void CZentrigoExView::OnContextMenu(CWnd* wnd, CPoint point) {
    CZentrigoExApp* app = App();
    CORE* core = app != nullptr ? app->CurrentCore() : nullptr;
    if (core == nullptr || app->m_pMainFrame == nullptr) return;
    if (point == CPoint(-1, -1)) {
        // Asked from the keyboard: the menu of what the view shows, at its middle.
        HWND shown = wnd != nullptr ? wnd->m_hWnd : nullptr;
        // The view and the tab control show nothing of their own, so the window of the active tab
        // stands in for them.
        if (shown == nullptr || shown == m_hWnd || shown == m_wndTabs.m_hWnd) {
            CWnd* active = m_wndTabs.m_hWnd != nullptr ? m_wndTabs.GetActiveWnd() : nullptr;
            shown = active != nullptr ? active->m_hWnd : nullptr;
        }
        CRect at;
        if (shown == nullptr || !::GetWindowRect(shown, &at)) return;
        point = at.CenterPoint();
    }
    // The first result window (ascending id) whose stored rectangle holds the point; an id the
    // table does not know offers no menu.
    int found = 0;
    // The point is in screen coordinates on both ways here, from the mouse and from the centre of
    // the window rectangle.
    if (!core->proc.FindResultAt(point, found)) return;
    int commands[3] = {};
    int count = 0;
    if (!ViewModeCommands(found, commands, count)) return;
    auto* lang = core->engine.GetLang();
    CMenu menu;
    menu.CreatePopupMenu();
    // Without a language object the key itself becomes the menu text.
    for (int i = 0; i < count; ++i)
        menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(commands[i]),
                        lang != nullptr ? lang->GetTextByKey(kViewModeKeys[i], kViewModeKeys[i])
                                        : kViewModeKeys[i]);
    // The choice goes to the main frame as an ordinary WM_COMMAND; the call returns once the menu
    // is closed, so it can be destroyed right after.
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, app->m_pMainFrame);
    menu.DestroyMenu();
}

// The base class runs first, so its own treatment of the buttons is kept; the active tab is then
// moved as well.
BOOL CZentrigoExView::TAB::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CMFCTabCtrl::OnCommand(wParam, lParam);
    // Notifications of child controls carry the control's window in lParam; menu and accelerator
    // commands have 0 there and are not scroll buttons.
    if (lParam == 0) return handled;
    const int count = GetTabsNum();
    if (count <= 0) return handled;
    int target = GetActiveTab();
    switch (LOWORD(wParam)) {
    case ID_SCROLL_LEFT:
        --target;
        break;
    case ID_SCROLL_RIGHT:
        ++target;
        break;
    case ID_SCROLL_FIRST:
        target = 0;
        break;
    case ID_SCROLL_LAST:
        target = count - 1;
        break;
    default:
        return handled;
    }
    // At the ends the target is held: left on tab 0 gives -1, which becomes 0, equals the active
    // tab and changes nothing. The command still counts as handled.
    target = std::clamp(target, 0, count - 1);
    if (target != GetActiveTab()) SetActiveTab(target);
    return TRUE;
}
