// The kernel handle table, CloseHandle and the waits.
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/thread.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zt::win {
namespace {

// The pseudo-handle of the calling thread; never in the table.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

class HandleTable {
public:
    HANDLE Add(std::shared_ptr<KernelObject> object) {
        std::lock_guard hold(lock_);
        // A range no allocation and no other family's handles occupy; values are never reused.
        next_ += 4;
        auto h = reinterpret_cast<HANDLE>(0x4000'0000'0000'0000ull + next_);
        objects_.emplace(h, std::move(object));
        return h;
    }

    std::shared_ptr<KernelObject> Find(HANDLE h) {
        std::lock_guard hold(lock_);
        auto it = objects_.find(h);
        return it == objects_.end() ? nullptr : it->second;
    }

    std::shared_ptr<KernelObject> Remove(HANDLE h) {
        std::lock_guard hold(lock_);
        auto it = objects_.find(h);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    std::mutex lock_; // guards objects_ and next_
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects_;
    ULONGLONG next_ = 0;
};

HandleTable& Table() {
    static auto& table = *new HandleTable; // never destroyed: threads may close handles during exit
    return table;
}

DWORD FailWait(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

} // namespace

// Both never destroyed: detached threads may still wait or signal while the process exits.
std::mutex& WaitLock() {
    static auto& lock = *new std::mutex; // guards the signal state of every waitable object
    return lock;
}

std::condition_variable& WaitCondition() {
    static auto& condition = *new std::condition_variable;
    return condition;
}

void NotifyWaiters() {
    WaitCondition().notify_all();
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    return Table().Add(std::move(object));
}

std::shared_ptr<KernelObject> LookupObject(HANDLE handle) {
    auto object = Table().Find(handle);
    if (!object) SetLastErrorInvalidHandle();
    return object;
}

void SetLastErrorInvalidHandle() {
    SetLastError(ERROR_INVALID_HANDLE);
}

} // namespace zt::win

using namespace zt::win;

BOOL CloseHandle(HANDLE handle) {
    if (handle == kCurrentThread) return TRUE;
    // The object dies here, outside the table's lock, unless a wait or a thread still holds it.
    if (Table().Remove(handle)) return TRUE;
    SetLastErrorInvalidHandle();
    return FALSE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return FailWait(ERROR_INVALID_PARAMETER);
    // The references keep every object alive through the wait even when its handle is closed.
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupObject(handles[i]);
        if (!object) return FailWait(ERROR_INVALID_HANDLE);
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
            return FailWait(ERROR_INVALID_PARAMETER);
        objects.push_back(std::move(object));
    }

    std::uint64_t deadline = zt::clock::DeadlineAfterMs(milliseconds);
    std::unique_lock lock(WaitLock());
    DWORD index = 0;
    // Takes the signals as soon as they are there: the wait may let go of the lock before it
    // returns, and another wait must not see the same signal meanwhile.
    auto take = [&] {
        if (waitAll) {
            if (!std::all_of(objects.begin(), objects.end(), [](auto& o) { return o->SignalledLocked(); }))
                return false;
            for (auto& o : objects)
                o->AcquireLocked();
            index = 0;
            return true;
        }
        for (index = 0; index < count; ++index)
            if (objects[index]->SignalledLocked()) {
                objects[index]->AcquireLocked();
                return true;
            }
        return false;
    };
    return WaitSignalLocked(lock, deadline, take) ? WAIT_OBJECT_0 + index : WAIT_TIMEOUT;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
