/*
 * Moves pictures between encoded bytes, raw pixel rows and a CImage. Encoding and decoding go
 * through a stream on a global memory block, whose lifetime a small guard ties to the call. The
 * raw paths meet in one layout, bottom row first with rows padded to 4 bytes: PrepareDib supplies
 * such a block, ImageFromRawBits fills it and DibBitsOf copies one out. BmpHeadersOf works out a
 * BMP's headers from the bitmap's shape without encoding pixels.
 */
#include "ImageHelpers.h"

#include <windows.h>
#include <gdi/wingdi.h>

#include "shared/fastcopy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const GUID& ContainerOf(int kind) {
    switch (kind) {
    case 1:
        return Gdiplus::ImageFormatJPEG;
    case 2:
        return Gdiplus::ImageFormatPNG;
    case 3:
        return Gdiplus::ImageFormatGIF;
    default:
        return Gdiplus::ImageFormatBMP;
    }
}

// Releases the stream and frees the block on every way out.
struct StreamOnBlock {
    // The stream is created not to own the block, so both are let go here, the stream first
    // because it still refers to the block.
    HGLOBAL block = nullptr;
    IStream* stream = nullptr;
    ~StreamOnBlock() {
        if (stream) stream->Release();
        if (block) GlobalFree(block);
    }
};

} // namespace

bool DecodeImageBytes(CImage& image, const void* bytes, size_t count) {
    image.Destroy();
    if (!bytes && count) return false;
    StreamOnBlock s;
    s.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, count);
    if (!s.block) return false;
    void* p = GlobalLock(s.block);
    if (!p) return false;
    if (count) FastCopy(p, bytes, count);
    GlobalUnlock(s.block);
    if (FAILED(CreateStreamOnHGlobal(s.block, FALSE, &s.stream))) return false;
    return SUCCEEDED(image.Load(s.stream)) && !image.IsNull();
}

bool EncodeImageBytes(CImage& image, std::vector<unsigned char>& out, int kind) {
    // A failure never leaves earlier bytes behind to pass for this encoding.
    out.clear();
    if (image.IsNull()) return false;
    StreamOnBlock s;
    s.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!s.block) return false;
    if (FAILED(CreateStreamOnHGlobal(s.block, FALSE, &s.stream))) return false;
    if (FAILED(image.Save(s.stream, ContainerOf(kind)))) return false;
    // The block can be larger than what was written to it, so the length comes from the stream's
    // own size.
    STATSTG stat{};
    if (FAILED(s.stream->Stat(&stat, STATFLAG_NONAME))) return false;
    const auto* p = static_cast<const unsigned char*>(GlobalLock(s.block));
    if (!p) return false;
    out.assign(p, p + stat.cbSize.QuadPart);
    GlobalUnlock(s.block);
    return !out.empty();
}

bool BmpHeadersOf(const CImage& image, std::vector<unsigned char>& out) {
    out.clear();
    DIBSECTION section{};
    if (image.IsNull() ||
        GetObject(static_cast<HBITMAP>(image), sizeof section, &section) != sizeof section ||
        section.dsBmih.biCompression != BI_RGB)
        return false;
    const int bpp = image.GetBPP();
    // Up to 8 bits a pixel the table has one 4-byte entry per possible index: 8 bits give 256
    // entries, so the pixels start at 14 + 40 + 1024 = 1078; 24 bits give none and start at 54.
    const size_t colors = bpp <= 8 ? size_t(1) << bpp : 0;
    const size_t offBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + 4 * colors;
    const size_t bits = DibStride(image.GetWidth(), bpp) * static_cast<size_t>(image.GetHeight());
    // The header's file size is a 32-bit field and would wrap beyond this.
    if (offBits + bits > 0xFFFFFFFFu) return false;
    out.assign(offBits, 0);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfSize = static_cast<DWORD>(offBits + bits);
    file.bfOffBits = static_cast<DWORD>(offBits);
    std::memcpy(out.data(), &file, sizeof file);
    BITMAPINFOHEADER info = section.dsBmih;
    info.biSize = sizeof info;
    info.biHeight = image.GetHeight(); // bottom-up, as the bits of every frame
    info.biSizeImage = static_cast<DWORD>(bits);
    // For an indexed bitmap zero means the full table of its depth, which is the number of entries
    // reserved above.
    info.biClrUsed = 0;
    info.biClrImportant = 0;
    std::memcpy(out.data() + sizeof file, &info, sizeof info);
    if (colors)
        image.GetColorTable(0, static_cast<UINT>(colors),
                            reinterpret_cast<RGBQUAD*>(out.data() + sizeof file + sizeof info));
    return true;
}

