// Uncompressed video frames as the converters see them: which pixel layout, how large, and
// which way up, read from a media type; and rows turned to and from 24-bit BGR.
#pragma once

#include "filters_internal.h"

#include <vector>

namespace zt::dshow {

enum class Pixel { None, RGB8, RGB555, RGB565, RGB24, RGB32, YUY2 };

struct FrameLayout {
    Pixel pixel = Pixel::None;
    LONG width = 0;
    LONG height = 0;                  // rows, always positive
    bool bottomUp = false;            // the first row in memory is the bottom one
    LONG stride = 0;                  // bytes per row
    const RGBQUAD* palette = nullptr; // RGB8: 256 entries (or biClrUsed), inside the type's format
    int paletteSize = 0;
    DWORD imageSize() const { return static_cast<DWORD>(stride) * static_cast<DWORD>(height); }
};

// The layout of a video type with a VIDEOINFOHEADER; pixel None when the type is not one of
// these layouts or its format block is short or inconsistent.
FrameLayout DescribeFrame(const CMediaType& mt);

int BitsPerPixel(Pixel pixel);
const GUID& SubtypeOf(Pixel pixel);

// A type of this layout and size, bottom-up for RGB, with the time per frame of `like`.
HRESULT MakeVideoType(Pixel pixel, LONG width, LONG height, const CMediaType& like, CMediaType* mt);

// Converts a whole frame; `from` holds at least from.imageSize() bytes and `to` to.imageSize().
// Both layouts have the same width and height.
void ConvertFrame(const FrameLayout& from, const BYTE* src, const FrameLayout& to, BYTE* dst,
                  std::vector<BYTE>& rowScratch);

} // namespace zt::dshow
