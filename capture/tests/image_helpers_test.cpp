/*
 * Checks the helpers that turn a CImage into file bytes and back, give the headers of its BMP
 * form, and prepare a bitmap for writing frames into. Most tests create a CImage, pass it through
 * one helper and compare the result with known signatures, a second helper's output or the
 * original pixels. The failure cases start with a filled buffer or a live bitmap, so they show
 * that old contents are dropped and not just that false comes back.
 */
#include "ImageHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace image_helpers_test {
namespace {

// A 24-bit picture with distinct bytes, bottom-up as the helpers make them.
void Fill(CImage& image) {
    for (int y = 0; y < image.GetHeight(); ++y) {
        // GetBits is the address of the top row and GetPitch is negative for a bottom-up bitmap,
        // so this product steps down the picture in either orientation. It must stay signed.
        auto* row = static_cast<unsigned char*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
        // Counts pixel bytes only, so the padding that rounds a row up to four bytes is left
        // alone.
        for (int i = 0; i < image.GetWidth() * image.GetBPP() / 8; ++i)
            row[i] = static_cast<unsigned char>(i * 3 + y * 11);
    }
}

TEST(EncodeImageBytes, KindsGiveTheirContainers) {
    CImage image;
    ASSERT_TRUE(image.Create(16, 8, 24));
    Fill(image);
    struct Case {
        int kind;
        std::vector<unsigned char> magic;
    };
    // Kinds outside 0 to 3, here 7 and -1, fall back to BMP.
    const Case cases[] = {{0, {'B', 'M'}},           {1, {0xFF, 0xD8, 0xFF}}, {2, {0x89, 'P', 'N', 'G'}},
                          {3, {'G', 'I', 'F', '8'}}, {7, {'B', 'M'}},         {-1, {'B', 'M'}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<unsigned char> out;
        ASSERT_TRUE(EncodeImageBytes(image, out, c.kind));
        // The comparison below reads magic.size() bytes from out, so a shorter result must end the
        // test first.
        ASSERT_GE(out.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), out.begin()));
    }
}

TEST(EncodeImageBytes, FailureLeavesNoStaleBytes) {
    std::vector<unsigned char> out(10, 0xAA); // what an earlier frame left
    CImage empty;
    EXPECT_FALSE(EncodeImageBytes(empty, out, 2));
    EXPECT_TRUE(out.empty());

    // GIF cannot hold a picture this wide: the encoder fails.
    CImage wide;
    // GIF stores its width in 16 bits, so 65535 is the limit.
    ASSERT_TRUE(wide.Create(70000, 1, 8));
    out.assign(10, 0xAA);
    EXPECT_FALSE(EncodeImageBytes(wide, out, 3));
    EXPECT_TRUE(out.empty());
}

TEST(BmpHeadersOf, AreTheEncodedFilesHeadersAtEveryDepth) {
    // Odd widths pad the rows; 8 bits carry a colour table; a top-down picture is written bottom-up.
    struct Case {
        int width, height, bpp;
    };
    // Row bytes before and after padding: 5 to 8, 14 to 16, 15 to 16, 9 to 12, and 8 with none.
    // The negative height makes the top-down picture.
    for (const Case c : {Case{5, 3, 8}, Case{7, 2, 16}, Case{5, 3, 24}, Case{3, -4, 24}, Case{2, 2, 32}}) {
        SCOPED_TRACE(c.bpp);
        CImage image;
        ASSERT_TRUE(image.Create(c.width, c.height, c.bpp));
        std::vector<unsigned char> encoded, headers;
        ASSERT_TRUE(EncodeImageBytes(image, encoded, 0));
        ASSERT_TRUE(BmpHeadersOf(image, headers));
        DWORD offBits = 0;
        // Offset 10 of a BMP file holds the distance to the pixels, so the headers must be exactly
        // that many bytes. It is not a multiple of four, hence the copy.
        std::memcpy(&offBits, encoded.data() + 10, sizeof offBits);
        ASSERT_EQ(headers.size(), offBits);
        EXPECT_TRUE(std::equal(headers.begin(), headers.end(), encoded.begin()));
    }
    CImage empty;
    std::vector<unsigned char> out(4, 1);
    EXPECT_FALSE(BmpHeadersOf(empty, out));
    EXPECT_TRUE(out.empty());
}

