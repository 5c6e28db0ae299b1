// PNG through libpng. Decoding uses the simplified interface, which reports errors as values:
// palette pictures decode to 8 bits with their palette, grey ones to 8 bits with a grey ramp,
// pictures with transparency to 32 bits with alpha, others to 24 bits. Colour pictures are
// encoded row by row at zlib's fastest level with the "up" filter: camera frames are encoded one
// per frame on the streaming thread, and the library's thorough defaults take about five times as
// long (over 100 ms a 640 x 480 frame) for about 5 % fewer bytes. Palette pictures keep the
// simplified interface and its defaults.
#include "codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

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

// The encoded bytes as libpng writes them; a failure to grow the buffer ends the encoding (no
// exception may cross libpng's frames).
struct PngSink {
    std::vector<BYTE>* out;
};

void WriteToSink(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (...) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory"); // outside the try: it leaves by longjmp
}

void FlushSink(png_structp) {}

// Rows of 8-bit B,G,R (and A) samples from `top`, `stride` bytes apart (negative for a bottom-up
// picture). libpng reports errors by longjmp back here, so nothing in this function has a
// destructor.
bool WriteTruecolour(png_structp png, png_infop info, PngSink* sink, const BYTE* top, png_int_32 stride,
                     png_uint_32 width, png_uint_32 height, bool alpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, WriteToSink, FlushSink);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_buffer_size(png, 1 << 16);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(top + ptrdiff_t(stride) * ptrdiff_t(y)));
    png_write_end(png, info);
    return true;
}

bool EncodeTruecolour(const BYTE* top, png_int_32 stride, png_uint_32 width, png_uint_32 height, bool alpha,
                      std::vector<BYTE>& out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Most frames compress to well under half their size: one reservation avoids most regrowth.
    out.reserve(size_t(width) * size_t(height) * (alpha ? 4 : 3) / 2 + 1024);
    PngSink sink{&out};
    const bool ok = WriteTruecolour(png, info, &sink, top, stride, width, height, alpha);
    png_destroy_write_struct(&png, &info);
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
    return EncodeTruecolour(converted.data(), png_int_32(rowBytes), img.width, img.height, false, out);
}

} // namespace zt::gdi::codec
