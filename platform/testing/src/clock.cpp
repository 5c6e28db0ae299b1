/*
 * Puts the process-wide zt::clock under a test's control for the object's life, and sets it back
 * to real time in the destructor.
 */
#include "testing/clock.h"

namespace zt::testing {

ManualClock::ManualClock(std::uint64_t startMs, std::int64_t wallUnixMs) {
    zt::clock::SetManual(startMs);
    zt::clock::SetManualWallTime(wallUnixMs);
}

ManualClock::~ManualClock() {
    zt::clock::SetReal();
}

bool ManualClock::AdvanceToNextWait(std::uint32_t realTimeoutMs) {
    // Waits in real time for a waiter first; if none comes, the clock does not move.
    return AwaitWaiters(1, realTimeoutMs) && zt::clock::AdvanceToNextWait();
}

bool ManualClock::AwaitWaiters(std::size_t count, std::uint32_t realTimeoutMs) {
    return zt::clock::WaitForPendingWaits(count, realTimeoutMs);
}

} // namespace zt::testing
