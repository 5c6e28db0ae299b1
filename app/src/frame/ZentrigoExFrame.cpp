#include "ZentrigoExFrame.h"

#include "AboutDlg.h"
#include "PwdDlg.h"
#include "Resource.h"
#include "UserIdDlg.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExDoc.h"
#include "ZentrigoExGraph.h"
#include "ZentrigoExHist.h"
#include "ZentrigoExLD.h"
#include "ZentrigoExOverview.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExView.h"

#include <afxdlgs.h>
#include <afxpopupmenu.h>
#include <afxtoolbarscustomizedialog.h>
#include <afxvisualmanager.h>
#include <afxvisualmanageroffice2003.h>
#include <afxvisualmanageroffice2007.h>
#include <afxvisualmanagerofficexp.h>
#include <afxvisualmanagervs2005.h>
#include <afxvisualmanagervs2008.h>
#include <afxvisualmanagerwindows.h>
#include <afxvisualmanagerwindows7.h>

#include <algorithm>

IMPLEMENT_DYNCREATE(CZentrigoExFrame, CFrameWndEx)

namespace {

constexpr UINT_PTR kStartupTimer = 1;
constexpr UINT_PTR kTitleTimer = 2;
constexpr UINT_PTR kHousekeepingTimer = 3;
constexpr UINT_PTR kDocumentTimer = 4;

constexpr UINT kLookFirst = ZT_CMD_LOOK_FIRST;
constexpr UINT kLookLast = 44080;
constexpr UINT kCustomize = ZT_CMD_CUSTOMIZE;
constexpr UINT kSimple = 32866;
constexpr UINT kOverview = ZT_CMD_OVERVIEW;
// Store-state command sent to every pane before the engines stop.
constexpr UINT kStoreState = 32772;
// The engine's command whose events ask for the progress pane.
constexpr int kShowProgress = 44092;
// A menu event raised on another thread than the frame's, handed over as a message.
constexpr UINT WM_ZT_MENU_EVENT = WM_APP + 26;
// The engine's show request for one of its window panes (the variable id), handed over likewise.
constexpr UINT WM_ZT_SHOW_ENGINE_PANE = WM_APP + 27;

CZentrigoExApp& App() {
    return *CZentrigoExApp::Get();
}

CZtEngineExNS::CZtEngineExLangInterface* Lang() {
    CORE* core = App().CurrentCore();
    return core != nullptr ? core->engine.GetLang() : nullptr;
}

CString Text(const wchar_t* key, const wchar_t* fallback) {
    auto* lang = Lang();
    return lang != nullptr ? CString(lang->GetTextByKey(key, fallback)) : CString(fallback);
}

// Whether anything is at path. Only a missing toolbar file leaves its bar out in silence; a
// folder or a file that cannot be read is told by the reader, as a damaged file is.
bool Present(const CString& path) {
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

UINT CZentrigoExFrame::s_nAppLook = 44075;

BEGIN_MESSAGE_MAP(CZentrigoExFrame, CFrameWndEx)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(AFX_WM_RESETMENU, OnResetMenu)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_MESSAGE(WM_ZT_MENU_EVENT, OnMenuEventPosted)
ON_MESSAGE(WM_ZT_SHOW_ENGINE_PANE, OnShowEnginePanePosted)
ON_COMMAND(kCustomize, OnCustomize)
ON_COMMAND_RANGE(kLookFirst, kLookLast, OnLook)
ON_UPDATE_COMMAND_UI_RANGE(kLookFirst, kLookLast, OnUpdateLook)
ON_COMMAND_RANGE(ZT_CMD_PRINT_FIRST, ZT_CMD_PRINT_LAST, OnEngineCommand)
ON_UPDATE_COMMAND_UI_RANGE(ZT_CMD_PRINT_FIRST, ZT_CMD_PRINT_LAST, OnUpdateEngineCommand)
ON_COMMAND(ID_APP_ABOUT, OnAbout)
ON_UPDATE_COMMAND_UI(ID_APP_ABOUT, OnUpdateAbout)
ON_COMMAND(kSimple, OnSimple)
ON_UPDATE_COMMAND_UI(kSimple, OnUpdateSimple)
ON_COMMAND(kOverview, OnOverview)
ON_UPDATE_COMMAND_UI(kOverview, OnUpdateOverview)
ON_COMMAND_RANGE(ZT_CMD_FIRST, ZT_CMD_LAST, OnEngineCommand)
ON_UPDATE_COMMAND_UI_RANGE(ZT_CMD_FIRST, ZT_CMD_LAST, OnUpdateEngineCommand)
// Second appearances of a command in the menu run the same engine command.
ON_COMMAND_RANGE(CZentrigoExMenu::kFirstFreshId, CZentrigoExMenu::kLastFreshId, OnEngineCommand)
ON_UPDATE_COMMAND_UI_RANGE(CZentrigoExMenu::kFirstFreshId, CZentrigoExMenu::kLastFreshId,
                           OnUpdateEngineCommand)
END_MESSAGE_MAP()

CZentrigoExFrame::CZentrigoExFrame() : m_pApp(CZentrigoExApp::Get()) {
    m_uiThread = ::GetCurrentThreadId();
    if (m_pApp != nullptr) {
        m_pApp->m_pMainFrame = this;
        s_nAppLook = static_cast<UINT>(m_pApp->GetInt(L"ApplicationLook", 44075));
        for (CORE* core : m_pApp->m_cores)
            core->engine.AddId(kSimple, L"ID_VIEW_SIMPLE");
    }
    Join();
}

CZentrigoExFrame::~CZentrigoExFrame() {
    // No engine thread may reach this listener while its members go.
    Leave();
    if (m_pApp != nullptr && m_pApp->m_pMainFrame == this) m_pApp->m_pMainFrame = nullptr;
    // The panes went with their windows; the pack only held records of them.
    delete m_pPropPack;
}

BOOL CZentrigoExFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWndEx::PreCreateWindow(cs)) return FALSE;
    // Without a stored placement: room for the docked panes around the view, beside which an
    // overview still fits on the screen.
    if (cs.cx == CW_USEDEFAULT || cs.cx <= 0) {
        cs.x = cs.y = 0;
        cs.cx = 1280;
        cs.cy = 800;
    }
    return TRUE;
}

