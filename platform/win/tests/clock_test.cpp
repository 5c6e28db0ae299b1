/*
 * Checks that the Windows time calls follow a clock the test moves by hand, and that real time
 * runs when no such clock is set. Each ManualClock takes over for the scope of its test, and tick
 * counts, the performance counter, system time and Sleep then answer from it. The threaded tests
 * follow one order: start the sleepers, wait until the clock counts them as waiting, and only then
 * move time or signal.
 */
#include <windows.h>

#include <testing/clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace clock_test {
namespace {

using zt::testing::ManualClock;

TEST(ManualClock, AdvancesEveryCounterAndWrapsTheTickCount) {
    // Starts at 0xFFFFFFFA, so ten milliseconds later the 64-bit count is 0x100000004 and the
    // 32-bit one has wrapped to 4.
    ManualClock clock(0xFFFF'FFFFull - 5);
    EXPECT_TRUE(zt::clock::IsManual());
    DWORD before = GetTickCount();
    EXPECT_EQ(before, 0xFFFF'FFFAu);
    EXPECT_EQ(timeGetTime(), before);
    LARGE_INTEGER f{}, c0{}, c1{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&c0));

    clock.Advance(10);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(GetTickCount64(), 0x1'0000'0004ull);
    EXPECT_EQ(GetTickCount() - before, 10u); // unsigned elapsed time survives the wrap
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    // Multiplying by 1000 before dividing by the frequency keeps the milliseconds that integer
    // division would drop.
    EXPECT_EQ((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 10);
}

TEST(ManualClock, WallTimeFollowsTheBaseAndTheAdvance) {
    ManualClock clock(5000, 1'704'067'200'000); // Monday 2024-01-01 00:00:00 UTC
    SYSTEMTIME t{};
    GetSystemTime(&t);
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 1);
    EXPECT_EQ(t.wHour + t.wMinute + t.wSecond + t.wMilliseconds, 0);

    // 25 hours and 1 minute are 1501 minutes; with 1001 ms added, each field from the day down to
    // the millisecond moves by one.
    clock.Advance(((24 + 1) * 60 + 1) * 60'000 + 1'001);
    GetSystemTime(&t);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wDayOfWeek, 2);
    EXPECT_EQ(t.wHour, 1);
    EXPECT_EQ(t.wMinute, 1);
    EXPECT_EQ(t.wSecond, 1);
    EXPECT_EQ(t.wMilliseconds, 1);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // Only seconds and milliseconds are compared, because the local time zone can shift the hours
    // and minutes.
    EXPECT_EQ(local.wMilliseconds, 1);
    EXPECT_EQ(local.wSecond, 1);
}

TEST(ManualClock, SleepReturnsOnlyWhenAnotherThreadAdvancesPastIt) {
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(100);
        woke = true;
    });
    // Without this wait the clock could move before Sleep has set its deadline, and the join below
    // might never return.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(99);
    EXPECT_EQ(zt::clock::PendingWaits(), 1u);
    EXPECT_FALSE(woke);
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    Sleep(0); // yields, never waits for the clock
}

TEST(ManualClock, AdvanceToNextWaitStepsThroughDeadlinesInOrder) {
    ManualClock clock(1000);
    std::vector<std::thread> sleepers;
    // Started out of order on purpose: from 1000 the deadlines are 1030, 1010 and 1020, yet the
    // clock must stop at them in ascending order.
    for (DWORD ms : {30u, 10u, 20u})
        sleepers.emplace_back([ms] { Sleep(ms); });
    ASSERT_TRUE(clock.AwaitWaiters(3));
    for (std::uint64_t expected : {1010u, 1020u, 1030u}) {
        ASSERT_TRUE(clock.AdvanceToNextWait());
        EXPECT_EQ(clock.NowMs(), expected);
    }
    for (auto& t : sleepers)
        t.join();
    EXPECT_FALSE(zt::clock::AdvanceToNextWait());
}

TEST(ManualClock, WaitUntilEndsOnTheConditionBeforeTheDeadline) {
    ManualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::thread waiter([&] {
        std::unique_lock lock(m);
        // The clock never moves in this test, so only the condition can end the wait, and the
        // result is true.
        EXPECT_TRUE(zt::clock::WaitUntil(lock, cv, zt::clock::DeadlineAfterMs(50), [&] { return ready; }));
    });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    {
        // Setting the flag under the waiter's mutex keeps the notification from falling between
        // its check and its sleep.
        std::lock_guard hold(m);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_EQ(zt::clock::PendingWaits(), 0u);
}

TEST(ManualClock, ListenersSeeEachAdvanceUntilRemoved) {
    ManualClock clock(100);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Listeners get nanoseconds; dividing by 1'000'000 gives the milliseconds compared below.
    int id = zt::clock::AddAdvanceListener(
        [&](std::uint64_t from, std::uint64_t to) { seen.emplace_back(from / 1'000'000, to / 1'000'000); });
    clock.Advance(5);
    clock.Advance(7);
    zt::clock::RemoveAdvanceListener(id);
    clock.Advance(1);
    using P = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(seen, (std::vector<P>{{100, 105}, {105, 112}}));
}

TEST(RealClock, RunsWhenNotManual) {
    ASSERT_FALSE(zt::clock::IsManual());
    ULONGLONG t0 = GetTickCount64();
    Sleep(5);
    EXPECT_GE(GetTickCount64() - t0, 5u);
    SYSTEMTIME t{};
    GetSystemTime(&t);
    EXPECT_GE(t.wYear, 2024);
}

} // namespace
} // namespace clock_test
