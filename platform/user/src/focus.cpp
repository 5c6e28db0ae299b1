// Focus, activation, capture, enabling, and the cursor and key state that input leaves.
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>

using namespace zt::user;

namespace {

// Holds the thread's active, focus and capture windows in its queue, and the foreground window,
// cursor and key map in the shared state, sending the messages that belong to each change.
// SetFocus activates the window's top-level first, so activation runs through SetActiveWindow,
// which ActivateOnPress and SetForegroundWindow also use. SetActiveWindow, SetFocus and SetCapture
// refuse windows of other threads, because they work on the caller's own queue. The state lock is
// taken in short blocks and is not held while a window procedure is called, as a handler may
// change this same state.
std::shared_ptr<Window> OwnWindow(HWND window) {
    auto w = Find(window);
    if (w && w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return w;
}

// Keeps the focus a top-level had, to give it back when the top-level is active again.
void RememberFocus(HWND root, HWND focus) {
    if (!focus || (focus != root && !IsChild(root, focus))) return;
    std::lock_guard hold(State().lock);
    if (auto w = FindLocked(root)) w->lastFocus = focus;
}

// Menus, tips and drop-downs (popups without a caption) and tool windows never take activation.
bool TakesActivationLocked(const Window& w) {
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a menu
    // with only a border has one of them and must still count as having no caption.
    if ((w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION) return false;
    return !(w.exStyle & WS_EX_TOOLWINDOW);
}

} // namespace

namespace zt::user {

// Walks the owner chain first, then the top-levels in z-order, and returns null when neither gives
// a candidate. SetWindowPos uses it when the active window is hidden.
HWND NextActiveWindow(HWND window) {
    std::lock_guard hold(State().lock);
    auto w = FindLocked(window);
    if (!w) return nullptr;
    auto shown = [&](const std::shared_ptr<Window>& c) {
        // Only windows of the same thread qualify, since SetActiveWindow refuses the others.
        return c && c->handle != window && !c->destroying && (c->style & WS_VISIBLE) &&
               c->threadId == w->threadId && TakesActivationLocked(*c);
    };
    // The owner first, even while it is still disabled by the modal window that goes: it is
    // enabled again right after.
    for (auto o = FindLocked(w->owner); o;) {
        // An owner may itself be a child window; its parents are climbed until the one directly
        // below the desktop, the level that can be active.
        while (o && o->parent != State().desktop)
            o = FindLocked(o->parent);
        if (!o) break;
        if (shown(o)) return o->handle;
        o = FindLocked(o->owner);
    }
    // The desktop's children run from front to back, so this finds the frontmost candidate. Unlike
    // an owner, a disabled window is passed over here.
    for (HWND h : FindLocked(State().desktop)->children)
        if (auto c = FindLocked(h); shown(c) && !(c->style & WS_DISABLED)) return h;
    return nullptr;
}

// Returns whether the mouse press should still reach the window; false only for the two answers
// that eat it.
bool ActivateOnPress(HWND hwnd, UINT message) {
    const HWND root = GetAncestor(hwnd, GA_ROOT);
    {
        std::lock_guard hold(State().lock);
        auto r = FindLocked(root);
        if (!r || (r->style & WS_DISABLED) || !TakesActivationLocked(*r)) return true;
    }
    // A child of the active top-level is still asked, since its answer can eat the press even when
    // nothing needs activating.
    if (hwnd == root && GetActiveWindow() == root) return true;
    const LRESULT answer = SendMessage(hwnd, WM_MOUSEACTIVATE, WPARAM(root), MAKELPARAM(HTCLIENT, message));
    // The handler may have destroyed the top-level or activated it already, so both are tested
    // again after the message.
    if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && IsWindow(root) && GetActiveWindow() != root)
        SetActiveWindow(root);
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

} // namespace zt::user

HWND SetActiveWindow(HWND window) {
    auto q = CurrentQueue();
    std::shared_ptr<Window> w;
    if (window) {
        w = OwnWindow(window);
        if (!w) return nullptr;
        // A child stands for its top-level: only roots become active.
        window = GetAncestor(window, GA_ROOT);
        w = Find(window);
    }
    HWND old = q->active;
    if (old == window) return old;
    if (old && IsWindow(old)) {
        auto o = Find(old);
        // Saved before the deactivation messages, whose handlers may move the focus.
        RememberFocus(old, q->focus);
        CallProc(o, WM_NCACTIVATE, FALSE, 0);
        CallProc(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), LPARAM(window));
    }
    // Changes between the two groups of messages: the old window's handlers still see it as
    // active, the new one's handlers already see the new one.
    q->active = window;
    if (window) {
        // The active window comes to the top of the others.
        std::lock_guard hold(State().lock);
        State().foreground = window;
        auto& tops = FindLocked(State().desktop)->children;
        auto it = std::find(tops.begin(), tops.end(), window);
        // Brings the window to the front and keeps the order of the rest: A, B, C with C activated
        // becomes C, A, B.
        if (it != tops.end()) std::rotate(tops.begin(), it, it + 1);
    }
    if (w) {
        // Sent only when the thread had no active window; a switch between two of its windows
        // sends no WM_ACTIVATEAPP.
        if (!old) CallProc(w, WM_ACTIVATEAPP, TRUE, 0);
        CallProc(w, WM_NCACTIVATE, TRUE, 0);
        CallProc(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(window) ? 1 : 0), LPARAM(old));
    } else if (old && IsWindow(old)) {
        CallProc(Find(old), WM_ACTIVATEAPP, FALSE, 0);
    }
    return old;
}

