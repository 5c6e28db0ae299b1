// Update regions, WM_PAINT, BeginPaint and window DCs on the back buffers.
#include "display.h"
#include "scrollbar.h"
#include "state.h"

#include "gdi/dc.h"
#include "gdi/text.h"
#include "win/error.h"
#include "win/thread.h"

#include <algorithm>
#include <string>

namespace zt::user {

namespace {

// Tracks what each window has to redraw and hands out device contexts that draw into its back
// buffer. Invalidating only grows a window's one update rectangle and wakes its thread; the
// drawing comes later, when that thread retrieves WM_PAINT or PaintNow calls the procedure
// directly. BeginPaint takes and clears the pending state, has the frame and background drawn
// where needed, and returns a DC limited to the update; EndPaint ends that DC. State().lock guards
// the pending state and is released before window procedures run, because their painting calls
// take it again.
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Unions rect (client coordinates; null: the whole client area) into the update region.
void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
    const RECT client = ClientRectLocked(w);
    const RECT r = rect ? zt::gdi::IntersectRects(*rect, client) : client;
    // A rectangle wholly outside the client area changes nothing, not even the erase flag.
    if (zt::gdi::RectEmpty(r)) return;
    // Only a bounding box is kept: {0,0,10,10} and {90,90,100,100} become {0,0,100,100}, so the
    // area between is redrawn too.
    w.update = w.update ? Union(*w.update, r) : r;
    // Once asked for, erasing stays pending even if a later invalidation does not ask for it.
    w.erase = w.erase || erase;
}

// A null rectangle validates everything. A partial one changes nothing: with {0,0,100,100}
// pending, validating {0,0,100,50} leaves the whole box.
void ValidateLocked(Window& w, const RECT* rect) {
    // The region is kept as its bounding box: it goes once a rectangle covers it.
    if (!rect || (w.update && Covers(*rect, *w.update))) {
        w.update.reset();
        w.erase = false;
        w.internalPaint = false;
    }
}

void ApplyRedraw(const std::shared_ptr<Window>& w, const RECT* rect, UINT flags, std::vector<HWND>& owners) {
    std::vector<std::shared_ptr<Window>> children;
    {
        std::lock_guard hold(State().lock);
        // The desktop gets no update region of its own; it only passes the request on to its
        // children.
        if (w->handle != State().desktop) {
            if (flags & RDW_INVALIDATE) InvalidateLocked(*w, rect, (flags & RDW_ERASE) != 0);
            if (flags & RDW_FRAME) w->frameDirty = true;
            if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
            // Comes after the invalidation, so RDW_NOERASE also drops an erase that was pending
            // before this call.
            if (flags & RDW_NOERASE) w->erase = false;
            if (flags & RDW_VALIDATE) ValidateLocked(*w, rect);
            owners.push_back(w->handle);
        }
        if ((flags & RDW_ALLCHILDREN) || w->handle == State().desktop)
            for (HWND c : w->children)
                if (auto child = FindLocked(c)) children.push_back(child);
    }
    // Children are redrawn whole, since the rectangle is in the parent's coordinates. The
    // recursion runs after the lock is released because each level takes it again.
    for (auto& c : children)
        ApplyRedraw(c, nullptr, flags | RDW_ALLCHILDREN, owners);
}

} // namespace

