/*
 * Answers time queries and timed waits from either the real system clocks or a manual clock that
 * moves only on request. Waits put a deadline and a wake callback into one process-wide registry.
 * Switching the clock wakes the registered waits; advancing it wakes those whose deadline is
 * reached and then calls the advance listeners. Callbacks and listeners run after the registry
 * lock is released. The Windows-style tick, counter, system time and sleep functions at the end
 * are thin layers over this clock.
 */
#include "win/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace zt::clock::detail {

// Shared between the waiter and the registry. Shared ownership keeps an entry valid while a wake
// round still holds it after the waiter has unregistered.
struct WaitEntry {
    WaitEntry(std::uint64_t d, std::function<void()> w) : deadline(d), wake(std::move(w)) {}
    const std::uint64_t deadline;
    const std::function<void()> wake;
    std::mutex wakeLock; // guards alive; held while waking so that Unregister waits for a wake in progress
    bool alive = true;
};

} // namespace zt::clock::detail

namespace zt::clock {
namespace {

using detail::WaitEntry;

// The mode and the manual time are atomics so that NowNs needs no lock; registry methods call it
// while they hold lock_, which is not recursive.
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manualNs{0};

std::uint64_t RealNowNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::int64_t RealWallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Registry {
public:
    // Does not check whether the deadline has already passed. An advance made before the entry was
    // added does not wake it, so the caller has to compare the clock after registering.
    std::shared_ptr<WaitEntry> Register(std::uint64_t deadline, std::function<void()> wake) {
        auto entry = std::make_shared<WaitEntry>(deadline, std::move(wake));
        {
            std::lock_guard hold(lock_);
            entries_.push_back(entry);
        }
        pendingChanged_.notify_all();
        return entry;
    }

    // Once this returns, the callback is not running and will not run again, even if Move has
    // already picked the entry as due. Calling it from the entry's own callback would deadlock,
    // since Wake holds wakeLock at that point.
    void Unregister(const std::shared_ptr<WaitEntry>& entry) {
        {
            std::lock_guard hold(entry->wakeLock);
            entry->alive = false;
        }
        std::lock_guard hold(lock_);
        std::erase(entries_, entry);
    }

    void SetManual(std::uint64_t startNs) {
        {
            std::lock_guard hold(lock_);
            // The time is stored before the flag, so a thread that sees manual mode also sees a
            // valid start value.
            g_manualNs.store(startNs);
            g_manual.store(true);
            // Manual wall time starts from the real wall time at the switch and from then on
            // follows the manual clock.
            wallBaseMs_ = RealWallMs();
            wallBaseNs_ = startNs;
        }
        // Deadlines are kept as they are across the switch, so the waits have to be compared with
        // the new clock.
        WakeAll();
    }

    void SetManualWallTime(std::int64_t unixMs) {
        std::lock_guard hold(lock_);
        wallBaseMs_ = unixMs;
        wallBaseNs_ = g_manualNs.load();
    }

    // Wall time is the base plus the manual time elapsed since then. With a base of 1000 ms at
    // 5'000'000 ns, a clock at 7'500'000 ns gives 1002 ms.
    std::int64_t ManualWallMs() {
        std::lock_guard hold(lock_);
        return wallBaseMs_ + static_cast<std::int64_t>((g_manualNs.load() - wallBaseNs_) / 1'000'000);
    }

    void SetReal() {
        g_manual.store(false);
        WakeAll();
    }

    // Moves the manual clock by `value` (relative) or to max(now, value), wakes due waits and
    // calls the listeners.
    void Move(bool relative, std::uint64_t value) {
        std::vector<std::shared_ptr<WaitEntry>> due;
        std::uint64_t from = 0, to = 0;
        {
            std::lock_guard hold(lock_);
            if (!g_manual.load()) return;
            from = g_manualNs.load();
            // The maximum keeps the clock from going backwards when another thread has already
            // moved it past the requested time.
            to = relative ? from + value : std::max(from, value);
            // The new time is set and the due entries are picked under one lock. A wait registered
            // before this is found in the list; one registered later can already read the new
            // time.
            g_manualNs.store(to);
            for (auto& e : entries_)
                if (e->deadline <= to) due.push_back(e);
        }
        for (auto& e : due)
            Wake(*e);
        // Taken before lock_, the same order as in RemoveListener; the reverse order could
        // deadlock. It also keeps the listener rounds of two concurrent advances apart.
        std::lock_guard calling(callLock_);
        std::vector<std::pair<int, AdvanceListener>> listeners;
        {
            std::lock_guard hold(lock_);
            // The loop runs over a copy, so a listener may add or remove listeners without
            // invalidating it.
            listeners = listeners_;
        }
        for (auto& [id, listener] : listeners)
            listener(from, to);
    }

    // Looks only at deadlines strictly after the current time, and returns kNever if there is
    // none.
    std::uint64_t NextDeadline() {
        std::lock_guard hold(lock_);
        std::uint64_t now = NowNs(), next = kNever;
        for (auto& e : entries_)
            if (e->deadline > now) next = std::min(next, e->deadline);
        return next;
    }

    std::size_t Pending() {
        std::lock_guard hold(lock_);
        return PendingLocked();
    }

    // The timeout runs in real time even in manual mode. This lets a thread wait until others have
    // registered their waits before it advances the clock. Returns false if the count is not
    // reached in time.
    bool WaitForPending(std::size_t count, DWORD realTimeoutMs) {
        std::unique_lock hold(lock_);
        return pendingChanged_.wait_for(hold, std::chrono::milliseconds(realTimeoutMs),
                                        [&] { return PendingLocked() >= count; });
    }

    int AddListener(AdvanceListener listener) {
        std::lock_guard hold(lock_);
        listeners_.emplace_back(++lastListenerId_, std::move(listener));
        return lastListenerId_;
    }

    void RemoveListener(int id) {
        // Waits for an Advance that is calling listeners, so that a removed listener is not
        // called afterwards. A listener may remove itself (the lock is recursive).
        std::lock_guard calling(callLock_);
        std::lock_guard hold(lock_);
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }

private:
    // The caller must hold lock_. Entries whose deadline has passed but which are not yet
    // unregistered do not count.
    std::size_t PendingLocked() {
        std::uint64_t now = NowNs();
        return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                      [now](const auto& e) { return e->deadline > now; }));
    }

