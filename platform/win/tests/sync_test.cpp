/*
 * Tests how waits on event handles end: by time-out, by a signal, on any or all of several
 * handles, or with an error for handles and arguments that cannot be waited on. Where the clock
 * matters, a test installs a ManualClock, starts threads that block in a wait, uses AwaitWaiters
 * to learn that they are pending, and then advances the clock or sets an event. Results start as
 * 0xBAD, so a wait that has not returned can be told from one that has. Waits with a zero time-out
 * serve as probes, and a successful probe takes the signal of an auto-reset event.
 */
#include <windows.h>

#include <testing/clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace sync_test {
namespace {

using zt::testing::ManualClock;

namespace {

// Real-time bound for a wait that must end; reaching it fails the test instead of hanging it.
constexpr DWORD kBound = 10'000;

// Polls (real time, bounded by kBound) until `done` holds.
template <typename F> bool Eventually(F done) {
    // The deadline comes from the real steady clock, so it still runs out while a ManualClock
    // stands still.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Owns an event handle for one scope, so threads that wait on it must be joined before that scope
// ends.
struct Event {
    explicit Event(BOOL manualReset, BOOL initial = FALSE)
        : h(CreateEvent(nullptr, manualReset, initial, nullptr)) {}
    ~Event() { CloseHandle(h); }
    HANDLE h;
};

} // namespace

// At 99 ms of a 100 ms wait the waiter must still be pending; one more millisecond reaches the
// deadline exactly, and that already counts as expired.
TEST(Wait, TimesOutOnlyWhenAnotherThreadAdvancesTheClockPastTheDeadline) {
    ManualClock clock;
    Event e(TRUE);
    std::atomic<DWORD> result{0xBAD};
    std::thread waiter([&] { result = WaitForSingleObject(e.h, 100); });
    // If the clock moved before the thread had begun its wait, 99 + 1 ms would no longer add up to
    // its deadline.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(99);
    EXPECT_EQ(zt::clock::PendingWaits(), 1u);
    EXPECT_EQ(result, 0xBADu);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
}

TEST(Wait, EndsOnTheSignalWhileTheManualClockStandsStill) {
    ManualClock clock;
    Event e(FALSE);
    std::atomic<DWORD> result{0xBAD};
    std::thread waiter([&] { result = WaitForSingleObject(e.h, 100); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    ASSERT_TRUE(SetEvent(e.h));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // Nothing advanced the clock, so it still shows its starting value: the signal alone ended the
    // wait.
    EXPECT_EQ(clock.NowMs(), 1'000'000u);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT); // the auto-reset event was taken
}

TEST(Wait, AnyReportsTheLowestSignalledIndex) {
    Event manual0(TRUE), manual1(TRUE), auto2(FALSE);
    HANDLE hs[] = {manual0.h, manual1.h, auto2.h};
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(auto2.h);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_TIMEOUT); // auto-reset taken
    // With indexes 1 and 2 both signalled the lower one is reported, and the wait may consume the
    // signal of that one alone.
    SetEvent(manual1.h);
    SetEvent(auto2.h);
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(auto2.h, 0), WAIT_OBJECT_0); // untouched by the wait above
}

// A wait for all must not take autoA while manualB is unset, or the signal would be lost to a wait
// that failed.
TEST(Wait, AllTakesEverySignalAtOnceOrNone) {
    ManualClock clock;
    Event autoA(FALSE, TRUE), manualB(TRUE);
    HANDLE hs[] = {autoA.h, manualB.h};
    EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoA.h, 0), WAIT_OBJECT_0); // not taken by the failed wait
    // The probe above consumed autoA, so it is set again; manualB is then the one event the
    // waiting thread lacks.
    SetEvent(autoA.h);

    std::atomic<DWORD> result{0xBAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, hs, TRUE, 500); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    SetEvent(manualB.h);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // The successful wait reset autoA, while manualB, being manual-reset, stays signalled.
    EXPECT_EQ(WaitForSingleObject(autoA.h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualB.h, 0), WAIT_OBJECT_0);
}

TEST(Wait, AutoResetEventReleasesExactlyOneWaiter) {
    ManualClock clock;
    Event e(FALSE);
    // Each thread writes through a reference to its own element, so the vector must not be resized
    // before the joins.
    std::vector<DWORD> results(3, 0xBAD);
    std::vector<std::thread> waiters;
    for (auto& r : results)
        waiters.emplace_back([&r, &e] { r = WaitForSingleObject(e.h, 1000); });
    ASSERT_TRUE(clock.AwaitWaiters(3));
    SetEvent(e.h);
    // One takes the signal and leaves; the others stay until their time-out.
    ASSERT_TRUE(Eventually([] { return zt::clock::PendingWaits() <= 2; }));
    // The winner has left its wait by now, so passing the deadline can time out just the other
    // two.
    clock.Advance(1000);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), WAIT_OBJECT_0), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), WAIT_TIMEOUT), 2);
}

// Needs no ManualClock and no AwaitWaiters: the event stays signalled until ResetEvent, so a
// thread that begins its wait after SetEvent is released as well.
TEST(Wait, ManualResetEventReleasesEveryWaiterUntilReset) {
    Event e(TRUE);
    std::vector<std::thread> waiters;
    std::atomic<int> released{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { released += WaitForSingleObject(e.h, kBound) == WAIT_OBJECT_0; });
    SetEvent(e.h);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    ResetEvent(e.h);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
}

TEST(Handles, StaleBadAndWrongKindFailCleanly) {
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    Event live(TRUE, TRUE);
    EXPECT_NE(live.h, closed); // never reused
    // The live event is signalled and would satisfy a wait for any, yet one bad handle fails the
    // whole call.
    HANDLE mixed[] = {live.h, closed};
    // Both entries are valid handles, so naming one twice in a wait for all is a parameter error,
    // not a handle error.
    HANDLE twice[] = {live.h, live.h};
    int local = 0;
    DWORD code = 0;

    struct Case {
        const char* what;
        // Holds the call unexecuted, so that the loop can clear the last error just before running
        // it.
        std::function<bool()> failed;
        DWORD error;
    };
    const Case cases[] = {
        {"close twice", [&] { return !CloseHandle(closed); }, ERROR_INVALID_HANDLE},
        {"close null", [&] { return !CloseHandle(nullptr); }, ERROR_INVALID_HANDLE},
        {"set stale", [&] { return !SetEvent(closed); }, ERROR_INVALID_HANDLE},
        {"reset foreign", [&] { return !ResetEvent(&local); }, ERROR_INVALID_HANDLE},
        {"wait stale", [&] { return WaitForSingleObject(closed, 0) == WAIT_FAILED; }, ERROR_INVALID_HANDLE},
        {"wait mixed", [&] { return WaitForMultipleObjects(2, mixed, FALSE, 0) == WAIT_FAILED; },
         ERROR_INVALID_HANDLE},
        {"wait none", [&] { return WaitForMultipleObjects(0, mixed, FALSE, 0) == WAIT_FAILED; },
         ERROR_INVALID_PARAMETER},
        {"wait all twice", [&] { return WaitForMultipleObjects(2, twice, TRUE, 0) == WAIT_FAILED; },
         ERROR_INVALID_PARAMETER},
        {"resume an event", [&] { return ResumeThread(live.h) == DWORD(-1); }, ERROR_INVALID_HANDLE},
        {"exit code of an event", [&] { return !GetExitCodeThread(live.h, &code); }, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

} // namespace
} // namespace sync_test
