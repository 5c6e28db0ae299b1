#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using texttest::Extent;
using texttest::SelectedFont;
using texttest::Surface;

namespace {

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

TEST(Text, ExtentGrowsWithTheTextAndTheSize) {
    Surface s(8, 8);
    SIZE small3, small4, big3;
    {
        SelectedFont f(s.dc(), L"Arial", -12);
        small3 = Extent(s.dc(), L"abc");
        small4 = Extent(s.dc(), L"abcd");
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(s.dc(), &tm));
        EXPECT_EQ(small3.cy, tm.tmHeight);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        // A negative height is the em size: the cell is that plus the internal leading.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(Extent(s.dc(), L"").cx, 0);
    }
    {
        SelectedFont f(s.dc(), L"Arial", -24);
        big3 = Extent(s.dc(), L"abc");
    }
    EXPECT_GT(small3.cx, 0);
    EXPECT_GT(small4.cx, small3.cx);
    EXPECT_NEAR(double(big3.cx) / small3.cx, 2.0, 0.35);
    EXPECT_NEAR(double(big3.cy) / small3.cy, 2.0, 0.25);

    // A positive height is the whole cell.
    for (int cell : {9, 20, 31}) {
        SelectedFont f(s.dc(), L"Arial", cell);
        TEXTMETRICW tm{};
        GetTextMetricsW(s.dc(), &tm);
        EXPECT_EQ(tm.tmHeight, cell);
        EXPECT_EQ(Extent(s.dc(), L"x").cy, cell);
    }
}

TEST(Text, RenderingLandsInsideTheExtent) {
    Surface s(160, 60);
    SelectedFont f(s.dc(), L"Arial", -20);
    SetBkMode(s.dc(), TRANSPARENT);
    const SIZE e = Extent(s.dc(), L"Hello, Wg");
    ASSERT_TRUE(TextOutW(s.dc(), 10, 12, L"Hello, Wg", 9));
    const RECT ink = s.Ink();
    EXPECT_TRUE(Inside(ink, RECT{10, 12, 10 + e.cx, 12 + e.cy}))
        << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom << " extent " << e.cx << "x"
        << e.cy;
    EXPECT_GT(ink.right - ink.left, e.cx * 8 / 10);
    s.SavePng(texttest::BinaryOutput("hello.png"));
}
