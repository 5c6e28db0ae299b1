/*
 * Draws with a DC's pen and brushes through a Canvas, by pixel or by span. Brush spans take a
 * direct fill when the brush is solid and the mode is plain copy; otherwise they combine pixel by
 * pixel with the target. Strokes walk a line and stamp the pen at each step, with a phase that
 * carries the dash pattern from one segment to the next.
 */
#include "painter.h"

#include <array>
#include <cstdlib>

namespace zt::gdi {

namespace {

// On and off runs of the styled pens, in pixels.
std::span<const int> DashPattern(int style) {
    static constexpr std::array<int, 2> dash{18, 6};
    static constexpr std::array<int, 2> dot{3, 3};
    static constexpr std::array<int, 4> dashDot{9, 6, 3, 6};
    static constexpr std::array<int, 6> dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH:
        return dash;
    case PS_DOT:
        return dot;
    case PS_DASHDOT:
        return dashDot;
    case PS_DASHDOTDOT:
        return dashDotDot;
    }
    return {};
}

// Even runs are on, odd ones off. For PS_DASH, phase 20 lies past the 18 on pixels and is off,
// while phase 24 wraps to 0 and is on. An empty pattern would divide by zero, so Stroke tests for
// that first.
bool PatternOn(std::span<const int> pattern, int phase) {
    int total = 0;
    for (int run : pattern)
        total += run;
    int at = phase % total;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (at < pattern[i]) return i % 2 == 0;
        at -= pattern[i];
    }
    return true;
}

} // namespace

bool Painter::BrushPixel(const Brush& brush, int x, int y, DWORD& out) const {
    switch (brush.style) {
    case BS_SOLID:
        out = PixelFromColor(brush.color);
        return true;
    case BS_HATCHED:
        if (brush.HatchCovers(x - origin_.x - s_.brushOrg.x, y - origin_.y - s_.brushOrg.y)) {
            out = PixelFromColor(brush.color);
            return true;
        }
        // The gaps of a hatch take the background colour in OPAQUE mode and otherwise leave the
        // target as it is.
        if (s_.bkMode == OPAQUE) {
            out = PixelFromColor(s_.bkColor);
            return true;
        }
        return false;
    }
    return false;
}

void Painter::BrushSpan(const Brush* brush, int y, int x0, int x1, bool useRop2) {
    if (!brush || brush->style == BS_NULL) return;
    const int rop = useRop2 ? s_.rop2 : R2_COPYPEN;
    if (brush->style == BS_SOLID && rop == R2_COPYPEN)
        return canvas_.FillSpan(y, x0, x1, PixelFromColor(brush->color));
    const RECT& c = canvas_.Clip();
    if (y < c.top || y >= c.bottom) return;
    for (int x = std::max<int>(x0, c.left); x < std::min<int>(x1, c.right); ++x) {
        DWORD p;
        if (BrushPixel(*brush, x, y, p)) canvas_.Write(x, y, Rop2(rop, p, canvas_.Read(x, y)));
    }
}

void Painter::PenPixel(int x, int y, DWORD pixel) {
    if (!canvas_.InClip(x, y)) return;
    canvas_.WriteUnchecked(x, y, s_.rop2 == R2_COPYPEN ? pixel : Rop2(s_.rop2, pixel, canvas_.Read(x, y)));
}

void Painter::Stamp(int x, int y, bool on) {
    DWORD pixel;
    if (on) {
        pixel = PixelFromColor(s_.pen->color);
    } else if (s_.bkMode == OPAQUE) {
        pixel = PixelFromColor(s_.bkColor);
    } else {
        return;
    }
    const int w = s_.pen->width;
    if (w <= 1) return PenPixel(x, y, pixel);
    // The division truncates towards zero, so an even width has its extra pixel to the right and
    // below: width 4 covers -1 to 2.
    const int lo = -(w - 1) / 2;
    for (int dy = lo; dy < lo + w; ++dy)
        for (int dx = lo; dx < lo + w; ++dx)
            PenPixel(x + dx, y + dy, pixel);
}

void Painter::Stroke(POINT a, POINT b) {
    if (!PenVisible()) return;
    const auto pattern = DashPattern(s_.pen->style);
    // Bresenham from a towards b; b itself is not drawn.
    int x = a.x, y = a.y;
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) the steps
    // are (0, 0), (1, 0) and (2, 1).
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int stepX = a.x < b.x ? 1 : -1, stepY = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    while (x != b.x || y != b.y) {
        Stamp(x, y, pattern.empty() || PatternOn(pattern, phase_));
        // The phase also advances for clipped and gap pixels, so clipping does not shift the
        // dashes.
        ++phase_;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

void Painter::StrokePath(const POINT* points, int count) {
    for (int i = 0; i + 1 < count; ++i)
        Stroke(points[i], points[i + 1]);
}

std::shared_ptr<Brush> BrushFromHandle(HBRUSH brush) {
    const auto value = reinterpret_cast<uintptr_t>(brush);
    // Small values are colour indexes plus one, not handles: 6 means index 5.
    if (value >= 1 && value <= 31) brush = GetSysColorBrush(int(value - 1));
    return Objects().FindAs<Brush>(brush);
}

} // namespace zt::gdi
