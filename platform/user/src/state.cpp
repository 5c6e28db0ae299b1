/*
 * Holds the process-wide window state and the threads' message queues, and answers basic questions
 * about windows: lookup, ancestry, screen position, frame insets and visibility. State() sets up
 * the tables with the desktop in them on first use. CurrentQueue() makes the calling thread's
 * queue on first use and lists it for other threads; the end of the thread takes down the queue,
 * its timers and its windows. CallProc and CallProcPosted run window procedures and keep the
 * nesting counts from which InPostedMessage tells a posted message from a sent one.
 */
#include "state.h"

#include "win/clock.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/thread.h"

#include <algorithm>

namespace zt::user {

namespace {

std::mutex g_queuesLock; // guards g_queues
// Weak, so that the list does not keep a queue alive; the owning thread's holder and the windows
// and timers do.
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> g_queues;

// Ends the thread's queue when the thread ends: senders waiting on it are released.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            // The messages are swapped out here and answered after this lock is released, because
            // the senders' own queue locks are taken next and two queue locks should not be held
            // together.
            std::lock_guard hold(queue->lock);
            queue->alive = false;
            pending.swap(queue->incoming);
        }
        for (auto& sent : pending) {
            {
                // This lock must end before Wake, which takes the same lock again; std::mutex is
                // not recursive.
                std::lock_guard hold(sent->sender->lock);
                sent->failed = true;
                sent->done = true;
            }
            sent->sender->Wake();
        }
        {
            // The thread's windows end with it, silently: no procedure of a thread that is
            // going away is called. Their descendants go with them.
            std::lock_guard hold(State().lock);
            auto& state = State();
            std::erase_if(state.timers, [&](const Timer& t) { return t.queue == queue; });
            std::vector<HWND> doomed;
            for (auto& [h, w] : state.windows)
                if (w->queue == queue) doomed.push_back(h);
            // The list grows while it is walked, hence the index: push_back would invalidate
            // iterators. Appended children are visited in turn, so the walk reaches grandchildren
            // too, even those that belong to other threads.
            for (size_t i = 0; i < doomed.size(); ++i)
                if (auto w = FindLocked(doomed[i]))
                    for (HWND c : w->children)
                        if (std::find(doomed.begin(), doomed.end(), c) == doomed.end()) doomed.push_back(c);
            for (HWND h : doomed) {
                auto w = FindLocked(h);
                if (!w) continue;
                // The parent may live on in another thread or be the desktop, so its child list
                // must lose the handle. A parent already erased in this loop is simply not found.
                if (auto parent = FindLocked(w->parent)) std::erase(parent->children, h);
                std::erase_if(state.timers, [&](const Timer& t) { return t.hwnd == h; });
                if (state.foreground == h) state.foreground = nullptr;
                state.windows.erase(h);
            }
        }
        std::lock_guard hold(g_queuesLock);
        g_queues.erase(queue->threadId);
    }
};
thread_local QueueHolder t_queue;

} // namespace

void ThreadQueue::Wake() {
    {
        // The count changes under the queue's lock, so a waiter that tests it under that lock and
        // then sleeps on cv cannot miss the change in between.
        std::lock_guard hold(lock);
        changes.fetch_add(1);
    }
    cv.notify_all();
    if (kernelWaiters.load() > 0) {
        // The waiter checks `changes` under the wait lock; taking it orders this wake after
        // that check or before its sleep.
        { std::lock_guard hold(zt::win::WaitLock()); }
        zt::win::NotifyWaiters();
    }
}

UserState& State() {
    static UserState state;
    // The initialiser runs once, even when threads race here. It has to use `state` directly:
    // anything it calls that came back through State() would re-enter the initialisation of
    // `ready`.
    static const bool ready = [] {
        // The desktop has no parent, queue or procedure: upward walks end at it, and CallProc
        // hands its messages to DefWindowProc.
        auto desktop = std::make_shared<Window>();
        desktop->handle = reinterpret_cast<HWND>(0x10000);
        desktop->style = WS_VISIBLE | WS_CLIPCHILDREN;
        desktop->rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        desktop->client = desktop->rect;
        desktop->normalRect = desktop->rect;
        state.desktop = desktop->handle;
        state.windows.emplace(desktop->handle, desktop);
        return true;
    }();
    (void)ready;
    return state;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard hold(g_queuesLock);
        g_queues[t_queue.queue->threadId] = t_queue.queue;
    }
    return t_queue.queue;
}

