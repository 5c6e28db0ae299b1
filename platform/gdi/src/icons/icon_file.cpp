/*
 * Turns the bytes of an .ico file into top-down pixels with a mask, then scales and paints such
 * pictures. ReadDirectory has to run first: it checks each entry's range against the file, and
 * DecodeEntry cuts its span from those numbers without checking again. BestFit chooses among the
 * entries by the size and depth the directory states. The PNG and BMP decoders fill the same
 * Picture, whose pixels and mask both hold width times height elements; Resample and Draw index
 * them on that basis.
 */
#include "icon_picture.h"

#include "codec.h"
#include "gdi/icon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zt::gdi::icon {

namespace {

DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
WORD Le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}
DWORD Be32(const BYTE* p) {
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

// The wide parameter keeps an unsigned header value positive: a PNG width of 0x80000000 arrives as
// 2147483648 and is refused, not turned into a negative int.
bool SideAllowed(long long side) {
    return side > 0 && side <= kMaxSide;
}

// A PNG entry: its header's size is checked before anything is decoded.
bool DecodePngEntry(std::span<const BYTE> bytes, Picture& out) {
    // The 8-byte signature and the 4-byte chunk length put the IHDR tag at offset 12, the width at
    // 16 and the height at 20, so 24 bytes are the least that can be examined.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    if (!SideAllowed(Be32(bytes.data() + 16)) || !SideAllowed(Be32(bytes.data() + 20))) return false;
    const codec::Picture decoded = codec::DecodePng(bytes);
    if (!decoded.dib) return false;
    DibSection& dib = *decoded.dib;
    const Canvas canvas(dib, RECT{0, 0, dib.Width(), dib.Height()});
    // From here on the decoded DIB's own size counts, not the header's, so the loops and the
    // vectors agree with the rows being read.
    out.width = dib.Width();
    out.height = dib.Height();
    out.alpha = true;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    out.mask.assign(out.pixels.size(), 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The fourth byte of a pixel is read only when the codec says it carries alpha;
            // otherwise the pixel is made opaque.
            const DWORD a = decoded.alpha ? DWORD(dib.Row(y)[size_t(x) * 4 + 3]) : 0xFFu;
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = (a << 24) | canvas.Read(x, y);
            out.mask[size_t(y) * size_t(out.width) + size_t(x)] = a == 0;
        }
    return true;
}

// A BMP entry: a DIB header whose height counts the colour rows and the mask rows, its colour
// table, the colour rows and a 1-bit AND mask, all bottom-up. A 32-bit entry may leave out the
// mask; its alpha says what shows.
bool DecodeBmpEntry(std::span<const BYTE> bytes, Picture& out) {
    if (bytes.size() < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes.data(), sizeof h);
    // The header may be longer than 40 bytes. Its stated size is where the colour table begins, so
    // it must lie inside the entry.
    if (h.biSize < sizeof h || h.biSize > bytes.size()) return false;
    // The stored height covers both the colour and the mask rows: a 32-pixel icon says 64. A
    // negative height stays negative and is refused by SideAllowed, though -1 halves to 0 and is
    // refused as that.
    const long long width = h.biWidth, height = (long long)h.biHeight / 2;
    if (!SideAllowed(width) || !SideAllowed(height) || h.biPlanes > 1) return false;
    const int bpp = h.biBitCount;
    if (h.biCompression != BI_RGB || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return false;
    size_t colors = 0;
    if (bpp <= 8) {
        // Zero means a full table, so a 4-bit entry gets 16 colours; a larger count than the depth
        // can address is refused.
        colors = h.biClrUsed ? h.biClrUsed : (size_t(1) << bpp);
        if (colors > (size_t(1) << bpp)) return false;
    }
    // A 32x32 entry at 4 bits with a 40-byte header has 16 colours, so its pixels begin at 40 + 64
    // = 104. Rows of 16 bytes make 512 bytes of colour, and mask rows of 4 bytes add 128, for 744
    // bytes in all.
    const size_t colorsAt = h.biSize, bitsAt = colorsAt + colors * 4;
    const size_t stride = size_t(DibStride(width, bpp)), maskStride = size_t(DibStride(width, 1));
    const size_t bitsSize = stride * size_t(height), maskSize = maskStride * size_t(height);
    // The offset is compared before it is subtracted; the other way round the unsigned difference
    // could wrap and let a short entry through. The hasMask test below relies on both comparisons
    // having passed.
    if (bitsAt > bytes.size() || bytes.size() - bitsAt < bitsSize) return false;
    const bool hasMask = bytes.size() - bitsAt - bitsSize >= maskSize;
    if (!hasMask && bpp != 32) return false;

    // A fresh header is built because the stored one has the doubled height and may be longer than
    // this structure.
    BITMAPINFOHEADER dibHeader{};
    dibHeader.biSize = sizeof dibHeader;
    dibHeader.biWidth = LONG(width);
    dibHeader.biHeight = LONG(height);
    dibHeader.biPlanes = 1;
    dibHeader.biBitCount = WORD(bpp);
    dibHeader.biCompression = BI_RGB;
    dibHeader.biClrUsed = DWORD(colors);
    std::vector<RGBQUAD> table(colors);
    if (colors) std::memcpy(table.data(), bytes.data() + colorsAt, colors * 4);
    auto dib = DibSection::Create(dibHeader, table);
    // The DIB must be exactly as large as the block of rows in the entry, as the copy below moves
    // bitsSize bytes in one piece. The positive height keeps both bottom-up, so no row has to be
    // turned round.
    if (!dib || dib->SizeBytes() != bitsSize) return false;
    std::memcpy(dib->Bits(), bytes.data() + bitsAt, bitsSize);
    const BYTE* maskBits = bytes.data() + bitsAt + bitsSize;

    const Canvas canvas(*dib, RECT{0, 0, dib->Width(), dib->Height()});
    out.width = int(width);
    out.height = int(height);
    out.pixels.resize(size_t(width) * size_t(height));
    out.mask.assign(out.pixels.size(), 0);
    bool anyAlpha = false;
    for (int y = 0; y < out.height; ++y) {
        // The mask is stored bottom-up while y counts from the top: with 32 rows, y = 0 takes
        // stored row 31.
        const BYTE* maskRow = maskBits + maskStride * size_t(out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            const size_t i = size_t(y) * size_t(out.width) + size_t(x);
            DWORD a = 0;
            if (bpp == 32) {
                a = dib->Row(y)[size_t(x) * 4 + 3];
                // One pixel with a nonzero alpha byte is enough to treat the whole entry as an
                // alpha picture.
                anyAlpha = anyAlpha || a != 0;
            }
            out.pixels[i] = (a << 24) | canvas.Read(x, y);
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted
            // right by 5.
            out.mask[i] = hasMask ? (maskRow[x / 8] >> (7 - x % 8)) & 1 : 0;
        }
    }
    // 32-bit entries whose alpha is all zero are drawn through their mask, as older ones were.
    out.alpha = anyAlpha || !hasMask;
    if (out.alpha) {
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            // Reached with no alpha only for a 32-bit entry that also lacks a mask. Without this
            // it would be wholly transparent, so every pixel is made opaque.
            if (!anyAlpha) out.pixels[i] |= 0xFF000000u;
            // In an alpha picture this replaces the mask read from the file, so that mask and
            // alpha agree.
            out.mask[i] = (out.pixels[i] >> 24) == 0;
        }
    }
    return true;
}

} // namespace