void PaintNonClient(Window& window) {
    display::Drawn(window.handle);
    std::shared_ptr<zt::gdi::DibSection> buffer;
    RECT client, whole;
    DWORD style, exStyle;
    bool active;
    std::wstring title;
    ScrollBarsLook bars;
    {
        std::lock_guard hold(State().lock);
        bars = ScrollBarsLookLocked(window);
        buffer = window.buffer;
        client = window.client;
        whole = RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
        style = window.style;
        exStyle = window.exStyle;
        active = State().foreground == window.handle;
        title = window.text;
        // Cleared under the same lock that copies the state, so a change made after the copy marks
        // the frame dirty again and is not lost.
        window.frameDirty = false;
    }
    if (!buffer ||
        (client.left == 0 && client.top == 0 && client.right == whole.right && client.bottom == whole.bottom))
        return;
    auto dc = zt::gdi::DeviceContext::CreateOnSurface(buffer, POINT{0, 0}, whole);
    HDC hdc = zt::gdi::InsertDC(dc);
    const HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    // Four strips around the client area that neither overlap nor touch its pixels. With a 200 by
    // 100 window and client {4,24,196,96} they are {0,0,200,24}, {0,96,200,100}, {0,24,4,96} and
    // {196,24,200,96}.
    const RECT bands[] = {{0, 0, whole.right, client.top},
                          {0, client.bottom, whole.right, whole.bottom},
                          {0, client.top, client.left, client.bottom},
                          {client.right, client.top, whole.right, client.bottom}};
    for (const RECT& band : bands)
        FillRect(hdc, &band, face);
    int border = 0;
    if (style & (WS_BORDER | WS_THICKFRAME | WS_DLGFRAME)) {
        FrameRect(hdc, &whole, GetSysColorBrush(COLOR_WINDOWFRAME));
        border = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME)
                 : (style & WS_DLGFRAME) ? GetSystemMetrics(SM_CXDLGFRAME)
                                         : GetSystemMetrics(SM_CXBORDER);
    }
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; testing for nonzero would give a caption
    // to a window with just a border.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const int height = GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
        const RECT caption{border, border, whole.right - border, border + height};
        FillRect(hdc, &caption, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        RECT text{caption.left + 6, caption.top, caption.right - 6, caption.bottom};
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawTextW(hdc, title.c_str(), static_cast<int>(title.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    if (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
        const int edge = (exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 1;
        // Lies outside the client area: with an edge of 2 and a client left of 4, the frame starts
        // at 2.
        const RECT frame{client.left - edge, client.top - edge, client.right + edge, client.bottom + edge};
        FrameRect(hdc, &frame, GetSysColorBrush(COLOR_3DSHADOW));
    }
    PaintScrollBars(hdc, bars);
    DeleteDC(hdc);
}

void SendNcPaint(const std::shared_ptr<Window>& w) {
    {
        std::lock_guard hold(State().lock);
        // Cleared before the call, so a frame change made by the handler stays pending.
        w->frameDirty = false;
    }
    // The whole frame (an update region of 1); the default answer draws the standard frame.
    CallProc(w, WM_NCPAINT, 1, 0);
}

void PaintNow(HWND hwnd, bool children, bool ignoreVisibility) {
    auto w = Find(hwnd);
    if (!w) return;
    if (w->threadId != GetCurrentThreadId()) {
        // Paints run on the owner's thread; it paints when its loop runs.
        if (w->queue) w->queue->Wake();
        return;
    }
    bool needsPaint, frameOnly, visible;
    std::vector<HWND> kids;
    {
        std::lock_guard hold(State().lock);
        needsPaint = w->update.has_value() || w->internalPaint;
        // A window that also needs WM_PAINT gets its frame from BeginPaint, so it is not sent
        // twice.
        frameOnly = !needsPaint && w->frameDirty;
        visible = ignoreVisibility ? true : VisibleLocked(*w);
        // A copy, because the handlers below may create or destroy children; a handle that has
        // gone is skipped by the lookups.
        if (children) kids = w->children;
    }
    if (visible && hwnd != State().desktop) {
        if (needsPaint)
            CallProc(w, WM_PAINT, 0, 0);
        else if (frameOnly)
            SendNcPaint(w);
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        bool childVisible = false;
        {
            std::lock_guard hold(State().lock);
            if (auto c = FindLocked(*it)) childVisible = (c->style & WS_VISIBLE) != 0;
        }
        // A hidden child keeps its whole subtree from being painted, even with ignoreVisibility.
        if (childVisible) PaintNow(*it, true, ignoreVisibility);
    }
}

} // namespace zt::user

using namespace zt::user;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window)
        return RedrawWindow(nullptr, nullptr, nullptr,
                            RDW_INVALIDATE | RDW_ALLCHILDREN | (erase ? RDW_ERASE : 0));
    auto w = Find(window);
    if (!w) return FALSE;
    {
        std::lock_guard hold(State().lock);
        InvalidateLocked(*w, rect, erase != 0);
    }
    WakeOwner(window);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    auto w = Find(window);
    if (!w) return FALSE;
    std::lock_guard hold(State().lock);
    ValidateLocked(*w, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
    auto w = Find(window);
    if (!w) return FALSE;
    bool has;
    {
        std::lock_guard hold(State().lock);
        has = w->update.has_value();
        // Only reports the region; it stays pending until it is validated or BeginPaint takes it.
        if (rect) *rect = has ? *w->update : RECT{0, 0, 0, 0};
    }
    // The procedure is called directly, so this happens only on the window's own thread.
    if (has && erase && w->threadId == GetCurrentThreadId()) {
        HDC dc = GetDC(window);
        bool clearErase = CallProc(w, WM_ERASEBKGND, WPARAM(dc), 0) != 0;
        ReleaseDC(window, dc);
        // A nonzero reply means the background is done; otherwise the flag stays for BeginPaint.
        if (clearErase) {
            std::lock_guard hold(State().lock);
            w->erase = false;
        }
    }
    return has;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    auto w = Find(window ? window : State().desktop);
    if (!w) return FALSE;
    std::vector<HWND> touched;
    ApplyRedraw(w, rect, flags, touched);
    // Needed even with RDW_UPDATENOW, as PaintNow does not paint windows of other threads.
    for (HWND h : touched)
        WakeOwner(h);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) PaintNow(w->handle, (flags & RDW_ALLCHILDREN) != 0);
    return TRUE;
}