    // The alive check and the callback share one hold of wakeLock; otherwise Unregister could
    // return between them and the callback would run too late.
    static void Wake(WaitEntry& e) {
        std::lock_guard hold(e.wakeLock);
        if (e.alive) e.wake();
    }

    void WakeAll() {
        // Works on a copy so that lock_ is free during the callbacks, which may need the registry
        // themselves.
        std::vector<std::shared_ptr<WaitEntry>> all;
        {
            std::lock_guard hold(lock_);
            all = entries_;
        }
        for (auto& e : all)
            Wake(*e);
    }

    std::mutex lock_; // guards entries_, listeners_, lastListenerId_, wallBaseMs_, wallBaseNs_
    std::condition_variable pendingChanged_; // a wait registered (with lock_)
    std::vector<std::shared_ptr<WaitEntry>> entries_;
    std::vector<std::pair<int, AdvanceListener>> listeners_;
    int lastListenerId_ = 0;
    std::int64_t wallBaseMs_ = 0; // manual wall time (ms since 1970) at manual time wallBaseNs_
    std::uint64_t wallBaseNs_ = 0;
    std::recursive_mutex callLock_; // held while listeners are called; serialises their calls with removal
};

Registry& TheRegistry() {
    static auto& registry = *new Registry; // never destroyed: detached threads may sleep during exit
    return registry;
}

std::int64_t WallMs() {
    return g_manual.load() ? TheRegistry().ManualWallMs() : RealWallMs();
}

