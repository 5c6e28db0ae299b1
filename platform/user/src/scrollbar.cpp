// The standard scroll bars of a window's frame, as the platform draws and drives them: two arrows,
// the track and a thumb sized by the page. A press on an arrow or the track sends a line or a
// page step at once and again while the button stays down; the thumb follows a drag with
// SB_THUMBTRACK and ends with SB_THUMBPOSITION; every press ends with SB_ENDSCROLL. The window
// moves its content and sets the new position itself, as with the platform's bars.
#include "scrollbar.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "win/thread.h"

#include <algorithm>

namespace zt::user {

namespace {

constexpr int kMinThumb = 8;
constexpr UINT kFirstRepeatMs = 400, kRepeatMs = 50;

enum Part { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

// One bar laid out along its length; positions are from the bar's start.
struct Layout {
    RECT rect{}; // window coordinates
    bool vertical = false;
    int length = 0;
    int arrow = 0;
    int thumbStart = 0, thumbLength = 0; // no thumb when its length is 0
};

int LastPos(const ScrollState& s) {
    return std::max(s.min, s.max - std::max(int(s.page) - 1, 0));
}

bool BarRect(DWORD style, const RECT& client, SIZE size, int bar, RECT* out) {
    if (bar == SB_VERT) {
        if (!(style & WS_VSCROLL)) return false;
        *out = RECT{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    } else {
        if (!(style & WS_HSCROLL)) return false;
        *out = RECT{client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    }
    // A frame of the window's own that leaves no room shows no bar.
    return out->right <= size.cx && out->bottom <= size.cy && out->right > out->left &&
           out->bottom > out->top;
}

bool LayOut(const ScrollBarsLook& look, int bar, Layout* l) {
    if (!BarRect(look.style, look.client, look.size, bar, &l->rect)) return false;
    l->vertical = bar == SB_VERT;
    l->length = l->vertical ? l->rect.bottom - l->rect.top : l->rect.right - l->rect.left;
    const int thickness = l->vertical ? l->rect.right - l->rect.left : l->rect.bottom - l->rect.top;
    l->arrow = std::min(thickness, l->length / 2);
    const ScrollState& s = look.scroll[bar];
    const int track = l->length - 2 * l->arrow;
    const int span = LastPos(s) - s.min;
    if (s.disabled || span <= 0 || track <= kMinThumb) return true;
    int thumb = s.page ? int(std::int64_t(track) * s.page / (std::int64_t(s.max) - s.min + 1)) : l->arrow;
    thumb = std::clamp(thumb, kMinThumb, track);
    const int pos = std::clamp(look.dragged == bar ? s.trackPos : s.pos, s.min, LastPos(s));
    l->thumbLength = thumb;
    l->thumbStart = l->arrow + int(std::int64_t(track - thumb) * (pos - s.min) / span);
    return true;
}

Part PartAt(const Layout& l, int along) {
    if (along < 0 || along >= l.length) return kNone;
    if (along < l.arrow) return kLineUp;
    if (along >= l.length - l.arrow) return kLineDown;
    if (l.thumbLength == 0) return kNone;
    if (along < l.thumbStart) return kPageUp;
    if (along >= l.thumbStart + l.thumbLength) return kPageDown;
    return kThumb;
}

// A screen point as a distance along the bar.
int Along(const Window& w, const Layout& l, POINT screen) {
    POINT origin{w.rect.left, w.rect.top};
    if (w.parent && w.parent != State().desktop)
        if (auto parent = FindLocked(w.parent)) {
            const POINT o = ClientOriginOnScreenLocked(*parent);
            origin.x += o.x;
            origin.y += o.y;
        }
    return l.vertical ? screen.y - origin.y - l.rect.top : screen.x - origin.x - l.rect.left;
}

bool Across(const Window& w, const Layout& l, POINT screen) {
    const int along = Along(w, l, screen);
    Layout swapped = l;
    swapped.vertical = !l.vertical;
    const int across = Along(w, swapped, screen);
    const int thickness = l.vertical ? l.rect.right - l.rect.left : l.rect.bottom - l.rect.top;
    return along >= 0 && along < l.length && across >= 0 && across < thickness;
}

// A press being held on a bar of a window of this thread.
struct Press {
    HWND window = nullptr;
    int bar = SB_HORZ;
    Part part = kNone;
    int grab = 0; // on the thumb: where along it the pointer took it
    POINT at{};   // the pointer, on the screen
    UINT_PTR timer = 0;
};
thread_local Press t_press;

void Send(HWND window, int bar, int code, int pos = 0) {
    SendMessage(window, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, WORD(pos)), 0);
}

int CodeOf(Part part) {
    switch (part) {
    case kLineUp:
        return SB_LINEUP;
    case kPageUp:
        return SB_PAGEUP;
    case kPageDown:
        return SB_PAGEDOWN;
    case kLineDown:
        return SB_LINEDOWN;
    default:
        return -1;
    }
}

// The part of the pressed bar now under the pointer (the thumb moves while a page step repeats).
Part PartUnderPointer() {
    auto w = Find(t_press.window);
    if (!w) return kNone;
    std::lock_guard hold(State().lock);
    Layout l;
    if (!LayOut(ScrollBarsLookLocked(*w), t_press.bar, &l) || !Across(*w, l, t_press.at)) return kNone;
    return PartAt(l, Along(*w, l, t_press.at));
}

void EndPress() {
    if (t_press.timer) KillTimer(nullptr, t_press.timer);
    const HWND window = t_press.window;
    t_press = Press{};
    if (GetCapture() == window) ReleaseCapture();
    RedrawScrollBars(window);
}

void CALLBACK Repeat(HWND, UINT, UINT_PTR id, DWORD) {
    if (id != t_press.timer || !IsWindow(t_press.window)) {
        KillTimer(nullptr, id);
        return;
    }
    // Again while the pointer stays on the part pressed; faster after the first time.
    if (PartUnderPointer() == t_press.part) Send(t_press.window, t_press.bar, CodeOf(t_press.part));
    if (t_press.timer == id) SetTimer(nullptr, id, kRepeatMs, Repeat);
}

void Pressed(HWND window, int bar, POINT screen) {
    if (t_press.window) EndPress();
    auto w = Find(window);
    if (!w) return;
    Layout l;
    int along = 0;
    {
        std::lock_guard hold(State().lock);
        if (!LayOut(ScrollBarsLookLocked(*w), bar, &l)) return;
        along = Along(*w, l, screen);
        w->scroll[bar].trackPos = w->scroll[bar].pos;
    }
    const Part part = PartAt(l, along);
    if (part == kNone) return;
    t_press = Press{window, bar, part, along - l.thumbStart, screen, 0};
    SetCapture(window);
    if (part == kThumb) {
        RedrawScrollBars(window);
        return;
    }
    Send(window, bar, CodeOf(part));
    if (t_press.window == window) t_press.timer = SetTimer(nullptr, 0, kFirstRepeatMs, Repeat);
}

void Dragged(POINT screen) {
    t_press.at = screen;
    if (t_press.part != kThumb) return;
    auto w = Find(t_press.window);
    if (!w) return;
    int pos;
    {
        std::lock_guard hold(State().lock);
        ScrollBarsLook look = ScrollBarsLookLocked(*w);
        Layout l;
        if (!LayOut(look, t_press.bar, &l) || l.thumbLength == 0) return;
        ScrollState& s = w->scroll[t_press.bar];
        const int room = l.length - 2 * l.arrow - l.thumbLength;
        const int offset = Along(*w, l, screen) - t_press.grab - l.arrow;
        const int span = LastPos(s) - s.min;
        pos = room > 0 ? s.min + int((std::int64_t(offset) * span + room / 2) / room) : s.min;
        pos = std::clamp(pos, s.min, LastPos(s));
        if (pos == s.trackPos) return;
        s.trackPos = pos;
    }
    RedrawScrollBars(t_press.window);
    Send(t_press.window, t_press.bar, SB_THUMBTRACK, pos);
}

void Released() {
    const Press press = t_press;
    if (press.part == kThumb) {
        int pos;
        {
            std::lock_guard hold(State().lock);
            auto w = FindLocked(press.window);
            pos = w ? w->scroll[press.bar].trackPos : 0;
        }
        Send(press.window, press.bar, SB_THUMBPOSITION, pos);
    }
    EndPress();
    if (IsWindow(press.window)) Send(press.window, press.bar, SB_ENDSCROLL);
}

UINT FrameMessageOf(UINT message) {
    if (message < WM_MOUSEMOVE || message > WM_MBUTTONDBLCLK) return 0;
    return message - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
}

void FillTriangle(HDC dc, const RECT& box, bool vertical, bool forward, HBRUSH ink) {
    // Rows of a small arrow head pointing up, down, left or right.
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        const int reach = forward ? 3 - i : i;
        const int at = (forward ? 1 : -2) + i;
        RECT row = vertical ? RECT{cx - reach, cy + at - 1, cx + reach + 1, cy + at}
                            : RECT{cx + at - 1, cy - reach, cx + at, cy + reach + 1};
        FillRect(dc, &row, ink);
    }
}

} // namespace

ScrollBarsLook ScrollBarsLookLocked(const Window& w) {
    ScrollBarsLook look;
    look.style = w.style;
    look.client = w.client;
    look.size = SIZE{w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    look.scroll[0] = w.scroll[0];
    look.scroll[1] = w.scroll[1];
    if (t_press.window == w.handle && t_press.part == kThumb) look.dragged = t_press.bar;
    return look;
}

void PaintScrollBars(HDC dc, const ScrollBarsLook& look) {
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE), shadow = GetSysColorBrush(COLOR_3DSHADOW);
    bool both = true;
    for (int bar : {SB_HORZ, SB_VERT}) {
        Layout l;
        if (!LayOut(look, bar, &l)) {
            both = false;
            continue;
        }
        FillRect(dc, &l.rect, GetSysColorBrush(COLOR_SCROLLBAR));
        auto piece = [&](int from, int length) {
            return l.vertical
                       ? RECT{l.rect.left, l.rect.top + from, l.rect.right, l.rect.top + from + length}
                       : RECT{l.rect.left + from, l.rect.top, l.rect.left + from + length, l.rect.bottom};
        };
        const HBRUSH ink = GetSysColorBrush(look.scroll[bar].disabled || l.thumbLength == 0 ? COLOR_GRAYTEXT
                                                                                            : COLOR_BTNTEXT);
        for (bool forward : {false, true}) {
            const RECT arrow = piece(forward ? l.length - l.arrow : 0, l.arrow);
            FillRect(dc, &arrow, face);
            FrameRect(dc, &arrow, shadow);
            FillTriangle(dc, arrow, l.vertical, forward, ink);
        }
        if (l.thumbLength > 0) {
            const RECT thumb = piece(l.thumbStart, l.thumbLength);
            FillRect(dc, &thumb, face);
            FrameRect(dc, &thumb, shadow);
        }
    }
    if (both) {
        // The corner between the two bars.
        const RECT corner{look.client.right, look.client.bottom,
                          look.client.right + GetSystemMetrics(SM_CXVSCROLL),
                          look.client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
        FillRect(dc, &corner, face);
    }
}

int ScrollBarHitLocked(const Window& w, POINT screen) {
    const ScrollBarsLook look = ScrollBarsLookLocked(w);
    for (int bar : {SB_HORZ, SB_VERT}) {
        Layout l;
        if (LayOut(look, bar, &l) && Across(w, l, screen)) return bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
    }
    return HTNOWHERE;
}

UINT ScrollBarMessage(HWND target, UINT message, POINT screen, WPARAM* hit) {
    const UINT frame = FrameMessageOf(message);
    if (!frame) return 0;
    if (t_press.window) {
        // A press whose capture went elsewhere is over.
        if (GetCapture() != t_press.window || !IsWindow(t_press.window)) {
            EndPress();
        } else if (target == t_press.window) {
            *hit = t_press.bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
            return frame;
        }
    }
    // A window that holds the mouse gets it as it is.
    if (GetCapture() == target) return 0;
    int ht;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(target);
        ht = w ? ScrollBarHitLocked(*w, screen) : HTNOWHERE;
    }
    if (ht == HTNOWHERE) return 0;
    *hit = WPARAM(ht);
    // The press holds the pointer from now on, as the display's own grab does: the moves and the
    // release that follow it go to the bar even when they come before the press is taken (the
    // press then starts the drag).
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        if (t_press.window) EndPress();
        t_press = Press{target, ht == HTHSCROLL ? SB_HORZ : SB_VERT, kNone, 0, screen, 0};
        SetCapture(target);
    }
    return frame;
}

bool ScrollBarMouse(HWND window, UINT message, WPARAM hit, POINT screen) {
    if (hit != HTHSCROLL && hit != HTVSCROLL) return false;
    switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        Pressed(window, hit == HTHSCROLL ? SB_HORZ : SB_VERT, screen);
        return true;
    case WM_NCMOUSEMOVE:
        if (t_press.window == window) Dragged(screen);
        return true;
    case WM_NCLBUTTONUP:
        if (t_press.window == window) Released();
        return true;
    default:
        return message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK;
    }
}

void RedrawScrollBars(HWND window) {
    auto w = Find(window);
    if (!w) return;
    bool now;
    {
        std::lock_guard hold(State().lock);
        w->frameDirty = true;
        now = w->threadId == GetCurrentThreadId() && VisibleLocked(*w) &&
              (w->style & (WS_HSCROLL | WS_VSCROLL));
    }
    // The bars are drawn at once, as the platform draws them; a window of another thread draws
    // its frame at its next paint.
    if (now) SendNcPaint(w);
}

} // namespace zt::user