bool ReadDirectory(std::span<const BYTE> file, std::vector<Entry>& entries) {
    entries.clear();
    // The 6-byte header holds a zero word, the type, which is 1 for icons, and the number of
    // 16-byte entries that follow.
    if (file.size() < 6 || Le16(file.data()) != 0 || Le16(file.data() + 2) != 1) return false;
    const size_t count = Le16(file.data() + 4);
    if (count == 0 || file.size() < 6 + 16 * count) return false;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = file.data() + 6 + 16 * i;
        Entry entry;
        // A side is stored in one byte, so 256 is written as 0.
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.bitCount = Le16(e + 6);
        entry.size = Le32(e + 8);
        entry.offset = Le32(e + 12);
        // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes
        // an entry at 900 may have up to 100 bytes. One bad entry refuses the file, even if
        // another would have been chosen.
        if (entry.offset > file.size() || entry.size > file.size() - entry.offset || entry.size == 0)
            return false;
        entries.push_back(entry);
    }
    return true;
}

// Scans once, keeping the best index so far. Wanting 24x24 from 16, 32 and 48 gives ranks 0, 1 and
// 1; 32 replaces 16, and 48 loses by its larger area. Wanting 64x64 leaves all at rank 0, where
// the largest, 48, wins. Equal size and depth keep the earlier entry. An empty list also returns
// 0, so callers must pass at least one entry.
size_t BestFit(const std::vector<Entry>& entries, int width, int height) {
    auto area = [](const Entry& e) { return (long long)e.width * e.height; };
    size_t best = 0;
    int bestRank = -1; // 2: exact, 1: larger, 0: smaller
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int rank =
            e.width == width && e.height == height ? 2 : (e.width >= width && e.height >= height ? 1 : 0);
        bool better = rank > bestRank;
        if (rank == bestRank) {
            const Entry& b = entries[best];
            if (rank == 1 && area(e) != area(b))
                better = area(e) < area(b);
            else if (rank == 0 && area(e) != area(b))
                better = area(e) > area(b);
            else
                better = e.bitCount > b.bitCount;
        }
        if (better) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

bool DecodeEntry(std::span<const BYTE> file, const Entry& entry, Picture& out) {
    const std::span<const BYTE> bytes = file.subspan(entry.offset, entry.size);
    static constexpr BYTE kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature decides, not the directory; bytes without it are taken as a BMP entry, whose
    // own header checks then apply.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePngEntry(bytes, out);
    return DecodeBmpEntry(bytes, out);
}

// Width and height must be positive, since both are divisors here. Inverting pixels of a masked
// source count as transparent, because the result has only alpha to express them.
Picture Resample(const Picture& in, int width, int height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.alpha = true;
    out.pixels.resize(size_t(width) * size_t(height));
    out.mask.resize(out.pixels.size());
    // Each target pixel averages the source area it covers, colours weighted by their alpha.
    const double sx = double(in.width) / width, sy = double(in.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double r = 0, g = 0, b = 0, a = 0, total = 0;
            // Going from 3 pixels to 2 gives a step of 1.5: target 0 takes source 0 whole and half
            // of source 1, target 1 the other half and source 2. The test against the source size
            // stops a rounded-up end from reading past the last row.
            for (int v = int(y0); v < in.height && v < y1; ++v) {
                const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int u = int(x0); u < in.width && u < x1; ++u) {
                    const double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
                    const size_t i = size_t(v) * size_t(in.width) + size_t(u);
                    const DWORD p = in.pixels[i];
                    // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                    // edges. Opaque red averaged with an equal area of transparent green stays
                    // pure red at alpha 128.
                    const double alpha = in.alpha ? (p >> 24) / 255.0 : (in.mask[i] ? 0.0 : 1.0);
                    r += w * alpha * ((p >> 16) & 0xFF);
                    g += w * alpha * ((p >> 8) & 0xFF);
                    b += w * alpha * (p & 0xFF);
                    a += w * alpha;
                    total += w;
                }
            }
            DWORD pixel = 0;
            // With nothing visible in the area there is no colour to divide out, and the pixel
            // stays 0, fully transparent.
            if (a > 0) {
                auto c = [&](double v) { return DWORD(std::clamp(std::lround(v / a), 0L, 255L)); };
                const DWORD alpha = DWORD(std::clamp(std::lround(255.0 * a / total), 0L, 255L));
                pixel = (alpha << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
            }
            out.pixels[size_t(y) * size_t(width) + size_t(x)] = pixel;
            out.mask[size_t(y) * size_t(width) + size_t(x)] = (pixel >> 24) == 0;
        }
    }
    return out;
}

