// Scroll bar state of windows (WS_HSCROLL, WS_VSCROLL): range, page and position.
#include "state.h"

#include "win/error.h"

#include <algorithm>

using namespace zt::user;

namespace {

ScrollState* BarLocked(Window& w, int bar) {
    if (bar == SB_HORZ) return &w.scroll[0];
    if (bar == SB_VERT) return &w.scroll[1];
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

void ClampLocked(ScrollState& s) {
    const int page = s.page ? int(s.page) - 1 : 0;
    s.pos = std::clamp(s.pos, s.min, std::max(s.min, s.max - page));
}

} // namespace

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL) {
    auto w = Find(window);
    if (!w || !info) return 0;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    if (!s) return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE) s->page = std::min<UINT>(info->nPage, UINT(std::max(0, s->max - s->min + 1)));
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    ClampLocked(*s);
    return s->pos;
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
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->trackPos;
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    if (!s) return 0;
    const int old = s->pos;
    s->pos = pos;
    ClampLocked(*s);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL) {
    auto w = Find(window);
    if (!w) return FALSE;
    std::lock_guard hold(State().lock);
    ScrollState* s = BarLocked(*w, bar);
    if (!s) return FALSE;
    s->min = minPos;
    s->max = maxPos;
    ClampLocked(*s);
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
    std::lock_guard hold(State().lock);
    for (int i = 0; i < 2; ++i)
        if (bar == SB_BOTH || int(bar) == i) w->scroll[i].disabled = arrows == ESB_DISABLE_BOTH;
    return TRUE;
}