void* PrepareDib(CImage& image, int width, int height, int bitsPerPixel) {
    if (image.IsNull() && (width < 0 || height < 0 || bitsPerPixel < 0)) return nullptr;
    if (width < 0) width = image.GetWidth();
    if (height < 0) height = image.GetHeight();
    if (bitsPerPixel < 0) bitsPerPixel = image.GetBPP();
    // A different shape drops the bitmap here, and the IsNull test below then creates its
    // replacement; pointers into the old pixels end with it.
    if (!image.IsNull() &&
        (image.GetWidth() != width || image.GetHeight() != height || image.GetBPP() != bitsPerPixel))
        image.Destroy();
    if (width == 0 || height == 0 || bitsPerPixel == 0) return nullptr;
    if (image.IsNull()) {
        if (!image.Create(width, height, bitsPerPixel)) return nullptr;
        if (bitsPerPixel == 8) {
            RGBQUAD grey[256];
            for (int i = 0; i < 256; ++i)
                grey[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
            image.SetColorTable(0, 256, grey);
        }
    }
    // GetBits is the top row; a bottom-up bitmap keeps it last in memory.
    auto* top = static_cast<unsigned char*>(image.GetBits());
    const int pitch = image.GetPitch();
    // With height 3 and pitch -16, the top row's address minus 32 is the bottom row, where the
    // block starts; with a positive pitch the top row is already there.
    return pitch < 0 ? top + ptrdiff_t(pitch) * (image.GetHeight() - 1) : top;
}

bool ImageFromRawBits(CImage& image, const void* bits, int width, int height, int bitsPerPixel) {
    if (!bits || width <= 0 || height <= 0 ||
        (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    auto* lowest = static_cast<unsigned char*>(PrepareDib(image, width, height, bitsPerPixel));
    if (!lowest) return false;
    // The caller's rows are packed; the DIB's are padded to 4 bytes.
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) / 8;
    // Five pixels at 24 bits take 15 bytes packed but 16 in the DIB, so source and target advance
    // by different steps.
    const size_t stride = DibStride(width, bitsPerPixel);
    const auto* from = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < height; ++y)
        FastCopy(lowest + stride * y, from + row * y, row);
    return true;
}

bool DibBitsOf(const CImage& image, std::vector<unsigned char>& out) {
    out.clear();
    if (image.IsNull()) return false;
    const int height = image.GetHeight();
    const size_t stride = DibStride(image.GetWidth(), image.GetBPP());
    // Bounded by both row lengths, so the copy overruns neither the bitmap's row nor the output's.
    const size_t row = std::min<size_t>(stride, static_cast<size_t>(std::abs(image.GetPitch())));
    out.assign(stride * static_cast<size_t>(height), 0);
    const auto* top = static_cast<const unsigned char*>(image.GetBits());
    // The pitch is signed, so the same expression reaches the right row in either storage order.
    for (int y = 0; y < height; ++y) // y counts from the bottom row
        FastCopy(out.data() + stride * y, top + static_cast<ptrdiff_t>(image.GetPitch()) * (height - 1 - y),
                 row);
    return true;
}
