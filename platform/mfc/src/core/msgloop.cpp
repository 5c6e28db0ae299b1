// The message loop of threads and the application, idle processing, message boxes and the
// wait cursor.
#include "afx/frame.h"
#include "afx/winapp.h"
#include "app_internal.h"
#include "commctrl.h"
#include "temp_maps.h"

#include <atomic>

BOOL CWinThread::PumpMessage() {
    const BOOL got = ::GetMessage(&m_msgCur, nullptr, 0, 0);
    if (got == 0) {
        m_nExitCode = static_cast<int>(m_msgCur.wParam);
        return FALSE;
    }
    if (got == -1) return TRUE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    // The menu bars take their keys (Alt, mnemonics, arrows in an open menu) before any window.
    if (zt::mfc::PreTranslateMenuBars(msg)) return TRUE;
    // The target window and its parents, up to the main window, may take the message first.
    CWnd* mainWnd = GetMainWnd();
    for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
        CWnd* wnd = CWnd::FromHandlePermanent(h);
        if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
        if (wnd != nullptr && wnd == mainWnd) return FALSE;
    }
    return mainWnd != nullptr && mainWnd->m_hWnd != msg->hwnd && mainWnd->PreTranslateMessage(msg);
}

BOOL CWinThread::OnIdle(LONG count) {
    if (count <= 0) {
        // Command states of the main window and its children (frame titles, bars).
        CWnd* mainWnd = GetMainWnd();
        if (mainWnd != nullptr && mainWnd->m_hWnd != nullptr && mainWnd->IsWindowVisible()) {
            mainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            mainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        }
        return TRUE;
    }
    zt::mfc::ClearTemporaryObjects();
    return FALSE;
}

int CWinThread::Run() {
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        MSG peek;
        while (idle && !::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            // Idle work again once the queue has run dry after real work; a timer is work (its
            // handler may change what the bars show and make temporary objects), a paint is not.
            if (m_msgCur.message != WM_PAINT) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

int CWinApp::Run() {
    // An application without a main window has nothing to run.
    if (m_pMainWnd == nullptr) ::PostQuitMessage(0);
    return CWinThread::Run();
}

namespace zt::mfc {
void DestroyMainWindow(CWinApp* app) {
    if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    // The main window going posted the end of a loop that will not run.
    MSG msg;
    while (::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}
} // namespace zt::mfc

int AFXAPI AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    CWnd* owner = AfxGetMainWnd();
    HWND window = owner != nullptr ? owner->m_hWnd : nullptr;
    if (window != nullptr && !::IsWindowEnabled(window)) window = ::GetActiveWindow();
    return ::MessageBoxW(window, text, AfxGetAppName(), type);
}

namespace {
// The wait cursor's depth on this thread; the cursor shows while it is above zero.
thread_local int waitCursorDepth = 0;
} // namespace

void CCmdTarget::BeginWaitCursor() {
    ++waitCursorDepth;
}
void CCmdTarget::EndWaitCursor() {
    if (waitCursorDepth > 0) --waitCursorDepth;
}

namespace zt::mfc {
} // namespace zt::mfc

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    return init != nullptr;
}
