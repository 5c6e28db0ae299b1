// PNG through libpng's simplified interface, which reports errors as values. Palette pictures
// decode to 8 bits with their palette, grey ones to 8 bits with a grey ramp, pictures with
// transparency to 32 bits with alpha, others to 24 bits.
#include "codec.h"

#include <png.h>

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
    } else if (bpp == 24) {
        img.format = PNG_FORMAT_BGR;
    } else if (bpp == 32 && !dib.BitFields() && alpha) {
        img.format = PNG_FORMAT_BGRA;
    } else {
        // Other depths, and 32 bits without an alpha channel (the fourth byte is padding), are
        // written as plain RGB.
        img.format = PNG_FORMAT_BGR;
        const size_t rowBytes = size_t(dib.Width()) * 3;
        converted.resize(rowBytes * size_t(dib.Height()));
        for (int y = 0; y < dib.Height(); ++y)
            RowToBgr(dib, y, converted.data() + rowBytes * size_t(y));
        src = converted.data();
        stride = png_int_32(rowBytes);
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

} // namespace zt::gdi::codec
