// The one table of kernel handles: threads and events here, and the waitable objects other
// families add (processes, files). Handles are never reused; a stale handle is not found.
//
// Thread rule: every function is thread-safe. The signal state of every waitable object is
// guarded by one process-wide lock, WaitLock(), so that a wait for several objects sees them
// and takes their signals at once. Never call out while holding it.
#pragma once

#include "win/clock.h"
#include "win/types.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zt::win {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // With WaitLock() held: whether a wait on this object would end now.
    virtual bool SignalledLocked() const { return false; }
    // With WaitLock() held: a wait that ended on this object takes its signal (auto-reset).
    virtual void AcquireLocked() {}
};

// Guards the signal state of every waitable object.
std::mutex& WaitLock();
// Notified (see NotifyWaiters) whenever a signal state changes.
std::condition_variable& WaitCondition();
// Wakes every wait so it looks at the signal states again. Call after changing one.
void NotifyWaiters();

// Runs `change` with WaitLock() held, then wakes every wait.
template <typename F> void ChangeSignal(F&& change) {
    {
        std::lock_guard hold(WaitLock());
        change();
    }
    NotifyWaiters();
}

// Waits with WaitLock() held (through `lock`) until `pred()` holds or the process clock reaches
// the deadline (zt::clock::kNever: no time-out), as zt::clock::WaitUntil does.
template <typename Pred>
bool WaitSignalLocked(std::unique_lock<std::mutex>& lock, std::uint64_t deadlineNs, Pred pred) {
    return zt::clock::WaitUntil(lock, WaitCondition(), deadlineNs, pred);
}

// Puts an object in the table and returns its new handle. CloseHandle removes it; the object
// lives on while anyone still holds a reference.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object behind a live handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);
void SetLastErrorInvalidHandle();
// The object behind a live handle when it is a T, or null with ERROR_INVALID_HANDLE set.
template <typename T> std::shared_ptr<T> LookupHandle(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookupObject(handle));
    if (!object) SetLastErrorInvalidHandle();
    return object;
}

} // namespace zt::win
