// The window tree, window longs and window text.
#include "display.h"
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>
#include <utility>
#include <cstring>

using namespace zt::user;

namespace {

constexpr DWORD kErrorInvalidIndex = 1413;

// Calls proc for each handle that is still a window, until it returns FALSE.
BOOL EnumHandles(const std::vector<HWND>& handles, WNDENUMPROC proc, LPARAM param) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handles were gathered earlier, and a callback may destroy windows further down the list,
    // so each is tested just before its call.
    for (HWND h : handles)
        if (IsWindow(h) && !proc(h, param)) break;
    return TRUE;
}

// Lists a child before its own descendants, and siblings from the top of the z-order down.
void CollectDescendantsLocked(const Window& w, std::vector<HWND>& out) {
    for (HWND c : w.children) {
        out.push_back(c);
        if (auto child = FindLocked(c)) CollectDescendantsLocked(*child, out);
    }
}

} // namespace

HWND GetParent(HWND window) {
    auto w = Find(window);
    if (!w) return nullptr;
    std::lock_guard hold(State().lock);
    // A child gives its parent and a popup its owner. Any other top-level window gives null, even
    // if it has an owner.
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND window, UINT flags) {
    auto w = Find(window);
    if (!w || window == State().desktop) return nullptr;
    std::lock_guard hold(State().lock);
    if (flags == GA_PARENT) return w->parent;
    // Climbs to the window directly below the desktop, which is the answer for GA_ROOT.
    while (w->parent != State().desktop) {
        auto parent = FindLocked(w->parent);
        if (!parent) break;
        w = parent;
    }
    // Goes on from the root along the owners. For a button in a dialog owned by a frame window,
    // GA_ROOT gives the dialog and GA_ROOTOWNER the frame.
    if (flags == GA_ROOTOWNER) {
        while (w->owner) {
            auto owner = FindLocked(w->owner);
            if (!owner) break;
            w = owner;
        }
    }
    return w->handle;
}

HWND SetParent(HWND child, HWND newParent) {
    auto w = Find(child);
    if (!w) return nullptr;
    HWND old;
    {
        std::lock_guard hold(State().lock);
        if (!newParent) newParent = State().desktop;
        auto parent = FindLocked(newParent);
        // Putting a window under itself or its own descendant would close a ring that the upward
        // walks never leave. The desktop must stay the root.
        if (!parent || newParent == child || IsDescendantLocked(child, newParent) ||
            child == State().desktop) {
            SetLastError(parent ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = w->parent;
        if (auto oldParent = FindLocked(old)) std::erase(oldParent->children, child);
        // The window arrives at the top of its new siblings. Its rect is kept as it was and now
        // counts from the new parent's client area, so its place on the screen can change.
        parent->children.insert(parent->children.begin(), child);
        w->parent = newParent;
    }
    InvalidateRect(child, nullptr, TRUE);
    return old;
}

HWND GetWindow(HWND window, UINT relation) {
    auto w = Find(window);
    if (!w) return nullptr;
    std::lock_guard hold(State().lock);
    // These two relations need no sibling list, so they are answered before the parent is looked
    // up.
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    auto parent = FindLocked(w->parent);
    // The desktop has no parent and so no siblings: the answer is null, with no error set.
    if (!parent) return nullptr;
    const auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end()) return nullptr;
    // Next means lower in the z-order. With siblings A, B, C from the top, B has C as next and A
    // as previous, and C has no next.
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : *(it - 1);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HWND GetTopWindow(HWND window) {
    return GetWindow(window ? window : State().desktop, GW_CHILD);
}

// The window itself must carry WS_CHILD, so a top-level window is not a child of the desktop here.
// A window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard hold(State().lock);
    auto w = FindLocked(window);
    return w && (w->style & WS_CHILD) && IsDescendantLocked(parent, window);
}

// Takes a copy of the whole subtree's handles under the lock and calls back after releasing it,
// since the callback may use functions that take the lock. Windows created meanwhile are not
// visited. A null parent stands for the desktop.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> handles;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(parent ? parent : State().desktop);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        CollectDescendantsLocked(*w, handles);
    }
    return EnumHandles(handles, proc, param);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> handles;
    {
        std::lock_guard hold(State().lock);
        // The desktop's children are the top-level windows, so the calls go from the top of the
        // z-order down and do not descend.
        handles = FindLocked(State().desktop)->children;
    }
    return EnumHandles(handles, proc, param);
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> handles;
    {
        std::lock_guard hold(State().lock);
        // Looks at top-level windows only; a child window of the thread under another thread's
        // window is not listed.
        for (HWND h : FindLocked(State().desktop)->children)
            if (auto w = FindLocked(h); w && w->threadId == threadId) handles.push_back(h);
    }
    return EnumHandles(handles, proc, param);
}

