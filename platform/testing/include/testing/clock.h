// The manual process clock for one test: switched on by the constructor, back to the real
// clock by the destructor. Not thread-safe itself; one per test, on the test's thread.
#pragma once

#include <win/clock.h>

#include <cstdint>

namespace zt::testing {

class ManualClock {
public:
    // Starts the manual clock at startMs with a fixed wall time (2024-01-01 00:00:00 UTC) so
    // that dates in tests do not depend on the day they run.
    explicit ManualClock(std::uint64_t startMs = 1'000'000, std::int64_t wallUnixMs = 1'704'067'200'000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(std::uint64_t milliseconds) { zt::clock::Advance(milliseconds); }
    std::uint64_t NowMs() const { return zt::clock::NowMs(); }
    // Waits (real time, bounded) until another thread waits with a deadline ahead of the clock,
    // then moves the clock to the earliest such deadline. False when none came in time.
    bool AdvanceToNextWait(std::uint32_t realTimeoutMs = 10'000);
    // Waits (real time, bounded) until `count` waits with a deadline ahead of the clock run.
    bool AwaitWaiters(std::size_t count, std::uint32_t realTimeoutMs = 10'000);
};

} // namespace zt::testing