void FillSystemTime(SYSTEMTIME* out, bool local) {
    if (!out) return;
    std::int64_t ms = WallMs();
    // Rounds down for times before 1970 too: -1 ms gives second -1, which leaves 999 for the
    // milliseconds below. Plain division would give second 0 and a negative remainder.
    std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    if (local)
        localtime_r(&seconds, &tm);
    else
        gmtime_r(&seconds, &tm);
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms - static_cast<std::int64_t>(seconds) * 1000);
}

} // namespace

namespace detail {
std::shared_ptr<WaitEntry> Register(std::uint64_t deadlineNs, std::function<void()> wake) {
    return TheRegistry().Register(deadlineNs, std::move(wake));
}
void Unregister(const std::shared_ptr<WaitEntry>& entry) {
    TheRegistry().Unregister(entry);
}
// The inverse of RealNowNs: both count from the epoch of steady_clock, so this suits deadlines
// taken in real mode.
std::chrono::steady_clock::time_point RealTimePoint(std::uint64_t deadlineNs) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
}
} // namespace detail

std::uint64_t NowNs() {
    return g_manual.load() ? g_manualNs.load() : RealNowNs();
}
std::uint64_t NowMs() {
    return NowNs() / 1'000'000;
}
std::uint64_t DeadlineAfterMs(DWORD milliseconds) {
    // Widened to 64 bits before multiplying, because 5000 ms in nanoseconds already exceeds 32
    // bits. INFINITE maps to kNever instead of a real point in time.
    return milliseconds == INFINITE ? kNever : NowNs() + std::uint64_t{milliseconds} * 1'000'000;
}

std::int64_t WallTimeMs() {
    return WallMs();
}

bool IsManual() {
    return g_manual.load();
}
void SetManual(std::uint64_t startMs) {
    TheRegistry().SetManual(startMs * 1'000'000);
}
void SetManualWallTime(std::int64_t unixMs) {
    TheRegistry().SetManualWallTime(unixMs);
}
void SetReal() {
    TheRegistry().SetReal();
}
void Advance(std::uint64_t milliseconds) {
    AdvanceNs(milliseconds * 1'000'000);
}
void AdvanceNs(std::uint64_t nanoseconds) {
    TheRegistry().Move(true, nanoseconds);
}

// Jumps exactly onto the earliest future deadline, which also wakes other waits due at that time.
// Returns false in real mode or when there is no finite deadline ahead, so it can drive a loop.
bool AdvanceToNextWait() {
    std::uint64_t next = TheRegistry().NextDeadline();
    if (next == kNever || !IsManual()) return false;
    TheRegistry().Move(false, next);
    return true;
}

std::size_t PendingWaits() {
    return TheRegistry().Pending();
}
bool WaitForPendingWaits(std::size_t count, DWORD realTimeoutMs) {
    return TheRegistry().WaitForPending(count, realTimeoutMs);
}

int AddAdvanceListener(AdvanceListener listener) {
    return TheRegistry().AddListener(std::move(listener));
}
void RemoveAdvanceListener(int id) {
    TheRegistry().RemoveListener(id);
}

} // namespace zt::clock

DWORD GetTickCount() {
    // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days; differences
    // must be taken in unsigned arithmetic.
    return static_cast<DWORD>(zt::clock::NowMs());
}
ULONGLONG GetTickCount64() {
    return zt::clock::NowMs();
}
DWORD timeGetTime() {
    return static_cast<DWORD>(zt::clock::NowMs());
}

// Counts are nanoseconds, which must stay in step with the frequency of 1'000'000'000 reported
// below.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = static_cast<LONGLONG>(zt::clock::NowNs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 1'000'000'000;
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
    zt::clock::FillSystemTime(time, true);
}
void GetSystemTime(SYSTEMTIME* time) {
    zt::clock::FillSystemTime(time, false);
}

void Sleep(DWORD milliseconds) {
    // Zero only yields: no wait is registered, so it does not show up among the pending waits.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex mutex; // guards nothing: the sleep waits only for its deadline
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    zt::clock::WaitUntil(lock, cv, zt::clock::DeadlineAfterMs(milliseconds), [] { return false; });
}
