// Locks, events and the worker thread of the kit.
//
// CCritSec is recursive, as the kit's users rely on. CAMThread runs one worker and passes it one
// command at a time: CallWorker blocks until the worker replies, or until the worker has ended, so
// a caller never waits on a thread that is gone.
#pragma once

#include "win/thread.h"
#include "win/types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock();
    void Unlock();
    // Whether the calling thread holds the lock (for asserts in ...Locked functions).
    bool IsOwnedByCurrentThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{}; // the holding thread; written only by it
    int m_depth = 0;                        // recursion depth; touched only by the holder
};

inline BOOL CritCheckIn(const CCritSec* pcCrit) {
    return pcCrit && pcCrit->IsOwnedByCurrentThread();
}
inline BOOL CritCheckOut(const CCritSec* pcCrit) {
    return !CritCheckIn(pcCrit);
}

// Holds a CCritSec for a scope.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock; // not owned
};

// An event of the kernel handle table, so that it can be waited on with other handles.
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set();
    void Reset();
    // Waits through the process clock; TRUE when signalled.
    BOOL Wait(DWORD dwTimeout = INFINITE);
    BOOL Check() { return Wait(0); }

private:
    HANDLE m_hEvent;
};

class CAMThread {
public:
    CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread(); // joins the worker
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the worker; FALSE when one is already running.
    BOOL Create();
    // Sends a command and waits for the reply; E_FAIL (as a DWORD) when there is no worker or it
    // ends before replying.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the worker to end.
    void Close();
    BOOL ThreadExists() const;

    // Worker side: the pending command (blocking until there is one), a peek at it, and the
    // reply, which ends it. A command stays pending until replied to.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    CCritSec m_AccessLock; // one caller at a time talks to the worker
    CCritSec m_WorkerLock; // for the worker's own use

protected:
    // The worker's body; its answer is the thread's exit code.
    virtual DWORD ThreadProc() = 0;

private:
    void Run();

    std::mutex m_mutex;             // guards the fields below
    std::condition_variable m_cond; // signals a command, a reply or the worker's end
    bool m_hasRequest = false;
    DWORD m_dwParam = 0;
    bool m_hasReply = false;
    DWORD m_dwReturnVal = 0;
    bool m_running = false; // a worker exists and has not returned from ThreadProc
    std::thread m_thread;   // joined by Close; touched only by the controlling thread
};
