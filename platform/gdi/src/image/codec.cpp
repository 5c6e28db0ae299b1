/*
 * Chooses the codec for a block of bytes or a wanted format, and converts DIB rows of any
 * supported depth to plain byte pixels. Decode sniffs the leading bytes and hands the whole block
 * to one decoder, while Encode goes by the format its caller names. The row converters write into
 * a buffer the caller has sized: 3 or 4 bytes for each pixel of the width.
 */
#include "codec.h"

#include <bit>
#include <cstring>

namespace zt::gdi::codec {

namespace {

// One colour channel of a packed 16- or 32-bit pixel, widened to 8 bits.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    DWORD max = 0;
    explicit Channel(DWORD m) : mask(m) {
        // An empty mask has no lowest set bit: countr_zero would give 32, too far to shift a
        // DWORD. max stays 0 and Get then returns 0.
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    BYTE Get(DWORD v) const {
        if (!max) return 0;
        // Scales with rounding, so that max becomes exactly 255. For the mask 0x7C00 max is 31,
        // and a value of 16 gives (4080 + 15) / 31 = 132. The product is 64-bit because a wide
        // mask times 255 would overflow a DWORD.
        return BYTE((uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

} // namespace

// Each length test comes before the bytes are compared, so short or empty input simply fails to
// match. On false, format is left unset and must not be read.
bool Sniff(std::span<const BYTE> b, Format& format) {
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M')
        format = Format::Bmp;
    else if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        format = Format::Jpeg;
    else if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        format = Format::Png;
    else if (b.size() >= 6 &&
             (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        format = Format::Gif;
    else
        return false;
    return true;
}

Picture Decode(std::span<const BYTE> bytes) {
    Format format;
    if (!Sniff(bytes, format)) return {};
    switch (format) {
    case Format::Bmp:
        return DecodeBmp(bytes);
    case Format::Jpeg:
        return DecodeJpeg(bytes);
    case Format::Png:
        return DecodePng(bytes);
    case Format::Gif:
        return DecodeGif(bytes);
    }
    return {};
}

// Only the PNG encoder is told about alpha; the other formats are written without that hint.
bool Encode(const DibSection& dib, bool alpha, Format format, std::vector<BYTE>& out) {
    switch (format) {
    case Format::Bmp:
        return EncodeBmp(dib, out);
    case Format::Jpeg:
        return EncodeJpeg(dib, out);
    case Format::Png:
        return EncodePng(dib, alpha, out);
    case Format::Gif:
        return EncodeGif(dib, out);
    }
    return false;
}

// The fourth byte is 0xFF for every layout except plain 32-bit, where the stored byte is passed
// through and may well be 0. Callers that need opaque pixels have to allow for that.
void RowToBgra(const DibSection& dib, int y, BYTE* out) {
    const BYTE* row = dib.Row(y);
    const int w = dib.Width();
    switch (dib.Bpp()) {
    case 1:
    case 4:
    case 8: {
        const int bpp = dib.Bpp();
        const int perByte = 8 / bpp;
        const BYTE mask = BYTE((1u << bpp) - 1);
        auto colors = dib.Colors();
        for (int x = 0; x < w; ++x) {
            // Pixels are packed from the high bits down: at 4 bits x = 5 is the low half of byte
            // 2, and at 1 bit x = 10 is bit 5 of byte 1.
            int shift = (perByte - 1 - x % perByte) * bpp;
            const RGBQUAD& c = colors[(row[x / perByte] >> shift) & mask];
            out[4 * x] = c.rgbBlue;
            out[4 * x + 1] = c.rgbGreen;
            out[4 * x + 2] = c.rgbRed;
            out[4 * x + 3] = 0xFF;
        }
        return;
    }
    case 24:
        for (int x = 0; x < w; ++x) {
            std::memcpy(out + 4 * x, row + 3 * x, 3);
            out[4 * x + 3] = 0xFF;
        }
        return;
    case 16:
    case 32: {
        if (dib.Bpp() == 32 && !dib.BitFields()) {
            std::memcpy(out, row, size_t(w) * 4);
            return;
        }
        // The masks are in red, green, blue order, while the output is written blue first.
        const Channel r(dib.Masks()[0]), g(dib.Masks()[1]), b(dib.Masks()[2]);
        for (int x = 0; x < w; ++x) {
            DWORD v;
            if (dib.Bpp() == 16)
                v = DWORD(row[2 * x]) | DWORD(row[2 * x + 1]) << 8;
            else
                std::memcpy(&v, row + 4 * x, 4);
            out[4 * x] = b.Get(v);
            out[4 * x + 1] = g.Get(v);
            out[4 * x + 2] = r.Get(v);
            out[4 * x + 3] = 0xFF;
        }
        return;
    }
    }
}

void RowToBgr(const DibSection& dib, int y, BYTE* out) {
    const int w = dib.Width();
    if (dib.Bpp() == 24) {
        std::memcpy(out, dib.Row(y), size_t(w) * 3);
        return;
    }
    if (dib.Bpp() == 32 && !dib.BitFields()) {
        const BYTE* row = dib.Row(y);
        for (int x = 0; x < w; ++x)
            std::memcpy(out + 3 * x, row + 4 * x, 3);
        return;
    }
    // Palette, 16-bit and masked rows go through a temporary BGRA row, allocated on each call; the
    // two common layouts above avoid it.
    std::vector<BYTE> bgra(size_t(w) * 4);
    RowToBgra(dib, y, bgra.data());
    for (int x = 0; x < w; ++x)
        std::memcpy(out + 3 * x, bgra.data() + 4 * x, 3);
}

std::span<const RGBQUAD> GreyRamp() {
    // Built once on first use and kept for the life of the program, so the returned span does not
    // dangle.
    static const auto ramp = [] {
        std::array<RGBQUAD, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        return t;
    }();
    return ramp;
}

} // namespace zt::gdi::codec