BOOL CZentrigoExFrame::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!CFrameWndEx::LoadFrame(idResource, style, parent, context)) return FALSE;
    // The user toolbars the customise dialog may have made.
    for (int i = 0; i < 10; ++i)
        GetUserToolBarByIndex(i);
    return TRUE;
}

int CZentrigoExFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWndEx::OnCreate(cs) == -1) return -1;
    CZentrigoExApp& app = App();
    for (CORE* core : app.m_cores) {
        if (core->engine.Start(m_hWnd) == nullptr) {
            g_nNoRestart = 1;
            PostMessage(WM_ZT_QUIT);
            return 0;
        }
        core->started = 1;
    }
    app.WriteProfileInt(L"Start", L"nStart", app.m_nStart + 1);

    if (!m_wndMenuBar.Create(this, AFX_DEFAULT_TOOLBAR_STYLE, AFX_IDW_MENUBAR)) return -1;
    m_wndMenuBar.SetPaneStyle(m_wndMenuBar.GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS | CBRS_FLYBY);
    CMFCPopupMenu::SetForceMenuFocus(FALSE);

    const DWORD barStyle =
        WS_CHILD | WS_VISIBLE | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
    const CString first = GetToolbarXmlPath();
    if (Present(first)) {
        if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, barStyle | CBRS_TOP, CRect(1, 1, 1, 1), kToolBarId))
            return -1;
        m_wndToolBar.LoadToolbarXml(first);
        m_wndToolBar.SetWindowText(Text(L"TOOLBAR_STANDARD", L"Standard"));
    }
    CORE* current = app.CurrentCore();
    const CString second = CZentrigoExApp::ProgramFolder() +
                           (current != nullptr ? current->engine.GetConfigBase() : L"config") +
                           L"\\toolbarZT.xml";
    if (Present(second)) {
        if (!m_wndToolBarZT.CreateEx(this, TBSTYLE_FLAT, barStyle | CBRS_LEFT, CRect(1, 1, 1, 1),
                                     kToolBarZTId))
            return -1;
        m_wndToolBarZT.LoadToolbarXml(second);
        m_wndToolBarZT.SetWindowText(Text(L"TOOLBAR_ZT", L"ZT"));
    }

    InitUserToolbars(nullptr, 0xE828, 0xE831);
    CDockingManager::SetDockingMode(DT_SMART);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    m_wndMenuBar.EnableDocking(CBRS_ALIGN_ANY);
    if (m_wndToolBar.m_hWnd != nullptr) m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    if (m_wndToolBarZT.m_hWnd != nullptr) m_wndToolBarZT.EnableDocking(CBRS_ALIGN_LEFT);
    EnableDocking(CBRS_ALIGN_ANY);
    DockPane(&m_wndMenuBar);
    if (m_wndToolBar.m_hWnd != nullptr) DockPane(&m_wndToolBar);

    CDockingManager::SetDockingMode(DT_SMART);
    EnableAutoHidePanes(CBRS_ALIGN_ANY);
    CreatePanes();
    if (m_wndToolBarZT.m_hWnd != nullptr) DockPane(&m_wndToolBarZT);

    SetApplicationLook(s_nAppLook);
    EnablePaneMenu(TRUE, 0, CString(), 0);
    const int cx = ::GetSystemMetrics(SM_CXSMICON);
    const int cy = ::GetSystemMetrics(SM_CYSMICON);
    CMFCToolBar::SetMenuSizes(CSize(cx + 6, cy + 6), CSize(cx, cy));
    SetTimer(kStartupTimer, 200, nullptr);
    return 0;
}

