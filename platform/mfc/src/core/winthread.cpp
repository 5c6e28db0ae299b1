// Worker threads.
#include "afx/winthread.h"
#include "app_internal.h"

// Runs a CWinThread object as a thread of the system. CreateThread starts ThreadMain with the
// object, which records it in the thread-local currentThread for AfxGetThread, runs the thread
// function or else InitInstance and Run, and lastly lets Delete dispose of it. AfxBeginThread
// wraps these steps for worker functions; a thread not started here can have its object recorded
// through SetCurrentThreadObject.
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {
thread_local CWinThread* currentThread = nullptr;
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID parameter)
    : m_pfnThreadProc(proc), m_pThreadParams(parameter) {}

CWinThread::~CWinThread() {
    if (m_hThread != nullptr) CloseHandle(m_hThread);
    // Reaches only the entry of the thread that runs this destructor, since the variable is per
    // thread.
    if (currentThread == this) currentThread = nullptr;
}

DWORD CWinThread::ThreadMain(LPVOID self) {
    auto* thread = static_cast<CWinThread*>(self);
    currentThread = thread;
    DWORD exitCode;
    if (thread->m_pfnThreadProc != nullptr) {
        exitCode = thread->m_pfnThreadProc(thread->m_pThreadParams);
    } else if (thread->InitInstance()) {
        exitCode = static_cast<DWORD>(thread->Run());
    } else {
        exitCode = static_cast<DWORD>(thread->ExitInstance());
    }
    currentThread = nullptr;
    // The object may go now; the thread's handle stays valid for whoever waits on it.
    thread->Delete();
    // Kept in a local because the object may be deleted by now.
    return exitCode;
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    if (m_hThread != nullptr) return FALSE;
    // Start suspended so that the handle and id are recorded before the thread can run.
    DWORD id = 0;
    HANDLE handle =
        ::CreateThread(security, stackSize, &ThreadMain, this, createFlags | CREATE_SUSPENDED, &id);
    if (handle == nullptr) return FALSE;
    m_hThread = handle;
    m_nThreadID = id;
    if (m_nPriority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(m_hThread, m_nPriority);
    // From here on the thread may finish and delete this object, so no member is used afterwards.
    if ((createFlags & CREATE_SUSPENDED) == 0) ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD CWinThread::ResumeThread() {
    return ::ResumeThread(m_hThread);
}

BOOL CWinThread::SetThreadPriority(int priority) {
    m_nPriority = priority;
    // Before the thread exists the priority is only recorded; CreateThread applies it.
    return m_hThread == nullptr || ::SetThreadPriority(m_hThread, priority);
}

int CWinThread::ExitInstance() {
    return m_nExitCode;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority, UINT stackSize,
                                  DWORD createFlags, LPSECURITY_ATTRIBUTES security) {
    if (proc == nullptr) return nullptr;
    auto* thread = new CWinThread(proc, parameter);
    thread->SetThreadPriority(priority);
    if (!thread->CreateThread(createFlags, stackSize, security)) {
        // The thread never ran, so ThreadMain cannot dispose of the object.
        delete thread;
        return nullptr;
    }
    return thread;
}

namespace zt::mfc {
void SetCurrentThreadObject(CWinThread* thread) {
    currentThread = thread;
}
} // namespace zt::mfc

CWinThread* AFXAPI AfxGetThread() {
    return currentThread;
}
