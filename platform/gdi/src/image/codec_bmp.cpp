// Our own BMP reader and writer. Reads 1, 4, 8, 16, 24 and 32 bits, bottom-up and top-down,
// BI_RGB and BI_BITFIELDS, headers of 40 bytes and the longer versions; writes bottom-up BI_RGB
// (BI_BITFIELDS for 16-bit 5-6-5) at the picture's own depth.
#include "codec.h"

#include <algorithm>
#include <cstring>

namespace zt::gdi::codec {

namespace {

// Assembles the value byte by byte, because the info header follows a 14-byte file header and its
// fields need not be aligned for a direct DWORD read.
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
WORD Le16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

// Masks in red, green, blue order. 5-5-5 at 16 bits and 8-8-8 at 32 bits are what BI_RGB already
// means, so files that spell them out can be kept as BI_RGB without touching a pixel.
constexpr DWORD k555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD k888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

bool SameMasks(const DWORD* a, const DWORD* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

} // namespace

// Works in two stages: every header field, table and row is checked against the block's length,
// and only then is the DIB created and filled. Any failure returns a Picture with a null dib.
Picture DecodeBmp(std::span<const BYTE> b) {
    constexpr size_t kFileHeader = sizeof(BITMAPFILEHEADER);
    if (b.size() < kFileHeader + sizeof(BITMAPINFOHEADER) || b[0] != 'B' || b[1] != 'M') return {};
    const DWORD offBits = Le32(&b[10]);
    const BYTE* ih = &b[kFileHeader];
    const DWORD headerSize = Le32(ih);
    // The subtraction cannot wrap, as the length was checked above. At least 40 bytes are needed
    // for the fields read below.
    if (headerSize < 40 || headerSize > b.size() - kFileHeader) return {};
    const int64_t width = int32_t(Le32(ih + 4));
    const int64_t rawHeight = int32_t(Le32(ih + 8));
    const int bpp = Le16(ih + 14);
    const DWORD compression = Le32(ih + 16);
    DWORD clrUsed = Le32(ih + 32);
    const bool topDown = rawHeight < 0;
    // The height is held in 64 bits so that even the lowest 32-bit value can be negated;
    // SizeAllowed then refuses it.
    const int64_t height = topDown ? -rawHeight : rawHeight;
    if (!SizeAllowed(width, height)) return {};

    // Tracks the end of what has been parsed. With a 40-byte header it is 54, and 66 once three
    // separate masks have been read.
    size_t tableAt = kFileHeader + headerSize;
    DWORD masks[3] = {};
    if (compression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return {};
        // Headers of 52 bytes and more hold the masks themselves, at this offset, so tableAt does
        // not move for them.
        const BYTE* m = ih + 40;
        if (headerSize < 52) { // the masks follow a 40-byte header
            if (b.size() < tableAt + 12) return {};
            m = &b[tableAt];
            tableAt += 12;
        }
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(m + 4 * i);
        // A channel without bits is refused, so the later conversion works with three real masks.
        if (!masks[0] || !masks[1] || !masks[2]) return {};
    } else if (compression != BI_RGB) {
        return {}; // run-length and embedded formats are not read
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return {};

    RGBQUAD colors[256] = {};
    size_t colorCount = 0;
    if (bpp <= 8) {
        const size_t most = size_t(1) << bpp;
        // Zero means a full table, and a count above what the depth can address is cut to it: an
        // 8-bit file claiming 1000 colours is read as having 256.
        colorCount = clrUsed == 0 || clrUsed > most ? most : clrUsed;
        if (b.size() < tableAt + 4 * colorCount) return {};
        std::memcpy(colors, &b[tableAt], 4 * colorCount);
        for (size_t i = 0; i < colorCount; ++i)
            colors[i].rgbReserved = 0;
    }

    // The pixels, as stored: every row must be there.
    const size_t srcStride = size_t(DibStride(width, bpp));
    // Pixels may not overlap the headers or the table. The row count is tested by division, so
    // there is no product to overflow, and the last row needs its padding too: 3 pixels at 24 bits
    // take 12 bytes, not 9.
    if (offBits < tableAt || offBits > b.size() || (b.size() - offBits) / srcStride < size_t(height))
        return {};

    // The picture keeps its own depth; masks other than the common ones are widened.
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = LONG(width);
    // The positive height makes the result bottom-up whichever way the file is stored; the row
    // copies below do the turning.
    h.biHeight = LONG(height);
    h.biPlanes = 1;
    h.biBitCount = WORD(bpp);
    h.biCompression = BI_RGB;
    const DWORD* keepMasks = nullptr;
    bool widen = false;
    if (compression == BI_BITFIELDS) {
        if (bpp == 16 && SameMasks(masks, k565)) {
            h.biCompression = BI_BITFIELDS;
            keepMasks = k565;
        } else if (!(bpp == 16 && SameMasks(masks, k555)) && !(bpp == 32 && SameMasks(masks, k888))) {
            // Any other mask layout is converted to 8 bits a channel: 16-bit pixels become 24-bit
            // and 32-bit ones stay 32-bit.
            widen = true;
            h.biBitCount = bpp == 16 ? 24 : 32;
        }
    }
    auto dib = DibSection::Create(h, std::span<const RGBQUAD>(colors, colorCount), keepMasks);
    if (!dib) return {};

    const BYTE* pixels = &b[offBits];
    if (!widen) {
        const size_t rowBytes = srcStride;
        for (int64_t y = 0; y < height; ++y) {
            // Row counts from the top, so a bottom-up file is read from its last stored row: for a
            // height of 10, y = 0 takes stored row 9.
            const BYTE* src = pixels + rowBytes * size_t(topDown ? y : height - 1 - y);
            std::memcpy(dib->Row(int(y)), src, rowBytes);
        }
        return {dib, false};
    }

    // Unusual masks: read through a temporary picture that carries them.
    BITMAPINFOHEADER sh = h;
    sh.biBitCount = WORD(bpp);
    sh.biCompression = BI_BITFIELDS;
    sh.biHeight = 1;
    auto line = DibSection::Create(sh, {}, masks);
    if (!line) return {};
    std::vector<BYTE> bgra(size_t(width) * 4);
    for (int64_t y = 0; y < height; ++y) {
        std::memcpy(line->Bits(), pixels + srcStride * size_t(topDown ? y : height - 1 - y), srcStride);
        RowToBgra(*line, 0, bgra.data());
        BYTE* dst = dib->Row(int(y));
        // RowToBgra has set the fourth byte to 0xFF, so 32-bit rows are copied whole. A 24-bit
        // target takes three bytes a pixel, and its row padding is left alone.
        if (bpp == 32)
            std::memcpy(dst, bgra.data(), bgra.size());
        else
            for (int64_t x = 0; x < width; ++x)
                std::memcpy(dst + 3 * x, &bgra[4 * x], 3);
    }
    return {dib, false};
}

// Lays the file out as headers, masks, colours and rows. An 8-bit picture with 256 colours has its
// pixels at 14 + 40 + 1024 = 1078, a 5-6-5 one at 14 + 40 + 12 = 66. The result replaces whatever
// out held.
bool EncodeBmp(const DibSection& dib, std::vector<BYTE>& out) {
    const bool masks = dib.BitFields();
    const size_t colors = dib.Colors().size();
    const size_t offBits =
        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + (masks ? 12 : 0) + 4 * colors;
    const size_t total = offBits + dib.SizeBytes();
    // The file header stores the size in 32 bits. On this refusal out has not been touched yet.
    if (total > 0xFFFFFFFFu) return false;

    // Headers and tables first, then the rows appended without zero-filling the bulk first.
    out.assign(offBits, 0);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42; // "BM"
    fh.bfSize = DWORD(total);
    fh.bfOffBits = DWORD(offBits);
    std::memcpy(out.data(), &fh, sizeof fh);
    BITMAPINFOHEADER ih = dib.Header();
    // Only the 40-byte structure is written, so its size field has to say so whatever the DIB's
    // own header held.
    ih.biSize = sizeof ih;
    ih.biHeight = dib.Height(); // always written bottom-up
    ih.biSizeImage = DWORD(dib.SizeBytes());
    ih.biClrUsed = 0;
    ih.biClrImportant = 0;
    BYTE* p = out.data() + sizeof fh;
    std::memcpy(p, &ih, sizeof ih);
    p += sizeof ih;
    if (masks) {
        std::memcpy(p, dib.Masks().data(), 12);
        p += 12;
    }
    std::memcpy(p, dib.Colors().data(), 4 * colors);
    // Reserving the full size lets the rows be appended without further reallocation. It may move
    // the buffer, so p must not be used after this line.
    out.reserve(total);
    if (!dib.TopDown()) {
        out.insert(out.end(), dib.Bits(), dib.Bits() + dib.SizeBytes()); // already in file order
    } else {
        // A top-down picture is written from its last row to its first, each with its padding, to
        // match the positive height in the header.
        for (int y = dib.Height() - 1; y >= 0; --y)
            out.insert(out.end(), dib.Row(y), dib.Row(y) + dib.Stride());
    }
    return true;
}

} // namespace zt::gdi::codec
