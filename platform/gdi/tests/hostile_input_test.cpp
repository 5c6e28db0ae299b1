// Truncated and malformed pictures are refused with an error and leave no bitmap; run under
// AddressSanitizer, nothing is read or written out of bounds.
#include "gdi/image.h"
#include "image_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>

namespace hostile_input_test {
namespace {

using namespace imagetest;

namespace {

// Saves a patterned 64x40 picture in the given format; the tests then damage the bytes. The checks
// are EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<BYTE> Sample(REFGUID format, int bpp) {
    CImage image;
    EXPECT_TRUE(image.Create(64, 40, bpp));
    FillPattern(image);
    return SaveToBytes(image, format);
}

// Writes in the machine's byte order, which matches the little-endian BMP fields on a
// little-endian host. PNG fields need PutBe32 instead.
void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
    std::memcpy(&b[at], &v, 4);
}
void PutBe32(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (24 - 8 * i));
}

// Rewrites a PNG's IHDR size and its checksum, so that only the size is wrong.
std::vector<BYTE> PngWithSize(DWORD w, DWORD h) {
    // After the 8-byte signature and the 4-byte length, the chunk type is at 12, the width at 16,
    // the height at 20 and the checksum at 29. The checksum covers type and data, 4 + 13 = 17
    // bytes from offset 12, so it has to be computed after both sizes are written.
    auto b = Sample(Gdiplus::ImageFormatPNG, 24);
    PutBe32(b, 16, w);
    PutBe32(b, 20, h);
    PutBe32(b, 29, DWORD(crc32(0, &b[12], 17)));
    return b;
}

std::vector<BYTE> JpegWithSize(WORD w, WORD h) {
    auto b = Sample(Gdiplus::ImageFormatJPEG, 24);
    // Walks the segments that follow the two-byte start marker. The loop bound keeps b[i + 8], the
    // last byte touched, inside the file.
    for (size_t i = 2; i + 9 < b.size();) {
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        // 0xC0 is the baseline frame header: marker, length, one precision byte, then height
        // before width, both big-endian. If no such segment is found, the picture comes back
        // unchanged.
        if (b[i + 1] == 0xC0) {
            b[i + 5] = BYTE(h >> 8);
            b[i + 6] = BYTE(h);
            b[i + 7] = BYTE(w >> 8);
            b[i + 8] = BYTE(w);
            break;
        }
        // The stored length counts its own two bytes but not the two marker bytes, hence the extra
        // 2.
        i += 2 + len;
    }
    return b;
}

// Takes the bytes by value, so one sample can serve many cases without an edit carrying over into
// the next.
std::vector<BYTE> Edited(std::vector<BYTE> b, const std::function<void(std::vector<BYTE>&)>& edit) {
    edit(b);
    return b;
}

} // namespace

TEST(HostileImages, TruncatedFilesOfEveryFormatAreRefused) {
    struct Sampled {
        const char* name;
        std::vector<BYTE> bytes;
    };
    const Sampled samples[] = {
        {"bmp24", Sample(Gdiplus::ImageFormatBMP, 24)}, {"bmp8", Sample(Gdiplus::ImageFormatBMP, 8)},
        {"bmp1", Sample(Gdiplus::ImageFormatBMP, 1)},   {"jpeg", Sample(Gdiplus::ImageFormatJPEG, 24)},
        {"png", Sample(Gdiplus::ImageFormatPNG, 24)},   {"png8", Sample(Gdiplus::ImageFormatPNG, 8)},
        {"gif", Sample(Gdiplus::ImageFormatGIF, 24)},
    };
    for (const Sampled& s : samples) {
        // Guarantees that half the file lies beyond the fixed cut at 30 and that size - 16 cannot
        // wrap below zero.
        ASSERT_GT(s.bytes.size(), 200u) << s.name;
        for (size_t cut :
             {size_t(0), size_t(1), size_t(7), size_t(30), s.bytes.size() / 2, s.bytes.size() - 16}) {
            SCOPED_TRACE(testing::Message() << s.name << " cut at " << cut);
            CImage image;
            ASSERT_TRUE(image.Create(2, 2, 24)); // a load drops what was there, even when it fails
            std::vector<BYTE> part(s.bytes.begin(), s.bytes.begin() + cut);
            EXPECT_TRUE(FAILED(LoadFromBytes(image, part)));
            EXPECT_TRUE(image.IsNull());
        }
    }
}