void Draw(Canvas& canvas, const Picture& picture, const RECT& dest, UINT flags) {
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    if (w <= 0 || h <= 0 || !(flags & DI_NORMAL)) return;
    // Only the visible part is walked, but source positions are still worked out from dest, so
    // clipping does not shift or rescale the picture.
    const RECT r = IntersectRects(dest, canvas.Clip());
    for (int y = r.top; y < r.bottom; ++y) {
        // For 32 rows drawn 48 high, the last offset 47 gives 47 * 32 / 48 = 31, the last source
        // row. As y stays below dest.bottom, the result stays below the picture's height.
        const size_t sy = size_t((long long)(y - dest.top) * picture.height / h);
        for (int x = r.left; x < r.right; ++x) {
            const size_t i =
                sy * size_t(picture.width) + size_t((long long)(x - dest.left) * picture.width / w);
            const DWORD p = picture.pixels[i], color = p & 0xFFFFFF;
            const bool through = picture.mask[i] != 0;
            switch (flags & DI_NORMAL) {
            case DI_NORMAL:
                // Without alpha this is the classic AND then XOR: where the mask is 1, black
                // leaves the target as it is and white inverts it; where it is 0, the colour
                // replaces the target.
                if (picture.alpha)
                    canvas.Blend(x, y, color, int(p >> 24));
                else
                    canvas.Write(x, y, (through ? canvas.Read(x, y) : 0) ^ color);
                break;
            case DI_IMAGE:
                canvas.Write(x, y, color);
                break;
            case DI_MASK:
                if (!through) canvas.Write(x, y, 0);
                break;
            }
        }
    }
}

} // namespace zt::gdi::icon
