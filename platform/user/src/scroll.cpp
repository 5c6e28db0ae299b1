// Scroll bar state of windows (WS_HSCROLL, WS_VSCROLL): range, page and position. As with the
// platform, a range with something to scroll shows the window's bar and one without hides it.
#include "scrollbar.h"
#include "state.h"

#include "win/error.h"

#include <algorithm>

using namespace zt::user;

namespace {

// Maps SB_HORZ and SB_VERT to the two scroll slots; any other value, SB_BOTH included, sets the
// last error and gives null. The pointer leads into the window's own state, so use it only while
// State().lock is held.
ScrollState* BarLocked(Window& w, int bar) {
    if (bar == SB_HORZ) return &w.scroll[0];
    if (bar == SB_VERT) return &w.scroll[1];
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The last position is the one where the final page just fits: range 0 to 99 with page 10 stops at
// 90. The inner max keeps the upper bound from falling below min, which std::clamp requires.
void ClampLocked(ScrollState& s) {
    const int page = s.page ? int(s.page) - 1 : 0;
    s.pos = std::clamp(s.pos, s.min, std::max(s.min, s.max - page));
}

// Whether the range leaves something to scroll: a page as large as the range leaves nothing.
bool Scrolls(const ScrollState& s) {
    // With range 0 to 99, page 100 leaves nothing, while page 99 still leaves one step. The
    // subtraction is done in 64 bits because a wide range can overflow an int.
    return s.max > s.min && (s.page == 0 || std::int64_t(s.page) <= std::int64_t(s.max) - s.min);
}

// After a new range: the bar shows or goes with it, else it is drawn again when asked.
void RangeChanged(HWND window, int bar, bool show, BOOL redraw) {
    // Call this without State().lock held: ShowScrollBar and RedrawScrollBars take it themselves.
    const DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    const bool shown = (GetWindowLongW(window, GWL_STYLE) & bit) != 0;
    if (shown != show)
        ShowScrollBar(window, bar, show);
    else if (redraw)
        RedrawScrollBars(window);
}

} // namespace

// Returns the position after clamping, unlike SetScrollPos, which returns the one before.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    auto w = Find(window);
    if (!w || !info) return 0;
    int pos;
    bool scrolls;
    {
        std::lock_guard hold(State().lock);
        ScrollState* s = BarLocked(*w, bar);
        if (!s) return 0;
        // Range, page and position are stored in this order so that the page is cut to the new
        // range and the position is then clamped against both.
        if (info->fMask & SIF_RANGE) {
            s->min = info->nMin;
            s->max = info->nMax;
        }
        if (info->fMask & SIF_PAGE)
            s->page = std::min<UINT>(info->nPage, UINT(std::max(0, s->max - s->min + 1)));
        if (info->fMask & SIF_POS) s->pos = info->nPos;
        // Runs whatever the mask holds, since a new range or page alone can push the old position
        // out of bounds.
        ClampLocked(*s);
        pos = s->pos;
        scrolls = Scrolls(*s);
        // Asked to stay, a bar with nothing to scroll shows disabled.
        if (info->fMask & SIF_DISABLENOSCROLL) s->disabled = !scrolls;
    }
    // A call that sets only the position never shows or hides the bar.
    if (info->fMask & (SIF_RANGE | SIF_PAGE))
        RangeChanged(window, bar, scrolls || (info->fMask & SIF_DISABLENOSCROLL) != 0, redraw);
    else if (redraw)
        RedrawScrollBars(window);
    return pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    auto w = Find(window);
    if (!w || !info) return FALSE;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    if (!s) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->page;
    if (info->fMask & SIF_POS) info->nPos = s->pos;
    // During a thumb drag this runs ahead of the position until the window sets that itself. It is
    // also the full value, where the scroll message carries 16 bits: 70000 arrives there as 4464.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->trackPos;
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
    auto w = Find(window);
    if (!w) return 0;
    int old;
    {
        std::lock_guard hold(State().lock);
        ScrollState* s = BarLocked(*w, bar);
        if (!s) return 0;
        old = s->pos;
        // Stored raw, then clamped, so an out-of-range request lands on the nearest end.
        s->pos = pos;
        ClampLocked(*s);
    }
    if (redraw) RedrawScrollBars(window);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    // Zero can be a real position or a failure.
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
    auto w = Find(window);
    if (!w) return FALSE;
    {
        std::lock_guard hold(State().lock);
        ScrollState* s = BarLocked(*w, bar);
        if (!s) return FALSE;
        s->min = minPos;
        s->max = maxPos;
        // The page is kept as it was, and the position is pulled into the new range.
        ClampLocked(*s);
    }
    // An empty range hides the bar; any other shows it.
    RangeChanged(window, bar, minPos != maxPos, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos) {
    auto w = Find(window);
    if (!w || !minPos || !maxPos) return FALSE;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    if (!s) return FALSE;
    *minPos = s->min;
    *maxPos = s->max;
    return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    auto w = Find(window);
    if (!w) return FALSE;
    DWORD bits = bar == SB_HORZ   ? WS_HSCROLL
                 : bar == SB_VERT ? WS_VSCROLL
                 : bar == SB_BOTH ? WS_HSCROLL | WS_VSCROLL
                                  : 0;
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool changed;
    {
        std::lock_guard hold(State().lock);
        const DWORD before = w->style;
        w->style = show ? (w->style | bits) : (w->style & ~bits);
        // Only a real change of style goes on to SetWindowPos, whose SWP_FRAMECHANGED has the
        // client area worked out again around the bars.
        changed = before != w->style;
    }
    if (changed)
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows) {
    auto w = Find(window);
    if (!w) return FALSE;
    {
        std::lock_guard hold(State().lock);
        // The index doubles as the bar's number, SB_HORZ being 0 and SB_VERT 1. A disabled bar is
        // laid out without a thumb and painted with grey arrows.
        for (int i = 0; i < 2; ++i)
            if (bar == SB_BOTH || int(bar) == i) w->scroll[i].disabled = arrows == ESB_DISABLE_BOTH;
    }
    RedrawScrollBars(window);
    return TRUE;
}
