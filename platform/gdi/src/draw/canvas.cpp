/*
 * Pixel access to a DIB surface through a clip rectangle. Reading turns the supported depths into
 * one 0xRRGGBB value, while writing is limited to 24 and 32 bit surfaces with the standard channel
 * masks. Span fills and blends check that limit and the clip themselves before they store
 * anything. The surface is held by plain pointer, so it has to outlive the canvas.
 */
#include "gdi/canvas.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zt::gdi {

namespace {

// The 8-bit value of the field `mask` in `value` (5- and 6-bit fields widened by repeating bits).
BYTE Field(DWORD value, DWORD mask) {
    // A zero mask is answered first: countr_zero would give 32, and shifting a DWORD by that is
    // undefined.
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    DWORD v = (value & mask) >> shift;
    if (bits >= 8) return BYTE(v >> (bits - 8));
    // A 5-bit 0x1F becomes 0xF8 | 0x07 = 0xFF, so full intensity stays full.
    DWORD wide = v << (8 - bits);
    return BYTE(wide | (wide >> bits));
}

} // namespace

Canvas::Canvas(DibSection& dib, const RECT& clip)
    : dib_(&dib), clip_(IntersectRects(clip, RECT{0, 0, dib.Width(), dib.Height()})), bpp_(dib.Bpp()) {
    const auto& m = dib.Masks();
    writable_ = (bpp_ == 32 || bpp_ == 24) && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF;
}

DWORD Canvas::Read(int x, int y) const {
    // The bounds are the surface's, not the clip's, so pixels outside the clip can still be read;
    // outside the surface the result is 0.
    if (x < 0 || y < 0 || x >= dib_->Width() || y >= dib_->Height()) return 0;
    const BYTE* row = dib_->Row(y);
    const auto& m = dib_->Masks();
    auto fromQuad = [](const RGBQUAD& q) {
        return (DWORD(q.rgbRed) << 16) | (DWORD(q.rgbGreen) << 8) | q.rgbBlue;
    };
    switch (bpp_) {
    case 32: {
        DWORD v = reinterpret_cast<const DWORD*>(row)[x];
        if (writable_) return v & 0xFFFFFF;
        return (DWORD(Field(v, m[0])) << 16) | (DWORD(Field(v, m[1])) << 8) | Field(v, m[2]);
    }
    case 24: {
        const BYTE* p = row + size_t(x) * 3;
        return (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
    }
    case 16: {
        DWORD v = DWORD(row[size_t(x) * 2]) | (DWORD(row[size_t(x) * 2 + 1]) << 8);
        return (DWORD(Field(v, m[0])) << 16) | (DWORD(Field(v, m[1])) << 8) | Field(v, m[2]);
    }
    case 8:
        return fromQuad(dib_->Colors()[row[x]]);
    case 4:
        return fromQuad(dib_->Colors()[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]);
    case 1:
        return fromQuad(dib_->Colors()[(row[x / 8] >> (7 - x % 8)) & 1]);
    }
    return 0;
}

void Canvas::FillSpan(int y, int x0, int x1, DWORD pixel) {
    if (!writable_ || y < clip_.top || y >= clip_.bottom) return;
    // The constructor cut the clip to the surface, so clamping to it also keeps the span inside
    // the row.
    x0 = std::max<int>(x0, clip_.left);
    x1 = std::min<int>(x1, clip_.right);
    if (x0 >= x1) return;
    if (bpp_ == 32) {
        DWORD* p = reinterpret_cast<DWORD*>(dib_->Row(y));
        std::fill(p + x0, p + x1, pixel);
    } else {
        // Three bytes a pixel: the first pixel written, then copies that double what is written.
        BYTE* p = dib_->Row(y) + size_t(x0) * 3;
        const size_t bytes = size_t(x1 - x0) * 3;
        p[0] = BYTE(pixel);
        p[1] = BYTE(pixel >> 8);
        p[2] = BYTE(pixel >> 16);
        // Five pixels are 15 bytes: copies of 3, 6 and then 3 bytes, with min cutting the last
        // one.
        for (size_t done = 3; done < bytes; done *= 2)
            std::memcpy(p + done, p, std::min(done, bytes - done));
    }
}

void Canvas::Blend(int x, int y, DWORD pixel, int coverage) {
    if (!InClip(x, y) || !writable_ || coverage <= 0) return;
    if (coverage >= 255) return WriteUnchecked(x, y, pixel);
    const DWORD d = Read(x, y);
    DWORD out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Adding 127 rounds to nearest: 255 over 0 at coverage 128 gives 32767 / 255 = 128.
        const int s = int((pixel >> shift) & 0xFF), t = int((d >> shift) & 0xFF);
        out |= DWORD((s * coverage + t * (255 - coverage) + 127) / 255) << shift;
    }
    WriteUnchecked(x, y, out);
}

} // namespace zt::gdi
