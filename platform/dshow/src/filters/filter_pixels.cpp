// Pixel layouts and their conversions through 24-bit BGR rows. YUY2 uses BT.601 studio range.
#include "filter_pixels.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zt::dshow {

namespace {

// Describes uncompressed video frames, builds media types for them and converts between their
// layouts. DescribeFrame turns a media type into a checked layout, and its limits on size, bit
// depth, palette and even YUY2 width are what let the row code run without checks of its own.
// ConvertFrame decodes each source row to 24-bit BGR in a scratch buffer and encodes it from
// there, so a new layout needs one decoder and one encoder rather than a routine for each pair.
// MakeVideoType writes types that DescribeFrame can read back.
constexpr DWORD kYuy2 = 0x32595559; // 'YUY2'
// Red, green and blue masks, in the order BI_BITFIELDS expects them after the header.
constexpr DWORD kMasks565[3] = {0xF800, 0x07E0, 0x001F};

BYTE Clip(int v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

// Writes 3 * width bytes in blue, green, red order. The layout must come from DescribeFrame: the
// YUY2 case handles pixels in pairs and would overrun both buffers on an odd width.
void DecodeRow(const FrameLayout& f, const BYTE* src, BYTE* bgr) {
    const LONG w = f.width;
    switch (f.pixel) {
    case Pixel::RGB8:
        for (LONG x = 0; x < w; ++x) {
            const int i = src[x];
            // An index past a short palette becomes black instead of reading beyond the table;
            // with 16 colours, index 20 does so.
            const RGBQUAD q = i < f.paletteSize ? f.palette[i] : RGBQUAD{0, 0, 0, 0};
            bgr[3 * x] = q.rgbBlue;
            bgr[3 * x + 1] = q.rgbGreen;
            bgr[3 * x + 2] = q.rgbRed;
        }
        break;
    case Pixel::RGB555:
    case Pixel::RGB565:
        for (LONG x = 0; x < w; ++x) {
            const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
            unsigned r, g, b = v & 0x1F;
            if (f.pixel == Pixel::RGB565) {
                r = v >> 11;
                g = (v >> 5) & 0x3F;
                // The top bits are repeated in the low ones so that the full range is reached: 63
                // becomes 252 | 3 = 255, where a plain shift would stop at 252. The five-bit
                // channels do the same, 31 giving 248 | 7 = 255.
                bgr[3 * x + 1] = static_cast<BYTE>((g << 2) | (g >> 4));
            } else {
                r = (v >> 10) & 0x1F;
                g = (v >> 5) & 0x1F;
                bgr[3 * x + 1] = static_cast<BYTE>((g << 3) | (g >> 2));
            }
            bgr[3 * x] = static_cast<BYTE>((b << 3) | (b >> 2));
            bgr[3 * x + 2] = static_cast<BYTE>((r << 3) | (r >> 2));
        }
        break;
    case Pixel::RGB24:
        std::memcpy(bgr, src, static_cast<size_t>(3 * w));
        break;
    case Pixel::RGB32:
        for (LONG x = 0; x < w; ++x)
            std::memcpy(bgr + 3 * x, src + 4 * x, 3);
        break;
    case Pixel::YUY2:
        for (LONG x = 0; x < w; x += 2) {
            // Four bytes hold two pixels as Y0 U Y1 V, so both pixels share this one pair of
            // colour differences.
            const int u = src[2 * x + 1] - 128, v = src[2 * x + 3] - 128;
            for (int k = 0; k < 2; ++k) {
                // Fixed point with 8 fraction bits; the 128 added below rounds. Grey with Y = 235
                // gives 298 * 219 = 65262, then 65390 >> 8 = 255, and Y = 16 gives 0. Values
                // outside the studio range, such as Y = 255 with 278, are why the results are
                // clipped.
                const int c = 298 * (src[2 * x + 2 * k] - 16);
                BYTE* p = bgr + 3 * (x + k);
                p[0] = Clip((c + 516 * u + 128) >> 8);
                p[1] = Clip((c - 100 * u - 208 * v + 128) >> 8);
                p[2] = Clip((c + 409 * v + 128) >> 8);
            }
        }
        break;
    case Pixel::None:
        break;
    }
}

// The reverse of DecodeRow, reading 3 * width bytes. It leaves any row padding to ConvertFrame.
void EncodeRow(const FrameLayout& f, const BYTE* bgr, BYTE* dst) {
    const LONG w = f.width;
    switch (f.pixel) {
    case Pixel::RGB555:
    case Pixel::RGB565:
        for (LONG x = 0; x < w; ++x) {
            const unsigned b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
            // The low bits are cut off, not rounded. In RGB565, red 255, green 128, blue 0 packs
            // to 0xFC00, stored low byte first as 00 FC.
            const unsigned v = f.pixel == Pixel::RGB565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                        : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            dst[2 * x] = static_cast<BYTE>(v);
            dst[2 * x + 1] = static_cast<BYTE>(v >> 8);
        }
        break;
    case Pixel::RGB24:
        std::memcpy(dst, bgr, static_cast<size_t>(3 * w));
        break;
    case Pixel::RGB32:
        for (LONG x = 0; x < w; ++x) {
            std::memcpy(dst + 4 * x, bgr + 3 * x, 3);
            dst[4 * x + 3] = 0;
        }
        break;
    case Pixel::YUY2:
        for (LONG x = 0; x < w; x += 2) {
            int us = 0, vs = 0;
            for (int k = 0; k < 2; ++k) {
                const int b = bgr[3 * (x + k)], g = bgr[3 * (x + k) + 1], r = bgr[3 * (x + k) + 2];
                dst[2 * x + 2 * k] = Clip(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                // The colour differences of both pixels are summed and then averaged with
                // rounding. A red pixel (U 90, V 240) beside a white one (128, 128) gives U = 219
                // / 2 = 109 and V = 369 / 2 = 184.
                us += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                vs += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            }
            dst[2 * x + 1] = Clip((us + 1) / 2);
            dst[2 * x + 3] = Clip((vs + 1) / 2);
        }
        break;
    case Pixel::RGB8: // not an output layout
    case Pixel::None:
        break;
    }
}

// A subtype not listed gives None, which DescribeFrame turns into a refusal.
Pixel PixelOfSubtype(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB8) return Pixel::RGB8;
    if (subtype == MEDIASUBTYPE_RGB555) return Pixel::RGB555;
    if (subtype == MEDIASUBTYPE_RGB565) return Pixel::RGB565;
    if (subtype == MEDIASUBTYPE_RGB24) return Pixel::RGB24;
    if (subtype == MEDIASUBTYPE_RGB32) return Pixel::RGB32;
    if (subtype == MEDIASUBTYPE_YUY2) return Pixel::YUY2;
    return Pixel::None;
}

} // namespace

// For YUY2 this is an average, four bytes for two pixels. None gives 0.
int BitsPerPixel(Pixel pixel) {
    switch (pixel) {
    case Pixel::RGB8:
        return 8;
    case Pixel::RGB555:
    case Pixel::RGB565:
    case Pixel::YUY2:
        return 16;
    case Pixel::RGB24:
        return 24;
    case Pixel::RGB32:
        return 32;
    case Pixel::None:
        break;
    }
    return 0;
}

// Returns references to global GUIDs, so MakeVideoType may take the address of the result.
const GUID& SubtypeOf(Pixel pixel) {
    switch (pixel) {
    case Pixel::RGB8:
        return MEDIASUBTYPE_RGB8;
    case Pixel::RGB555:
        return MEDIASUBTYPE_RGB555;
    case Pixel::RGB565:
        return MEDIASUBTYPE_RGB565;
    case Pixel::RGB24:
        return MEDIASUBTYPE_RGB24;
    case Pixel::RGB32:
        return MEDIASUBTYPE_RGB32;
    case Pixel::YUY2:
        return MEDIASUBTYPE_YUY2;
    case Pixel::None:
        break;
    }
    return GUID_NULL;
}

// Returns a layout with pixel None for whatever it cannot accept, and callers must test that
// before using the rest. For RGB8 the palette points into mt's format block, so the layout must
// not outlive that block or a change to it.
FrameLayout DescribeFrame(const CMediaType& mt) {
    FrameLayout f;
    if (*mt.Type() != MEDIATYPE_Video || *mt.FormatType() != FORMAT_VideoInfo ||
        mt.FormatLength() < sizeof(VIDEOINFOHEADER) || !mt.Format())
        return f;
    const Pixel pixel = PixelOfSubtype(*mt.Subtype());
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    const BITMAPINFOHEADER& bmi = vih->bmiHeader;
    // Sizes are bounded so every row and frame size fits a LONG.
    constexpr LONG kMaxSide = 1 << 14;
    // The depth must agree with the subtype, as the row code trusts the subtype alone. Checking
    // the height against both limits first also keeps its negation below from overflowing.
    if (pixel == Pixel::None || bmi.biBitCount != BitsPerPixel(pixel) || bmi.biWidth <= 0 ||
        bmi.biWidth > kMaxSide || bmi.biHeight == 0 || bmi.biHeight < -kMaxSide || bmi.biHeight > kMaxSide)
        return f;
    // An odd width would leave half a pixel pair at the end of each row.
    if (pixel == Pixel::YUY2 && (bmi.biWidth % 2 != 0 || bmi.biCompression != kYuy2)) return f;
    if (pixel == Pixel::RGB8) {
        // Zero colours used means the full 256. The limit is tested before the table's size is
        // worked out, and the table must lie wholly inside the format block: 16 colours need 64
        // bytes after the header.
        const DWORD colours = bmi.biClrUsed ? bmi.biClrUsed : 256;
        if (colours > 256 || mt.FormatLength() < sizeof(VIDEOINFOHEADER) + colours * sizeof(RGBQUAD))
            return f;
        f.palette = reinterpret_cast<const RGBQUAD*>(mt.Format() + sizeof(VIDEOINFOHEADER));
        f.paletteSize = static_cast<int>(colours);
    }
    // Set only after the last check, so each early return above leaves the layout marked as
    // unusable.
    f.pixel = pixel;
    f.width = bmi.biWidth;
    f.height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    // YUV rows run top-down whatever the sign; RGB rows bottom-up for a positive height.
    f.bottomUp = pixel != Pixel::YUY2 && bmi.biHeight > 0;
    // RGB rows are padded to four bytes: five RGB24 pixels take 15 bytes and a stride of 16. YUY2
    // rows need no padding, as an even width times two is already a multiple of four.
    f.stride = pixel == Pixel::YUY2 ? f.width * 2 : DibStride(f.width, BitsPerPixel(pixel));
    return f;
}

// Height is expected to be positive, which makes the RGB types bottom-up. Here like supplies only
// the frame duration, and it must be a different object from mt, which is reset before like is
// read.
HRESULT MakeVideoType(Pixel pixel, LONG width, LONG height, const CMediaType& like, CMediaType* mt) {
    // A 16-bit BI_RGB bitmap means 555, so 565 has to carry its masks behind the header.
    const bool masks = pixel == Pixel::RGB565;
    const ULONG length = sizeof(VIDEOINFOHEADER) + (masks ? sizeof kMasks565 : 0);
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&SubtypeOf(pixel));
    mt->SetFormatType(&FORMAT_VideoInfo);
    auto* format = mt->AllocFormatBuffer(length);
    if (!format) return E_OUTOFMEMORY;
    // Clears the rectangles and rates too, and leaves the frame duration at zero when like has no
    // usable header.
    std::memset(format, 0, length);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format);
    if (*like.FormatType() == FORMAT_VideoInfo && like.FormatLength() >= sizeof(VIDEOINFOHEADER))
        vih->AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(like.Format())->AvgTimePerFrame;
    const LONG stride = pixel == Pixel::YUY2 ? width * 2 : DibStride(width, BitsPerPixel(pixel));
    const DWORD size = static_cast<DWORD>(stride) * static_cast<DWORD>(height);
    vih->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                      width,
                                      height,
                                      1,
                                      static_cast<WORD>(BitsPerPixel(pixel)),
                                      pixel == Pixel::YUY2 ? kYuy2
                                      : masks              ? BI_BITFIELDS
                                                           : BI_RGB,
                                      size,
                                      0,
                                      0,
                                      0,
                                      0};
    if (masks) std::memcpy(format + sizeof(VIDEOINFOHEADER), kMasks565, sizeof kMasks565);
    mt->SetSampleSize(size);
    mt->SetTemporalCompression(FALSE);
    return S_OK;
}

