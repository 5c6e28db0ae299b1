// Rectangles, ellipses, lines, polygons and single pixels.
#include "painter.h"

#include "win/error.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zt::gdi;

namespace {

std::shared_ptr<DeviceContext> DcOrFail(HDC dc) {
    auto found = FindDC(dc);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

void Normalize(int& a, int& b) {
    if (a > b) std::swap(a, b);
}

// Fills a polygon of surface points by scan lines through pixel centres.
void FillPolygon(Painter& painter, const std::vector<POINT>& pts, int fillMode) {
    // Fewer than three points enclose nothing; Polygon still strokes its two-point case.
    if (pts.size() < 3) return;
    const Brush* brush = painter.state().brush.get();
    if (!brush || brush->style == BS_NULL) return;
    LONG top = pts[0].y, bottom = pts[0].y;
    for (const auto& p : pts) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Rows outside the clip are dropped here, so a very tall polygon costs no more than its
    // visible rows.
    top = std::max(top, painter.canvas().Clip().top);
    bottom = std::min(bottom, painter.canvas().Clip().bottom);
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (int y = top; y < bottom; ++y) {
        // Vertices have whole coordinates, so a scan line at y + 0.5 never passes through one, and
        // an edge is clearly crossed or missed.
        const double cy = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            const POINT& a = pts[i];
            const POINT& b = pts[(i + 1) % pts.size()];
            // Horizontal edges cross no scan line and would divide by zero below.
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            const double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
            if (cy < y0 || cy >= y1) continue;
            // For an edge from (0, 0) to (4, 2), row 0 has cy = 0.5 and crosses at 0.5 * 4 / 2 =
            // 1. The direction matters for WINDING alone.
            xs.push_back({a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y), down ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            winding += xs[i].dir;
            // The winding count sums the directions of the edges passed so far, and zero means
            // outside. Other modes take alternate spans instead, starting with the first.
            const bool inside = fillMode == WINDING ? winding != 0 : i % 2 == 0;
            if (!inside) continue;
            // A pixel belongs to the span when its centre does: a crossing at 2.3 gives 2, since
            // 2.5 is past it, and one at 2.6 gives 3. Both ends round alike, so two spans that
            // share a crossing meet without overlap or gap.
            const int x0 = int(std::ceil(xs[i].x - 0.5)), x1 = int(std::ceil(xs[i + 1].x - 0.5));
            painter.BrushSpan(brush, y, x0, x1);
        }
    }
}

// Whether the pixel centre lies in the ellipse of the box [l, r) x [t, b) shrunk by `inset`.
bool InEllipse(double cx, double cy, double a, double b, int x, int y) {
    // An axis of zero or less has no inside. Ellipse relies on this when a wide pen uses up the
    // radius: the shrunken ellipse is then empty, and the whole shape is drawn with the pen.
    if (a <= 0 || b <= 0) return false;
    const double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / b;
    return u * u + v * v <= 1.0;
}

} // namespace

// Uses the brush passed in, not the selected one, and copies it whatever the DC's ROP2 is. A
// rectangle with swapped edges draws nothing and still returns 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = DcOrFail(dc);
    if (!d || !rect) return 0;
    auto b = BrushFromHandle(brush);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Painter painter(d);
    const POINT a = d->ToSurface(rect->left, rect->top), z = d->ToSurface(rect->right, rect->bottom);
    for (int y = a.y; y < z.y; ++y)
        painter.BrushSpan(b.get(), y, a.x, z.x, false);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = DcOrFail(dc);
    if (!d || !rect) return 0;
    auto b = BrushFromHandle(brush);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // An empty rectangle counts as success. Without this test one of no height would still get its
    // top row.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
    Painter painter(d);
    const POINT a = d->ToSurface(rect->left, rect->top), z = d->ToSurface(rect->right, rect->bottom);
    painter.BrushSpan(b.get(), a.y, a.x, z.x, false);
    // This test and the one for the right column avoid painting the same pixels twice when the
    // frame is one pixel high or wide.
    if (z.y - 1 > a.y) painter.BrushSpan(b.get(), z.y - 1, a.x, z.x, false);
    // The side columns leave out the corner rows, which are already drawn.
    for (int y = a.y + 1; y < z.y - 1; ++y) {
        painter.BrushSpan(b.get(), y, a.x, a.x + 1, false);
        if (z.x - 1 > a.x) painter.BrushSpan(b.get(), y, z.x - 1, z.x, false);
    }
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    Normalize(left, right);
    Normalize(top, bottom);
    // With the edges sorted, a zero side means there is nothing to draw, which is not a failure.
    if (right - left < 1 || bottom - top < 1) return TRUE;
    Painter painter(d);
    const POINT a = d->ToSurface(left, top), z = d->ToSurface(right, bottom);
    if (!painter.PenVisible()) {
        // Without a pen the filled area loses its right column and bottom row as well.
        for (int y = a.y; y < z.y - 1; ++y)
            painter.BrushSpan(painter.state().brush.get(), y, a.x, z.x - 1);
        return TRUE;
    }
    int inset = 0;
    const auto& pen = *painter.state().pen;
    // Moving the path in by half the width keeps the stroke inside the box: width 5 gives 2, and
    // the stamp reaches 2 pixels to each side.
    if (pen.style == PS_INSIDEFRAME) inset = pen.width / 2;
    // The brush goes first and stays clear of the outermost pixels; the pen follows, so a wide one
    // covers the rim of the fill.
    for (int y = a.y + 1; y < z.y - 1; ++y)
        painter.BrushSpan(painter.state().brush.get(), y, a.x + 1, z.x - 1);
    // The corners lie at right - 1 and bottom - 1 because the box excludes those edges. The fifth
    // point closes the outline; as Stroke leaves out its end point, each corner is drawn as the
    // start of one segment.
    const POINT path[] = {{a.x + inset, a.y + inset},
                          {z.x - 1 - inset, a.y + inset},
                          {z.x - 1 - inset, z.y - 1 - inset},
                          {a.x + inset, z.y - 1 - inset},
                          {a.x + inset, a.y + inset}};
    if (z.x - a.x == 1 || z.y - a.y == 1) {
        // A one-pixel line: the path would leave out its far end.
        const POINT line[] = {a, z.x - a.x == 1 ? POINT{a.x, z.y} : POINT{z.x, a.y}};
        painter.StrokePath(line, 2);
        return TRUE;
    }
    painter.StrokePath(path, 5);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    Normalize(left, right);
    Normalize(top, bottom);
    Painter painter(d);
    const POINT a = d->ToSurface(left, top), z = d->ToSurface(right, bottom);
    // Halves are kept so that odd and even sizes are both symmetric. A 4 by 4 box at 0 has centre
    // and radius 2: pixel (0, 0) sums to 0.5625 + 0.5625 and is out, while pixel (1, 0) sums to
    // 0.0625 + 0.5625 and is in.
    const double cx = (a.x + z.x) / 2.0, cy = (a.y + z.y) / 2.0, ra = (z.x - a.x) / 2.0,
                 rb = (z.y - a.y) / 2.0;
    const bool pen = painter.PenVisible();
    const int w = pen ? painter.state().pen->width : 0;
    const DWORD penPixel = pen ? PixelFromColor(painter.state().pen->color) : 0;
    const Brush* brush = painter.state().brush.get();
    for (int y = a.y; y < z.y; ++y) {
        for (int x = a.x; x < z.x; ++x) {
            if (!InEllipse(cx, cy, ra, rb, x, y)) continue;
            bool edge = false;
            // A one-pixel outline is the inside pixels with a direct neighbour outside; for wider
            // pens it is the ring between the ellipse and one shrunk by the pen width.
            if (w == 1)
                edge = !InEllipse(cx, cy, ra, rb, x - 1, y) || !InEllipse(cx, cy, ra, rb, x + 1, y) ||
                       !InEllipse(cx, cy, ra, rb, x, y - 1) || !InEllipse(cx, cy, ra, rb, x, y + 1);
            else if (w > 1)
                edge = !InEllipse(cx, cy, ra - w, rb - w, x, y);
            if (edge)
                painter.PenPixel(x, y, penPixel);
            else
                painter.BrushSpan(brush, y, x, x + 1);
        }
    }
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->State().current;
    // Stored as given; LineTo converts it when it draws, with the mapping in force then.
    d->State().current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    // A new Painter starts the dash phase at 0, so dashes do not run on from one LineTo to the
    // next as they do within a Polyline.
    Painter painter(d);
    const POINT from = d->State().current;
    painter.Stroke(d->ToSurface(from.x, from.y), d->ToSurface(x, y));
    // The position moves even when the pen is invisible. The end pixel was left out, and a
    // following LineTo draws it as its start.
    d->State().current = POINT{x, y};
    return TRUE;
}