void CZentrigoExFrame::CreatePanes() {
    m_pPropPack = new CZentrigoExPropPack;
    m_pPropPack->SetFrame(this);
    m_pPropPack->Load(nullptr);
    m_pPropPack->DockPanes();
}

void CZentrigoExFrame::OnTimer(UINT_PTR id) {
    CZentrigoExApp& app = App();
    switch (id) {
    case kStartupTimer:
        if (!OnStartupTimer()) KillTimer(kStartupTimer);
        return;
    case kTitleTimer:
        KillTimer(kTitleTimer);
        DocTitleNow();
        return;
    case kHousekeepingTimer:
        OnHousekeeping();
        return;
    case kDocumentTimer:
        if (m_nCountdown == 0 && app.Started() != 0) {
            KillTimer(kDocumentTimer);
            for (CORE* core : app.m_cores)
                if (core->started) core->engine.OpenDocument(app.m_nPrevStartsOk ? L"*" : L"");
            DocTitleNow();
        }
        break;
    default:
        break;
    }
    CFrameWndEx::OnTimer(id);
}

void CZentrigoExFrame::OnHousekeeping() {
    // The restart question is modal: the timer stays off while it is open, so that its ticks
    // do not stack further questions.
    if (m_bInHousekeeping) return;
    m_bInHousekeeping = true;
    KillTimer(kHousekeepingTimer);
    CZentrigoExApp& app = App();
    if (m_nCountdown == 0) {
        if (m_nMenuDirty.exchange(0) != 0) {
            RebuildMenu();
            DocTitleNow();
            SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        }
        if (m_nDbDirty.load() != 0) {
            CORE* core = app.CurrentCore();
            auto* db = core != nullptr && core->started ? core->engine.GetDB() : nullptr;
            // Below 0 the engine asks to be asked again at the next tick.
            if (db != nullptr && db->Reload() >= 0) {
                m_nDbDirty = 0;
                // One row per entry: the pane takes the database's entries again.
                if (app.m_pUserDb != nullptr && app.m_pUserDb->GetSafeHwnd() != nullptr)
                    app.m_pUserDb->Reload();
            }
        }
        if (app.m_nNeedRestart != 0) {
            const CString text =
                Text(L"MESSAGE_NEED_RESTART",
                     L"The number of cores changed. Close the program now to start it again?");
            if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
                PostMessage(WM_CLOSE);
            else
                app.m_nNeedRestart = 0;
        }
        // A configuration file read after the start (a camera listed, a menu rebuilt).
        app.ShowConfigProblems();
    }
    m_bInHousekeeping = false;
    if (m_hWnd != nullptr) SetTimer(kHousekeepingTimer, 100, nullptr);
}

bool CZentrigoExFrame::OnStartupTimer() {
    CZentrigoExApp& app = App();
    CORE* core = app.CurrentCore();
    if (m_nCountdown != 0) {
        if (m_pPropPack != nullptr)
            for (const auto* info : m_pPropPack->PaneList())
                if (info->pane->GetSafeHwnd() != nullptr) info->pane->AdjustLayout();
        if (m_nCountdown == 1) {
            KillTimer(kStartupTimer);
            if (core != nullptr && core->engine.GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal == 0) {
                CPwdDlg password(&core->engine);
                if (password.DoModal() != IDOK) PostMessage(WM_ZT_QUIT);
            }
            SetTimer(kStartupTimer, 200, nullptr);
        }
        --m_nCountdown;
        return true;
    }
    KillTimer(kStartupTimer);
    if (app.m_pView != nullptr) app.m_pView->RelayoutView();
    RebuildMenu();
    SetTimer(kHousekeepingTimer, 100, nullptr);
    // Settings that the first-start defaults write must not be lost: the gate opens first.
    app.RaiseStarted();
    if (app.m_nStart == 1 && core != nullptr) core->engine.OnMenu(ZT_CMD_FIRST_START_DEFAULTS);
    RecalcLayout();
    m_bStartupDone = true;
    ShowWindow(SW_SHOW);
    UpdateWindow();
    // The overview comes back when it was open as the program ended.
    CZentrigoExOverview::OpenOverview(true);
    // The commands are enabled from now on: the bars take their states at once rather than at
    // the next input.
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // What the start found wrong with the configuration files, in one message.
    app.ShowConfigProblems();
    return false;
}

