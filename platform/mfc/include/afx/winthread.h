// CWinThread and AfxBeginThread. A worker thread runs its function on its own thread; with
// m_bAutoDelete (the default) the object deletes itself when the function returns, so a
// caller that keeps the pointer past the thread's end clears m_bAutoDelete first, which is
// why it starts the thread suspended. Thread-safe as the kernel calls under it are.
#pragma once

#include "afx/cmdtarget.h"

#include <user/winuser.h>

class CWnd;

using AFX_THREADPROC = UINT (*)(LPVOID parameter);

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC proc, LPVOID parameter);
    ~CWinThread() override;

    // Starts the thread; with CREATE_SUSPENDED it waits for ResumeThread.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread();
    int GetThreadPriority() const { return m_nPriority; }
    BOOL SetThreadPriority(int priority);
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance();
    // The message loop: PreTranslateMessage first, then dispatch; idle work while the queue is
    // empty. Ends on WM_QUIT with ExitInstance's result.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL PumpMessage();
    // Idle work; TRUE asks for more idle calls before the next wait.
    virtual BOOL OnIdle(LONG count);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    // Deletes the object when m_bAutoDelete is set.
    virtual void Delete();

    CWnd* m_pMainWnd = nullptr;   // not owned; cleared when that window is destroyed
    CWnd* m_pActiveWnd = nullptr; // not owned
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
    MSG m_msgCur{}; // the message being dispatched by the loop

protected:
    int m_nPriority = THREAD_PRIORITY_NORMAL;
    int m_nExitCode = 0; // the WM_QUIT code of the last message loop

private:
    static DWORD ThreadMain(LPVOID self);
};

// Starts a worker thread running proc(parameter) at the given priority; NULL on failure.
CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter,
                                  int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                  DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AFXAPI AfxGetThread();
