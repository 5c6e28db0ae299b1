// Window and thread timers on the process clock.
#include "state.h"

#include "user/input.h"

#include "win/clock.h"
#include "win/error.h"

namespace zt::user {

void KillTimersOfWindowLocked(HWND hwnd) {
    std::erase_if(State().timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

} // namespace zt::user

using namespace zt::user;

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> queue;
    if (window) {
        auto w = Find(window);
        if (!w) return 0;
        // The timer goes to the thread that owns the window, whichever thread sets it. The desktop
        // has no queue to serve one.
        queue = w->queue;
        if (!queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    } else {
        queue = CurrentQueue();
    }
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, 0x7FFFFFFFu);
    const std::uint64_t due = zt::clock::NowMs() + elapseMs;
    UINT_PTR result;
    {
        std::lock_guard hold(State().lock);
        auto& timers = State().timers;
        Timer* existing = nullptr;
        for (auto& t : timers)
            if (t.hwnd == window && t.id == id && t.queue == queue) existing = &t;
        // Without a window, the given id counts only if it names a timer this thread already has;
        // otherwise it is replaced, the first time by 0x7F01. The state lock guards the counter.
        if (!window && !existing) {
            // A new thread timer gets an id of its own.
            static UINT_PTR nextThreadTimer = 0x7F00;
            id = ++nextThreadTimer;
        }
        if (existing) {
            // Setting a timer again replaces it: new period, new procedure, counted from now.
            existing->interval = elapseMs;
            existing->dueMs = due;
            existing->proc = proc;
        } else {
            timers.push_back(Timer{window, id, elapseMs, due, proc, queue, State().nextTimerOrder++});
        }
        // Zero means failure, so a window timer with id 0 reports 1. The timer itself keeps id 0,
        // and KillTimer needs that id.
        result = window ? (id ? id : 1) : id;
    }
    // The owner may be asleep until a later due time and has to work out its wait again.
    queue->Wake();
    return result;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto queue = CurrentQueue();
    std::lock_guard hold(State().lock);
    auto& timers = State().timers;
    const size_t before = timers.size();
    std::erase_if(timers, [&](const Timer& t) {
        // A window's timer can be ended from any thread, a thread timer only from its own.
        return t.hwnd == window && t.id == id && (window || t.queue == queue);
    });
    if (timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Gives UINT64_MAX when nothing is due. A busy timer is left out, so a loop run inside its handler
// does not keep waking for it.
std::uint64_t zt::user::NextTimerDueMs() {
    auto q = CurrentQueue();
    std::uint64_t due = UINT64_MAX;
    std::lock_guard hold(State().lock);
    for (auto& t : State().timers)
        if (t.queue == q && !t.busy) due = std::min(due, t.dueMs);
    return due;
}