// Asking for the calling thread creates its queue if needed; for another thread a missing or ended
// queue gives null.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
    if (threadId == GetCurrentThreadId()) return CurrentQueue();
    std::lock_guard hold(g_queuesLock);
    auto it = g_queues.find(threadId);
    return it == g_queues.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Window> FindLocked(HWND hwnd) {
    auto& windows = State().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second;
}

// The lock is released on return, so another thread may destroy the window right after. The
// pointer keeps the object valid, but its fields still have to be read under the lock.
std::shared_ptr<Window> Find(HWND hwnd) {
    std::shared_ptr<Window> w;
    {
        std::lock_guard hold(State().lock);
        w = FindLocked(hwnd);
    }
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Climbs from hwnd through the parents. A window is not its own descendant, and an unknown handle
// gives false.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == ancestor) return true;
        w = FindLocked(w->parent);
    }
    return false;
}

// Sums the offsets up to the top-level window. A child at x 10 with a client inset of 2, in a
// top-level at 100 with an inset of 4, gives 10 + 2 + 100 + 4 = 116.
POINT ClientOriginOnScreenLocked(const Window& w) {
    POINT p{w.rect.left + w.client.left, w.rect.top + w.client.top};
    if (w.parent && w.parent != State().desktop) {
        if (auto parent = FindLocked(w.parent)) {
            const POINT o = ClientOriginOnScreenLocked(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

RECT ClientRectLocked(const Window& w) {
    return RECT{0, 0, std::max<LONG>(0, w.client.right - w.client.left),
                std::max<LONG>(0, w.client.bottom - w.client.top)};
}

RECT NonClientInsets(DWORD style, DWORD exStyle, bool hasMenu) {
    RECT r{0, 0, 0, 0};
    int border = 0;
    // One border style counts, the thickest first; the edge styles below are added to it. If the
    // frame were 4 and the client edge 2, each side would start at 6 before caption, menu and
    // scroll bars.
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        border = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) border += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) border += 1;
    r = RECT{border, border, border, border};
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a window with a
    // plain border has no caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    if (hasMenu && !(style & WS_CHILD)) r.top += GetSystemMetrics(SM_CYMENU);
    if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

// True when the chain of parents reaches the desktop with WS_VISIBLE set on the way; a chain that
// breaks off counts as hidden. `hold` keeps the window under test alive.
bool VisibleLocked(const Window& w) {
    const Window* at = &w;
    std::shared_ptr<Window> hold;
    while (at) {
        if (at->handle == State().desktop) return true;
        if (!(at->style & WS_VISIBLE)) return false;
        hold = FindLocked(at->parent);
        at = hold.get();
    }
    return false;
}

namespace {
thread_local int t_postedDispatch = 0; // >0 while DispatchMessage runs on this thread
thread_local int t_sendNesting = 0;    // sends inside that dispatch
} // namespace

// During a dispatch the counts are 1 and 0, so this is true. If the procedure sends a message
// through CallProc they are 1 and 1, and this is false until that send returns.
bool InPostedMessage() {
    return t_postedDispatch > 0 && t_sendNesting == 0;
}

// Starts the send count afresh for one dispatch and restores it after. Without this, a message
// dispatched by a modal loop that runs inside a sent message would count as sent.
struct PostedScope {
    PostedScope() {
        ++t_postedDispatch;
        saved_ = t_sendNesting;
        t_sendNesting = 0;
    }
    ~PostedScope() {
        --t_postedDispatch;
        t_sendNesting = saved_;
    }
    int saved_;
};

LRESULT CallProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        // The procedure is copied out under the lock and called without it, because it will call
        // functions that take this lock again.
        std::lock_guard hold(State().lock);
        proc = w->proc;
    }
    if (!proc) return DefWindowProc(w->handle, message, wParam, lParam);
    ++t_sendNesting;
    LRESULT r = proc(w->handle, message, wParam, lParam);
    --t_sendNesting;
    return r;
}

LRESULT CallProcPosted(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
    PostedScope scope;
    WNDPROC proc;
    {
        std::lock_guard hold(State().lock);
        proc = w->proc;
    }
    if (!proc) return DefWindowProc(w->handle, message, wParam, lParam);
    return proc(w->handle, message, wParam, lParam);
}

// The queue is carried out of the state lock so that Wake runs without it. An unknown window, or
// the desktop with its null queue, wakes nobody.
void WakeOwner(HWND hwnd) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard hold(State().lock);
        if (auto w = FindLocked(hwnd)) queue = w->queue;
    }
    if (queue) queue->Wake();
}

} // namespace zt::user
