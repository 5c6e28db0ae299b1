// The pixels of an icon and the .ico reader. Every size and offset of a file is checked before
// it is used; a malformed file is refused as a whole.
#pragma once

#include "gdi/canvas.h"
#include "gdi/object_table.h"

#include <span>
#include <vector>

namespace zt::gdi::icon {

// Icons are at most this many pixels on a side: .ico entries are up to 256, and larger PNG
// entries are refused before they are decoded.
inline constexpr int kMaxSide = 1024;
// The standard icon size, for LR_DEFAULTSIZE and DI_DEFAULTSIZE.
inline constexpr int kStandardSize = 32;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels; // top row first, 0xAARRGGBB (straight alpha when `alpha`)
    std::vector<BYTE> mask;    // 1: the target shows through (XORed with the colour)
    bool alpha = false;        // pixels carry alpha and the mask follows from it
};

struct Entry {
    int width = 0; // as the directory says
    int height = 0;
    int bitCount = 0;
    size_t offset = 0;
    size_t size = 0;
};

// The directory of an .ico file; false when it is not one or an entry lies outside the file.
bool ReadDirectory(std::span<const BYTE> file, std::vector<Entry>& entries);
// The entry for a wanted size: the same size, else the nearest larger, else the largest; the
// deepest colour among equals.
size_t BestFit(const std::vector<Entry>& entries, int width, int height);
// Decodes one entry (BMP with its AND mask, or PNG).
bool DecodeEntry(std::span<const BYTE> file, const Entry& entry, Picture& out);
// A picture resampled to width x height by area averaging, with alpha.
Picture Resample(const Picture& picture, int width, int height);
// The picture drawn into the surface rectangle dest (any size: nearest-neighbour), clipped by
// the canvas; flags: DI_MASK and/or DI_IMAGE.
void Draw(Canvas& canvas, const Picture& picture, const RECT& dest, UINT flags);

class Icon final : public GdiObject {
public:
    explicit Icon(Picture picture) : picture(std::move(picture)) {}
    int Describe(int, void*) const override { return 0; }
    const Picture picture;
};

} // namespace zt::gdi::icon
