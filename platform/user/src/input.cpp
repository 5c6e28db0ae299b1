#include "user/input.h"

#include "scrollbar.h"
#include "state.h"

#include "win/clock.h"

#include <cstdlib>
#include <utility>

namespace zt::user {

namespace {

WPARAM KeyFlagsLocked() {
    auto& keys = State().keysDown;
    auto down = [&](int vk) { return keys.count(vk) && keys[vk]; };
    WPARAM flags = 0;
    if (down(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (down(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (down(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (down(VK_SHIFT)) flags |= MK_SHIFT;
    if (down(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

int ButtonKey(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return VK_MBUTTON;
    }
    return 0;
}

// A second press of the same button on the same window, within the double-click time and
// rectangle, becomes a double click when the window's class asks for them; a third press
// starts over.
UINT PressOrDoubleClickLocked(UINT message, HWND target, POINT screen) {
    auto& s = State();
    if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN) return message;
    const std::uint64_t now = GetTickCount64();
    const int dx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, dy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    const bool twice = s.lastPressWindow == target && s.lastPressMessage == message &&
                       now - s.lastPressMs <= GetDoubleClickTime() &&
                       std::abs(screen.x - s.lastPressAt.x) <= dx &&
                       std::abs(screen.y - s.lastPressAt.y) <= dy;
    auto w = FindLocked(target);
    if (twice && w && w->cls && (w->cls->style & CS_DBLCLKS)) {
        s.lastPressWindow = nullptr;
        return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
    }
    s.lastPressWindow = target;
    s.lastPressMessage = message;
    s.lastPressAt = screen;
    s.lastPressMs = now;
    return message;
}

// The window that asked for WM_MOUSELEAVE (TrackMouseEvent); guarded by the state lock.
HWND g_leaveTracked = nullptr;

// The tracked window, when the pointer is no longer over it: it gets WM_MOUSELEAVE.
void LeaveUnless(HWND under) {
    HWND left = nullptr;
    {
        std::lock_guard hold(State().lock);
        if (!g_leaveTracked || g_leaveTracked == under) return;
        left = std::exchange(g_leaveTracked, nullptr);
    }
    PostMessage(left, WM_MOUSELEAVE, 0, 0);
}

} // namespace

void PointerLeft(HWND topLevel) {
    HWND tracked;
    {
        std::lock_guard hold(State().lock);
        tracked = g_leaveTracked;
    }
    if (tracked && (tracked == topLevel || IsChild(topLevel, tracked))) LeaveUnless(nullptr);
}

BOOL InjectMouse(UINT message, POINT screen) {
    const HWND under = WindowFromPoint(screen);
    {
        // The pointer is there even where no window of the program is.
        std::lock_guard hold(State().lock);
        State().cursor = screen;
    }
    LeaveUnless(under);
    HWND target = GetCapture();
    if (!target) target = under;
    if (!target || target == GetDesktopWindow()) return FALSE;
    // A disabled window (an owner behind its modal dialog) takes no click; the pointer still moves.
    if (!IsWindowEnabled(GetAncestor(target, GA_ROOT))) {
        std::lock_guard hold(State().lock);
        State().cursor = screen;
        return FALSE;
    }
    WPARAM flags;
    {
        std::lock_guard hold(State().lock);
        State().cursor = screen;
        message = PressOrDoubleClickLocked(message, target, screen);
        if (int key = ButtonKey(message))
            State().keysDown[key] =
                message != WM_LBUTTONUP && message != WM_RBUTTONUP && message != WM_MBUTTONUP;
        flags = KeyFlagsLocked();
    }
    // On a scroll bar, or while one is pressed, the frame's message with the screen point.
    WPARAM hit = 0;
    if (const UINT frame = ScrollBarMessage(target, message, screen, &hit))
        return PostMessage(target, frame, hit, MAKELPARAM(screen.x, screen.y));
    POINT client = screen;
    ScreenToClient(target, &client);
    return PostMessage(target, message, flags, MAKELPARAM(client.x, client.y));
}

void ForgetLastPress() {
    std::lock_guard hold(State().lock);
    State().lastPressWindow = nullptr;
}

BOOL InjectWheel(POINT screen, int delta) {
    HWND target = GetFocus();
    if (!target) target = WindowFromPoint(screen);
    if (!target || target == GetDesktopWindow()) return FALSE;
    WPARAM flags;
    {
        std::lock_guard hold(State().lock);
        State().cursor = screen;
        flags = KeyFlagsLocked();
    }
    return PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(flags, WORD(SHORT(delta))),
                       MAKELPARAM(screen.x, screen.y));
}

BOOL InjectKey(int virtualKey, bool down) {
    {
        std::lock_guard hold(State().lock);
        State().keysDown[virtualKey] = down;
    }
    const LPARAM lParam = down ? 1 : LPARAM(0xC0000001u);
    QueueKey(CurrentQueue(), nullptr, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(virtualKey), lParam);
    return TRUE;
}

} // namespace zt::user

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    using namespace zt::user;
    if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT) || !(track->dwFlags & TME_LEAVE)) return FALSE;
    if (track->dwFlags & TME_CANCEL) {
        std::lock_guard hold(State().lock);
        if (g_leaveTracked == track->hwndTrack) g_leaveTracked = nullptr;
        return TRUE;
    }
    if (!IsWindow(track->hwndTrack)) return FALSE;
    POINT cursor;
    GetCursorPos(&cursor);
    if (WindowFromPoint(cursor) != track->hwndTrack)
        return PostMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    HWND before;
    {
        std::lock_guard hold(State().lock);
        before = std::exchange(g_leaveTracked, track->hwndTrack);
    }
    // One window at a time is under the pointer: one that tracked before has been left.
    if (before && before != track->hwndTrack) PostMessage(before, WM_MOUSELEAVE, 0, 0);
    return TRUE;
}

UINT GetDoubleClickTime() {
    return 500;
}
