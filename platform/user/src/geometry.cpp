// Position, size, z-order, showing and the coordinate mappings.
#include "display.h"
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>
#include <cstring>

namespace zt::user {

// Changes and reports where windows lie, how they stack and whether they show. MoveWindow,
// BringWindowToTop, ShowWindow and SetWindowPlacement all work through SetWindowPos, which updates
// the rectangle, style and sibling order under the state lock, then sends messages and calls the
// display hooks without it. A window's rect is relative to its parent's client area, while its
// client rectangle is relative to its own top-left corner; the mapping functions turn these into
// screen positions. Helpers ending in Locked expect the caller to hold the state lock.
void ResizeBufferLocked(Window& w) {
    // A window of zero width or height still gets a buffer of at least one pixel each way.
    const int width = std::max<int>(1, w.rect.right - w.rect.left);
    const int height = std::max<int>(1, w.rect.bottom - w.rect.top);
    if (w.buffer && w.buffer->Width() == width && w.buffer->Height() == height) return;
    // The negative height makes the picture top-down, so row 0 is the top line, the layout
    // Backend::Present takes.
    auto fresh = gdi::DibSection::Create(width, -height, 32);
    if (!fresh) return; // keeps the old picture; drawing clips to it
    // Fills with white first, so the area a growing window gains is white until it is drawn.
    std::memset(fresh->Bits(), 0xFF, fresh->SizeBytes());
    if (w.buffer) {
        const int rows = std::min(height, w.buffer->Height());
        // Four bytes per pixel, over the part both pictures share: going from 100 to 80 pixels
        // wide copies 320 bytes of each row.
        const size_t bytes = size_t(std::min(width, w.buffer->Width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(fresh->Row(y), w.buffer->Row(y), bytes);
    }
    w.buffer = std::move(fresh);
}

// Lets the window procedure shrink the window rectangle to the client area, then stores the result
// relative to the window's corner. A window at 100, 50 to 300, 200 whose procedure answers 104, 74
// to 296, 196 gets the client 4, 24 to 196, 146.
void RecalcClient(const std::shared_ptr<Window>& w) {
    RECT r;
    {
        std::lock_guard hold(State().lock);
        r = w->rect;
    }
    // The answer is measured against the rectangle the procedure was given, even if the window
    // moves during the call.
    const RECT window = r;
    CallProc(w, WM_NCCALCSIZE, FALSE, LPARAM(&r));
    std::lock_guard hold(State().lock);
    const LONG width = window.right - window.left, height = window.bottom - window.top;
    RECT c{r.left - window.left, r.top - window.top, r.right - window.left, r.bottom - window.top};
    c.left = std::clamp<LONG>(c.left, 0, width);
    c.top = std::clamp<LONG>(c.top, 0, height);
    // The lower bound is the clamped left, so a frame wider than the window gives an empty client,
    // not an inverted one. With width 10 and 8 taken on each side, left is 8 and right goes from 2
    // to 8.
    c.right = std::clamp<LONG>(c.right, c.left, width);
    c.bottom = std::clamp<LONG>(c.bottom, c.top, height);
    w->client = c;
    w->frameDirty = true;
}

} // namespace zt::user

using namespace zt::user;

namespace {

// Moves a window within its siblings' z-order; returns whether the order changed.
bool ReorderLocked(Window& w, HWND after) {
    auto parent = FindLocked(w.parent);
    if (!parent) return false;
    auto& list = parent->children;
    const auto before = list;
    // Removed first, so the position after a sibling is found in the list without this window:
    // moving A behind B in A, B, C gives B, C and then B, A, C.
    std::erase(list, w.handle);
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list.insert(list.begin(), w.handle);
    } else if (after == HWND_BOTTOM) {
        list.push_back(w.handle);
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // A handle that is not among the siblings puts the window on top.
        list.insert(it == list.end() ? list.begin() : it + 1, w.handle);
    }
    return list != before;
}

SIZE ClientSize(const Window& w) {
    std::lock_guard hold(State().lock);
    const RECT r = ClientRectLocked(w);
    return SIZE{r.right, r.bottom};
}

bool SameSize(SIZE a, SIZE b) {
    return a.cx == b.cx && a.cy == b.cy;
}

bool IsTopLevelLocked(const Window& w) {
    return w.parent == State().desktop;
}

} // namespace

// Works in a fixed order: WM_WINDOWPOSCHANGING, the state itself, the client area, invalidation,
// WM_WINDOWPOSCHANGED, the display, and last activation and focus. Handlers of the later messages
// therefore see the finished geometry.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    auto w = Find(window);
    if (!w) return FALSE;
    if (window == State().desktop) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    WINDOWPOS wp{window, insertAfter, x, y, width, height, flags};
    {
        std::lock_guard hold(State().lock);
        // The ignored arguments are replaced by the current values, so the handler sees a real
        // place and size and the comparisons below find no change.
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (!(flags & SWP_NOSENDCHANGING)) CallProc(w, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
    // Runs after the handler, which may have written a negative size into wp.
    wp.cx = std::max(0, wp.cx);
    wp.cy = std::max(0, wp.cy);
    bool moved, sized, zChanged = false, showing, hiding, topLevel;
    {
        std::lock_guard hold(State().lock);
        // The handler may have destroyed the window; the shared pointer keeps the object alive,
        // but the state no longer knows it.
        if (!FindLocked(window)) return FALSE;
        moved = wp.x != w->rect.left || wp.y != w->rect.top;
        sized = wp.cx != w->rect.right - w->rect.left || wp.cy != w->rect.bottom - w->rect.top;
        const bool visible = (w->style & WS_VISIBLE) != 0;
        showing = (flags & SWP_SHOWWINDOW) && !visible;
        hiding = (flags & SWP_HIDEWINDOW) && visible;
        if (!(flags & SWP_NOZORDER)) {
            zChanged = ReorderLocked(*w, wp.hwndInsertAfter);
            if (wp.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (wp.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        }
        // The flags are rewritten to say what really happened: a move to the place the window
        // already has reaches WM_WINDOWPOSCHANGED as SWP_NOMOVE.
        if (!moved) wp.flags |= SWP_NOMOVE;
        if (!sized) wp.flags |= SWP_NOSIZE;
        if (!zChanged) wp.flags |= SWP_NOZORDER;
        if (!showing) wp.flags &= ~SWP_SHOWWINDOW;
        if (!hiding) wp.flags &= ~SWP_HIDEWINDOW;
        w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
        // Frozen while minimized or maximized, so that ShowWindow can go back to it. ShowWindow
        // sets those style bits before calling here for this reason.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
        if (sized) ResizeBufferLocked(*w);
        if (showing) w->style |= WS_VISIBLE;
        if (hiding) w->style &= ~WS_VISIBLE;
        topLevel = IsTopLevelLocked(*w);
    }
    // Must be read before RecalcClient replaces the client rectangle.
    const SIZE clientBefore = ClientSize(*w);
    if (sized || (flags & SWP_FRAMECHANGED)) RecalcClient(w);
    // A frame change can alter the client area while the outer size stays the same, so the client
    // sizes are compared as well.
    if (!sized && SameSize(ClientSize(*w), clientBefore)) wp.flags |= kSwpNoClientSize;
    // A plain move invalidates nothing, as the window keeps its buffer and its picture.
    if ((sized || showing || (flags & SWP_FRAMECHANGED)) && !(flags & SWP_NOREDRAW))
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    const bool changed = moved || sized || zChanged || showing || hiding || (flags & SWP_FRAMECHANGED);
    if (changed) CallProc(w, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
    if (topLevel) {
        if (showing) display::Shown(window);
        if (hiding) display::Hidden(window);
        if (moved || sized) display::Placed(window);
    }
    // Activation and focus live in the window's queue and are changed only from its own thread.
    if (w->threadId == GetCurrentThreadId()) {
        auto q = w->queue;
        if (showing && topLevel && !(flags & SWP_NOACTIVATE)) SetActiveWindow(window);
        if (hiding) {
            if (q->focus && (q->focus == window || IsChild(window, q->focus))) SetFocus(nullptr);
            // The window that goes gives the activation back (to its owner, after a dialog).
            if (q->active == window) SetActiveWindow(NextActiveWindow(window));
        }
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window) {
    // Only the order changes: SetWindowPos activates a window just when it goes from hidden to
    // shown.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, not whether the call succeeded. Each command
// becomes one SetWindowPos call, with the minimize and maximize bits changed ahead of it.
BOOL ShowWindow(HWND window, int command) {
    auto w = Find(window);
    if (!w) return FALSE;
    bool wasVisible, minimized, maximized, topLevel;
    RECT normal, area;
    {
        std::lock_guard hold(State().lock);
        wasVisible = (w->style & WS_VISIBLE) != 0;
        minimized = (w->style & WS_MINIMIZE) != 0;
        maximized = (w->style & WS_MAXIMIZE) != 0;
        normal = w->normalRect;
        topLevel = IsTopLevelLocked(*w);
        auto parent = FindLocked(w->parent);
        // A top-level maximizes to the whole screen, a child to its parent's client area.
        area = topLevel || !parent ? RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}
                                   : ClientRectLocked(*parent);
    }
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        // Told while the window is still visible; the style bit goes in the SetWindowPos call that
        // follows.
        CallProc(w, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                          command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
    if (!wasVisible) CallProc(w, WM_SHOWWINDOW, TRUE, 0);
    UINT flags = SWP_SHOWWINDOW | SWP_NOZORDER | (activate ? 0u : SWP_NOACTIVATE);
    auto setState = [&](DWORD add, DWORD remove) {
        std::lock_guard hold(State().lock);
        // Removal comes before addition, so minimizing a maximized window leaves just the one bit
        // set.
        w->style = (w->style & ~remove) | add;
    };
    switch (command) {
    case SW_SHOWMAXIMIZED:
        if (!maximized) {
            // Set before the move, or SetWindowPos would store the maximized rectangle as the
            // normal one.
            setState(WS_MAXIMIZE, WS_MINIMIZE);
            SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         flags | SWP_FRAMECHANGED);
            break;
        }
        SetWindowPos(window, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        if (!minimized) {
            setState(WS_MINIMIZE, WS_MAXIMIZE);
            // Minimized windows are parked far off the screen, at the position Windows itself uses
            // for them.
            SetWindowPos(window, nullptr, -32000, -32000, 160, 28, flags | SWP_FRAMECHANGED);
            break;
        }
        SetWindowPos(window, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        // Goes back to the rectangle read at the start. A window that is neither minimized nor
        // maximized falls through and is only shown, where it stands.
        if (minimized || maximized) {
            setState(0, WS_MINIMIZE | WS_MAXIMIZE);
            SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                         normal.bottom - normal.top, flags | SWP_FRAMECHANGED);
            break;
        }
        [[fallthrough]];
    default:
        SetWindowPos(window, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    std::lock_guard hold(State().lock);
    auto w = FindLocked(window);
    return w && VisibleLocked(*w);
}

BOOL IsIconic(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & LONG(WS_MINIMIZE)) != 0;
}

BOOL IsZoomed(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & LONG(WS_MAXIMIZE)) != 0;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    auto w = Find(window);
    if (!w || !rect) return FALSE;
    std::lock_guard hold(State().lock);
    *rect = ClientRectLocked(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    auto w = Find(window);
    if (!w || !rect) return FALSE;
    std::lock_guard hold(State().lock);
    POINT o{0, 0};
    // Only a child needs the offset: one at 10, 20 in a parent whose client begins at 104, 74 on
    // the screen is reported at 114, 94. A top-level's rect already holds screen coordinates.
    if (w->parent && w->parent != State().desktop)
        if (auto parent = FindLocked(w->parent)) o = ClientOriginOnScreenLocked(*parent);
    *rect = RECT{w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
    return TRUE;
}

namespace {
// The screen position of a window's client origin; the screen's own for null or the desktop.
bool OriginOf(HWND window, POINT& origin) {
    if (!window) {
        origin = POINT{0, 0};
        return true;
    }
    auto w = Find(window);
    if (!w) return false;
    std::lock_guard hold(State().lock);
    origin = window == State().desktop ? POINT{0, 0} : ClientOriginOnScreenLocked(*w);
    return true;
}
} // namespace

BOOL ClientToScreen(HWND window, LPPOINT point) {
    POINT o;
    // OriginOf takes null as the screen, but this call fails for it, hence the separate test.
    if (!point || !OriginOf(window, o) || !window) return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    POINT o;
    if (!point || !OriginOf(window, o) || !window) return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a, b;
    if (!OriginOf(from, a) || !OriginOf(to, b)) return 0;
    // Moves by the difference of the two origins: from a client at 104, 74 to one at 50, 60 is 54,
    // 14, so the point 5, 5 becomes 59, 19.
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The result is 0 both on failure and when the origins coincide; the last error is cleared on
    // the successful path.
    SetLastError(0);
    return MAKELONG(WORD(dx), WORD(dy));
}

namespace {
// The deepest visible, enabled window under a screen point, starting below `parent`.
HWND DeepestAtLocked(const Window& parent, POINT screen, bool skipDisabled) {
    const POINT o = parent.handle == State().desktop ? POINT{0, 0} : ClientOriginOnScreenLocked(parent);
    // Children show only within their parent's client area: its frame (scroll bars, caption) is
    // the parent's, even where a wider child lies beneath.
    if (parent.handle != State().desktop) {
        const RECT client = ClientRectLocked(parent);
        // The right and bottom edges lie outside, as in the child test below, so a point on a
        // shared border belongs to one window only.
        if (screen.x < o.x || screen.y < o.y || screen.x >= o.x + client.right ||
            screen.y >= o.y + client.bottom)
            return nullptr;
    }
    // Children run from front to back and the first one hit decides; siblings beneath it are not
    // tried, even when nothing deeper is found.
    for (HWND h : parent.children) {
        auto c = FindLocked(h);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        const RECT r{c->rect.left + o.x, c->rect.top + o.y, c->rect.right + o.x, c->rect.bottom + o.y};
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        // A disabled child leaves the point to its parent. A disabled top-level is returned
        // itself, so the point does not fall through to the windows behind it.
        if (skipDisabled && (c->style & WS_DISABLED)) return (c->style & WS_CHILD) ? parent.handle : h;
        HWND deeper = DeepestAtLocked(*c, screen, skipDisabled);
        return deeper ? deeper : h;
    }
    return nullptr;
}
} // namespace

HWND WindowFromPoint(POINT point) {
    std::lock_guard hold(State().lock);
    HWND h = DeepestAtLocked(*FindLocked(State().desktop), point, true);
    return h ? h : State().desktop;
}

// Takes the point in the parent's client coordinates and looks at direct children only, hidden and
// disabled ones included. They are tested before the client area, so a child reaching past its
// edge is still found there.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    auto w = Find(parent);
    if (!w) return nullptr;
    std::lock_guard hold(State().lock);
    const RECT client = ClientRectLocked(*w);
    for (HWND h : w->children) {
        auto c = FindLocked(h);
        if (c && point.x >= c->rect.left && point.x < c->rect.right && point.y >= c->rect.top &&
            point.y < c->rect.bottom)
            return h;
    }
    if (point.x < client.left || point.x >= client.right || point.y < client.top || point.y >= client.bottom)
        return nullptr;
    return parent;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // The scroll bar styles are masked out, so no room is added for them; a caller who wants
    // scroll bars must add it. With insets 4, 24, 4, 4 a client of 0, 0 to 192, 122 becomes -4,
    // -24 to 196, 126.
    const RECT in = NonClientInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu != 0);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    auto w = Find(window);
    if (!w || !placement) return FALSE;
    std::lock_guard hold(State().lock);
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    // Visibility plays no part: a hidden window that is neither minimized nor maximized reports
    // SW_SHOWNORMAL.
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // While minimized or maximized, rect holds the parked or enlarged place, so the remembered one
    // is given.
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    auto w = Find(window);
    if (!w || !placement) return FALSE;
    const RECT& r = placement->rcNormalPosition;
    bool restored;
    {
        std::lock_guard hold(State().lock);
        // Stored before ShowWindow runs, which reads it when restoring. A minimized or maximized
        // window is not moved now and takes this place once it is restored.
        w->normalRect = r;
        restored = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    }
    if (restored)
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, int(placement->showCmd));
    return TRUE;
}