TEST(HostileImages, AbsurdOrMalformedHeadersAreRefused) {
    const auto bmp = Sample(Gdiplus::ImageFormatBMP, 24);
    const auto bmp8 = Sample(Gdiplus::ImageFormatBMP, 8);
    const auto gif = Sample(Gdiplus::ImageFormatGIF, 8);
    struct Case {
        std::string what;
        std::vector<BYTE> bytes;
    };
    // BMP offsets count the 14-byte file header: 10 is the pixel offset, 14 the header size, 18
    // the width, 22 the height, 28 the depth and 30 the compression. Height 0x80000000 has no
    // positive counterpart in 32 bits, so negating it would overflow. GIF offsets rely on a
    // 256-entry global table, 768 bytes from offset 13, with the frame descriptor right behind it:
    // left at +1, width at +5. Clearing the top bit of byte 10 says that there is no global table.
    const Case cases[] = {
        {"bmp width 100000", Edited(bmp, [](auto& b) { Put32(b, 18, 100000); })},
        {"bmp 16384 square", Edited(bmp, [](auto& b) { Put32(b, 18, 16384), Put32(b, 22, 16384); })},
        {"bmp rows missing", Edited(bmp, [](auto& b) { Put32(b, 22, 8000); })},
        {"bmp most negative height", Edited(bmp, [](auto& b) { Put32(b, 22, 0x80000000); })},
        {"bmp negative width", Edited(bmp, [](auto& b) { Put32(b, 18, DWORD(-64)); })},
        {"bmp pixels past the end", Edited(bmp, [](auto& b) { Put32(b, 10, DWORD(b.size())); })},
        {"bmp pixels inside the header", Edited(bmp, [](auto& b) { Put32(b, 10, 20); })},
        {"bmp header size huge", Edited(bmp, [](auto& b) { Put32(b, 14, 0xFFFFFFF0); })},
        {"bmp header size small", Edited(bmp, [](auto& b) { Put32(b, 14, 12); })},
        {"bmp depth 0", Edited(bmp, [](auto& b) { b[28] = 0; })},
        {"bmp run-length", Edited(bmp8, [](auto& b) { Put32(b, 30, BI_RLE8); })},
        {"bmp zero masks", Edited(bmp, [](auto& b) { b[28] = 32, Put32(b, 30, BI_BITFIELDS); })},
        {"png 20000 wide", PngWithSize(20000, 40)},
        {"png 10000 square", PngWithSize(10000, 10000)},
        {"png zero wide", PngWithSize(0, 40)},
        {"png bad checksum", Edited(PngWithSize(64, 40), [](auto& b) { b[29] ^= 1; })},
        {"jpeg 65000 square", JpegWithSize(65000, 65000)},
        {"jpeg 20000 wide", JpegWithSize(20000, 40)},
        {"jpeg zero high", JpegWithSize(64, 0)},
        {"gif screen 65535 square", Edited(gif, [](auto& b) { b[6] = b[7] = b[8] = b[9] = 0xFF; })},
        {"gif frame past the side limit",
         Edited(gif, [](auto& b) { b[13 + 768 + 1] = 0xFF, b[13 + 768 + 2] = 0xFF; })}, // frame left
        {"gif frame zero wide", Edited(gif, [](auto& b) { b[13 + 768 + 5] = b[13 + 768 + 6] = 0; })},
        {"gif no colour table", Edited(gif, [](auto& b) { b[10] &= 0x7F; })},
        {"magic only", {'B', 'M'}},
        {"unknown format", std::vector<BYTE>(100, 0x42)},
        {"jpeg markers only", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImage image;
        EXPECT_TRUE(FAILED(LoadFromBytes(image, c.bytes)));
        EXPECT_TRUE(image.IsNull());
    }

    // A refused picture leaves no codec in a state that spoils the next one.
    for (REFGUID format : {Gdiplus::ImageFormatBMP, Gdiplus::ImageFormatJPEG, Gdiplus::ImageFormatPNG,
                           Gdiplus::ImageFormatGIF}) {
        CImage image;
        EXPECT_EQ(LoadFromBytes(image, Sample(format, 24)), S_OK);
    }
}

} // namespace
} // namespace hostile_input_test