HWND GetDlgItem(HWND dialog, int id) {
    auto w = Find(dialog);
    if (!w) return nullptr;
    std::lock_guard hold(State().lock);
    // Searches direct children only. If two share an id, the one higher in the z-order is found.
    for (HWND c : w->children)
        if (auto child = FindLocked(c); child && int(child->id) == id) return c;
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    return (w->style & WS_CHILD) ? int(w->id) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    switch (index) {
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWL_EXSTYLE:
        return LONG_PTR(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
        return w->id;
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    }
    // A slot that holds a whole LONG_PTR is read in full; near the end a 32-bit one is read and
    // sign-extended. With 12 extra bytes and 8-byte LONG_PTRs, index 4 reads eight bytes and index
    // 8 reads four. memcpy is used because the index need not be aligned.
    if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    if (index >= 0 && size_t(index) + sizeof(LONG) <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    SetLastError(kErrorInvalidIndex);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    auto w = Find(window);
    if (!w) return 0;
    // A style change is announced by two messages, and the lock is let go around both because the
    // procedure may read or change the window's state.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        STYLESTRUCT ss;
        {
            std::lock_guard hold(State().lock);
            ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
        }
        ss.styleNew = DWORD(value);
        CallProc(w, WM_STYLECHANGING, WPARAM(index), LPARAM(&ss));
        {
            // The value is taken from the struct and not from the argument, because the procedure
            // may have changed styleNew while answering WM_STYLECHANGING.
            std::lock_guard hold(State().lock);
            (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
        }
        // Sent once the new style is stored, so a handler that reads the window's style already
        // sees it.
        CallProc(w, WM_STYLECHANGED, WPARAM(index), LPARAM(&ss));
        return LONG_PTR(ss.styleOld);
    }
    std::lock_guard hold(State().lock);
    switch (index) {
    case GWLP_USERDATA:
        return std::exchange(w->userData, value);
    case GWLP_WNDPROC: {
        // A null procedure is refused and ends in the invalid index error below, with the old one
        // kept.
        if (!value) break;
        auto old = w->proc;
        w->proc = reinterpret_cast<WNDPROC>(value);
        return reinterpret_cast<LONG_PTR>(old);
    }
    case GWLP_ID:
        return std::exchange(w->id, value);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(std::exchange(w->instance, reinterpret_cast<HINSTANCE>(value)));
    case GWLP_HWNDPARENT:
        // For a top-level window this slot is the owner. A child's parent is not changed here,
        // since the children lists must change with it, as SetParent does.
        if (!(w->style & WS_CHILD))
            return reinterpret_cast<LONG_PTR>(std::exchange(w->owner, reinterpret_cast<HWND>(value)));
        break;
    default:
        // The value is written whole, so all of it must fit in the extra bytes.
        if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR old;
            std::memcpy(&old, w->extra.data() + index, sizeof old);
            std::memcpy(w->extra.data() + index, &value, sizeof value);
            return old;
        }
    }
    SetLastError(kErrorInvalidIndex);
    return 0;
}

LONG GetWindowLongW(HWND window, int index) {
    // Where LONG_PTR is wider, the value is cut to its low 32 bits. On a little-endian machine
    // that is the 32-bit slot at the index; a pointer loses its upper half.
    return LONG(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
    // Extra bytes are written here and not through SetWindowLongPtrW, which would store a full
    // LONG_PTR and, where that is 8 bytes, overwrite the next 32-bit slot.
    if (index >= 0) {
        // A 32-bit slot of the extra bytes.
        auto w = Find(window);
        if (!w) return 0;
        std::lock_guard hold(State().lock);
        if (size_t(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(kErrorInvalidIndex);
            return 0;
        }
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    // The value is sign-extended on the way, which does no harm to a style: 0x80000000 becomes
    // 0xFFFFFFFF80000000 and is cut back to 0x80000000 by the DWORD cast.
    return LONG(SetWindowLongPtrW(window, index, LONG_PTR(value)));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!Find(window)) return FALSE;
    // The window's procedure decides whether the text is taken, and the display hears of it only
    // after a nonzero answer. Null text is sent as an empty string.
    const bool set = SendMessage(window, WM_SETTEXT, 0, LPARAM(text ? text : L"")) != 0;
    if (set) display::Retitled(window);
    return set;
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
    auto w = Find(window);
    if (!w || !text || size <= 0) return 0;
    // On its own thread the window is asked by message, so a procedure that answers WM_GETTEXT
    // itself is respected.
    if (w->threadId == GetCurrentThreadId())
        return int(SendMessage(window, WM_GETTEXT, WPARAM(size), LPARAM(text)));
    // Another thread's window: its text is read directly, never waiting for that thread.
    std::lock_guard hold(State().lock);
    // One place is kept for the terminating zero: with size 5 and a text of 7 characters, 4 are
    // copied and text[4] is set to 0.
    const int count = std::min<int>(int(w->text.size()), size - 1);
    std::copy_n(w->text.begin(), count, text);
    text[count] = 0;
    return count;
}

int GetWindowTextLengthW(HWND window) {
    auto w = Find(window);
    if (!w) return 0;
    // Splits by thread as GetWindowTextW does, so that the length and the text come from the same
    // source.
    if (w->threadId == GetCurrentThreadId()) return int(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard hold(State().lock);
    return int(w->text.size());
}
