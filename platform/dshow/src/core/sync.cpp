// CCritSec, CAMEvent and CAMThread.
#include "dshow/kit/sync.h"

#include "win/thread.h"

// Provides the locking, event and worker-thread primitives. The worker protocol has one slot:
// CallWorker posts a request and blocks, the worker reads it with GetRequest or CheckRequest, and
// Reply empties the slot and wakes the caller. One mutex and condition variable guard the slot,
// while m_AccessLock lets in one caller at a time.
void CCritSec::Lock() {
    m_mutex.lock();
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CCritSec::Unlock() {
    if (--m_depth == 0) m_owner.store(std::thread::id{}, std::memory_order_relaxed);
    m_mutex.unlock();
}

bool CCritSec::IsOwnedByCurrentThread() const {
    // Relaxed order is enough: a thread can find its own id here only if it stored it itself.
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

CAMEvent::CAMEvent(BOOL fManualReset) : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {}

CAMEvent::~CAMEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

void CAMEvent::Set() {
    SetEvent(m_hEvent);
}

void CAMEvent::Reset() {
    ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
    return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
}

CAMThread::CAMThread(HRESULT*) {}

CAMThread::~CAMThread() {
    Close();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    {
        std::lock_guard guard(m_mutex);
        if (m_running) return FALSE;
    }
    // Joined without m_mutex held, because the ending worker needs that mutex in Run to clear
    // m_running.
    if (m_thread.joinable()) m_thread.join(); // an earlier worker that has ended
    {
        std::lock_guard guard(m_mutex);
        // Set before the thread starts, so a CallWorker right after Create does not take the
        // worker for ended.
        m_running = true;
        m_hasRequest = m_hasReply = false;
    }
    zt::win::StopSignalsBlocked blocked;
    m_thread = std::thread([this] { Run(); });
    return TRUE;
}

void CAMThread::Run() {
    ThreadProc();
    std::lock_guard guard(m_mutex);
    m_running = false;
    m_cond.notify_all();
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    std::unique_lock guard(m_mutex);
    if (!m_running) return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_hasRequest = true;
    m_hasReply = false;
    m_cond.notify_all();
    // Also wakes when the worker ends without a reply. If it replied and then ended, m_hasReply is
    // still set and the reply counts.
    m_cond.wait(guard, [this] { return m_hasReply || !m_running; });
    if (!m_hasReply) {
        m_hasRequest = false;
        return static_cast<DWORD>(E_FAIL);
    }
    m_hasReply = false;
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
    std::unique_lock guard(m_mutex);
    m_cond.wait(guard, [this] { return m_hasRequest; });
    return m_dwParam; // stays pending until Reply
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    std::lock_guard guard(m_mutex);
    if (!m_hasRequest) return FALSE;
    if (pParam) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    std::lock_guard guard(m_mutex);
    m_dwReturnVal = dw;
    m_hasRequest = false;
    m_hasReply = true;
    m_cond.notify_all();
}

// Only waits and asks nothing of the worker, so ThreadProc must already be on its way out.
void CAMThread::Close() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// Stays true after ThreadProc has returned, until Close or Create joins the thread.
BOOL CAMThread::ThreadExists() const {
    return m_thread.joinable();
}
