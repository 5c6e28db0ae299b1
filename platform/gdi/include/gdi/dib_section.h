// A device-independent bitmap: its header, colour table or masks, and zero-filled pixel memory
// laid out as the header says (rows padded to 4 bytes; bottom-up for a positive height).
// Not synchronised: the pixels are shared memory, guarded by whoever draws into them.
#pragma once

#include "gdi/bitmap_types.h"
#include "gdi/object_table.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <span>

namespace zt::gdi {

class DibSection final : public GdiObject {
public:
    // Null when the header is not a supported DIB (planes 1; BI_RGB at 1, 4, 8, 16, 24 or
    // 32 bits; BI_BITFIELDS at 16 or 32 bits with non-zero masks), or memory is short.
    // colors: up to 2^bpp entries for bpp <= 8 (the rest are black); masks: three for
    // BI_BITFIELDS.
    static std::shared_ptr<DibSection> Create(const BITMAPINFOHEADER& header,
                                              std::span<const RGBQUAD> colors = {},
                                              const DWORD* masks = nullptr);
    // An uncompressed DIB; a negative height is top-down.
    static std::shared_ptr<DibSection> Create(int width, int height, int bitsPerPixel);

    int Width() const { return header_.biWidth; }
    int Height() const { return height_; } // always positive
    bool TopDown() const { return header_.biHeight < 0; }
    int Bpp() const { return header_.biBitCount; }
    int Stride() const { return stride_; }
    size_t SizeBytes() const { return size_t(stride_) * size_t(height_); }
    const BITMAPINFOHEADER& Header() const { return header_; }
    bool BitFields() const { return header_.biCompression == BI_BITFIELDS; }
    const std::array<DWORD, 3>& Masks() const { return masks_; } // the red, green, blue masks in use

    BYTE* Bits() { return bits_.get(); } // lowest address of the pixel block
    const BYTE* Bits() const { return bits_.get(); }
    // Row y counted from the top of the picture.
    BYTE* Row(int y) { return bits_.get() + size_t(stride_) * size_t(TopDown() ? y : height_ - 1 - y); }
    const BYTE* Row(int y) const { return const_cast<DibSection*>(this)->Row(y); }

    // 2^bpp entries for bpp <= 8, empty otherwise.
    std::span<RGBQUAD> Colors() { return {colors_.data(), colorCount_}; }
    std::span<const RGBQUAD> Colors() const { return {colors_.data(), colorCount_}; }

    int Describe(int size, void* out) const override;

private:
    struct FreeBytes {
        void operator()(BYTE* p) const { std::free(p); }
    };
    DibSection() = default;

    BITMAPINFOHEADER header_{};
    int height_ = 0;
    int stride_ = 0;
    std::array<DWORD, 3> masks_{};
    std::array<RGBQUAD, 256> colors_{};
    size_t colorCount_ = 0;
    std::unique_ptr<BYTE, FreeBytes> bits_;
};

} // namespace zt::gdi

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
