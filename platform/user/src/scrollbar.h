// The standard scroll bars of a window's frame (WS_HSCROLL, WS_VSCROLL): where they sit, how they
// look, and a person's clicks and drags on them, which become WM_HSCROLL and WM_VSCROLL.
// Thread rule: the mouse functions run on the thread that owns the window; a drag belongs to
// that thread.
#pragma once

#include "state.h"

namespace zt::user {

// What drawing the bars needs, taken under the state lock.
struct ScrollBarsLook {
    DWORD style = 0;
    RECT client{}; // in window coordinates
    SIZE size{};   // the window's
    ScrollState scroll[2];
    int dragged = -1; // the bar whose thumb a person is dragging
};
ScrollBarsLook ScrollBarsLookLocked(const Window& w);
// Draws the bars the look shows on a DC of the whole window.
void PaintScrollBars(HDC dc, const ScrollBarsLook& look);

// HTHSCROLL or HTVSCROLL when the screen point is on one of the window's bars; HTNOWHERE else.
int ScrollBarHitLocked(const Window& w, POINT screen);

// The frame message (WM_NCMOUSEMOVE ...) that a mouse message for `target` becomes because it is
// on a bar or a bar is being dragged; 0 when it stays a client message. `hit` gets the bar's HT
// code.
UINT ScrollBarMessage(HWND target, UINT message, POINT screen, WPARAM* hit);

// The default answer to the frame's mouse messages on a bar: true when the bar took it.
bool ScrollBarMouse(HWND window, UINT message, WPARAM hit, POINT screen);

// Draws the window's bars again: at once on the owner's thread, else at its next paint.
void RedrawScrollBars(HWND window);

} // namespace zt::user
