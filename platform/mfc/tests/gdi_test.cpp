// The GDI wrappers: double buffering and text with a created font, checked on pixels.
#include <afxwin.h>

#include <gtest/gtest.h>

namespace gdi_test {
namespace {

// A white 60 by 30 bitmap selected into a memory DC, so that drawing can be checked pixel by pixel
// without a window.
class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 60, 30));
        // A new memory DC starts with a one-pixel monochrome bitmap; nothing useful can be drawn
        // until this one is selected.
        old = dc.SelectObject(&bitmap);
        CRect all(0, 0, 60, 30);
        dc.FillSolidRect(&all, RGB(255, 255, 255));
    }
    // The old bitmap goes back in first, because a bitmap still selected into a DC cannot be
    // deleted, and members are destroyed in reverse order: bitmap before dc.
    void TearDown() override { dc.SelectObject(old); }
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
};

TEST_F(Surface, MemDCCopiesItsRectangleWhenItGoes) {
    {
        // Right and bottom are exclusive: the copy covers x 10 to 29 and y 5 to 24. It happens in
        // the destructor, hence the inner block.
        CMemDC memory(dc, CRect(10, 5, 30, 25));
        ASSERT_TRUE(memory.IsMemDC());
        CDC& target = memory.GetDC();
        // The memory DC takes the target's coordinates.
        target.FillSolidRect(0, 0, 60, 30, RGB(255, 0, 0));
        target.SetPixel(12, 7, RGB(0, 0, 255));
        EXPECT_EQ(dc.GetPixel(12, 7), RGB(255, 255, 255)); // nothing shows before the copy
    }
    EXPECT_EQ(dc.GetPixel(10, 5), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(29, 24), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(12, 7), RGB(0, 0, 255));
    // The fill covered the whole surface, so these three neighbours stay white just because the
    // copy keeps to its rectangle.
    EXPECT_EQ(dc.GetPixel(9, 5), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(30, 5), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(10, 25), RGB(255, 255, 255));
}

TEST_F(Surface, TextWithACreatedFontLandsInsideItsRectangle) {
    CFont font;
    // The size is in tenths of a point, so 120 is 12 points.
    ASSERT_TRUE(font.CreatePointFont(120, L"Arial", &dc));
    LOGFONT lf{};
    ASSERT_GT(font.GetLogFont(&lf), 0);
    // A negative height asks for a character height, a positive one for a cell height.
    EXPECT_LT(lf.lfHeight, 0);
    CFont* previous = dc.SelectObject(&font);
    const CSize extent = dc.GetTextExtent(CString(L"Hi"));
    EXPECT_GT(extent.cx, 0);
    EXPECT_GT(extent.cy, 0);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    CRect box(5, 2, 55, 28);
    dc.DrawText(CString(L"Hi"), &box, DT_LEFT | DT_TOP | DT_SINGLELINE);
    dc.SelectObject(previous);
    int inked = 0, outside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            // Whatever is not pure white counts as ink, so smoothed edges are included.
            if (dc.GetPixel(x, y) == RGB(255, 255, 255)) continue;
            if (box.PtInRect(CPoint(x, y)))
                ++inked;
            else
                ++outside;
        }
    EXPECT_GT(inked, 10);
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace gdi_test
