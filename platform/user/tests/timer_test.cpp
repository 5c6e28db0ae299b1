// Timers on the manual clock.
#include "recorder.h"

#include <testing/clock.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

namespace timer_test {
namespace {

using namespace usertest;
using zt::testing::AdvanceAndPump;
using zt::testing::PumpUntilIdle;

namespace {

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        window = MakeWindow(WS_POPUP, 0, 0, 10, 10);
        rec.SetHook([this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_TIMER) {
                // Times are noted relative to start, so expectations read as milliseconds since
                // the fixture was built.
                fired.push_back({int(w), clock.NowMs() - start});
                if (onTimer) onTimer(int(w));
                return 0;
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        rec.SetHook(nullptr); // its captures end with the test body
        DestroyWindow(window);
        PumpUntilIdle();
    }
    struct Fire {
        int id;
        std::uint64_t at;
        bool operator==(const Fire&) const = default;
    };
    zt::testing::ManualClock clock;
    // Must stay declared after clock, since members are initialised in declaration order and this
    // reads it.
    const std::uint64_t start = clock.NowMs();
    Recorder rec;
    HWND window = nullptr;
    std::vector<Fire> fired;
    std::function<void(int)> onTimer;
};

TEST_F(Timers, FireInClockOrder) {
    SetTimer(window, 1, 30, nullptr);
    SetTimer(window, 2, 20, nullptr);
    SetTimer(window, 3, 20, nullptr);
    // Each firing is expected at its own due time, though the advance is one call of 60: timer 1
    // at 30 and 60, timers 2 and 3 at 20, 40 and 60.
    AdvanceAndPump(clock, 60);
    EXPECT_EQ(fired,
              (std::vector<Fire>{{2, 20}, {3, 20}, {1, 30}, {2, 40}, {3, 40}, {1, 60}, {2, 60}, {3, 60}}));
}

TEST_F(Timers, LateTimersCoalesceAndKeepTheirPeriodFromNow) {
    SetTimer(window, 1, 10, nullptr);
    // One jump past nine due times (10 to 90) gives a single firing at 95. The next comes a full
    // period later, at 105, not at 100.
    clock.Advance(95);
    PumpUntilIdle();
    EXPECT_EQ(fired, (std::vector<Fire>{{1, 95}}));
    AdvanceAndPump(clock, 10);
    EXPECT_EQ(fired.back(), (Fire{1, 105}));
}

TEST_F(Timers, AHandlerThatPumpsIsNotReenteredByItsOwnTimer) {
    SetTimer(window, 1, 10, nullptr);
    SetTimer(window, 2, 15, nullptr);
    int depth = 0, deepest = 0;
    onTimer = [&](int id) {
        // The current firing is already in fired, so its size is 1 during the first. Later firings
        // return here and do not advance the clock again.
        if (id != 1 || fired.size() > 1) return; // only the first firing pumps
        ++depth;
        deepest = std::max(deepest, depth);
        clock.Advance(20); // timer 1 is due again, timer 2 too
        PumpUntilIdle();
        --depth;
    };
    clock.Advance(10);
    PumpUntilIdle();
    EXPECT_EQ(deepest, 1);
    ASSERT_GE(fired.size(), 2u);
    EXPECT_EQ(fired[0], (Fire{1, 10}));
    EXPECT_EQ(fired[1].id, 2); // served inside timer 1's handler
}

TEST_F(Timers, SettingAgainReplacesAndShortPeriodsAreTenMilliseconds) {
    SetTimer(window, 1, 50, nullptr);
    // The same window and id replace the 50 ms timer. The period of 1 is raised to 10, so 25 ms
    // give firings at 10 and 20.
    EXPECT_EQ(SetTimer(window, 1, 1, nullptr), UINT_PTR(1));
    AdvanceAndPump(clock, 25);
    EXPECT_EQ(fired, (std::vector<Fire>{{1, 10}, {1, 20}}));
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 1));
    AdvanceAndPump(clock, 100);
    EXPECT_EQ(fired.size(), 2u);
}

// Global because a timer procedure is a plain function pointer, so the lambda passed as one cannot
// capture.
std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;

TEST_F(Timers, TimerProceduresAreCalledInsteadOfTheWindow) {
    g_procCalls.clear();
    auto proc = [](HWND h, UINT, UINT_PTR id, DWORD) { g_procCalls.push_back({h, id}); };
    SetTimer(window, 7, 10, proc);
    // Without a window the id passed in is not used; the returned one identifies the timer and is
    // needed to kill it.
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 25, proc);
    EXPECT_NE(threadTimer, 0u);
    AdvanceAndPump(clock, 25);
    EXPECT_TRUE(fired.empty());
    // Within 25 ms the window's timer fires at 10 and 20, the thread's once at 25.
    EXPECT_EQ(g_procCalls,
              (std::vector<std::pair<HWND, UINT_PTR>>{{window, 7}, {window, 7}, {nullptr, threadTimer}}));
    // This timer belongs to no window, so destroying the window in TearDown would not end it.
    KillTimer(nullptr, threadTimer);
}

TEST_F(Timers, DestroyingTheWindowKillsItsTimers) {
    SetTimer(window, 1, 10, nullptr);
    // TearDown destroys the same handle again; that call then simply fails.
    DestroyWindow(window);
    AdvanceAndPump(clock, 50);
    EXPECT_TRUE(fired.empty());
}

} // namespace

} // namespace
} // namespace timer_test