void CZentrigoExFrame::OnAfterStartSetup() {
    RebuildMenu();
    DocTitleNow();
}

void CZentrigoExFrame::OnStopEngines() {
    // The view's tabs hold the engines' windows, which go with the engines.
    CZentrigoExView* view = App().m_pView;
    if (view != nullptr && view->m_wndTabs.m_hWnd != nullptr && view->m_wndTabs.GetTabsNum() > 0)
        view->m_wndTabs.RemoveAllTabs();
}

CString CZentrigoExFrame::DockingPath() {
    return App().GetRegSectionPath(L"Docking");
}

void CZentrigoExFrame::WorkspaceDockingState(bool save) {
    CZentrigoExApp& app = App();
    // The workspace's state of its own section; the workspace base, where "bSimple" and the look
    // are kept, stays where it is. Saved only while the application allows storing it.
    const CString base = app.GetRegistryBase();
    if (save)
        app.SaveState(L"Docking", GetFrameImpl());
    else
        app.CWinAppEx::LoadState(L"Docking", GetFrameImpl());
    app.SetRegistryBase(base);
}

void CZentrigoExFrame::ReloadLayout() {
    if (m_hWnd == nullptr) return;
    CZentrigoExApp& app = App();
    // The workspace's part first: the docking section, which every saved configuration has,
    // decides the layout that is applied.
    WorkspaceDockingState(false);
    const CString path = DockingPath();
    CDockingManager* docking = GetDockingManager();
    const bool loaded = docking->LoadState(path) != FALSE;
    if (m_wndToolBar.m_hWnd != nullptr) m_wndToolBar.LoadState(path);
    if (m_wndToolBarZT.m_hWnd != nullptr) m_wndToolBarZT.LoadState(path);
    if (loaded) docking->SetDockState();
    const UINT look = static_cast<UINT>(app.GetInt(L"ApplicationLook", static_cast<int>(s_nAppLook)));
    if (look != s_nAppLook) SetApplicationLook(look);
    RebuildMenu();
    if (m_pPropPack != nullptr)
        for (const auto* info : m_pPropPack->PaneList())
            if (info->pane->GetSafeHwnd() != nullptr)
                ShowPane(info->pane, info->pane->IsShowDefault() ? TRUE : FALSE, FALSE, FALSE);
    RecalcLayout();
    if (app.m_pView != nullptr) app.m_pView->RelayoutView();
}

void CZentrigoExFrame::OnClose() {
    CZentrigoExApp& app = App();
    if (++app.m_nCloseCount != 1) return;
    app.StartSplash();
    // Every pane of the pane set stores its state (ascending id) while settings writes are open.
    if (m_pPropPack != nullptr)
        for (const auto& [id, info] : m_pPropPack->PaneRecords())
            if (info.pane->GetSafeHwnd() != nullptr) info.pane->SendMessage(WM_COMMAND, kStoreState, 0);
    app.StopEngines();
    CFrameWndEx::OnClose();
}

void CZentrigoExFrame::OnDestroy() {
    CZentrigoExApp& app = App();
    if (app.m_nCloseCount == 0) app.StopEngines();
    CFrameWndEx::OnDestroy();
}

LRESULT CZentrigoExFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ZT_QUIT) {
        ++App().m_nQuitRequests;
        SendMessage(WM_CLOSE);
        return 0;
    }
    return CFrameWndEx::WindowProc(message, wParam, lParam);
}

BOOL CZentrigoExFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == ID_USER_ID) {
        // Only the database callback's question carries an answer slot; a menu, an accelerator
        // or a control sends no pointer, and no answer is written then.
        AskUserId(HIWORD(wParam) == 0 && lParam != 0 && !::IsWindow(reinterpret_cast<HWND>(lParam))
                      ? reinterpret_cast<int*>(lParam)
                      : nullptr);
        return TRUE;
    }
    return CFrameWndEx::OnCommand(wParam, lParam);
}

