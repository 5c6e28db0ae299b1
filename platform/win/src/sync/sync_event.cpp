// Events: manual-reset ones stay signalled until reset; auto-reset ones release one wait.
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/thread.h"

namespace {

class Event : public zt::win::KernelObject {
public:
    Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
    bool SignalledLocked() const override { return signalled_; }
    void AcquireLocked() override {
        // Called with WaitLock() held once a wait is satisfied, so the signal is consumed before
        // another wait can test it.
        if (!manualReset_) signalled_ = false;
    }
    void SetLocked(bool signalled) { signalled_ = signalled; }

private:
    const bool manualReset_;
    bool signalled_; // guarded by WaitLock()
};

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    // The handle table shares ownership of the event, so it outlives CloseHandle for as long as a
    // wait still holds a reference.
    return zt::win::RegisterHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
    auto e = zt::win::LookupHandle<Event>(event);
    if (!e) return FALSE;
    zt::win::ChangeSignal([&] { e->SetLocked(true); });
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = zt::win::LookupHandle<Event>(event);
    if (!e) return FALSE;
    // Clearing the flag cannot satisfy a wait, so the lock is enough here and no waiter has to be
    // woken.
    std::lock_guard hold(zt::win::WaitLock());
    e->SetLocked(false);
    return TRUE;
}
