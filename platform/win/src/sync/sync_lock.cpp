// Critical sections and the interlocked operations.
#include "win/thread.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {
// The mutex is recursive: the owning thread may enter again and must leave once for each
// successful enter.
std::recursive_mutex* Mutex(LPCRITICAL_SECTION cs) {
    return static_cast<std::recursive_mutex*>(cs->impl);
}
// Gives atomic access to a plain LONG owned by the caller, which must be suitably aligned and
// outlive the call.
std::atomic_ref<LONG> Atomic(LONG volatile* p) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p));
}
} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // Owned by *cs until DeleteCriticalSection.
    if (cs) cs->impl = std::make_unique<std::recursive_mutex>().release();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs) return;
    // Deleting a null pointer does nothing, so clearing impl afterwards makes a second delete
    // harmless. No thread may still hold the mutex.
    std::unique_ptr<std::recursive_mutex>(Mutex(cs)).reset();
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    Mutex(cs)->lock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return Mutex(cs)->try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    Mutex(cs)->unlock();
}

LONG InterlockedIncrement(LONG volatile* value) {
    return ++Atomic(value);
}
LONG InterlockedDecrement(LONG volatile* value) {
    return --Atomic(value);
}
LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return Atomic(target).exchange(value);
}
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    // Returns the value before the addition: adding 3 to 5 returns 5 and leaves 8.
    return Atomic(target).fetch_add(value);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    // On a mismatch this stores the found value in comparand; on a match comparand already equals
    // it.
    Atomic(target).compare_exchange_strong(comparand, exchange);
    return comparand; // the value found, whether or not it was replaced
}