void CZentrigoExFrame::AskUserId(int* result) {
    CORE* core = App().CurrentCore();
    int answer = 0;
    if (core != nullptr) {
        CZtEngineExNS::CZtEngineExDatabaseInterface* db = core->engine.GetDB();
        const int item = db != nullptr ? db->GetCurrentItem() : -1;
        CUserIdDlg dialog;
        if (item >= 0) {
            const COleVariant id = core->engine.GetVar(ZT_INFO_USER_DB, item, VT_BSTR, 1);
            if (id.vt == VT_BSTR && id.bstrVal != nullptr) dialog.m_strUserId = id.bstrVal;
        }
        if (dialog.DoModal() == IDOK && db != nullptr) {
            db->NewItem(dialog.m_strUserId);
            answer = 1;
        }
    }
    if (result != nullptr) *result = answer;
}

// ---- commands and their states ----

BOOL CZentrigoExFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    const auto fresh = [](long long n) {
        return n >= CZentrigoExMenu::kFirstFreshId && n <= CZentrigoExMenu::kLastFreshId;
    };
    if (fresh(id)) {
        // The command the entry stands for takes it, whoever handles that (About, the simple
        // mode, an engine command); one that no one handles goes to the engine as before.
        const int command = m_wndMenuBar.MapCommandToEngine(static_cast<int>(id));
        if (command > 0 && !fresh(command) &&
            CFrameWndEx::OnCmdMsg(static_cast<UINT>(command), code, extra, info))
            return TRUE;
    }
    return CFrameWndEx::OnCmdMsg(id, code, extra, info);
}

void CZentrigoExFrame::OnEngineCommand(UINT id) {
    CORE* core = App().CurrentCore();
    if (core == nullptr || !core->started) return;
    core->engine.OnMenu(m_wndMenuBar.MapCommandToEngine(static_cast<int>(id)));
}

void CZentrigoExFrame::OnUpdateEngineCommand(CCmdUI* cmdUI) {
    CZentrigoExApp& app = App();
    CORE* core = app.CurrentCore();
    if (core == nullptr || !core->started) {
        cmdUI->Enable(FALSE);
        return;
    }
    const int id = static_cast<int>(cmdUI->m_nID);
    int state = 0, flags = 0;
    wchar_t text[256] = {};
    core->engine.GetMenuState(m_wndMenuBar.MapCommandToEngine(id), state, flags, text);
    if (state == -1) {
        // A withdrawn command leaves its menu; where it cannot leave (a toolbar button, the
        // entry that opens a sub-menu) it is only disabled, never run.
        if (cmdUI->m_pMenu != nullptr && cmdUI->m_pSubMenu == nullptr) {
            cmdUI->m_pMenu->RemoveMenu(cmdUI->m_nIndex, MF_BYPOSITION);
            return;
        }
        cmdUI->Enable(FALSE);
        return;
    }
    CString caption = text;
    if (caption.IsEmpty()) {
        const int textId = m_wndMenuBar.GetCommandTextId(id, (flags & 1) != 0);
        auto* lang = core->engine.GetLang();
        if (textId >= 1 && lang != nullptr) caption = lang->GetText(textId, L"");
    }
    if (!caption.IsEmpty() && cmdUI->m_pSubMenu == nullptr) cmdUI->SetText(caption);
    cmdUI->Enable(state != 0 && app.Started() != 0);
    cmdUI->SetCheck((flags & 1) != 0 ? 1 : 0);
}

void CZentrigoExFrame::OnCustomize() {
    auto* dialog = new CMFCToolBarsCustomizeDialog(this, TRUE);
    dialog->Create();
}

void CZentrigoExFrame::OnLook(UINT id) {
    SetApplicationLook(id);
}

void CZentrigoExFrame::OnUpdateLook(CCmdUI* cmdUI) {
    cmdUI->SetRadio(s_nAppLook == cmdUI->m_nID);
}

void CZentrigoExFrame::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CZentrigoExFrame::OnUpdateAbout(CCmdUI*) {}