namespace {
// Logical points to surface pixels.
std::vector<POINT> SurfacePoints(const zt::gdi::DeviceContext& d, const POINT* points, int count) {
    std::vector<POINT> pts;
    pts.reserve(count);
    for (int i = 0; i < count; ++i)
        pts.push_back(d.ToSurface(points[i].x, points[i].y));
    return pts;
}
} // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Painter painter(d);
    std::vector<POINT> pts = SurfacePoints(*d, points, count);
    // One Painter strokes the whole path, so dashes continue through the vertices. The last point
    // itself is not drawn.
    painter.StrokePath(pts.data(), count);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Painter painter(d);
    std::vector<POINT> pts = SurfacePoints(*d, points, count);
    // Filling comes before the stroke so that the outline lies on top. FillPolygon joins the last
    // point to the first by itself, so the closing point is added afterwards for the stroke alone.
    FillPolygon(painter, pts, d->State().polyFillMode);
    pts.push_back(pts.front());
    painter.StrokePath(pts.data(), int(pts.size()));
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = DcOrFail(dc);
    if (!d) return CLR_INVALID;
    Canvas canvas = d->MakeCanvas();
    const POINT p = d->ToSurface(x, y);
    // WriteUnchecked relies on these tests; a point outside the clip and a surface that cannot be
    // written both give CLR_INVALID.
    if (!canvas.InClip(p.x, p.y) || !canvas.Writable()) return CLR_INVALID;
    canvas.WriteUnchecked(p.x, p.y, PixelFromColor(color));
    // Read back from the surface, so the caller gets the colour actually stored.
    return ColorFromPixel(canvas.Read(p.x, p.y));
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) {
    return SetPixel(dc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = DcOrFail(dc);
    if (!d) return CLR_INVALID;
    Canvas canvas = d->MakeCanvas();
    const POINT p = d->ToSurface(x, y);
    // Writable() is not asked here, since surfaces that cannot be drawn on can still be read.
    if (!canvas.InClip(p.x, p.y)) return CLR_INVALID;
    return ColorFromPixel(canvas.Read(p.x, p.y));
}
