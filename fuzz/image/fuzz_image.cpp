// The image decoders and the icon reader: every picture that decodes has rows that can all be
// read, re-encodes in every format, and decodes again; the lossless formats give back the same
// pixels. Every icon entry in a directory lies inside the file and decodes into whole planes.
#include "../fuzz_check.h"
#include "codec.h"
#include "icon_picture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zt::gdi;

namespace {

// Rows are packed without the padding a DIB has, so two pictures can be compared with ==. A row 5
// pixels wide takes 15 bytes here without alpha, where a 24-bit DIB row takes 16.
std::vector<BYTE> Pixels(const DibSection& dib, bool alpha) {
    const size_t rowBytes = size_t(dib.Width()) * (alpha ? 4 : 3);
    std::vector<BYTE> all(rowBytes * size_t(dib.Height()));
    for (int y = 0; y < dib.Height(); ++y)
        alpha ? codec::RowToBgra(dib, y, &all[rowBytes * size_t(y)])
              : codec::RowToBgr(dib, y, &all[rowBytes * size_t(y)]);
    return all;
}

void CheckPicture(const codec::Picture& picture) {
    const DibSection& dib = *picture.dib;
    FUZZ_CHECK(codec::SizeAllowed(dib.Width(), dib.Height()));
    // A lower bound only: row bits are rounded up to whole bytes, leaving out row alignment. At 1
    // bit per pixel, 10 pixels need (10 + 7) / 8 = 2 bytes.
    FUZZ_CHECK(dib.SizeBytes() >= size_t(dib.Height()) * ((size_t(dib.Width()) * size_t(dib.Bpp()) + 7) / 8));
    const std::vector<BYTE> before = Pixels(dib, picture.alpha);
    for (codec::Format format :
         {codec::Format::Bmp, codec::Format::Png, codec::Format::Jpeg, codec::Format::Gif}) {
        std::vector<BYTE> encoded;
        // An encoder may refuse a picture, but whatever it does deliver must decode to the same
        // size.
        if (!codec::Encode(dib, picture.alpha, format, encoded)) continue;
        const codec::Picture again = codec::Decode(encoded);
        FUZZ_CHECK(again.dib != nullptr);
        FUZZ_CHECK(again.dib->Width() == dib.Width() && again.dib->Height() == dib.Height());
        // PNG must keep the alpha channel too when the picture has one. BMP is compared on colour
        // alone, and JPEG and GIF on size alone.
        if (format == codec::Format::Png) FUZZ_CHECK(Pixels(*again.dib, picture.alpha) == before);
        if (format == codec::Format::Bmp) FUZZ_CHECK(Pixels(*again.dib, false) == Pixels(dib, false));
    }
}

void CheckIcon(std::span<const BYTE> file) {
    std::vector<icon::Entry> entries;
    if (!icon::ReadDirectory(file, entries)) return;
    FUZZ_CHECK(!entries.empty());
    for (const icon::Entry& entry : entries) {
        // Testing the offset first keeps the subtraction from wrapping.
        FUZZ_CHECK(entry.offset <= file.size() && entry.size <= file.size() - entry.offset);
        icon::Picture picture;
        // A damaged entry is skipped and the others are still checked.
        if (!icon::DecodeEntry(file, entry, picture)) continue;
        FUZZ_CHECK(picture.width > 0 && picture.height > 0);
        FUZZ_CHECK(picture.width <= icon::kMaxSide && picture.height <= icon::kMaxSide);
        const size_t area = size_t(picture.width) * size_t(picture.height);
        // The mask holds one element per pixel, not packed bits, so both planes have the same
        // length.
        FUZZ_CHECK(picture.pixels.size() == area && picture.mask.size() == area);
        const icon::Picture scaled = icon::Resample(picture, icon::kStandardSize, icon::kStandardSize);
        FUZZ_CHECK(scaled.pixels.size() == size_t(icon::kStandardSize) * icon::kStandardSize);
    }
    (void)icon::BestFit(entries, icon::kStandardSize, icon::kStandardSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const BYTE> bytes(data, size);
    const codec::Picture picture = codec::Decode(bytes);
    // No dib means the decoder rejected the bytes, which is allowed. The icon reader gets the same
    // bytes either way.
    if (picture.dib) CheckPicture(picture);
    CheckIcon(bytes);
    return 0;
}
