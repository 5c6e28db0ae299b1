/*
 * Checks CreateDIBSection and the calls that read or free its result. Info lays out a request in
 * memory as a BITMAPINFO, each test hands it to CreateDIBSection, and the outcome is examined
 * through GetObject, the returned bit pointer, the object table or the last error. The tests cover
 * row stride and orientation, colour masks, refused requests and handles used after deletion.
 * Bitmaps that do get created are deleted inside the test that made them.
 */
#include "gdi/dib_section.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dib_section_test {
namespace {

// A BITMAPINFO with room for a full colour table or the three masks.
struct Info {
    BITMAPINFOHEADER header{};
    // Has to follow the header directly, because get() casts the whole struct to BITMAPINFO, whose
    // colour table starts there. It starts zeroed, so a BI_BITFIELDS request that writes nothing
    // here carries three zero masks.
    RGBQUAD colors[256]{};
    Info(int w, int h, int bpp, DWORD compression = BI_RGB) {
        header.biSize = sizeof header;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = WORD(bpp);
        header.biCompression = compression;
    }
    const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

TEST(DibSection, GeometryPerDepthAndOrientation) {
    struct Case {
        int w, h, bpp;
        LONG stride;
    };
    // Strides round a row up to whole 32-bit units: 33 pixels at 1 bit take 33 bits, so two units
    // or 8 bytes, and 3 pixels at 24 bits take 72 bits, so 12 bytes. A negative height asks for a
    // top-down bitmap.
    const Case cases[] = {{1, 1, 1, 4},  {33, 2, 1, 8},   {9, 3, 4, 8},   {5, -4, 8, 8},
                          {3, 2, 16, 8}, {3, -2, 24, 12}, {4, 5, 24, 12}, {7, 3, 32, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
        Info info(c.w, c.h, c.bpp);
        // RGBQUAD stores blue, green, red, so the red value read back below is 3. Entry 1 exists
        // even in the two-entry table of a 1-bit bitmap.
        info.colors[1] = RGBQUAD{1, 2, 3, 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bm, nullptr);
        ASSERT_NE(bits, nullptr);
        const size_t size = size_t(c.stride) * size_t(std::abs(c.h));
        // The whole block is there and zeroed (AddressSanitizer checks the extent).
        EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(bits), static_cast<BYTE*>(bits) + size),
                  std::vector<BYTE>(size, 0));

        DIBSECTION ds{};
        ASSERT_EQ(GetObject(bm, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmWidth, c.w);
        EXPECT_EQ(ds.dsBm.bmHeight, std::abs(c.h));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        // The info header keeps the sign of the height, and with it the orientation, while
        // bmHeight above is the plain row count.
        EXPECT_EQ(ds.dsBmih.biHeight, c.h);
        EXPECT_EQ(ds.dsBmih.biSizeImage, size);
        BITMAP b{};
        EXPECT_EQ(GetObject(bm, sizeof b, &b), int(sizeof b));
        EXPECT_EQ(b.bmWidthBytes, c.stride);
        // Without a buffer the call reports the size of a BITMAP, although a DIBSECTION can also
        // be asked for. A buffer too small for a BITMAP gets 0.
        EXPECT_EQ(GetObject(bm, 0, nullptr), int(sizeof(BITMAP)));
        EXPECT_EQ(GetObject(bm, 4, &b), 0);

        auto dib = zt::gdi::Objects().FindAs<zt::gdi::DibSection>(bm);
        ASSERT_TRUE(dib);
        // Row 0 is the top: the first row in memory only for top-down bitmaps.
        const BYTE* top = static_cast<BYTE*>(bits) + (c.h < 0 ? 0 : size - c.stride);
        // For 3x2 at 16 bits the block is 16 bytes with a stride of 8, so row 0 starts at offset
        // 8.
        EXPECT_EQ(dib->Row(0), top);
        if (c.bpp <= 8) {
            ASSERT_EQ(dib->Colors().size(), size_t(1) << c.bpp);
            EXPECT_EQ(dib->Colors()[1].rgbRed, 3);
        }
        EXPECT_TRUE(DeleteObject(bm));
    }
}

TEST(DibSection, BitFieldsKeepTheirMasks) {
    Info info(2, 2, 16, BI_BITFIELDS);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    // With BI_BITFIELDS the three DWORD masks sit where the colour table would start.
    std::memcpy(info.colors, masks, sizeof masks);
    // The bit pointer is optional: passing null for it must not make the call fail.
    HBITMAP bm = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(bm, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
    EXPECT_TRUE(DeleteObject(bm));
}

TEST(DibSection, RefusesBadRequests) {
    struct Case {
        const char* what;
        Info info;
        UINT usage = DIB_RGB_COLORS;
    };
    Case cases[] = {
        {"depth 7", Info(4, 4, 7)},
        {"zero width", Info(0, 4, 24)},
        {"zero height", Info(4, 0, 24)},
        {"negative width", Info(-4, 4, 24)},
        {"run-length", Info(4, 4, 8, BI_RLE8)},
        {"masks at 24 bits", Info(4, 4, 24, BI_BITFIELDS)},
        {"zero masks", Info(4, 4, 32, BI_BITFIELDS)},
        {"palette indices", Info(4, 4, 8), DIB_PAL_COLORS},
        {"absurd size", Info(0x7FFFFFFF, 0x7FFFFFFF, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value, so the null check below proves that a failing call clears
        // the caller's pointer.
        void* bits = &bits;
        EXPECT_EQ(CreateDIBSection(nullptr, c.info.get(), c.usage, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    Info planes(4, 4, 24);
    planes.header.biPlanes = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, planes.get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(DibSection, StaleHandlesFailAndAreNeverReused) {
    Info info(2, 2, 24);
    HBITMAP first = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_TRUE(DeleteObject(first));
    // Created right after the deletion, when an allocator that recycles slots or addresses would
    // be most likely to hand out the first value again.
    HBITMAP second = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    EXPECT_NE(second, first);
    BITMAP b{};
    EXPECT_EQ(GetObject(first, sizeof b, &b), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_TRUE(DeleteObject(second));
}

} // namespace
} // namespace dib_section_test
