// Worker threads: suspended start, priority, exit code and auto-delete.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <atomic>

namespace thread_test {
namespace {

struct Start {
    std::atomic<CWinThread*> recorded{nullptr};
    std::atomic<bool> sawItself{false};
};

UINT CheckRecorded(LPVOID p) {
    auto* start = static_cast<Start*>(p);
    // The caller recorded the pointer before resuming, so it is already there.
    start->sawItself = start->recorded.load() == AfxGetThread() && AfxGetThread() != nullptr;
    return 42;
}

TEST(AfxBeginThread, SuspendedStartLetsTheCallerRecordThePointerFirst) {
    Start start;
    CWinThread* thread =
        AfxBeginThread(&CheckRecorded, &start, THREAD_PRIORITY_ABOVE_NORMAL, 0x20000, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_NE(thread->m_nThreadID, 0u);
    thread->m_bAutoDelete = FALSE; // we read the exit code afterwards
    start.recorded = thread;
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10'000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(start.sawItself);
    delete thread;
}

// Signals when the framework deletes it, as an auto-delete thread does after its function.
class WatchedThread : public CWinThread {
public:
    WatchedThread(AFX_THREADPROC proc, HANDLE deleted) : CWinThread(proc, nullptr), deleted_(deleted) {}
    ~WatchedThread() override { SetEvent(deleted_); }

private:
    HANDLE deleted_;
};

UINT ReturnAtOnce(LPVOID) {
    return 0;
}

TEST(AfxBeginThread, AutoDeleteThreadDeletesItselfWhenItsFunctionReturns) {
    HANDLE deleted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* thread = new WatchedThread(&ReturnAtOnce, deleted);
    ASSERT_TRUE(thread->CreateThread());
    EXPECT_EQ(WaitForSingleObject(deleted, 10'000), WAIT_OBJECT_0);
    CloseHandle(deleted);
}

TEST(AfxBeginThread, NoFunctionNoThread) {
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
}

} // namespace
} // namespace thread_test
