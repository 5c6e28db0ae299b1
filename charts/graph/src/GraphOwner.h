// What a curve needs from the renderer that owns it: the time axis, the surface being
// drawn, the marker colours and the label overlay. Every call is made with the renderer's
// lock held, so an implementation takes no lock of its own for the fields it returns.
#pragma once

#include <windows.h>

#include <algorithm>

// The pixels of one render: surface and shadow are addressed alike, pixel (x, y) is the
// 32-bit value at byte y * pitch + 4x from each pointer.
struct SurfaceLock {
    void* pixels = nullptr;
    void* shadow = nullptr;
    int pitch = 0; // bytes per row
    int width = 0;
    int height = 0;
    RECT rect{};
    int bitsPerPixel = 32;
    // The pixels the render has written so far (empty before the first), so that the label
    // overlay redraws the labels a curve drew under.
    mutable RECT drawn{};
};

// Grows the render's written rectangle by [left, right) x [top, bottom).
inline void MarkDrawn(const SurfaceLock& lock, LONG left, LONG top, LONG right, LONG bottom) {
    RECT& r = lock.drawn;
    if (r.left >= r.right || r.top >= r.bottom) {
        r = RECT{left, top, right, bottom};
        return;
    }
    r.left = std::min(r.left, left);
    r.top = std::min(r.top, top);
    r.right = std::max(r.right, right);
    r.bottom = std::max(r.bottom, bottom);
}

class IGraphOwner {
public:
    virtual ~IGraphOwner() = default;

    // Microseconds relative to the graph's base time.
    virtual LONGLONG GetPeriod() const = 0;      // the visible period P
    virtual LONGLONG GetLatestTime() const = 0;  // L: the time of the last value or marker pushed
    virtual LONGLONG GetWindowStart() const = 0; // S = L - (L mod P), set at each render
    virtual LONGLONG GetLastSwept() const = 0;   // L at the last sweep
    virtual void SetLastSwept(LONGLONG time) = 0;
    virtual bool IsFullRedraw() const = 0;
    virtual RECT GetLayoutRect() const = 0;
    // The surface of the render under way; null outside a render.
    virtual const SurfaceLock* GetSurfaceLock() const = 0;
    // The pixel colour set for a marker id; false when the id has none.
    virtual bool GetMarkerPixel(int id, DWORD* pixel) const = 0;
    // The small icon width of the display, which spaces the time grid.
    virtual int GetSmallIconWidth() const = 0;

    // Labels drawn over the graph (the overlay copies the text; alignment codes: 0 top-left,
    // 2 top-right, 10 bottom-right, 14 bottom centre).
    virtual void SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) = 0;
    virtual void SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) = 0;
};
