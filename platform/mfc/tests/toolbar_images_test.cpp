// The bars' picture list: icons copied with their alpha, scaled, and drawn normal or disabled.
#include "bars_test_util.h"

#include <afxtempl.h>
#include <afxtoolbarimages.h>

#include <gdi/dib_section.h>
#include <gdi/icon.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>

namespace toolbar_images_test {
namespace {

// A 16x16 icon: left half opaque red, right half blue at alpha 0x80, one fully clear corner.
std::uint32_t Sample(int x, int y) {
    if (x == 15 && y == 15) return 0;
    return x < 8 ? 0xFFFF0000u : 0x800000FFu;
}

class ToolBarImages : public ::testing::Test {
protected:
    void SetUp() override {
        bars_test::WriteIco(dir / "sample.ico", 16, Sample);
        icon = static_cast<HICON>(::LoadImageW(nullptr, (dir / "sample.ico").wstring().c_str(), IMAGE_ICON,
                                               16, 16, LR_LOADFROMFILE));
        ASSERT_NE(icon, nullptr);
    }
    void TearDown() override { ::DestroyIcon(icon); }
    zt::testing::TempDir dir;
    HICON icon = nullptr;
};

TEST_F(ToolBarImages, AddIconKeepsColourAndAlpha) {
    CMFCToolBarImages images;
    images.SetImageSize(CSize(16, 16));
    EXPECT_EQ(images.AddIcon(icon, TRUE), 0);
    EXPECT_EQ(images.AddIcon(icon, FALSE), 1);
    EXPECT_EQ(images.GetCount(), 2);

    EXPECT_EQ(images.GetPixel(0, 0, 0), 0xFFFF0000u);
    const std::uint32_t half = images.GetPixel(0, 12, 3);
    EXPECT_NEAR(static_cast<int>(half >> 24), 0x80, 1);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 0xFF, 2);
    EXPECT_EQ(images.GetPixel(0, 15, 15), 0u);
    // Without alpha blending an edge is either shown or not.
    EXPECT_EQ(images.GetPixel(1, 12, 3) >> 24, 0xFFu);
    EXPECT_EQ(images.GetPixel(1, 15, 15), 0u);

    EXPECT_EQ(images.AddIcon(nullptr, TRUE), -1);
    // A new size empties the list, the same size keeps it.
    images.SetImageSize(CSize(16, 16));
    EXPECT_EQ(images.GetCount(), 2);
    images.SetImageSize(CSize(24, 24));
    EXPECT_EQ(images.GetCount(), 0);
    EXPECT_EQ(images.AddIcon(icon, TRUE), 0);
    EXPECT_EQ(images.GetPixel(0, 23, 0) & 0x00FFFFFFu, 0x0000FFu); // scaled: right half still blue
}

TEST_F(ToolBarImages, DisabledPicturesAreGreyAndNormalOnesBlend) {
    CMFCToolBarImages images;
    images.SetImageSize(CSize(16, 16));
    ASSERT_EQ(images.AddIcon(icon, TRUE), 0);

    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::uint32_t* bits = nullptr;
    HDC memory = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap =
        ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    std::fill(bits, bits + 40 * 20, 0xFFFFFFFFu); // white
    CDC* dc = CDC::FromHandle(memory);
    EXPECT_TRUE(images.Draw(dc, 2, 2, 0));
    EXPECT_TRUE(images.Draw(dc, 22, 2, 0, FALSE, TRUE));
    EXPECT_FALSE(images.Draw(dc, 0, 0, 5));
    auto at = [&](int x, int y) { return bits[y * 40 + x] & 0x00FFFFFFu; };
    EXPECT_EQ(at(3, 3), 0xFF0000u);                              // opaque red
    EXPECT_NEAR(static_cast<int>(at(2 + 12, 5) >> 16), 0x7F, 2); // blue at half over white
    EXPECT_EQ(at(2 + 15, 2 + 15), 0xFFFFFFu);                    // clear corner
    const std::uint32_t grey = at(22 + 3, 3);
    EXPECT_EQ(grey >> 16, grey & 0xFF);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
    EXPECT_GT(grey & 0xFF, 0x80u);  // light
    EXPECT_EQ(at(1, 1), 0xFFFFFFu); // outside the picture nothing changed
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
}

TEST(CListOfCommands, KeepsOrderFindsAndRemoves) {
    CList<UINT, UINT> list;
    for (UINT id : {3u, 1u, 2u})
        list.AddTail(id);
    list.AddHead(9u);
    std::vector<UINT> seen;
    for (POSITION p = list.GetHeadPosition(); p != nullptr;)
        seen.push_back(list.GetNext(p));
    EXPECT_EQ(seen, (std::vector<UINT>{9, 3, 1, 2}));
    POSITION one = list.Find(1u);
    ASSERT_NE(one, nullptr);
    list.RemoveAt(one);
    EXPECT_EQ(list.Find(1u), nullptr);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetTail(), 2u);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

} // namespace
} // namespace toolbar_images_test
