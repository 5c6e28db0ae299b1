/*
 * Builds device-independent bitmaps in zeroed heap memory and describes them in GDI's structures.
 * CreateDIBSection checks the caller's BITMAPINFO, locates the colour table and masks behind or
 * inside the header, and passes them to DibSection::Create, which validates the format and
 * allocates the pixels. The finished object goes into the shared object table and the caller gets
 * its handle. A null from Create is reported as ERROR_INVALID_PARAMETER.
 */
#include "gdi/dib_section.h"

#include "win/error.h"

#include <algorithm>
#include <cstring>

namespace zt::gdi {

namespace {

// Beyond this a bitmap is refused outright: no picture of the system comes near it and the
// byte count stays far from overflowing anything derived from it.
constexpr size_t kMaxDibBytes = size_t(1) << 31;

bool SupportedDepth(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

} // namespace

std::shared_ptr<DibSection> DibSection::Create(const BITMAPINFOHEADER& header,
                                               std::span<const RGBQUAD> colors, const DWORD* masks) {
    const int bpp = header.biBitCount;
    // A negative height is accepted and means top-down rows, but the smallest LONG is refused
    // because its absolute value does not fit the int kept in height_.
    if (header.biPlanes != 1 || !SupportedDepth(bpp) || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == LONG(0x80000000))
        return nullptr;
    std::array<DWORD, 3> useMasks{};
    if (header.biCompression == BI_BITFIELDS) {
        if ((bpp != 16 && bpp != 32) || !masks || !masks[0] || !masks[1] || !masks[2]) return nullptr;
        useMasks = {masks[0], masks[1], masks[2]};
    } else if (header.biCompression == BI_RGB) {
        // 16-bit BI_RGB pixels are 5-5-5: five bits each of red, green and blue, the top bit
        // unused.
        if (bpp == 16) useMasks = {0x7C00, 0x03E0, 0x001F};
        if (bpp == 24 || bpp == 32) useMasks = {0xFF0000, 0x00FF00, 0x0000FF};
    } else {
        return nullptr;
    }
    const LONGLONG stride = DibStride(header.biWidth, bpp);
    const LONGLONG height = header.biHeight < 0 ? -LONGLONG(header.biHeight) : header.biHeight;
    // The limit is divided rather than the size multiplied: with 1024 rows a stride above 2097152
    // bytes is refused.
    if (stride == 0 || stride > LONGLONG(kMaxDibBytes) / height) return nullptr;

    std::shared_ptr<DibSection> dib(new DibSection());
    dib->header_ = header;
    dib->header_.biSize = sizeof(BITMAPINFOHEADER);
    dib->header_.biSizeImage = DWORD(stride * height);
    dib->height_ = int(height);
    dib->stride_ = int(stride);
    dib->masks_ = useMasks;
    if (bpp <= 8) {
        // An 8-bit bitmap has 256 entries. A shorter table from the caller fills only the front, a
        // longer one is cut.
        dib->colorCount_ = size_t(1) << bpp;
        std::copy_n(colors.begin(), std::min(colors.size(), dib->colorCount_), dib->colors_.begin());
    }
    dib->bits_.reset(static_cast<BYTE*>(std::calloc(size_t(stride * height), 1)));
    if (!dib->bits_) return nullptr;
    return dib;
}

std::shared_ptr<DibSection> DibSection::Create(int width, int height, int bitsPerPixel) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitsPerPixel);
    h.biCompression = BI_RGB;
    return Create(h);
}

// A null out asks for the size of a BITMAP. Otherwise the buffer size picks the answer: the full
// DIBSECTION if it fits, else the BITMAP alone, else failure with 0.
int DibSection::Describe(int size, void* out) const {
    if (!out) return sizeof(BITMAP);
    BITMAP bm{};
    bm.bmWidth = Width();
    bm.bmHeight = Height();
    bm.bmWidthBytes = stride_;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(Bpp());
    bm.bmBits = bits_.get();
    if (size >= int(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = header_;
        if (BitFields()) std::copy(masks_.begin(), masks_.end(), ds.dsBitfields);
        std::memcpy(out, &ds, sizeof ds);
        return sizeof ds;
    }
    if (size >= int(sizeof(BITMAP))) {
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace zt::gdi

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    // Palette-index colour tables and file-mapping sections have no user in this system.
    if (!info || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // biSize is also the offset of the data behind the header, so a value shorter than the plain
    // header cannot be used.
    if (h.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The colour table or the masks follow the header as the caller laid them out.
    const auto* after = reinterpret_cast<const BYTE*>(info) + h.biSize;
    std::span<const RGBQUAD> colors;
    if (h.biBitCount <= 8 && h.biBitCount > 0) {
        size_t n = size_t(1) << h.biBitCount;
        // The caller's table may end after biClrUsed entries: 16 in an 8-bit bitmap means reading
        // 16 entries, not 256. Zero means the full table.
        if (h.biClrUsed && h.biClrUsed < n) n = h.biClrUsed;
        colors = {reinterpret_cast<const RGBQUAD*>(after), n};
    }
    DWORD masks[3] = {};
    // Headers of 52 bytes and more carry the masks themselves.
    if (h.biCompression == BI_BITFIELDS)
        std::memcpy(masks, h.biSize >= 52 ? reinterpret_cast<const BYTE*>(info) + 40 : after, sizeof masks);
    auto dib = zt::gdi::DibSection::Create(h, colors, masks);
    if (!dib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Taken before the move below, which leaves dib empty.
    BYTE* p = dib->Bits();
    auto handle = static_cast<HBITMAP>(zt::gdi::Objects().Insert(std::move(dib)));
    if (bits) *bits = p;
    return handle;
}