void CZentrigoExFrame::OnSimple() {
    CZentrigoExApp& app = App();
    const int simple = app.GetInt(L"bSimple", 0);
    app.WriteInt(L"bSimple", simple ? 0 : 1);
    // Leaving the mode shows every pane; entering it keeps only those shown "always".
    if (m_pPropPack != nullptr)
        for (const auto& [id, info] : m_pPropPack->PaneRecords())
            if (info.pane->GetSafeHwnd() != nullptr)
                ShowPane(info.pane, simple != 0 || info.show == "always" ? TRUE : FALSE, TRUE, FALSE);
    if (m_wndToolBar.m_hWnd != nullptr) m_wndToolBar.LoadToolbarXml(GetToolbarXmlPath());
    RecalcLayout();
}

void CZentrigoExFrame::OnUpdateSimple(CCmdUI* cmdUI) {
    cmdUI->SetCheck(App().GetInt(L"bSimple", 0) != 0 ? 1 : 0);
}

void CZentrigoExFrame::OnOverview() {
    CZentrigoExApp& app = App();
    if (app.m_pOverview != nullptr)
        app.m_pOverview->DestroyWindow();
    else
        CZentrigoExOverview::OpenOverview(false);
}

void CZentrigoExFrame::OnUpdateOverview(CCmdUI* cmdUI) {
    if (App().CoreCount() < 2) {
        if (cmdUI->m_pMenu != nullptr && cmdUI->m_pSubMenu == nullptr)
            cmdUI->m_pMenu->RemoveMenu(cmdUI->m_nIndex, MF_BYPOSITION);
        else
            cmdUI->Enable(FALSE);
        return;
    }
    OnUpdateEngineCommand(cmdUI);
}

BOOL CZentrigoExFrame::OnShowPopupMenu(CMFCPopupMenu* popup) {
    CMFCMenuBar::SetShowAllCommands(TRUE);
    const BOOL show = CFrameWndEx::OnShowPopupMenu(popup);
    if (popup != nullptr) AdjustPopupMenu(popup);
    return show;
}

