// PNG through libpng. Decoding uses the simplified interface, which reports errors as values:
// palette pictures decode to 8 bits with their palette, grey ones to 8 bits with a grey ramp,
// pictures with transparency to 32 bits with alpha, others to 24 bits. Colour pictures are
// written here with the "up" filter and the image data deflated by libdeflate at its fastest
// level: camera frames are encoded one per frame on the streaming thread, libpng's thorough
// defaults take about ten times as long (over 100 ms a 640 x 480 frame), and libpng at zlib's
// fastest level about twice as long for more bytes. Palette pictures keep libpng's simplified
// interface and its defaults.
#include "codec.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace zt::gdi::codec {

namespace {

// Frees libpng's state on every way out.
struct PngImage : png_image {
    PngImage() {
        std::memset(static_cast<png_image*>(this), 0, sizeof(png_image));
        version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(this); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The fastest level, one compressor per thread (frames are encoded on streaming threads).
libdeflate_compressor* FastCompressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(1));
    return compressor.get();
}

void PutBE32(std::vector<BYTE>& out, std::uint32_t v) {
    const BYTE b[4] = {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
    out.insert(out.end(), b, b + 4);
}

void AppendChunk(std::vector<BYTE>& out, const char (&type)[5], const BYTE* data, size_t length) {
    PutBE32(out, std::uint32_t(length));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    PutBE32(out, libdeflate_crc32(0, out.data() + at, length + 4));
}

// Rows of 8-bit B,G,R (and A) samples from `top`, `stride` bytes apart (negative for a
// bottom-up picture), as an RGB(A) PNG with the "up" filter on every row after the first and an
// sRGB chunk, its image data deflated at the fastest level.
bool WriteTruecolour(const BYTE* top, ptrdiff_t stride, std::uint32_t width, std::uint32_t height, bool alpha,
                     std::vector<BYTE>& out) {
    const size_t channels = alpha ? 4 : 3, row = size_t(width) * channels, line = row + 1;
    std::unique_ptr<BYTE[]> filtered(new (std::nothrow) BYTE[line * height]);
    libdeflate_compressor* compressor = FastCompressor();
    if (!filtered || !compressor) return false;
    for (std::uint32_t y = 0; y < height; ++y) {
        BYTE* to = filtered.get() + line * y;
        const BYTE* from = top + stride * ptrdiff_t(y);
        to[0] = y ? 2 : 0; // up; the first row has nothing above it
        BYTE* samples = to + 1;
        if (y) {
            const BYTE* above = from - stride;
            for (size_t i = 0; i < row; ++i)
                samples[i] = BYTE(from[i] - above[i]);
        } else {
            std::memcpy(samples, from, row);
        }
        // The filter works on each sample alone, so B,G,R turn into R,G,B after it.
        for (size_t i = 0; i < row; i += channels)
            std::swap(samples[i], samples[i + 2]);
    }
    // One image data chunk, deflated straight into its place (a chunk holds up to 2^31 - 1
    // bytes, far more than the largest picture).
    static constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    const BYTE header[13] = {BYTE(width >> 24),
                             BYTE(width >> 16),
                             BYTE(width >> 8),
                             BYTE(width),
                             BYTE(height >> 24),
                             BYTE(height >> 16),
                             BYTE(height >> 8),
                             BYTE(height),
                             8,
                             BYTE(alpha ? 6 : 2),
                             0,
                             0,
                             0};
    AppendChunk(out, "IHDR", header, sizeof header);
    const BYTE intent = 0; // perceptual
    AppendChunk(out, "sRGB", &intent, 1);
    const size_t idat = out.size();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, line * height);
    if (bound > 0x7FFFFFFFu) return false;
    out.resize(idat + 8 + bound);
    const size_t packed =
        libdeflate_zlib_compress(compressor, filtered.get(), line * height, out.data() + idat + 8, bound);
    if (!packed) return false;
    out.resize(idat + 8 + packed);
    const BYTE chunk[8] = {
        BYTE(packed >> 24), BYTE(packed >> 16), BYTE(packed >> 8), BYTE(packed), 'I', 'D', 'A', 'T'};
    std::memcpy(out.data() + idat, chunk, sizeof chunk);
    PutBE32(out, libdeflate_crc32(0, out.data() + idat + 4, packed + 4));
    AppendChunk(out, "IEND", nullptr, 0);
    return true;
}

bool EncodeTruecolour(const BYTE* top, ptrdiff_t stride, std::uint32_t width, std::uint32_t height,
                      bool alpha, std::vector<BYTE>& out) {
    out.clear();
    bool ok = false;
    try {
        ok = WriteTruecolour(top, stride, width, height, alpha, out);
    } catch (const std::bad_alloc&) {
    }
    if (!ok) out.clear();
    return ok;
}

} // namespace