// Both layouts must have the same width and height, which the filters check while connecting. The
// buffers must hold a whole frame of their layout, as no length is tested here. The caller keeps
// rowScratch between frames, so it normally allocates once.
void ConvertFrame(const FrameLayout& from, const BYTE* src, const FrameLayout& to, BYTE* dst,
                  std::vector<BYTE>& rowScratch) {
    rowScratch.resize(static_cast<size_t>(from.width) * 3);
    for (LONG y = 0; y < to.height; ++y) { // y counts rows from the top of the picture
        // Either side may be stored upside down, so each row number is worked out separately. From
        // bottom-up to top-down at height 480, y = 0 reads row 479 and writes row 0.
        const LONG srcRow = from.bottomUp ? from.height - 1 - y : y;
        const LONG dstRow = to.bottomUp ? to.height - 1 - y : y;
        DecodeRow(from, src + static_cast<size_t>(srcRow) * from.stride, rowScratch.data());
        BYTE* row = dst + static_cast<size_t>(dstRow) * to.stride;
        EncodeRow(to, rowScratch.data(), row);
        // The padding is cleared too, so a frame's bytes depend on its pixels only.
        const LONG used = to.width * BitsPerPixel(to.pixel) / 8;
        std::memset(row + used, 0, static_cast<size_t>(to.stride - used));
    }
}

} // namespace zt::dshow
