/*
 * Checks threads made by CreateThread: their handles, exit codes, suspension, ids and signal mask.
 * Several tests run a routine that notes its id and start in a Shared object and then blocks until
 * the event in it is set, so the test can examine a thread that is surely unfinished. That object
 * lives on the test's stack, so such a test must see the thread's work end before it returns.
 * Waits run in real time.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace thread_test {
namespace {

constexpr DWORD kBound = 10'000; // real-time bound for a wait that must end

struct Shared {
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the test may read these while the thread is running.
    std::atomic<int> ran{0};
    std::atomic<DWORD> id{0};
    ~Shared() { CloseHandle(go); }
};

// The exit code tells how the wait ended: 42 when go was set, 1 when it was not set within the
// bound.
DWORD WINAPI WaitForGoThenExit(LPVOID p) {
    auto* s = static_cast<Shared*>(p);
    s->id = GetCurrentThreadId();
    ++s->ran;
    return WaitForSingleObject(s->go, kBound) == WAIT_OBJECT_0 ? 42 : 1;
}

TEST(Thread, HandleIsSignalledAtExitWithTheExitCode) {
    Shared s;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, WaitForGoThenExit, &s, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    // The thread cannot get past go yet, so this does not depend on how fast it runs.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

    SetEvent(s.go);
    ASSERT_EQ(WaitForSingleObject(h, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_EQ(s.id, id);
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Thread, SuspendedThreadRunsNothingUntilResumed) {
    Shared s;
    // With go already set, suspension is all that holds the thread back; if it ran, it would
    // finish at once and the short wait below would succeed.
    SetEvent(s.go);
    HANDLE h = CreateThread(nullptr, 0, WaitForGoThenExit, &s, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
    EXPECT_EQ(s.ran, 0);
    // The result is the suspend count before the call: 1 for a thread created suspended, and 0
    // later, when there is nothing to undo.
    EXPECT_EQ(ResumeThread(h), 1u);
    ASSERT_EQ(WaitForSingleObject(h, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(s.ran, 1);
    EXPECT_EQ(ResumeThread(h), 0u);
    CloseHandle(h);
}

TEST(Thread, ClosingTheHandleOfARunningThreadLeavesItRunning) {
    Shared s;
    // Once the thread's handle is closed, this event is how the test learns that the thread has
    // finished with s and args.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    struct Args {
        Shared* s;
        HANDLE done;
    } args{&s, done};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            WaitForGoThenExit(a->s);
            SetEvent(a->done);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    DWORD code = 0;
    // The thread is still blocked on go, so the call fails because of the closed handle and not
    // because the thread ended.
    EXPECT_FALSE(GetExitCodeThread(h, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetEvent(s.go);
    EXPECT_EQ(WaitForSingleObject(done, kBound), WAIT_OBJECT_0);
    CloseHandle(done);
}

TEST(Thread, IdentityOfTheCallingThreadAndProcess) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    // The join orders the write before the reads below, so a plain variable will do.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    // In Windows this is a pseudo-handle, and closing it succeeds without affecting the thread.
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

// A stop request (Ctrl+C, SIGTERM) is the program's watcher's to take: a platform thread never
// dies of one, however the thread that started it was set.
TEST(Thread, StartsWithStopSignalsBlockedAndLeavesItsStarterAsItWas) {
    // A new thread inherits its starter's mask, so starting from an empty one shows that any
    // blocking seen in the thread was added by CreateThread.
    sigset_t none, before;
    sigemptyset(&none);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &before), 0);
    // Static so that the lambda needs no capture and converts to a plain function pointer; -1
    // marks a thread that never ran.
    static std::atomic<int> blocked{-1};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            sigset_t mask;
            // With a null set the call changes nothing and just reads the current mask.
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, kBound), WAIT_OBJECT_0);
    CloseHandle(h);
    EXPECT_EQ(blocked, 1);
    sigset_t after;
    // One call restores the old mask and fetches the one in force until now, which must still be
    // without SIGINT after CreateThread.
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
}

} // namespace
} // namespace thread_test