Picture DecodePng(std::span<const BYTE> b) {
    PngImage img;
    if (!png_image_begin_read_from_memory(&img, b.data(), b.size())) return {};
    if (!SizeAllowed(img.width, img.height)) return {};
    // 16-bit files without colour-space chunks are gamma-encoded like 8-bit ones in practice.
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool hasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    int bpp;
    // A palette with transparency decodes to 32 bits so that its alpha is kept.
    if ((img.format & PNG_FORMAT_FLAG_COLORMAP) && !hasAlpha) {
        bpp = 8;
        img.format = PNG_FORMAT_BGR_COLORMAP;
    } else if (hasAlpha) {
        bpp = 32;
        img.format = PNG_FORMAT_BGRA;
    } else if (!(img.format & PNG_FORMAT_FLAG_COLOR)) {
        bpp = 8;
        img.format = PNG_FORMAT_GRAY;
    } else {
        bpp = 24;
        img.format = PNG_FORMAT_BGR;
    }
    auto dib = DibSection::Create(int(img.width), int(img.height), bpp);
    if (!dib) return {};
    // The DIB is bottom-up: a negative stride tells libpng the bottom row comes first.
    BYTE colormap[256 * 4] = {};
    if (!png_image_finish_read(&img, nullptr, dib->Bits(), -dib->Stride(), colormap)) return {};
    if (img.format & PNG_FORMAT_FLAG_COLORMAP) {
        const size_t step = 3;
        auto colors = dib->Colors();
        for (size_t i = 0; i < img.colormap_entries && i < colors.size(); ++i)
            colors[i] = RGBQUAD{colormap[step * i], colormap[step * i + 1], colormap[step * i + 2], 0};
    } else if (bpp == 8) {
        std::copy(GreyRamp().begin(), GreyRamp().end(), dib->Colors().begin());
    }
    return {dib, bpp == 32};
}

bool EncodePng(const DibSection& dib, bool alpha, std::vector<BYTE>& out) {
    PngImage img;
    img.width = png_uint_32(dib.Width());
    img.height = png_uint_32(dib.Height());
    const BYTE* src = dib.Bits();
    png_int_32 stride = dib.TopDown() ? dib.Stride() : -dib.Stride();
    std::vector<BYTE> converted;
    BYTE colormap[256 * 3] = {};
    const int bpp = dib.Bpp();

    if (bpp <= 8) {
        // Indices widened to a byte each, and the palette as B,G,R triples.
        img.format = PNG_FORMAT_BGR_COLORMAP;
        img.colormap_entries = png_uint_32(dib.Colors().size());
        for (size_t i = 0; i < dib.Colors().size(); ++i) {
            colormap[3 * i] = dib.Colors()[i].rgbBlue;
            colormap[3 * i + 1] = dib.Colors()[i].rgbGreen;
            colormap[3 * i + 2] = dib.Colors()[i].rgbRed;
        }
        if (bpp < 8) {
            const int w = dib.Width(), perByte = 8 / bpp;
            const BYTE mask = BYTE((1u << bpp) - 1);
            converted.resize(size_t(w) * size_t(dib.Height()));
            for (int y = 0; y < dib.Height(); ++y) {
                const BYTE* row = dib.Row(y);
                for (int x = 0; x < w; ++x)
                    converted[size_t(y) * w + x] =
                        (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & mask;
            }
            src = converted.data();
            stride = w;
        }
        // One pass into a buffer of the largest size the picture can take.
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
        out.resize(size);
        if (!png_image_write_to_memory(&img, out.data(), &size, 0, src, stride, colormap)) {
            out.clear();
            return false;
        }
        out.resize(size);
        return true;
    }
    // A negative stride means a bottom-up picture whose top row is last in memory.
    const BYTE* top = stride < 0 ? src + size_t(-stride) * (img.height - 1) : src;
    if (bpp == 24) return EncodeTruecolour(top, stride, img.width, img.height, false, out);
    if (bpp == 32 && !dib.BitFields() && alpha)
        return EncodeTruecolour(top, stride, img.width, img.height, true, out);
    // Other depths, and 32 bits without an alpha channel (the fourth byte is padding), are
    // written as plain RGB.
    const size_t rowBytes = size_t(dib.Width()) * 3;
    converted.resize(rowBytes * size_t(dib.Height()));
    for (int y = 0; y < dib.Height(); ++y)
        RowToBgr(dib, y, converted.data() + rowBytes * size_t(y));
    return EncodeTruecolour(converted.data(), ptrdiff_t(rowBytes), img.width, img.height, false, out);
}

} // namespace zt::gdi::codec