// Paints before returning, visible children included; a window with nothing pending gets no
// message.
BOOL UpdateWindow(HWND window) {
    if (!Find(window)) return FALSE;
    PaintNow(window, true);
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    auto w = Find(window);
    if (!w || !paint) return nullptr;
    RECT update, client;
    bool erase, frame;
    std::shared_ptr<zt::gdi::DibSection> buffer;
    {
        std::lock_guard hold(State().lock);
        update = w->update.value_or(RECT{0, 0, 0, 0});
        erase = w->erase;
        frame = w->frameDirty;
        // Cleared before any handler runs, so what is invalidated during painting stays for the
        // next WM_PAINT. Left set, the region would make the message loop produce WM_PAINT again
        // and again.
        w->update.reset();
        w->erase = false;
        w->internalPaint = false;
        buffer = w->buffer;
        client = w->client;
    }
    if (frame) SendNcPaint(w);
    // Moves the update from client to window coordinates: with the client at (4,24), {10,10,50,30}
    // becomes {14,34,54,54}. With no update pending the result is empty.
    const RECT bounds{client.left + update.left, client.top + update.top, client.left + update.right,
                      client.top + update.bottom};
    auto dc = zt::gdi::DeviceContext::CreateOnSurface(buffer, POINT{client.left, client.top},
                                                      zt::gdi::IntersectRects(bounds, client));
    if (!dc) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = zt::gdi::InsertDC(dc);
    paint->rcPaint = update;
    paint->fErase = FALSE;
    // TRUE tells the painter that the background still has to be erased, as the handler returned
    // zero.
    if (erase) paint->fErase = CallProc(w, WM_ERASEBKGND, WPARAM(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

// Each successful BeginPaint needs this call, which deletes the DC made for it; the handle must
// not be used afterwards.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    display::Drawn(window);
    DeleteDC(paint->hdc);
    return TRUE;
}

namespace {
HDC MakeWindowDC(HWND window, bool wholeWindow) {
    auto w = Find(window ? window : State().desktop);
    if (!w) return nullptr;
    std::shared_ptr<zt::gdi::DibSection> buffer;
    RECT client, whole;
    {
        std::lock_guard hold(State().lock);
        // Must come before the pointer is copied, so that a window can be drawn on before it has
        // been given a buffer elsewhere.
        if (!w->buffer) ResizeBufferLocked(*w);
        buffer = w->buffer;
        client = w->client;
        whole = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        if (w->handle == State().desktop) client = whole;
    }
    // Both kinds draw into the same buffer and differ in origin and clip: the window DC starts at
    // the frame's corner, the client DC at the client's and cannot reach the frame. Neither looks
    // at the update region or clears it.
    auto dc = wholeWindow
                  ? zt::gdi::DeviceContext::CreateOnSurface(buffer, POINT{0, 0}, whole)
                  : zt::gdi::DeviceContext::CreateOnSurface(buffer, POINT{client.left, client.top}, client);
    return dc ? zt::gdi::InsertDC(dc) : nullptr;
}
} // namespace

HDC GetDC(HWND window) {
    return MakeWindowDC(window, false);
}

HDC GetWindowDC(HWND window) {
    return MakeWindowDC(window, true);
}

// Serves GetDC and GetWindowDC alike. Each of their calls makes a new DC, so releasing deletes it,
// and settings such as the text colour do not carry over to the next one.
int ReleaseDC(HWND window, HDC dc) {
    display::Drawn(window);
    return DeleteDC(dc) ? 1 : 0;
}
