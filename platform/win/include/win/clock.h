// The one process clock behind every time the designed platform reports and every wait
// with a time-out. Real (CLOCK_MONOTONIC) by default; tests switch it to manual and advance it.
//
// Thread rule: every function here may be called from any thread. Waits block only in
// zt::clock::WaitUntil (and Sleep); Advance never blocks on a waiter.
//
// Manual mode: the clock stands still until Advance moves it. A wait with a time-out returns
// only when its condition holds or the clock has been advanced to its deadline. Sleep(n) with
// n > 0 blocks until another thread has advanced the clock by n milliseconds; Sleep(0) only
// yields. GetLocalTime/GetSystemTime report the manual wall base plus the time advanced since
// SetManual.
#pragma once

#include "win/types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

DWORD GetTickCount(); // milliseconds, 32-bit, wraps after 49.7 days
ULONGLONG GetTickCount64();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);       // nanoseconds
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency); // 1e9
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
// FILETIME counts 100 ns since 1 January 1601. Conversions fail (FALSE,
// ERROR_INVALID_PARAMETER) for parts out of range or a time past year 30827.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// MS-DOS date (years since 1980, month, day) and time (hours, minutes, seconds / 2); fails for
// a time outside 1980..2107.
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, LPWORD dosDate, LPWORD dosTime);
void Sleep(DWORD milliseconds);

namespace zt::clock {

// A deadline that never comes.
inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The process clock, in nanoseconds and milliseconds since an arbitrary origin.
std::uint64_t NowNs();
std::uint64_t NowMs();
// The deadline `milliseconds` from now; INFINITE gives kNever.
std::uint64_t DeadlineAfterMs(DWORD milliseconds);

// The wall clock, in milliseconds since 1970 (UTC): real, or the manual wall time.
std::int64_t WallTimeMs();

bool IsManual();
// Switches to manual mode with the clock at startMs; the wall clock starts at the real wall
// time unless SetManualWallTime sets it. Switch modes only while no wait with a time-out runs.
void SetManual(std::uint64_t startMs);
// Sets the manual wall clock: what GetSystemTime reports now, in milliseconds since 1970 (UTC).
void SetManualWallTime(std::int64_t unixMs);
// Back to the real clock. Waiters of the manual clock wake and go on with real time.
void SetReal();
// Moves the manual clock forward; wakes waits that are due and then calls the listeners.
// Ignored in real mode. Call it holding no lock that a waiter waits with.
void Advance(std::uint64_t milliseconds);
void AdvanceNs(std::uint64_t nanoseconds);
// Moves the manual clock to the earliest deadline ahead of it. Returns false when no wait has
// one.
bool AdvanceToNextWait();
// Number of waits whose deadline lies ahead of the clock (for tests: "is the other thread
// waiting yet").
std::size_t PendingWaits();
// Blocks (real time, at most realTimeoutMs) until at least `count` waits have a deadline ahead
// of the clock. Returns whether they have.
bool WaitForPendingWaits(std::size_t count, DWORD realTimeoutMs);

// Called after each manual Advance with the clock's old and new time in nanoseconds, on the
// advancing thread, with no lock of the clock held. The window system fires due timers here.
using AdvanceListener = std::function<void(std::uint64_t fromNs, std::uint64_t toNs)>;
int AddAdvanceListener(AdvanceListener listener);
void RemoveAdvanceListener(int id);

namespace detail {
// One registered wait. `wake` takes the waiter's lock and notifies its condition variable.
struct WaitEntry;
std::shared_ptr<WaitEntry> Register(std::uint64_t deadlineNs, std::function<void()> wake);
void Unregister(const std::shared_ptr<WaitEntry>& entry);
// The real-clock time point of a deadline of the process clock.
std::chrono::steady_clock::time_point RealTimePoint(std::uint64_t deadlineNs);
} // namespace detail

// Waits on `cv` (with `lock` held on entry and on return) until `pred()` holds or the process
// clock reaches `deadlineNs` (kNever: no time-out). Returns whether pred() held. The one
// deadline is taken from the process clock once; manual mode is honoured. Lock is a
// std::unique_lock of a mutex; CV is std::condition_variable or std::condition_variable_any.
// The lock may be let go of for a moment before returning, so a predicate that must claim what
// it found (a signal, a slot) claims it itself: once pred() returns true it is not called again.
template <typename Lock, typename CV, typename Pred>
bool WaitUntil(Lock& lock, CV& cv, std::uint64_t deadlineNs, Pred pred) {
    if (pred()) return true;
    if (deadlineNs == kNever) {
        cv.wait(lock, pred);
        return true;
    }
    if (NowNs() >= deadlineNs) return false;
    // Registration takes the clock's lock; never hold the caller's lock under it.
    auto* mutex = lock.mutex();
    lock.unlock();
    auto entry = detail::Register(deadlineNs, [mutex, &cv] {
        std::lock_guard<std::remove_pointer_t<decltype(mutex)>> hold(*mutex);
        cv.notify_all();
    });
    lock.lock();
    bool done;
    while (!(done = pred())) {
        if (NowNs() >= deadlineNs) break;
        if (IsManual())
            cv.wait(lock); // woken by the condition, by Advance or by a change of mode
        else
            cv.wait_until(lock, detail::RealTimePoint(deadlineNs));
    }
    lock.unlock();
    detail::Unregister(entry);
    lock.lock();
    return done || pred();
}

} // namespace zt::clock