void CZentrigoExFrame::AdjustPopupMenu(CMFCPopupMenu* popup) {
    HMENU menu = popup->GetHMenu();
    if (menu == nullptr) return;
    CORE* core = App().CurrentCore();
    const int count = std::min(popup->GetMenuItemCount(), ::GetMenuItemCount(menu));
    for (int i = 0; i < count; ++i) {
        HMENU sub = ::GetSubMenu(menu, i);
        if (sub == nullptr) continue;
        if (i == 0) {
            wchar_t text[256] = {};
            ::GetMenuStringW(menu, 0, text, 256, MF_BYPOSITION);
            if (CString(text) == L"Toolbars")
                ::ModifyMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                              Text(L"MENU_VIEW_TOOLBARS", L"Toolbars"));
        }
        bool checked = false;
        for (int j = 0, n = ::GetMenuItemCount(sub); j < n && !checked && core != nullptr; ++j) {
            const UINT id = ::GetMenuItemID(sub, j);
            if (id == 0 || id == static_cast<UINT>(-1)) continue;
            int state = 0, flags = 0;
            wchar_t caption[256] = {}; // the engine writes the caption there; not used here
            core->engine.GetMenuState(m_wndMenuBar.MapCommandToEngine(static_cast<int>(id)), state, flags,
                                      caption);
            checked = (flags & 3) == 3;
        }
        ::CheckMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

void CZentrigoExFrame::RebuildMenu() {
    if (m_wndMenuBar.m_hWnd != nullptr) m_wndMenuBar.RebuildMenu();
}

LRESULT CZentrigoExFrame::OnResetMenu(WPARAM, LPARAM) {
    RebuildMenu();
    return 0;
}

// ---- engine events ----

void CZentrigoExFrame::OnVarEvent(int id, int index) {
    if (id == ZT_INFO_MENU) {
        const int command = index & 0xFFFF;
        const int phase = (index >> 16) & 0xFFFF;
        if (::GetCurrentThreadId() == m_uiThread)
            OnMenuEvent(command, phase);
        else if (m_hWnd != nullptr)
            ::PostMessage(m_hWnd, WM_ZT_MENU_EVENT, static_cast<WPARAM>(command), static_cast<LPARAM>(phase));
        return;
    }
    // Only counted here: the housekeeping timer acts on them on the UI thread.
    if (id >= ZT_CMD_MENU_DIRTY_FIRST && id <= ZT_CMD_MENU_DIRTY_LAST)
        ++m_nMenuDirty;
    else if (id == ZT_CMD_DB_DIRTY)
        ++m_nDbDirty;
    else if (id == ZT_INFO_WND_HIST || id == ZT_INFO_WND_GRAPHS || id == ZT_INFO_WND_LDW) {
        if (::GetCurrentThreadId() == m_uiThread)
            ShowEnginePane(id);
        else if (m_hWnd != nullptr)
            ::PostMessage(m_hWnd, WM_ZT_SHOW_ENGINE_PANE, static_cast<WPARAM>(id), 0);
    }
}

LRESULT CZentrigoExFrame::OnShowEnginePanePosted(WPARAM id, LPARAM) {
    ShowEnginePane(static_cast<int>(id));
    return 0;
}

void CZentrigoExFrame::ShowEnginePane(int id) {
    CZentrigoExApp& app = App();
    CBasePane* pane = nullptr;
    if (id == ZT_INFO_WND_HIST)
        pane = app.m_pHist;
    else if (id == ZT_INFO_WND_GRAPHS)
        pane = app.m_pGraph;
    else if (id == ZT_INFO_WND_LDW)
        pane = app.m_pLD;
    CORE* core = app.CurrentCore();
    if (pane == nullptr || pane->GetSafeHwnd() == nullptr || core == nullptr) return;
    const COleVariant shown = core->engine.GetVar(id, 0, VT_BOOL, 1);
    ShowPane(pane, shown.vt == VT_BOOL && shown.boolVal != VARIANT_FALSE, TRUE, FALSE);
}

LRESULT CZentrigoExFrame::OnMenuEventPosted(WPARAM command, LPARAM phase) {
    OnMenuEvent(static_cast<int>(command), static_cast<int>(phase));
    return 0;
}

void CZentrigoExFrame::OnMenuEvent(int command, int phase) {
    CZentrigoExApp& app = App();
    if (command >= ZT_CMD_DEFAULTS_FIRST && command <= ZT_CMD_DEFAULTS_LAST) {
        if (phase == 0) {
            app.StartSplash();
            app.PauseCores(1);
        } else {
            // The panes read every value again: the defaults changed them all.
            if (m_pPropPack != nullptr) m_pPropPack->RefreshAll();
            app.PauseCores(0);
            app.StopSplash();
        }
    } else if (command >= ZT_CMD_LANGUAGE_FIRST && command <= ZT_CMD_LANGUAGE_LAST) {
        if (phase == 1) {
            RebuildMenu();
            // The panes build their rows again to take the new language's texts.
            if (m_pPropPack != nullptr) m_pPropPack->ReloadAll();
            if (app.m_pOverview != nullptr && app.m_pOverview->GetSafeHwnd() != nullptr)
                app.m_pOverview->SetWindowText(Text(L"STR_FRAME_CAPTION", L""));
        }
    } else if (command == kShowProgress) {
        CZentrigoExProp* progress = app.m_pProgress;
        if (progress != nullptr && progress->GetSafeHwnd() != nullptr && !progress->IsVisible() &&
            app.GetInt(L"bSimple", 0) == 0)
            ShowPane(progress, TRUE, TRUE, TRUE);
    } else if (command >= ZT_CMD_CORES_FIRST && command <= ZT_CMD_CORES_LAST) {
        if (phase == 1 && app.m_pView != nullptr) app.m_pView->ActivateTab(command - ZT_CMD_CORES_FIRST);
    } else if (command >= 44025 && command <= 44040 && command != 44036 && command != 44039) {
        DocTitleAfter(500);
    } else if (command == ZT_CMD_SAVE_CONFIG && phase == 1) {
        AskSaveConfiguration();
    } else if (command == ZT_CMD_LOAD_CONFIG && phase == 1) {
        AskLoadConfiguration();
    }
}

void CZentrigoExFrame::DocTitleNow() {
    if (CZentrigoExDoc* doc = App().m_pDoc) doc->UpdateDocTitle(0);
}

void CZentrigoExFrame::DocTitleAfter(int ms) {
    if (CZentrigoExDoc* doc = App().m_pDoc) doc->UpdateDocTitle(ms);
}

// ---- looks, simple mode, panes ----

void CZentrigoExFrame::SetApplicationLook(UINT id) {
    CWaitCursor wait;
    s_nAppLook = id;
    bool smart = true;
    switch (id) {
    case 44070:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
        smart = false;
        break;
    case 44071:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOfficeXP));
        smart = false;
        break;
    case 44072:
        CMFCVisualManagerWindows::m_b3DTabsXPTheme = TRUE;
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
        smart = false;
        break;
    case 44073:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2003));
        break;
    case 44074:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2005));
        break;
    case 44075:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2008));
        break;
    case 44080:
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows7));
        break;
    default: {
        auto style = CMFCVisualManagerOffice2007::Office2007_LunaBlue;
        if (id == 44077) style = CMFCVisualManagerOffice2007::Office2007_ObsidianBlack;
        if (id == 44078) style = CMFCVisualManagerOffice2007::Office2007_Silver;
        if (id == 44079) style = CMFCVisualManagerOffice2007::Office2007_Aqua;
        CMFCVisualManagerOffice2007::SetStyle(style);
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
        break;
    }
    }
    if (smart) CDockingManager::SetDockingMode(DT_SMART);
    if (m_hWnd != nullptr)
        RedrawWindow(nullptr, nullptr,
                     RDW_ALLCHILDREN | RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ERASE);
    if (m_pApp != nullptr) m_pApp->WriteInt(L"ApplicationLook", static_cast<int>(id));
}

