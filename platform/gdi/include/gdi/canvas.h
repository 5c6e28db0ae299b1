// Pixel access for drawing into a DIB section: every depth can be read; 24- and 32-bit RGB
// pictures can be written (the back buffers and compatible bitmaps are 32-bit). Writes outside
// the clip rectangle are dropped. Not synchronised: one drawing thread at a time per bitmap.
#pragma once

#include "gdi/dib_section.h"

#include <algorithm>

#define CLR_INVALID 0xFFFFFFFFu

namespace zt::gdi {

// A COLORREF (0x00BBGGRR) as a 32-bit DIB pixel (0x00RRGGBB in memory order B, G, R, X) and back.
constexpr DWORD PixelFromColor(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ColorFromPixel(DWORD p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

inline RECT IntersectRects(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    return r;
}
inline bool RectEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

class Canvas {
public:
    // clip: pixels counted from the picture's top-left corner; kept inside the picture.
    Canvas(DibSection& dib, const RECT& clip);

    DibSection& Dib() const { return *dib_; }
    const RECT& Clip() const { return clip_; }
    bool Writable() const { return writable_; }
    bool InClip(int x, int y) const {
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
    }

    // The pixel as 0x00RRGGBB, whatever the depth; 0 outside the picture.
    DWORD Read(int x, int y) const;
    // Writes one 0x00RRGGBB pixel inside the clip (nothing outside it or on a read-only depth).
    void Write(int x, int y, DWORD pixel) {
        if (!InClip(x, y) || !writable_) return;
        WriteUnchecked(x, y, pixel);
    }
    // Fills [x0, x1) of row y with one pixel value, clipped.
    void FillSpan(int y, int x0, int x1, DWORD pixel);
    // Blends a pixel over the target with coverage 0..255 (text glyphs).
    void Blend(int x, int y, DWORD pixel, int coverage);

    void WriteUnchecked(int x, int y, DWORD pixel) {
        BYTE* p = dib_->Row(y);
        if (bpp_ == 32) {
            reinterpret_cast<DWORD*>(p)[x] = pixel;
        } else {
            p += size_t(x) * 3;
            p[0] = BYTE(pixel);
            p[1] = BYTE(pixel >> 8);
            p[2] = BYTE(pixel >> 16);
        }
    }

private:
    DibSection* dib_;
    RECT clip_;
    int bpp_;
    bool writable_;
};

} // namespace zt::gdi