HWND GetActiveWindow() {
    return CurrentQueue()->active;
}

HWND GetForegroundWindow() {
    std::lock_guard hold(State().lock);
    return State().foreground;
}

BOOL SetForegroundWindow(HWND window) {
    auto w = Find(window);
    if (!w) return FALSE;
    if (w->threadId == GetCurrentThreadId()) {
        SetActiveWindow(window);
    } else {
        // Another thread's queue is left alone; only the shared foreground handle changes.
        std::lock_guard hold(State().lock);
        State().foreground = window;
    }
    return TRUE;
}

HWND SetFocus(HWND window) {
    auto q = CurrentQueue();
    if (window) {
        auto w = OwnWindow(window);
        if (!w) return nullptr;
        const HWND root = GetAncestor(window, GA_ROOT);
        if (q->active != root) SetActiveWindow(root);
        // The activation handlers can destroy the window, so it is checked before going on. The
        // old focus is read after this for a similar reason: they can also move the focus.
        if (!IsWindow(window)) return nullptr;
    }
    HWND old = q->focus;
    if (old == window) return old;
    if (old && IsWindow(old)) CallProc(Find(old), WM_KILLFOCUS, WPARAM(window), 0);
    // The WM_KILLFOCUS handler may have destroyed the target, in which case the thread ends up
    // with no focus.
    q->focus = window && IsWindow(window) ? window : nullptr;
    if (q->focus) CallProc(Find(window), WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND GetFocus() {
    return CurrentQueue()->focus;
}

HWND SetCapture(HWND window) {
    auto q = CurrentQueue();
    if (window && !OwnWindow(window)) return nullptr;
    HWND old = q->capture;
    q->capture = window;
    if (old && old != window && IsWindow(old)) CallProc(Find(old), WM_CAPTURECHANGED, 0, LPARAM(window));
    return old;
}

HWND GetCapture() {
    return CurrentQueue()->capture;
}

BOOL ReleaseCapture() {
    auto q = CurrentQueue();
    HWND old = q->capture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
    // release and does not recurse.
    q->capture = nullptr;
    if (old && IsWindow(old)) CallProc(Find(old), WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    auto w = Find(window);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        std::lock_guard hold(State().lock);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Nothing changes when the state already matches, so no WM_ENABLE is sent. Enabling an enabled
    // window compares false with false and returns FALSE.
    if (wasDisabled == !enable) return wasDisabled;
    if (!enable && w->threadId == GetCurrentThreadId()) {
        HWND focus = GetFocus();
        if (focus && (focus == window || IsChild(window, focus))) {
            // Given back when its top-level is active again (after the modal window that
            // disabled it).
            RememberFocus(GetAncestor(focus, GA_ROOT), focus);
            SetFocus(nullptr);
        }
    }
    SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    auto w = Find(window);
    if (!w) return FALSE;
    std::lock_guard hold(State().lock);
    return !(w->style & WS_DISABLED);
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard hold(State().lock);
    *point = State().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard hold(State().lock);
    State().cursor = POINT{x, y};
    return TRUE;
}

SHORT GetKeyState(int key) {
    std::lock_guard hold(State().lock);
    auto it = State().keysDown.find(key);
    // Only the high bit is reported, which makes the SHORT negative while the key is down; the low
    // toggle bit stays 0.
    return it != State().keysDown.end() && it->second ? SHORT(0x8000) : SHORT(0);
}

SHORT GetAsyncKeyState(int key) {
    return GetKeyState(key);
}
