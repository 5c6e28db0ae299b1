// Per-thread queues: posting, cross-thread sending, retrieval with filters, dispatch.
#include "display.h"
#include "state.h"

#include "win/clock.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/thread.h"

#include <algorithm>
#include <cwctype>
#include <unordered_set>

namespace zt::user {

namespace {

thread_local DWORD t_messageTime = 0;

struct Filter {
    HWND hwnd = nullptr;     // only this window's messages
    bool threadOnly = false; // only messages posted to the thread (hwnd -1)
    UINT min = 0, max = 0;
    // Posted messages and keys only for the modal root's tree (none: no posted messages at
    // all); paints and timers for every window.
    bool modal = false;
    HWND modalRoot = nullptr;

    bool InRange(UINT m) const { return (min == 0 && max == 0) || (m >= min && m <= max); }
};

std::uint64_t HandleSeq(HWND h) {
    return (reinterpret_cast<std::uint64_t>(h) - 0x10000) / 4;
}

// What the retrieval needs to know of the windows, taken in one go under the state lock.
struct WindowSnapshot {
    std::unordered_set<HWND> live;     // this thread's windows
    std::unordered_set<HWND> tree;     // the modal root and its descendants
    std::unordered_set<HWND> disabled; // those whose top-level window is disabled
    std::uint64_t lastHandle = 0;
    bool Dead(HWND h) const {
        const auto raw = reinterpret_cast<std::uint64_t>(h);
        return raw >= 0x10000 && HandleSeq(h) <= lastHandle && !live.count(h);
    }
};

WindowSnapshot TakeSnapshot(DWORD threadId, const Filter& f) {
    WindowSnapshot s;
    std::lock_guard hold(State().lock);
    s.lastHandle = State().nextHandle;
    bool anyDisabled = false;
    for (auto& [h, w] : State().windows)
        if (w->threadId == threadId) {
            s.live.insert(h);
            anyDisabled = anyDisabled || (w->parent == State().desktop && (w->style & WS_DISABLED));
        }
    if (f.modal && f.modalRoot)
        for (auto h : s.live)
            if (h == f.modalRoot || IsDescendantLocked(f.modalRoot, h)) s.tree.insert(h);
    if (anyDisabled)
        for (auto h : s.live) {
            auto w = FindLocked(h);
            while (w && w->parent && w->parent != State().desktop)
                w = FindLocked(w->parent);
            if (w && (w->style & WS_DISABLED)) s.disabled.insert(h);
        }
    return s;
}

// A person's pointer input, which the input layer posts to the window it hit.
bool IsMouseInput(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

bool MatchesWindow(const Filter& f, const WindowSnapshot& s, HWND h) {
    if (f.threadOnly && h) return false;
    if (f.hwnd && h != f.hwnd) return false;
    if (f.modal && !s.tree.count(h)) return false;
    return true;
}

std::uint64_t ServeIncoming(const std::shared_ptr<ThreadQueue>& q) {
    std::uint64_t served = 0;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard hold(q->lock);
            if (q->incoming.empty()) break;
            sent = q->incoming.front();
            q->incoming.pop_front();
        }
        LRESULT result = 0;
        bool failed = true;
        std::shared_ptr<Window> w;
        {
            std::lock_guard hold(State().lock);
            w = FindLocked(sent->hwnd);
        }
        if (w) {
            ++q->sendDepth;
            result = CallProc(w, sent->message, sent->wParam, sent->lParam);
            --q->sendDepth;
            failed = false;
        }
        {
            std::lock_guard hold(sent->sender->lock);
            sent->result = result;
            sent->failed = failed;
            sent->done = true;
        }
        sent->sender->Wake();
        ++served;
    }
    return served;
}

MSG MakeMsg(HWND h, UINT m, WPARAM w, LPARAM l) {
    MSG msg{h, m, w, l, GetTickCount(), {}};
    std::lock_guard hold(State().lock);
    msg.pt = State().cursor;
    return msg;
}

// Retrieves the next message matching the filter: sent messages are served first, then posted
// messages in order, WM_QUIT, WM_PAINT for windows with an update region, and due timers.
// With `once`, returns false after serving sent messages or after one wake, so that a modal
// loop can look at its condition again.
bool Retrieve(const std::shared_ptr<ThreadQueue>& q, const Filter& f, UINT flags, MSG* out, bool wait,
              bool once = false) {
    for (;;) {
        // Taken before the display's input is looked at: input arriving after it wakes the
        // wait below.
        const std::uint64_t seen = q->changes.load();
        // Input from the display is handled right here; a modal loop looks at its condition
        // again after it, as after sent messages.
        const bool input = display::Pump();
        if (ServeIncoming(q) && once) return false;
        if (input && once) return false;
        const WindowSnapshot snap = TakeSnapshot(q->threadId, f);
        bool got = false;
        int keyTaken = 0; // the key whose state the message taken changes
        bool keyDown = false;
        {
            std::lock_guard hold(q->lock);
            if (!q->incoming.empty()) continue;
            for (auto it = q->posted.begin(); it != q->posted.end();) {
                if (it->hwnd && snap.Dead(it->hwnd)) {
                    it = q->posted.erase(it); // its window is gone: the message goes with it
                    continue;
                }
                // Input is hit-tested when it is read, as the platform does: pointer input
                // queued before its window's top-level was disabled (behind a modal dialog) goes,
                // rather than waiting to be delivered once the dialog has closed.
                if (IsMouseInput(it->message) && snap.disabled.count(it->hwnd)) {
                    it = q->posted.erase(it);
                    continue;
                }
                if (!f.InRange(it->message) || !MatchesWindow(f, snap, it->hwnd)) {
                    ++it;
                    continue;
                }
                *out = *it;
                if (flags & PM_REMOVE) q->posted.erase(it);
                got = true;
                break;
            }
            // Keys in the order typed; one its loop does not take yet keeps the later ones back.
            while (!got && !q->keys.empty()) {
                const MSG& key = q->keys.front().msg;
                HWND target = nullptr;
                for (HWND h : {q->focus, q->active, key.hwnd})
                    if (h && snap.live.count(h)) {
                        target = h;
                        break;
                    }
                if (!target) {
                    q->keys.pop_front(); // no window of the thread takes it
                    continue;
                }
                if (!f.InRange(key.message) || !MatchesWindow(f, snap, target)) break;
                *out = key;
                out->hwnd = target;
                if (flags & PM_REMOVE) {
                    keyTaken = int(key.wParam);
                    keyDown = key.message == WM_KEYDOWN || key.message == WM_SYSKEYDOWN;
                    if (const auto code = std::uint32_t(key.lParam >> 16) & 0xFF; code && keyDown)
                        q->typed[code] = q->keys.front().character;
                    q->keys.pop_front();
                }
                got = true;
            }
            // A modal loop leaves WM_QUIT to the outer loop and ends.
            if (f.modal && q->quit) return false;
            if (!got && q->quit) {
                *out = MSG{nullptr, WM_QUIT, WPARAM(q->quitCode), 0, GetTickCount(), {}};
                if (flags & PM_REMOVE) q->quit = false;
                got = true;
            }
        }
        if (keyTaken) {
            // The key state follows the keys as they are taken, so that a key pressed with
            // Shift held sees Shift down even when Shift was let go before the key was taken.
            std::lock_guard hold(State().lock);
            State().keysDown[keyTaken] = keyDown;
        }
        if (got) {
            t_messageTime = out->time;
            return true;
        }
        const std::uint64_t now = zt::clock::NowMs();
        std::uint64_t nextDue = zt::clock::kNever;
        {
            std::lock_guard hold(State().lock);
            if (f.InRange(WM_PAINT) && !f.threadOnly) {
                std::shared_ptr<Window> best;
                for (auto& [h, w] : State().windows) {
                    if (w->threadId != q->threadId || (!w->update && !w->internalPaint) || w->destroying)
                        continue;
                    // A modal loop paints every window of the thread: what stands behind it
                    // keeps showing what it shows.
                    if (!f.modal && !MatchesWindow(f, snap, h)) continue;
                    if (!VisibleLocked(*w)) continue;
                    if (!best || HandleSeq(h) < HandleSeq(best->handle)) best = w;
                }
                if (best) {
                    *out = MSG{best->handle, WM_PAINT, 0, 0, GetTickCount(), State().cursor};
                    got = true;
                }
            }
            if (!got && f.InRange(WM_TIMER)) {
                Timer* best = nullptr;
                for (auto& t : State().timers) {
                    if (t.queue != q || t.busy) continue;
                    // ... and runs every timer of the thread.
                    if (!f.modal && (t.hwnd ? !MatchesWindow(f, snap, t.hwnd) : f.hwnd != nullptr)) continue;
                    if (t.dueMs > now) {
                        nextDue = std::min(nextDue, t.dueMs);
                        continue;
                    }
                    if (!best || t.dueMs < best->dueMs || (t.dueMs == best->dueMs && t.order < best->order))
                        best = &t;
                }
                if (best) {
                    *out = MSG{best->hwnd,     WM_TIMER,
                               best->id,       LPARAM(reinterpret_cast<ULONG_PTR>(best->proc)),
                               GetTickCount(), State().cursor};
                    // A late timer fires once and then keeps its period from now.
                    if (flags & PM_REMOVE) best->dueMs = now + best->interval;
                    got = true;
                }
            }
        }
        if (got) {
            t_messageTime = out->time;
            return true;
        }
        if (!wait) return false;
        // A picture held back to keep the display's pace goes when it is due.
        nextDue = std::min(nextDue, display::NextPresentMs());
        const std::uint64_t deadline =
            nextDue == zt::clock::kNever ? zt::clock::kNever : nextDue * 1'000'000ull;
        std::unique_lock lock(q->lock);
        zt::clock::WaitUntil(lock, q->cv, deadline, [&] { return q->changes.load() != seen; });
        if (once) return false;
    }
}

bool Post(const std::shared_ptr<ThreadQueue>& q, const MSG& msg) {
    {
        std::lock_guard hold(q->lock);
        if (!q->alive) return false;
        q->posted.push_back(msg);
    }
    q->Wake();
    return true;
}

} // namespace

