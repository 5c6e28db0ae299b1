/*
 * Checks the media type records and bitmap helpers that filters use to describe their data. Fixed
 * structure sizes come first, since format blocks are read and written as raw bytes. The next
 * tests follow ownership of the format block through the C-style functions and then through
 * CMediaType, where a copy must have its own block. The last two use tables of cases for partial
 * matching and for the subtype and image size derived from a bitmap header.
 */
#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <cstring>

namespace media_type_test {
namespace {

TEST(MediaTypeLayout, StructuresHaveTheirFileAndWireSizes) {
    struct Case {
        const char* name;
        size_t size, expected;
    };
    // A format block ends with its bitmap header, so 48 + 40 gives 88 and 72 + 40 gives 112.
    // VIDEOINFO adds three masks and 256 colours, 88 + 12 + 1024 = 1124, rounded up to 1128 for
    // its 8-byte field. The sizes 18 and 14 hold only while those structures stay packed.
    const Case cases[] = {
        {"VIDEOINFOHEADER", sizeof(VIDEOINFOHEADER), 88},
        {"VIDEOINFOHEADER bitmap header offset", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
        {"VIDEOINFOHEADER2", sizeof(VIDEOINFOHEADER2), 112},
        {"VIDEOINFOHEADER2 bitmap header offset", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
        {"VIDEOINFO", sizeof(VIDEOINFO), 1128},
        {"WAVEFORMATEX", sizeof(WAVEFORMATEX), 18},
        {"BITMAPINFOHEADER", sizeof(BITMAPINFOHEADER), 40},
        {"BITMAPFILEHEADER", sizeof(BITMAPFILEHEADER), 14},
        {"BITMAPFILEHEADER bfOffBits offset", offsetof(BITMAPFILEHEADER, bfOffBits), 10},
        {"ALLOCATOR_PROPERTIES", sizeof(ALLOCATOR_PROPERTIES), 16},
        {"REFERENCE_TIME", sizeof(REFERENCE_TIME), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.name;
}

TEST(MediaTypeRecords, CopyCreateAndDeleteRoundTripTheFormatBlock) {
    AM_MEDIA_TYPE source{};
    source.majortype = MEDIATYPE_Video;
    source.subtype = MEDIASUBTYPE_RGB24;
    source.formattype = FORMAT_VideoInfo;
    source.bFixedSizeSamples = TRUE;
    source.lSampleSize = 4 * 2 * 3;
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
    source.cbFormat = sizeof vih;
    // The source only borrows this stack variable, so it must not be passed to FreeMediaType or
    // DeleteMediaType.
    source.pbFormat = reinterpret_cast<BYTE*>(&vih);

    AM_MEDIA_TYPE* copy = CreateMediaType(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pbFormat, source.pbFormat);
    ASSERT_EQ(copy->cbFormat, sizeof vih);
    EXPECT_EQ(std::memcmp(copy->pbFormat, &vih, sizeof vih), 0);

    AM_MEDIA_TYPE second{};
    ASSERT_EQ(CopyMediaType(&second, copy), S_OK);
    // The first copy goes before the second is read, which shows that the second has a format
    // block of its own.
    DeleteMediaType(copy);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(second.pbFormat)->AvgTimePerFrame, 400000);
    FreeMediaType(second);
    EXPECT_EQ(second.pbFormat, nullptr);
    EXPECT_EQ(second.cbFormat, 0u);
    FreeMediaType(second); // twice is harmless
    DeleteMediaType(nullptr);

    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
    EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
}

TEST(MediaTypeClass, CopiesAssignsAndComparesWithItsOwnFormatBlock) {
    CMediaType a(&MEDIATYPE_Video);
    a.SetSubtype(&MEDIASUBTYPE_RGB32);
    a.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(a.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ASSERT_NE(vih, nullptr);
    // The new block's contents are not set, and comparing types compares these bytes, so they are
    // cleared first.
    std::memset(vih, 0, sizeof *vih);
    vih->bmiHeader.biWidth = 8;

    CMediaType b(a);
    EXPECT_EQ(b, a);
    EXPECT_NE(b.Format(), a.Format());
    CMediaType c;
    c = b;
    EXPECT_EQ(c, a);
    // Changing c's block must not reach b or a. The types now differ in this one field.
    reinterpret_cast<VIDEOINFOHEADER*>(c.Format())->bmiHeader.biWidth = 9;
    EXPECT_TRUE(c != a);

    // Setting a type's format from its own block keeps the bytes.
    c.SetFormat(c.Format(), 56);
    // The bitmap header starts at 48 and biWidth takes bytes 52 to 55, so 56 is the shortest
    // length that still holds it.
    EXPECT_EQ(c.FormatLength(), 56u);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(c.Format())->bmiHeader.biWidth, 9);
    // Growing from 56 to 1128 bytes must carry the old bytes over. Use the returned pointer, as
    // the block may have moved.
    BYTE* grown = c.ReallocFormatBuffer(sizeof(VIDEOINFO));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<VIDEOINFO*>(grown)->bmiHeader.biWidth, 9);
    c = c; // self-assignment keeps the block
    EXPECT_EQ(c.FormatLength(), sizeof(VIDEOINFO));

    // A sample size of zero marks samples of variable size.
    c.SetSampleSize(0);
    EXPECT_FALSE(c.IsFixedSize());
    EXPECT_EQ(c.GetSampleSize(), 0u);
    // Returns the type to its empty state: the format block is released and the major type is
    // null, which makes it invalid.
    c.InitMediaType();
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(c.Format(), nullptr);
}

TEST(MediaTypeClass, PartialTypesMatchOnTheFieldsTheyName) {
    CMediaType full(&MEDIATYPE_Video);
    full.SetSubtype(&MEDIASUBTYPE_YUY2);
    full.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    full.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);

    struct Case {
        const GUID* major;
        const GUID* sub;
        bool matches;
    };
    // GUID_NULL in the partial type stands for anything, while a field that is named must be
    // equal.
    const Case cases[] = {
        {&GUID_NULL, &GUID_NULL, true},
        {&MEDIATYPE_Video, &GUID_NULL, true},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, true},
        {&GUID_NULL, &MEDIASUBTYPE_YUY2, true},
        {&MEDIATYPE_Audio, &GUID_NULL, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, false},
    };
    for (const Case& c : cases) {
        CMediaType partial(c.major);
        partial.SetSubtype(c.sub);
        EXPECT_EQ(full.MatchesPartial(&partial) != FALSE, c.matches);
        // True even for rows naming both GUIDs, because the format type is still unset.
        EXPECT_TRUE(partial.IsPartiallySpecified());
    }
    EXPECT_FALSE(full.IsPartiallySpecified());
}

TEST(BitmapHelpers, SubtypeAndSizeFollowTheHeader) {
    struct Case {
        LONG width, height;
        WORD bits;
        DWORD compression, sizeImage;
        GUID subtype;
        DWORD size;
    };
    const GUID mjpg = MEDIASUBTYPE_MJPG;
    // Uncompressed rows give sizeImage as 0, so the size has to be computed from padded rows: 3
    // pixels of 24 bits are 9 bytes, padded to 12, and two rows make 24. At 16 bits, the
    // compression field alone separates RGB555 from RGB565.
    const Case cases[] = {
        {640, 480, 24, BI_RGB, 0, MEDIASUBTYPE_RGB24, 640 * 3 * 480},
        {3, 2, 24, BI_RGB, 0, MEDIASUBTYPE_RGB24, 12 * 2},  // rows padded to 4 bytes
        {3, -2, 24, BI_RGB, 0, MEDIASUBTYPE_RGB24, 12 * 2}, // top-down counts its rows too
        {5, 5, 8, BI_RGB, 0, MEDIASUBTYPE_RGB8, 8 * 5},
        {4, 4, 16, BI_RGB, 0, MEDIASUBTYPE_RGB555, 8 * 4},
        {4, 4, 16, BI_BITFIELDS, 0, MEDIASUBTYPE_RGB565, 8 * 4},
        {4, 4, 32, BI_RGB, 0, MEDIASUBTYPE_RGB32, 16 * 4},
        {320, 240, 16, 0x32595559, 153600, MEDIASUBTYPE_YUY2, 153600}, // compressed: biSizeImage
        {320, 240, 24, 0x47504A4D, 5000, mjpg, 5000},
        {0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB, 0, MEDIASUBTYPE_RGB32, 0}, // does not fit a DWORD
    };
    for (const Case& c : cases) {
        // A negative height is passed through as it is, so the helper itself must take the
        // absolute value.
        const BITMAPINFOHEADER h{40, c.width, c.height, 1, c.bits, c.compression, c.sizeImage, 0, 0, 0, 0};
        EXPECT_EQ(GetBitmapSubtype(&h), c.subtype) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(GetBitmapSize(&h), c.size) << c.width << "x" << c.height << "x" << c.bits;
    }
}

} // namespace
} // namespace media_type_test