TEST(DecodeImageBytes, RoundTripsAndDepthPerFormat) {
    struct Case {
        int kind;
        int bpp;
        DWORD flags;
        int decodedBpp;
        bool exact;
    };
    // JPEG is lossy, so only its size and depth are compared.
    const Case cases[] = {{0, 24, 0, 24, true},  {0, 8, 0, 8, true},
                          {2, 24, 0, 24, true},  {2, 32, CImage::createAlphaChannel, 32, true},
                          {1, 24, 0, 24, false}, {3, 8, 0, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bpp " << c.bpp);
        CImage image;
        ASSERT_TRUE(image.Create(24, 10, c.bpp, c.flags));
        Fill(image);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(EncodeImageBytes(image, bytes, c.kind));
        CImage back;
        ASSERT_TRUE(DecodeImageBytes(back, bytes.data(), bytes.size()));
        EXPECT_EQ(back.GetWidth(), 24);
        EXPECT_EQ(back.GetHeight(), 10);
        EXPECT_EQ(back.GetBPP(), c.decodedBpp);
        if (c.exact) {
            for (int y = 0; y < 10; ++y) {
                auto* a = static_cast<unsigned char*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
                auto* b = static_cast<unsigned char*>(back.GetBits()) + ptrdiff_t(y) * back.GetPitch();
                // At 8 bits these bytes are palette indexes, so the colours themselves are not
                // compared.
                EXPECT_EQ(std::memcmp(a, b, size_t(24 * c.bpp / 8)), 0) << "row " << y;
            }
        }
    }
}

TEST(DecodeImageBytes, BadBytesLeaveTheImageEmpty) {
    CImage image;
    // Starts with a picture so that IsNull below proves the failed decode removed it.
    ASSERT_TRUE(image.Create(4, 4, 24));
    const unsigned char junk[] = {'B', 'M', 1, 2, 3};
    EXPECT_FALSE(DecodeImageBytes(image, junk, sizeof junk));
    EXPECT_TRUE(image.IsNull());
    EXPECT_FALSE(DecodeImageBytes(image, junk, 0));
    EXPECT_FALSE(DecodeImageBytes(image, nullptr, 0));
}

TEST(PrepareDib, CreatesReusesAndAnswersTheLowestRow) {
    CImage image;
    // -1 means keep the current value, and an empty image has none to keep.
    EXPECT_EQ(PrepareDib(image, -1, -1, -1), nullptr);
    EXPECT_EQ(PrepareDib(image, 640, -1, 24), nullptr);

    auto* block = static_cast<unsigned char*>(PrepareDib(image, 640, 480, 24));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(image.GetBPP(), 24);
    EXPECT_LT(image.GetPitch(), 0);
    // The lowest address is the bottom row; the whole frame follows it in one piece.
    EXPECT_EQ(block, static_cast<unsigned char*>(image.GetBits()) + ptrdiff_t(image.GetPitch()) * 479);
    // A row is 640 * 3 = 1920 bytes, already a multiple of four, so 480 rows fill 921600 bytes
    // without gaps.
    std::memset(block, 0x5A, size_t(640 * 3) * 480);

    // Same shape, given or kept: the same block with its contents.
    EXPECT_EQ(PrepareDib(image, 640, 480, 24), block);
    EXPECT_EQ(PrepareDib(image, -1, -1, -1), block);
    EXPECT_EQ(block[640 * 3 * 480 - 1], 0x5A);

    // Another shape replaces the bitmap; a zero dimension drops it.
    ASSERT_NE(PrepareDib(image, 320, 240, 24), nullptr);
    EXPECT_EQ(image.GetWidth(), 320);
    EXPECT_EQ(PrepareDib(image, 0, 240, 24), nullptr);
    EXPECT_TRUE(image.IsNull());
}

TEST(PrepareDib, EightBitsGetAGreyRampAndKeepTheirTable) {
    CImage image;
    ASSERT_NE(PrepareDib(image, 8, 8, 8), nullptr);
    RGBQUAD table[256];
    image.GetColorTable(0, 256, table);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(table[i].rgbRed, i);
        ASSERT_EQ(table[i].rgbGreen, i);
        ASSERT_EQ(table[i].rgbBlue, i);
        ASSERT_EQ(table[i].rgbReserved, 0);
    }
    // RGBQUAD lists blue, green, red, so this is pure red. A rebuilt ramp would turn entry 3 back
    // into 3, 3, 3 and fail both checks below.
    const RGBQUAD red{0, 0, 255, 0};
    image.SetColorTable(3, 1, &red);
    ASSERT_NE(PrepareDib(image, 8, 8, 8), nullptr);
    image.GetColorTable(3, 1, table);
    EXPECT_EQ(table[0].rgbRed, 255); // an existing bitmap is reused as it is
    EXPECT_EQ(table[0].rgbGreen, 0);
}

TEST(PrepareDib, TopDownImageAnswersItsFirstRow) {
    CImage image;
    ASSERT_TRUE(image.Create(4, -4, 24));
    // With a positive pitch the top row has the lowest address.
    EXPECT_EQ(PrepareDib(image, -1, -1, -1), image.GetBits());
}

} // namespace
} // namespace image_helpers_test
