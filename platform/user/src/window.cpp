// Window classes, creation and destruction.
#include "display.h"
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>
#include <utility>
#include <cwctype>

namespace zt::user {

namespace {

// Lower-cases one wchar_t at a time and takes null as an empty string. The class table is keyed by
// this form, so every lookup, insertion and erase has to go through it: "MyClass" and "MYCLASS"
// are the same entry.
std::wstring Lower(LPCWSTR s) {
    std::wstring out(s ? s : L"");
    for (auto& c : out)
        c = wchar_t(std::towlower(c));
    return out;
}

// A class name parameter may carry a small integer in place of a pointer, and values below 0x10000
// are read as that. Null falls in the range too, so it must not be dereferenced as a string after
// this test says yes.
bool IsAtom(LPCWSTR name) {
    return reinterpret_cast<ULONG_PTR>(name) < 0x10000;
}

// The caller holds State().lock. The returned pointer shares ownership, so the class stays valid
// after the lock is let go, even if it is unregistered meanwhile.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    auto& classes = State().classes;
    if (IsAtom(name)) {
        const ATOM atom = ATOM(reinterpret_cast<ULONG_PTR>(name));
        // The table is keyed by name only, so finding an atom means walking through all the
        // classes.
        for (auto& [key, cls] : classes)
            if (cls->atom == atom) return cls;
        return nullptr;
    }
    auto it = classes.find(Lower(name));
    return it == classes.end() ? nullptr : it->second;
}

// Stores its own copy of wc. The key is lower case while the copy keeps the name as written, which
// is what GetClassNameW hands back. An existing class is left untouched and the call fails.
ATOM Register(const WindowClass& wc) {
    if (!wc.proc || wc.name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard hold(State().lock);
    auto key = Lower(wc.name.c_str());
    if (State().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>(wc);
    cls->atom = State().nextAtom++;
    State().classes.emplace(std::move(key), cls);
    return cls->atom;
}

void Send(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    CallProc(w, message, wParam, lParam);
}

// Takes a window out of every table; its handle is dead from here on.
void RemoveWindow(const std::shared_ptr<Window>& w) {
    // The queue pointer is copied out under the lock and its fields are cleared after it.
    // DestroyTree has cleared them once already, but the window's procedure has run since and may
    // have taken the focus or capture again.
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard hold(State().lock);
        KillTimersOfWindowLocked(w->handle);
        // Taking the handle out of the parent's list is why DestroyTree works from its own copy of
        // the children: the list shrinks as each child goes.
        if (auto parent = FindLocked(w->parent)) std::erase(parent->children, w->handle);
        State().windows.erase(w->handle);
        if (State().foreground == w->handle) State().foreground = nullptr;
        w->buffer.reset();
        queue = w->queue;
    }
    display::Destroyed(w->handle);
    if (queue) {
        if (queue->focus == w->handle) queue->focus = nullptr;
        if (queue->active == w->handle) queue->active = nullptr;
        if (queue->capture == w->handle) queue->capture = nullptr;
    }
}

// root is true for the window the caller named and for each owned window, which is hidden and
// reported in its own right. It is false for children reached through their parent.
void DestroyTree(const std::shared_ptr<Window>& w, bool root);

// Owned windows go first, then the window with WM_DESTROY, its children (each whole), and
// WM_NCDESTROY last, when its children are gone.
void DestroyTree(const std::shared_ptr<Window>& w, bool root) {
    std::vector<std::shared_ptr<Window>> owned, children;
    {
        std::lock_guard hold(State().lock);
        // A handler may call DestroyWindow again on a window that is already going. The flag, set
        // under the same lock, makes that inner call return at once, so no message is sent twice.
        if (w->destroying) return;
        w->destroying = true;
        for (auto& [h, other] : State().windows)
            if (other->owner == w->handle && !other->destroying) owned.push_back(other);
    }
    // The owned windows were collected first because each recursive call takes the lock itself,
    // runs window procedures and removes entries from State().windows, which would break a loop
    // over that table.
    for (auto& o : owned)
        DestroyTree(o, true);
    bool visible, notifyParent;
    HWND parent;
    {
        std::lock_guard hold(State().lock);
        // Only the window being destroyed is hidden and tells its parent; its children go with it.
        visible = root && (w->style & WS_VISIBLE) != 0;
        notifyParent = root && (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
        parent = w->parent;
    }
    if (visible)
        SetWindowPos(w->handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto queue = w->queue;
    if (queue) {
        if (queue->capture == w->handle) ReleaseCapture();
        if (queue->focus == w->handle) queue->focus = nullptr;
        if (queue->active == w->handle) queue->active = nullptr;
    }
    if (notifyParent)
        if (auto p = Find(parent))
            Send(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(w->id)), LPARAM(w->handle));
    bool created;
    {
        std::lock_guard hold(State().lock);
        created = w->created;
    }
    // A window whose WM_NCCREATE failed only gets WM_NCDESTROY.
    if (created) Send(w, WM_DESTROY);
    {
        // The children are read only after WM_DESTROY has been handled, so that windows its
        // handler created or destroyed are counted correctly. Handles that no longer resolve are
        // skipped.
        std::lock_guard hold(State().lock);
        for (HWND c : w->children)
            if (auto child = FindLocked(c)) children.push_back(child);
    }
    for (auto& c : children)
        DestroyTree(c, false);
    HMENU menu = nullptr;
    {
        std::lock_guard hold(State().lock);
        // A child has no menu to free: CreateWindowExW stored its menu argument as the id. For
        // other windows the menu is detached before WM_NCDESTROY and destroyed once the window is
        // out of the tables.
        if (!(w->style & WS_CHILD)) menu = std::exchange(w->menu, nullptr);
    }
    Send(w, WM_NCDESTROY);
    RemoveWindow(w);
    if (menu) DestroyMenusOfWindow(menu);
}

} // namespace

// The caller holds State().lock. Handles are multiples of four above 0x10000, so none is null or
// looks like an atom. When the counter becomes 5, the handle is 0x10000 + 20 = 0x10014.
HWND NewHandleLocked() {
    State().nextHandle += 1;
    return reinterpret_cast<HWND>(0x10000 + State().nextHandle * 4);
}

} // namespace zt::user

using namespace zt::user;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowClass c;
    // An atom or null in place of the name becomes an empty name, which Register refuses with
    // ERROR_INVALID_PARAMETER.
    c.name = wc->lpszClassName && !IsAtom(wc->lpszClassName) ? wc->lpszClassName : L"";
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    // Negative extra sizes count as zero. CreateWindowExW later turns wndExtra into a size_t,
    // where a negative number would become an enormous allocation.
    c.clsExtra = std::max(0, wc->cbClsExtra);
    c.wndExtra = std::max(0, wc->cbWndExtra);
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    if (wc->lpszMenuName && !IsAtom(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
    return Register(c);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSW plain{wc->style, wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra,   wc->hInstance,
                    wc->hIcon, wc->hCursor,     wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
    ATOM atom = RegisterClassW(&plain);
    // WNDCLASSW has no small icon, so it is added to the stored class afterwards, found by its new
    // atom. RegisterClassW takes the lock itself and has to return before it is taken here.
    if (atom && wc->hIconSm) {
        std::lock_guard hold(State().lock);
        if (auto cls = FindClassLocked(MAKEINTATOM(atom))) cls->iconSmall = wc->hIconSm;
    }
    return atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard hold(State().lock);
    auto cls = FindClassLocked(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class stays registered while some window still uses it. The test compares the class
    // objects, not their names.
    for (auto& [h, w] : State().windows)
        if (w->cls == cls) {
            SetLastError(1412); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    // The key is rebuilt from the stored name, because className may have been an atom.
    State().classes.erase(Lower(cls->name.c_str()));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
    std::lock_guard hold(State().lock);
    auto cls = FindClassLocked(className);
    // On success the menu name is reported as null and the class name is the caller's own pointer,
    // so no pointer into the stored strings gets out. The result is the class's atom, which serves
    // as the true value.
    if (!cls || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), cls->style,    cls->proc, cls->clsExtra,
                      cls->wndExtra,       cls->instance, cls->icon, cls->cursor,
                      cls->background,     nullptr,       className, cls->iconSmall};
    return cls->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    WNDCLASSEXW ex{};
    if (!wc || !GetClassInfoExW(instance, className, &ex)) return FALSE;
    *wc = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra, ex.hInstance,
                    ex.hIcon, ex.hCursor,     ex.hbrBackground, nullptr,       className};
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR name, int size) {
    auto w = Find(window);
    if (!w || !name || size <= 0) return 0;
    std::lock_guard hold(State().lock);
    // A window without a class reports #32769, the system's name for the desktop class. The
    // conditional yields a temporary string, which the reference keeps alive until the function
    // returns.
    const std::wstring& n = w->cls ? w->cls->name : std::wstring(L"#32769");
    // One place is kept for the terminator, and the count returned leaves it out. With size 4,
    // "Button" is cut to "But" and the result is 3.
    const int count = std::min<int>(int(n.size()), size - 1);
    std::copy_n(n.begin(), count, name);
    name[count] = 0;
    return count;
}

ULONG_PTR GetClassLongPtrW(HWND window, int index) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    if (!w->cls) return 0;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(w->cls->iconSmall);
    case GCL_STYLE:
        return w->cls->style;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

HWND GetDesktopWindow() {
    return State().desktop;
}

BOOL IsWindow(HWND window) {
    std::lock_guard hold(State().lock);
    return FindLocked(window) != nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    auto w = Find(window);
    if (!w) return 0;
    // Every window in the table belongs to this process, so its own id is the answer.
    if (processId) *processId = GetCurrentProcessId();
    return w->threadId;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto queue = CurrentQueue();
    auto w = std::make_shared<Window>();
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    {
        std::lock_guard hold(State().lock);
        auto cls = FindClassLocked(className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        std::shared_ptr<Window> parentWindow;
        if (parent) {
            parentWindow = FindLocked(parent);
            if (!parentWindow) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        if ((style & WS_CHILD) && !parentWindow) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        w->handle = NewHandleLocked();
        w->threadId = queue->threadId;
        w->queue = queue;
        w->cls = cls;
        w->proc = cls->proc;
        // WS_VISIBLE is held back until the end, where ShowWindow sets the window visible after
        // the creation messages. The CREATESTRUCTW still carries the style as the caller gave it.
        w->style = style & ~WS_VISIBLE;
        if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
        w->exStyle = exStyle;
        w->instance = instance;
        w->extra.assign(size_t(cls->wndExtra), 0);
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = LONG_PTR(reinterpret_cast<ULONG_PTR>(menu));
            parentWindow->children.push_back(w->handle);
        } else {
            w->parent = State().desktop;
            if (parentWindow) {
                // A top-level window's owner is the top-level window of the one given.
                auto root = parentWindow;
                while (root->style & WS_CHILD)
                    root = FindLocked(root->parent);
                w->owner = root->handle;
            }
            w->menu = menu;
            // A message-only window also has the desktop as its parent but is not entered among
            // the desktop's children, so a walk over that list does not meet it.
            if (!messageOnly) {
                auto desktop = FindLocked(State().desktop);
                desktop->children.insert(desktop->children.begin(), w->handle);
            }
        }
        // Default positions: overlapped windows cascade from (100, 100) at 800x600; others get 0.
        const bool overlapped = !(style & (WS_CHILD | WS_POPUP));
        // A default x overrides y as well, and a default width overrides height: an overlapped
        // window asked for at (CW_USEDEFAULT, 5) lands at (100, 100).
        if (x == CW_USEDEFAULT) x = y = overlapped ? 100 : 0;
        if (width == CW_USEDEFAULT) {
            width = overlapped ? 800 : 0;
            height = overlapped ? 600 : 0;
        }
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        w->normalRect = w->rect;
        // The handle must resolve before the hooks and WM_NCCREATE run, since their code may
        // already use it in calls.
        State().windows.emplace(w->handle, w);
        ResizeBufferLocked(*w);
    }
    CREATESTRUCTW cs{param, instance, menu,        parent,     height,    width,
                     y,     x,        LONG(style), windowName, className, exStyle};
    // A hook that returns nonzero vetoes the window before WM_NCCREATE is sent. created is still
    // false here, so DestroyTree leaves out WM_DESTROY.
    if (CallCreateHooks(w->handle, &cs) || !CallProc(w, WM_NCCREATE, 0, LPARAM(&cs))) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    {
        std::lock_guard hold(State().lock);
        // From here on a failed creation is undone with the full pair of WM_DESTROY and
        // WM_NCDESTROY.
        w->created = true;
    }
    RecalcClient(w);
    if (CallProc(w, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    // The handler of WM_CREATE may have destroyed the window. The shared pointer w keeps the
    // object readable, but only the table tells whether the handle is still alive. The same test
    // follows the later messages.
    if (!IsWindow(w->handle)) return nullptr;
    RECT client;
    POINT origin;
    {
        std::lock_guard hold(State().lock);
        client = ClientRectLocked(*w);
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    }
    CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    CallProc(w, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY))
        if (auto p = Find(parent))
            CallProc(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, LOWORD(w->id)), LPARAM(w->handle));
    if (!IsWindow(w->handle)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(w->handle, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return IsWindow(w->handle) ? w->handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
    auto w = Find(window);
    if (!w || window == State().desktop) {
        if (w) SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Only the thread that created a window may destroy it.
    if (w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(w, true);
    return TRUE;
}