void QueueKey(const std::shared_ptr<ThreadQueue>& q, HWND named, UINT message, WPARAM virtualKey,
              LPARAM lParam, std::uint32_t character) {
    const MSG msg = MakeMsg(named, message, virtualKey, lParam);
    {
        std::lock_guard hold(q->lock);
        if (!q->alive) return;
        q->keys.push_back({msg, character});
    }
    q->Wake();
}

bool RunLoopUntil(HWND modalRoot, bool rootRequired, const std::function<bool()>& done) {
    auto q = CurrentQueue();
    Filter f;
    f.modal = true;
    f.modalRoot = modalRoot;
    while (!done()) {
        if (rootRequired && !IsWindow(modalRoot)) return true;
        {
            std::lock_guard hold(q->lock);
            if (q->quit) return false;
        }
        MSG msg;
        // The thread's message filter sees each message first, as the framework's dialogs take
        // their keys there.
        if (Retrieve(q, f, PM_REMOVE, &msg, true, true) && !CallMsgFilterW(&msg, MSGF_DIALOGBOX)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return true;
}

} // namespace zt::user

using namespace zt::user;

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard hold(State().lock);
            if (auto d = FindLocked(State().desktop)) tops = d->children;
        }
        for (HWND h : tops)
            PostMessage(h, message, wParam, lParam);
        return TRUE;
    }
    auto w = Find(window);
    if (!w) return FALSE;
    if (!w->queue || !Post(w->queue, MakeMsg(window, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto q = QueueOfThread(threadId);
    if (!q || !Post(q, MakeMsg(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Sends to a window of another thread and serves this thread's incoming sends while waiting.
// Returns false on time-out or when the owner thread ended.
bool SendAcross(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam,
                std::uint64_t deadlineNs, LRESULT& result) {
    auto me = CurrentQueue();
    auto target = w->queue;
    auto sent = std::make_shared<SentMessage>(SentMessage{w->handle, message, wParam, lParam, me});
    {
        std::lock_guard hold(target->lock);
        if (!target->alive) return false;
        target->incoming.push_back(sent);
    }
    target->Wake();
    for (;;) {
        ServeIncoming(me);
        const std::uint64_t seen = me->changes.load();
        std::unique_lock lock(me->lock);
        if (sent->done) break;
        const bool woke = zt::clock::WaitUntil(lock, me->cv, deadlineNs,
                                               [&] { return sent->done || me->changes.load() != seen; });
        if (sent->done) break;
        if (!woke) {
            lock.unlock();
            std::lock_guard hold(target->lock);
            std::erase(target->incoming, sent);
            return false;
        }
    }
    result = sent->result;
    return !sent->failed;
}

} // namespace

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = Find(window);
    if (!w) return 0;
    if (!w->queue) return DefWindowProc(window, message, wParam, lParam);
    if (w->threadId == GetCurrentThreadId()) return CallProc(w, message, wParam, lParam);
    LRESULT result = 0;
    SendAcross(w, message, wParam, lParam, zt::clock::kNever, result);
    return result;
}

LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                           PDWORD_PTR result) {
    auto w = Find(window);
    if (!w) return 0;
    LRESULT r = 0;
    if (!w->queue || w->threadId == GetCurrentThreadId()) {
        r = w->queue ? CallProc(w, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
    } else if (!SendAcross(w, message, wParam, lParam, zt::clock::DeadlineAfterMs(timeoutMs), r)) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result) *result = DWORD_PTR(r);
    return 1;
}

BOOL InSendMessage() {
    return CurrentQueue()->sendDepth > 0;
}

namespace {
Filter MakeFilter(HWND window, UINT min, UINT max) {
    Filter f;
    f.min = min;
    f.max = max;
    if (window == reinterpret_cast<HWND>(-1))
        f.threadOnly = true;
    else
        f.hwnd = window;
    return f;
}
} // namespace

BOOL PeekMessage(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    return Retrieve(CurrentQueue(), MakeFilter(window, filterMin, filterMax), removeFlags, msg, false);
}

BOOL GetMessage(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Retrieve(CurrentQueue(), MakeFilter(window, filterMin, filterMax), PM_REMOVE, msg, true);
    return msg->message != WM_QUIT;
}

BOOL WaitMessage() {
    MSG msg;
    Retrieve(CurrentQueue(), Filter{}, PM_NOREMOVE, &msg, true);
    return TRUE;
}

DWORD GetMessageTime() {
    return t_messageTime;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const int vk = int(msg->wParam);
    wchar_t ch = 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    if (const auto code = std::uint32_t(msg->lParam >> 16) & 0xFF) {
        // A display's key: the character it typed in the person's layout, if any.
        auto q = CurrentQueue();
        std::lock_guard hold(q->lock);
        if (auto it = q->typed.find(code); it != q->typed.end()) ch = wchar_t(it->second);
    } else if (vk >= 'A' && vk <= 'Z')
        ch = wchar_t(shift ? vk : std::towlower(wchar_t(vk)));
    else if (vk >= '0' && vk <= '9' && !shift)
        ch = wchar_t(vk);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        ch = wchar_t(L'0' + vk - VK_NUMPAD0);
    else if ((vk == VK_OEM_PERIOD || vk == VK_DECIMAL) && !shift)
        ch = L'.';
    else if ((vk == VK_OEM_MINUS || vk == VK_SUBTRACT) && !shift)
        ch = L'-';
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE)
        ch = wchar_t(vk);
    if (!ch) return FALSE;
    PostMessage(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(ch), msg->lParam);
    return TRUE;
}

namespace {
void SetTimerBusy(HWND hwnd, UINT_PTR id, const std::shared_ptr<ThreadQueue>& q, bool busy) {
    std::lock_guard hold(State().lock);
    for (auto& t : State().timers)
        if (t.hwnd == hwnd && t.id == id && t.queue == q) t.busy = busy;
}
} // namespace

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    auto q = CurrentQueue();
    if (msg->message == WM_TIMER && msg->lParam) {
        // Never re-entered: the timer waits until its handler returns.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (msg->hwnd && !IsWindow(msg->hwnd)) return 0;
        SetTimerBusy(msg->hwnd, msg->wParam, q, true);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        SetTimerBusy(msg->hwnd, msg->wParam, q, false);
        return 0;
    }
    if (!msg->hwnd) return 0;
    std::shared_ptr<Window> w;
    {
        std::lock_guard hold(State().lock);
        w = FindLocked(msg->hwnd);
    }
    if (!w || w->threadId != q->threadId) return 0;
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_MBUTTONDOWN ||
        msg->message == WM_LBUTTONDBLCLK || msg->message == WM_RBUTTONDBLCLK ||
        msg->message == WM_MBUTTONDBLCLK)
        if (!ActivateOnPress(msg->hwnd, msg->message)) return 0;
    if (msg->message == WM_TIMER) SetTimerBusy(msg->hwnd, msg->wParam, q, true);
    LRESULT r = CallProcPosted(w, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_TIMER) SetTimerBusy(msg->hwnd, msg->wParam, q, false);
    return r;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    {
        std::lock_guard hold(q->lock);
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key(name);
    for (auto& c : key)
        c = wchar_t(std::towlower(c));
    std::lock_guard hold(State().lock);
    auto& table = State().registeredMessages;
    auto it = table.find(key);
    if (it != table.end()) return it->second;
    const UINT id = UINT(0xC000 + table.size());
    if (id > 0xFFFF) return 0;
    table.emplace(key, id);
    return id;
}

DWORD GetQueueStatus(UINT flags) {
    auto q = CurrentQueue();
    DWORD status = 0;
    {
        std::lock_guard hold(q->lock);
        if (!q->posted.empty() || q->quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        if (!q->incoming.empty()) status |= QS_SENDMESSAGE;
        if (!q->keys.empty()) status |= QS_KEY;
    }
    // Input the display gave that the thread's loop has not looked at yet.
    if (display::HasInput()) status |= QS_INPUT;
    const std::uint64_t now = zt::clock::NowMs();
    {
        std::lock_guard hold(State().lock);
        for (auto& t : State().timers)
            if (t.queue == q && !t.busy && t.dueMs <= now) status |= QS_TIMER;
        for (auto& [h, w] : State().windows)
            if (w->queue == q && (w->update || w->internalPaint) && VisibleLocked(*w)) status |= QS_PAINT;
    }
    status &= flags;
    return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<zt::win::KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = zt::win::LookupObject(handles[i]);
        if (!object) return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    auto q = CurrentQueue();
    const std::uint64_t deadline = zt::clock::DeadlineAfterMs(milliseconds);
    for (;;) {
        const std::uint64_t seen = q->changes.load();
        if (LOWORD(GetQueueStatus(wakeMask))) return WAIT_OBJECT_0 + count;
        std::uint64_t timerNs = zt::clock::kNever;
        if (wakeMask & QS_TIMER) {
            std::lock_guard hold(State().lock);
            for (auto& t : State().timers)
                if (t.queue == q && !t.busy)
                    timerNs = std::min<std::uint64_t>(timerNs, t.dueMs * 1'000'000ull);
        }
        int signalled = -1;
        bool changed = false;
        q->kernelWaiters.fetch_add(1);
        {
            std::unique_lock lock(zt::win::WaitLock());
            zt::win::WaitSignalLocked(lock, std::min(deadline, timerNs), [&] {
                if (waitAll && count) {
                    bool all = std::all_of(objects.begin(), objects.end(),
                                           [](auto& o) { return o->SignalledLocked(); });
                    if (all) {
                        for (auto& o : objects)
                            o->AcquireLocked();
                        signalled = 0;
                        return true;
                    }
                } else {
                    for (DWORD i = 0; i < count; ++i)
                        if (objects[i]->SignalledLocked()) {
                            objects[i]->AcquireLocked();
                            signalled = int(i);
                            return true;
                        }
                }
                changed = q->changes.load() != seen;
                return changed;
            });
        }
        q->kernelWaiters.fetch_sub(1);
        if (signalled >= 0) return WAIT_OBJECT_0 + DWORD(signalled);
        if (!changed && zt::clock::NowNs() >= deadline) return WAIT_TIMEOUT;
    }
}
