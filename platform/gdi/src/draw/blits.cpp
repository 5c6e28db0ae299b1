// Block transfers: pattern fills, copies and nearest-neighbour stretches with raster operations.
#include "painter.h"

#include "win/error.h"

#include <cstring>
#include <vector>

using namespace zt::gdi;

namespace {

// Carries out the GDI block transfers by reducing each to one pixel loop, Transfer. PatBlt, BitBlt
// and StretchBlt go through BlitFrom, which resolves the DC handles, maps origins to surface
// pixels and copies the source first if both DCs share a surface. StretchDIBits and
// SetDIBitsToDevice wrap the caller's packed bits in a temporary DIB section and convert its row
// origin to count from the top. Transfer then clips, scales, mirrors and applies the raster
// operation. Failures set the last error and return FALSE or 0.
std::shared_ptr<DeviceContext> DcOrFail(HDC dc) {
    auto found = FindDC(dc);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

// A rectangle given by origin and a signed extent: negative extents mirror.
struct Span {
    int start;
    int length;
    bool mirror;
};
// A negative extent runs leftwards or upwards and includes the start pixel: start 10 with extent
// -3 covers pixels 8 to 10, so the span starts at 8 with length 3.
Span MakeSpan(int start, int extent) {
    return extent < 0 ? Span{start + extent + 1, -extent, true} : Span{start, extent, false};
}

// Copies `src` (pixels counted from the top-left of the source picture) onto the target rectangle
// `dst` (surface pixels), nearest-neighbour, through `rop`.
void Transfer(Painter& painter, const Canvas* source, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
              int dh, DWORD rop) {
    const Span tx = MakeSpan(dx, dw), ty = MakeSpan(dy, dh);
    const Span ux = MakeSpan(sx, sw), uy = MakeSpan(sy, sh);
    // Empty extents end here, which also keeps the divisions by tx.length and ty.length below from
    // dividing by zero.
    if (tx.length == 0 || ty.length == 0 || (source && (ux.length == 0 || uy.length == 0))) return;
    // Only a difference in direction mirrors the picture; two negative extents cancel out.
    const bool mirrorX = tx.mirror != ux.mirror, mirrorY = ty.mirror != uy.mirror;
    Canvas& target = painter.canvas();
    if (!target.Writable()) return;
    const RECT clip =
        IntersectRects(target.Clip(), RECT{tx.start, ty.start, tx.start + tx.length, ty.start + ty.length});
    if (RectEmpty(clip)) return;
    const bool usePattern = RopUsesPattern(rop);
    const Brush* brush = painter.state().brush.get();
    const int srcW = source ? source->Dib().Width() : 0, srcH = source ? source->Dib().Height() : 0;

    // The source column for each target column.
    std::vector<int> columns(size_t(clip.right - clip.left));
    for (int x = clip.left; x < clip.right; ++x) {
        int i = x - tx.start;
        // Samples at the centre of each target pixel: shrinking 4 pixels to 2 picks source columns
        // 1 and 3, and doubling 2 gives 0, 0, 1, 1. The 64-bit products avoid overflow with large
        // extents.
        int k = source ? int((int64_t(i) * 2 + 1) * ux.length / (int64_t(tx.length) * 2)) : 0;
        if (mirrorX) k = ux.length - 1 - k;
        columns[size_t(x - clip.left)] = ux.start + k;
    }
    const bool plainCopy = source && rop == SRCCOPY && source->Dib().Bpp() == 32 &&
                           target.Dib().Bpp() == 32 && source->Writable();
    for (int y = clip.top; y < clip.bottom; ++y) {
        int row = 0;
        if (source) {
            int k = int((int64_t(y - ty.start) * 2 + 1) * uy.length / (int64_t(ty.length) * 2));
            if (mirrorY) k = uy.length - 1 - k;
            row = uy.start + k;
            // Rows outside the source leave the target as it was, as columns outside it do below.
            // Callers may therefore pass origins beyond the picture.
            if (row < 0 || row >= srcH) continue;
        }
        if (plainCopy) {
            const DWORD* in = reinterpret_cast<const DWORD*>(source->Dib().Row(row));
            DWORD* out = reinterpret_cast<DWORD*>(target.Dib().Row(y));
            for (int x = clip.left; x < clip.right; ++x) {
                const int c = columns[size_t(x - clip.left)];
                // The mask clears the top byte, so only the 24 colour bits reach the target.
                if (c >= 0 && c < srcW) out[x] = in[c] & 0xFFFFFF;
            }
            continue;
        }
        for (int x = clip.left; x < clip.right; ++x) {
            DWORD s = 0, p = 0;
            if (source) {
                const int c = columns[size_t(x - clip.left)];
                if (c < 0 || c >= srcW) continue;
                s = source->Read(c, row);
            }
            // Where the operation needs a pattern but the brush is missing or yields no pixel, the
            // target is left alone.
            if (usePattern && !(brush && painter.BrushPixel(*brush, x, y, p))) continue;
            // The old target pixel is an operand too, so it is read before it is overwritten.
            target.WriteUnchecked(x, y, Rop3(rop, p, s, target.Read(x, y)));
        }
    }
}

// Blits from another DC, copying the source first when both share a surface and may overlap.
BOOL BlitFrom(HDC dc, int x, int y, int w, int h, HDC sourceDc, int sx, int sy, int sw, int sh, DWORD rop) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    Painter painter(d);
    const POINT to = d->ToSurface(x, y);
    // Without a source operand the source handle is never looked up, so PatBlt can pass null.
    if (!RopUsesSource(rop)) {
        Transfer(painter, nullptr, 0, 0, 0, 0, to.x, to.y, w, h, rop);
        return TRUE;
    }
    auto s = DcOrFail(sourceDc);
    if (!s) return FALSE;
    const POINT from = s->ToSurface(sx, sy);
    std::shared_ptr<DibSection> surface = s->Surface();
    // On a shared surface, writing target pixels could change source pixels not yet read. The copy
    // prevents that, whatever the direction of the overlap.
    if (surface == d->Surface()) {
        const Span ux = MakeSpan(from.x, sw), uy = MakeSpan(from.y, sh);
        const RECT part = IntersectRects(RECT{ux.start, uy.start, ux.start + ux.length, uy.start + uy.length},
                                         RECT{0, 0, surface->Width(), surface->Height()});
        // A source wholly outside the surface has nothing to copy, and the call still succeeds.
        if (RectEmpty(part)) return TRUE;
        auto copy = DibSection::Create(part.right - part.left, -(part.bottom - part.top), 32);
        if (!copy) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        Canvas in(*surface, part);
        for (int r = part.top; r < part.bottom; ++r)
            for (int c = part.left; c < part.right; ++c)
                reinterpret_cast<DWORD*>(copy->Row(r - part.top))[c - part.left] = in.Read(c, r);
        Canvas source(*copy, RECT{0, 0, copy->Width(), copy->Height()});
        // The origin is shifted into the copy. If the source starts at -5, part.left is 0 and the
        // origin stays -5, so the missing columns are skipped and the scale is unchanged.
        Transfer(painter, &source, from.x - part.left, from.y - part.top, sw, sh, to.x, to.y, w, h, rop);
        return TRUE;
    }
    Canvas source(*surface, RECT{0, 0, surface->Width(), surface->Height()});
    Transfer(painter, &source, from.x, from.y, sw, sh, to.x, to.y, w, h, rop);
    return TRUE;
}

// A DIB section holding a copy of packed DIB bits, or null when the header is not usable.
std::shared_ptr<DibSection> DibFromPacked(const BITMAPINFO* info, const void* bits, UINT usage, LONG rows) {
    if (!info || !bits || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER h = info->bmiHeader;
    h.biSize = sizeof h;
    // A nonzero rows replaces the height but keeps its sign, which holds the row direction: height
    // -100 with 10 rows becomes -10.
    if (rows) h.biHeight = h.biHeight < 0 ? -rows : rows;
    const BYTE* after = reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize;
    std::shared_ptr<DibSection> dib;
    if (h.biCompression == BI_BITFIELDS) {
        // The masks follow the 40-byte header; longer headers hold them at the same place.
        DWORD masks[3];
        std::memcpy(masks, reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
        dib = DibSection::Create(h, {}, masks);
    } else if (h.biBitCount <= 8) {
        // Zero biClrUsed means a full table, 256 entries at 8 bits. A larger count is cut to what
        // the bit depth can index.
        size_t count = h.biClrUsed ? h.biClrUsed : (size_t(1) << h.biBitCount);
        count = std::min<size_t>(count, size_t(1) << h.biBitCount);
        dib = DibSection::Create(h, std::span<const RGBQUAD>(reinterpret_cast<const RGBQUAD*>(after), count));
    } else {
        dib = DibSection::Create(h);
    }
    if (dib) std::memcpy(dib->Bits(), bits, dib->SizeBytes());
    return dib;
}

} // namespace

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // PatBlt has no source to offer, so operations that read one are refused.
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return BlitFrom(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return BlitFrom(dc, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
    return BlitFrom(dc, x, y, width, height, source, sx, sy, sw, sh, rop);
}

// A bottom-up picture of 100 rows with sy 10 and sh 20 is read from row 70 counted from the top,
// since 100 - 10 - 20 = 70.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto d = DcOrFail(dc);
    if (!d) return 0;
    auto dib = DibFromPacked(info, bits, usage, 0);
    if (!dib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A bottom-up picture's source rectangle counts rows from its bottom edge.
    const int top = dib->TopDown() ? sy : dib->Height() - sy - sh;
    Painter painter(d);
    Canvas source(*dib, RECT{0, 0, dib->Width(), dib->Height()});
    const POINT to = d->ToSurface(x, y);
    Transfer(painter, &source, sx, top, sw, sh, to.x, to.y, width, height, rop);
    return std::abs(sh);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto d = DcOrFail(dc);
    if (!d) return 0;
    // Zero lines would make DibFromPacked fall back on the header's height, and a count above the
    // limit would not fit a positive LONG.
    if (!info || scanLines == 0 || scanLines > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The bits hold scan lines startScan .. startScan + scanLines, counted from the bottom for a
    // bottom-up picture and from the top for a top-down one.
    auto dib = DibFromPacked(info, bits, usage, LONG(scanLines));
    if (!dib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The height of the whole picture comes from the header, as the DIB section holds only the
    // band.
    const int full = std::abs(info->bmiHeader.biHeight);
    int top;
    if (dib->TopDown()) {
        top = sy - int(startScan);
    } else {
        // Row r of the full picture from the top is band row r - (full - startScan - scanLines).
        const int bandTop = full - int(startScan) - int(scanLines);
        top = (full - sy - int(height)) - bandTop;
    }
    Painter painter(d);
    Canvas source(*dib, RECT{0, 0, dib->Width(), dib->Height()});
    const POINT to = d->ToSurface(x, y);
    Transfer(painter, &source, sx, top, int(width), int(height), to.x, to.y, int(width), int(height),
             SRCCOPY);
    // Reports the lines supplied, even when clipping left some undrawn.
    return int(scanLines);
}
