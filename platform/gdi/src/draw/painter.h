// Drawing with a DC's pen and brush on its surface: raster operations, styled and wide pens,
// hatches. Used by the shape and blit operations; one DC, one thread.
#pragma once

#include "gdi/dc.h"

#include <memory>

namespace zt::gdi {

// Binary raster operation (R2_*) of a pen or brush pixel over a target pixel.
inline DWORD Rop2(int rop, DWORD p, DWORD d) {
    if (rop == R2_COPYPEN) return p;
    const int t = rop - 1;
    DWORD r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    return r & 0xFFFFFF;
}

// Ternary raster operation (bits 16..23 of a ROP code) of pattern, source and target.
inline DWORD Rop3(DWORD rop, DWORD p, DWORD s, DWORD d) {
    const DWORD code = (rop >> 16) & 0xFF;
    if (code == 0xCC) return s;
    if (code == 0xF0) return p;
    DWORD r = 0;
    for (int i = 0; i < 8; ++i)
        if (code & (1u << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFF;
}
inline bool RopUsesSource(DWORD rop) {
    const DWORD c = (rop >> 16) & 0xFF;
    return ((c >> 2) & 0x33) != (c & 0x33);
}
inline bool RopUsesPattern(DWORD rop) {
    const DWORD c = (rop >> 16) & 0xFF;
    return ((c >> 4) & 0x0F) != (c & 0x0F);
}

class Painter {
public:
    explicit Painter(const std::shared_ptr<DeviceContext>& dc)
        : dc_(dc), s_(dc->State()), canvas_(dc->MakeCanvas()), origin_(dc->ToSurface(0, 0)) {}

    Canvas& canvas() { return canvas_; }
    const DcState& state() const { return s_; }
    POINT ToSurface(int x, int y) const { return dc_->ToSurface(x, y); }
    bool PenVisible() const { return s_.pen && s_.pen->style != PS_NULL; }

    // The brush's pixel at a surface point, or false where the brush leaves the target alone.
    bool BrushPixel(const Brush& brush, int x, int y, DWORD& out) const;
    // A span [x0, x1) of row y with a brush, through the DC's ROP2 (null brush: nothing).
    void BrushSpan(const Brush* brush, int y, int x0, int x1, bool useRop2 = true);
    void PenPixel(int x, int y, DWORD pixel);
    // A pen stroke from a to b (surface points), leaving out b. Styled pens keep their phase
    // from one call to the next.
    void Stroke(POINT a, POINT b);
    // A closed or open path of surface points, each segment without its end point.
    void StrokePath(const POINT* points, int count);

private:
    void Stamp(int x, int y, bool on);
    std::shared_ptr<DeviceContext> dc_;
    DcState& s_;
    Canvas canvas_;
    POINT origin_; // the device origin on the surface: hatches align to it
    int phase_ = 0;
};

// The brush behind a handle, with system colour indexes (COLOR_x + 1) accepted.
std::shared_ptr<Brush> BrushFromHandle(HBRUSH brush);

} // namespace zt::gdi
