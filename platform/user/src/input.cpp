#include "user/input.h"

#include "state.h"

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

} // namespace

BOOL InjectMouse(UINT message, POINT screen) {
    HWND target = GetCapture();
    if (!target) target = WindowFromPoint(screen);
    if (!target || target == GetDesktopWindow()) return FALSE;
    WPARAM flags;
    {
        std::lock_guard hold(State().lock);
        State().cursor = screen;
        if (int key = ButtonKey(message))
            State().keysDown[key] =
                message != WM_LBUTTONUP && message != WM_RBUTTONUP && message != WM_MBUTTONUP;
        flags = KeyFlagsLocked();
    }
    POINT client = screen;
    ScreenToClient(target, &client);
    return PostMessage(target, message, flags, MAKELPARAM(client.x, client.y));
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
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    {
        std::lock_guard hold(State().lock);
        State().keysDown[virtualKey] = down;
    }
    if (!target) return FALSE;
    const LPARAM lParam = down ? 1 : LPARAM(0xC0000001u);
    return PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(virtualKey), lParam);
}

} // namespace zt::user