CString CZentrigoExFrame::GetToolbarXmlPath() {
    CORE* core = App().CurrentCore();
    const CString folder =
        CZentrigoExApp::ProgramFolder() + (core != nullptr ? core->engine.GetConfigBase() : L"config");
    return folder + (App().GetInt(L"bSimple", 0) != 0 ? L"\\toolbar_simple.xml" : L"\\toolbar.xml");
}

void CZentrigoExFrame::ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate) {
    CZentrigoExApp& app = App();
    if (pane == nullptr || app.m_pView == nullptr) return;
    CZentrigoExView* view = app.m_pView;
    // A pane shown as a tab of the view is shown by making its tab the active one; a docked
    // pane is shown or hidden by the docking frame.
    const int tab = view->FindTab(pane->m_hWnd);
    if (tab >= 0) {
        if (show)
            view->ActivateTab(tab);
        else if (view->ActiveTab() == tab)
            view->ActivateTab(0);
    } else {
        CFrameWndEx::ShowPane(pane, show, delay, activate);
    }
    view->RelayoutView();
}

// ---- configurations ----

void CZentrigoExFrame::AskSaveConfiguration() {
    CWaitCursor wait;
    const CString folder = CZentrigoExApp::ProgramFolder() + L"defaults\\";
    // The dialog starts where configurations are kept, made on the first save.
    ::CreateDirectoryW(folder, nullptr);
    CFileDialog dialog(FALSE, L"xml", folder, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, nullptr, this);
    if (dialog.DoModal() == IDOK) SaveConfiguration(dialog.GetPathName());
}

bool CZentrigoExFrame::SaveConfiguration(const CString& file) {
    CZentrigoExApp& app = App();
    CORE* core = app.CurrentCore();
    if (core == nullptr || !core->started) return false;
    const CString path = DockingPath();
    GetDockingManager()->SaveState(path);
    if (m_wndToolBar.m_hWnd != nullptr) m_wndToolBar.SaveState(path);
    if (m_wndToolBarZT.m_hWnd != nullptr) {
        m_wndToolBarZT.SaveState(path);
        CMFCToolBar::SaveParameters(path);
    }
    // The workspace's own state only while the application allows storing it (a close under
    // way); the docking manager's and the bars' states above go in any case.
    WorkspaceDockingState(true);
    auto* reg = core->engine.GetReg();
    if (reg == nullptr || reg->SaveSettings(file, nullptr, true) == 0) return false;
    reg->LoadSettings(file, nullptr);
    return true;
}

void CZentrigoExFrame::AskLoadConfiguration() {
    const CString folder = CZentrigoExApp::ProgramFolder() + L"defaults\\";
    CFileDialog dialog(TRUE, L"xml", folder, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, nullptr, this);
    if (dialog.DoModal() != IDOK) return;
    if (!LoadConfiguration(dialog.GetPathName()))
        AfxMessageBox(Text(L"MESSAGE_SETTINGS_LOAD_FAILED", L"The configuration could not be loaded."),
                      MB_OK | MB_ICONEXCLAMATION);
}

bool CZentrigoExFrame::LoadConfiguration(const CString& file) {
    CZentrigoExApp& app = App();
    CORE* core = app.CurrentCore();
    if (core == nullptr || !core->started) return false;
    auto* reg = core->engine.GetReg();
    if (reg == nullptr) return false;
    CWaitCursor wait;
    app.StartSplash();
    app.PauseCores(1);
    const int loaded = reg->LoadSettings(file, nullptr);
    if (m_pPropPack != nullptr) m_pPropPack->RefreshAll();
    app.PauseCores(0);
    app.StopSplash();
    return loaded != 0;
}
