/*
 * Starts the cores' engines while the frame is being created, then drives the rest of start-up
 * from timers. The start-up timer first settles the password, then shows the result window and
 * starts two more timers: one asks about a needed restart, the other opens the documents once.
 * Both ways of closing, WM_CLOSE and WM_ZT_QUIT, meet in OnClose, where the application's close
 * counter lets the close steps run a single time.
 */
#include "ZentrigoExFrame.h"

#include "AboutDlg.h"
#include "PwdDlg.h"
#include "Resource.h"
#include "UserIdDlg.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExView.h"

IMPLEMENT_DYNCREATE(CZentrigoExFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CZentrigoExFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kStartupTimer = 1;
constexpr UINT_PTR kHousekeepingTimer = 3;
constexpr UINT_PTR kDocumentTimer = 4;

// For handlers that run while the application object exists; the constructor and destructor test
// Get() for null instead.
CZentrigoExApp& App() {
    return *CZentrigoExApp::Get();
}

} // namespace

CZentrigoExFrame::CZentrigoExFrame() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get()) app->m_pMainFrame = this;
}

CZentrigoExFrame::~CZentrigoExFrame() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get(); app != nullptr && app->m_pMainFrame == this)
        app->m_pMainFrame = nullptr;
}

BOOL CZentrigoExFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The width alone decides: a cx of 0 gives 960 by 640 at the origin, while a cx of 800 keeps
    // the caller's position and height too.
    if (cs.cx == CW_USEDEFAULT || cs.cx <= 0) {
        cs.x = cs.y = 0;
        cs.cx = 960;
        cs.cy = 640;
    }
    return TRUE;
}

int CZentrigoExFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    CZentrigoExApp& app = App();
    for (CORE* core : app.m_cores) {
        // The engines need the frame's window, so they start only after the base OnCreate. When
        // one fails, the quit is posted rather than sent, because the frame is still being
        // created, and 0 is returned so that the window lives to receive it. The start-up timer is
        // then not set and nStart is not written.
        if (core->engine.Start(m_hWnd) == nullptr) {
            g_nNoRestart = 1;
            PostMessage(WM_ZT_QUIT);
            return 0;
        }
        core->started = 1;
    }
    // Stores the next number but leaves m_nStart alone, so the first-start test at the end of
    // start-up still sees this run's value.
    app.WriteProfileInt(L"Start", L"nStart", app.m_nStart + 1);
    SetTimer(kStartupTimer, 200, nullptr);
    return 0;
}

void CZentrigoExFrame::OnTimer(UINT_PTR id) {
    CZentrigoExApp& app = App();
    if (id == kStartupTimer) {
        if (!OnStartupTimer()) KillTimer(kStartupTimer);
        return;
    }
    if (id == kHousekeepingTimer) {
        // A changed number of cores takes effect at the next start: ask whether to close now.
        if (m_bStartupDone && app.m_nNeedRestart != 0) {
            // The message box pumps messages, so a running timer would ask again while
            // m_nNeedRestart is still set. Cancel clears the flag, which ends the asking until
            // something sets it again.
            KillTimer(kHousekeepingTimer);
            CORE* core = app.CurrentCore();
            CZtEngineExNS::CZtEngineExLangInterface* lang =
                core != nullptr ? core->engine.GetLang() : nullptr;
            const wchar_t* fallback =
                L"The number of cores changed. Close the program now to start it again?";
            const CString text =
                lang != nullptr ? lang->GetTextByKey(L"MESSAGE_NEED_RESTART", fallback) : fallback;
            if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
                PostMessage(WM_CLOSE);
            else
                app.m_nNeedRestart = 0;
            SetTimer(kHousekeepingTimer, 100, nullptr);
        }
        return;
    }
    if (id == kDocumentTimer) {
        if (!m_bStartupDone || app.Started() == 0) return;
        // Stopped before the documents open, so that this happens once even if opening pumps
        // messages.
        KillTimer(kDocumentTimer);
        for (CORE* core : app.m_cores)
            if (core->started) core->engine.OpenDocument(app.m_nPrevStartsOk ? L"*" : L"");
        return;
    }
    CFrameWnd::OnTimer(id);
}

// With m_nCountdown at 1, the first tick asks for the password if needed and lowers the count to
// 0; the next tick, about 200 ms later, finishes start-up and returns false. The timer is off
// while the password dialog is open, since a tick from its message loop would enter this step
// again.
bool CZentrigoExFrame::OnStartupTimer() {
    CZentrigoExApp& app = App();
    CORE* core = app.CurrentCore();
    if (m_nCountdown != 0) {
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
    if (app.m_pView != nullptr) app.m_pView->ShowCore(core);
    // Settings that the first-start defaults write must not be lost: the gate opens first.
    app.RaiseStarted();
    if (app.m_nStart == 1 && core != nullptr) core->engine.OnMenu(ZT_CMD_FIRST_START_DEFAULTS);
    RecalcLayout();
    m_bStartupDone = true;
    ShowWindow(SW_SHOW);
    UpdateWindow();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SetTimer(kHousekeepingTimer, 100, nullptr);
    SetTimer(kDocumentTimer, 100, nullptr);
    return false;
}

void CZentrigoExFrame::OnAfterStartSetup() {}

void CZentrigoExFrame::OnStopEngines() {}

void CZentrigoExFrame::ReloadLayout() {
    RecalcLayout();
}

void CZentrigoExFrame::OnClose() {
    CZentrigoExApp& app = App();
    // A further WM_CLOSE, such as one that arrives while the engines stop, only raises the counter
    // and returns, so the engines are not stopped twice.
    if (++app.m_nCloseCount != 1) return;
    app.StartSplash();
    app.StopEngines();
    CFrameWnd::OnClose();
}

void CZentrigoExFrame::OnDestroy() {
    CZentrigoExApp& app = App();
    // A count of 0 means the window is being destroyed without OnClose having run, so the engines
    // are stopped here instead.
    if (app.m_nCloseCount == 0) app.StopEngines();
    CFrameWnd::OnDestroy();
}

LRESULT CZentrigoExFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ZT_QUIT) {
        ++App().m_nQuitRequests;
        SendMessage(WM_CLOSE);
        return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

BOOL CZentrigoExFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_USER_ID:
        AskUserId(reinterpret_cast<int*>(lParam));
        return TRUE;
    case ID_APP_ABOUT: {
        CAboutDlg about;
        about.DoModal();
        return TRUE;
    }
    default:
        return CFrameWnd::OnCommand(wParam, lParam);
    }
}

// Writes 1 to result only when the dialog was confirmed and a database took the new item,
// otherwise 0. The pointer comes from the command's lParam and must stay valid until the handler
// returns, so a caller that wants the answer has to send the command, not post it. The dialog
// starts with the current item's user id if there is one.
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
