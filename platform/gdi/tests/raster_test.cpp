// Pixel-exact drawing on tiny bitmaps: every expectation is a picture, one character a pixel.
#include "gdi/dc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace raster_test {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A memory DC with a white top-down 32-bit (or 24-bit) bitmap selected.
class Bitmap8 {
public:
    explicit Bitmap8(int width = 8, int height = 8, WORD bpp = 32) : width_(width), height_(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // The negated height makes the rows top-down. The fields in order are size, width, height,
        // planes, depth and compression, then the ones left at zero.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, bpp, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The DC's original bitmap is kept because the destructor has to put it back.
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Bitmap8() {
        // The order matters: a bitmap cannot be deleted while a DC has it selected, so it is
        // swapped out first and deleted last.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // The picture: '.' white, '#' black, 'r' red, 'b' blue, '?' anything else.
    std::string Picture() const {
        std::string out;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                // GetPixel goes through the DC's origin and clip region. A test that changes them
                // must restore them first, or pixels appear shifted or, outside the clip, as '?'.
                const COLORREF c = GetPixel(dc, x, y);
                out += c == kWhite ? '.' : c == kBlack ? '#' : c == kRed ? 'r' : c == kBlue ? 'b' : '?';
            }
            out += '\n';
        }
        return out;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;

private:
    int width_, height_;
};

// Joins rows in the form Picture returns, with a line break after the last one too.
std::string Rows(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* r : rows)
        (out += r) += '\n';
    return out;
}

TEST(Raster, RectangleLeavesOutRightAndBottomAndFillsInside) {
    Bitmap8 b;
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(b.dc, red);
    // Columns 1 to 5 and rows 1 to 4 are painted: right 6 and bottom 5 are left out. The black
    // default pen takes the border, which leaves 3 by 2 pixels for the brush.
    ASSERT_TRUE(Rectangle(b.dc, 1, 1, 6, 5));
    EXPECT_EQ(b.Picture(), Rows({"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........",
                                 "........", "........"}));
    // Without a pen the filled area loses one more column and row.
    SelectObject(b.dc, GetStockObject(NULL_PEN));
    SelectObject(b.dc, GetStockObject(BLACK_BRUSH));
    Bitmap8 c;
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    // With the pen the box would reach column and row 3; without it the fill stops at 2.
    Rectangle(c.dc, 1, 1, 4, 4);
    EXPECT_EQ(c.Picture(), Rows({"........", ".##.....", ".##.....", "........", "........", "........",
                                 "........", "........"}));
    SelectObject(b.dc, GetStockObject(WHITE_BRUSH));
    // The red brush left the DC when the black one was selected above, so it can be deleted here.
    DeleteObject(red);
}

// A 24-bit row is filled three bytes a pixel: every start and width paints exactly its span,
// in the brush's colour, and leaves both neighbours as they were.
TEST(Raster, FillsOfEveryStartAndWidthOnA24BitRowStayInsideTheirSpan) {
    constexpr int kWidth = 21;
    // 21 pixels take 63 bytes. Over the loops a span starts and ends at each possible offset
    // within a 4-byte word, where a fill that works in words is easiest to get wrong.
    Bitmap8 b(kWidth, 1, 24);
    HBRUSH red = CreateSolidBrush(kRed);
    for (int left = 0; left < kWidth; ++left) {
        for (int right = left + 1; right <= kWidth; ++right) {
            RECT all{0, 0, kWidth, 1}, span{left, 0, right, 1};
            // Repainting the whole row white keeps the previous span from hiding a pixel missed or
            // overrun by the next.
            FillRect(b.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            FillRect(b.dc, &span, red);
            const std::string want = std::string(left, '.') + std::string(right - left, 'r') +
                                     std::string(kWidth - right, '.') + "\n";
            ASSERT_EQ(b.Picture(), want) << left << ".." << right;
        }
    }
    DeleteObject(red);
}

TEST(Raster, LinesAndPolylineLeaveOutTheLastPoint) {
    Bitmap8 b;
    MoveToEx(b.dc, 0, 0, nullptr);
    // Paints columns 0 to 3 only. Pixel (4, 0) is black because the next line starts there, and
    // that one in turn leaves out (4, 3).
    LineTo(b.dc, 4, 0);
    LineTo(b.dc, 4, 3);
    // The first leg paints (0, 7), (1, 6) and (2, 5), the second columns 3 to 6 of row 4. The
    // joint is painted once, as the start of the second leg, and (7, 4) stays white.
    const POINT diagonal[] = {{0, 7}, {3, 4}, {7, 4}};
    ASSERT_TRUE(Polyline(b.dc, diagonal, 3));
    EXPECT_EQ(b.Picture(), Rows({"#####...", "....#...", "....#...", "........", "...####.", "..#.....",
                                 ".#......", "#......."}));
    POINT at;
    // MoveToEx hands back the position it replaces, which is how the test reads it.
    MoveToEx(b.dc, 0, 0, &at);
    EXPECT_EQ(at.x, 4); // LineTo moved the current position; Polyline did not
    EXPECT_EQ(at.y, 3);
}

TEST(Raster, DashedPenKeepsItsPhaseAndPaintsGapsOnlyWhenOpaque) {
    // A dash is 18 pixels and its gap 6, so 30 pixels show one full period and the first 6 of the
    // next dash.
    Bitmap8 b(30, 2);
    HPEN dash = CreatePen(PS_DASH, 1, kBlack);
    SelectObject(b.dc, dash);
    SetBkMode(b.dc, TRANSPARENT);
    MoveToEx(b.dc, 0, 0, nullptr);
    LineTo(b.dc, 30, 0);
    SetBkMode(b.dc, OPAQUE);
    SetBkColor(b.dc, kRed);
    // The move starts a new line, and its dashes begin afresh: both rows break at column 18.
    MoveToEx(b.dc, 0, 1, nullptr);
    LineTo(b.dc, 30, 1);
    EXPECT_EQ(b.Picture(), Rows({"##################......######", "##################rrrrrr######"}));
    // The pen is taken out of the DC before it is deleted.
    SelectObject(b.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dash);
}

TEST(Raster, HatchesLeaveGapsTransparentOrInBackgroundColour) {
    struct Case {
        int hatch;
        int mode;
        const char* row0;
        const char* row7;
    };
    // Horizontal and vertical hatch lines lie on row 7 and column 7 of the 8 by 8 cell, so row 0
    // shows only gaps or the vertical line. Opaque gaps take the red background colour;
    // transparent ones leave the white bitmap.
    const Case cases[] = {
        {HS_FDIAGONAL, TRANSPARENT, "#.......", ".......#"},
        {HS_BDIAGONAL, TRANSPARENT, ".......#", "#......."},
        {HS_DIAGCROSS, TRANSPARENT, "#......#", "#......#"},
        {HS_CROSS, TRANSPARENT, ".......#", "########"},
        {HS_HORIZONTAL, OPAQUE, "rrrrrrrr", "########"},
        {HS_VERTICAL, OPAQUE, "rrrrrrr#", "rrrrrrr#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hatch);
        Bitmap8 b;
        HBRUSH hatch = CreateHatchBrush(c.hatch, kBlack);
        SetBkMode(b.dc, c.mode);
        SetBkColor(b.dc, kRed);
        RECT all{0, 0, 8, 8};
        FillRect(b.dc, &all, hatch);
        const std::string picture = b.Picture();
        EXPECT_EQ(picture.substr(0, 8), c.row0);
        // A row in the picture is 8 characters and a line break, so row 7 starts at 63.
        EXPECT_EQ(picture.substr(7 * 9, 8), c.row7);
        DeleteObject(hatch);
    }
}

TEST(Raster, StretchDIBitsFromBottomUp24BitIsNearestNeighbour) {
    // A 2x2 source, bottom-up: the first row in memory is the bottom of the picture.
    BITMAPINFO info{};
    // The positive height of 2 declares the source bottom-up.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const BYTE bits[] = {
        0, 0, 0,   /* black */ 255, 255, 255, /* white */ 0, 0, // bottom row, padded to 8 bytes
        0, 0, 255, /* red */ 255,   0,   0,   /* blue */ 0,  0, // top row
    };
    Bitmap8 b;
    SetStretchBltMode(b.dc, COLORONCOLOR);
    // Each source pixel becomes a block of 3 columns by 2 rows. The result is the number of source
    // rows used, 2, and not the 4 painted.
    EXPECT_EQ(StretchDIBits(b.dc, 1, 1, 6, 4, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(b.Picture(), Rows({"........", ".rrrbbb.", ".rrrbbb.", ".###....", ".###....", "........",
                                 "........", "........"}));
    // Mirrored by a negative destination width.
    Bitmap8 m;
    // From x = 3 a width of -2 covers columns 3 and 2, so the red, blue top row appears as blue,
    // red. The lower row mirrors black and white, leaving black in column 3.
    StretchDIBits(m.dc, 3, 0, -2, 2, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(m.Picture().substr(0, 18), "..br....\n...#....\n");
}

TEST(Raster, StretchDIBitsReadsEightSixteenAndThirtyTwoBitSources) {
    struct Source {
        int bpp;
        std::vector<BYTE> bits; // one pixel, padded to 4 bytes
        bool bitFields = false;
    };
    const Source sources[] = {
        {8, {1, 0, 0, 0}},              // palette entry 1: blue
        {16, {0x1F, 0x00, 0, 0}},       // 5-5-5: blue
        {16, {0x1F, 0x00, 0, 0}, true}, // 5-6-5 bit fields: blue
        {32, {0xFF, 0x00, 0x00, 0x00}}, // B, G, R, X
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.bpp);
        // BITMAPINFO itself declares one colour, so the buffer adds room for a full table; the
        // bit-field masks go into the same space.
        std::vector<BYTE> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
        info->bmiHeader = {sizeof(BITMAPINFOHEADER), 1, -1, 1, WORD(s.bpp), BI_RGB, 0, 0, 0, 0, 0};
        // RGBQUAD starts with blue, so entry 1 is pure blue.
        info->bmiColors[1] = RGBQUAD{255, 0, 0, 0};
        if (s.bpp == 8) info->bmiHeader.biClrUsed = 2;
        if (s.bitFields) {
            info->bmiHeader.biCompression = BI_BITFIELDS;
            // The masks take the place of the colour table right after the header. Blue is the low
            // five bits in both 5-5-5 and 5-6-5, so 0x001F reads as blue either way.
            const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
            std::memcpy(info->bmiColors, masks, sizeof masks);
        }
        Bitmap8 b(2, 1);
        StretchDIBits(b.dc, 0, 0, 2, 1, 0, 0, 1, 1, s.bits.data(), info, DIB_RGB_COLORS, SRCCOPY);
        EXPECT_EQ(b.Picture(), "bb\n");
    }
}

TEST(Raster, BitBltCopiesAndCombinesWithRasterOperations) {
    Bitmap8 src(2, 2), dst(4, 2);
    SetPixel(src.dc, 0, 0, kRed);
    SetPixel(src.dc, 1, 1, kBlack);
    ASSERT_TRUE(BitBlt(dst.dc, 1, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Picture(), ".r..\n..#.\n");
    // The first copy left the target equal to the source, and a value XORed with itself is 0,
    // which is black.
    ASSERT_TRUE(BitBlt(dst.dc, 1, 0, 2, 2, src.dc, 0, 0, SRCINVERT)); // the same again: back to black
    EXPECT_EQ(dst.Picture(), ".##.\n.##.\n");
    ASSERT_TRUE(PatBlt(dst.dc, 0, 0, 4, 1, WHITENESS));
    // Row 1 was white, black, black, white, so inverting it turns the outer two pixels black.
    ASSERT_TRUE(PatBlt(dst.dc, 0, 1, 4, 1, DSTINVERT));
    EXPECT_EQ(dst.Picture(), "....\n#..#\n");
    // Overlapping copy within one bitmap.
    Bitmap8 strip(4, 1);
    SetPixel(strip.dc, 0, 0, kRed);
    SetPixel(strip.dc, 1, 0, kBlue);
    // Source columns 0 to 2 overlap target columns 1 to 3. A plain left-to-right copy in place
    // would read pixels it had just overwritten and spread red across the row.
    BitBlt(strip.dc, 1, 0, 3, 1, strip.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(strip.Picture(), "rrb.\n");
}

TEST(Raster, EllipseIsSymmetricInsideItsBox) {
    Bitmap8 b;
    SelectObject(b.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(b.dc, 0, 0, 8, 8);
    const std::string p = b.Picture();
    // Mirror images left-right and top-bottom, corners untouched, centre filled.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // A row takes 9 characters with its line break, so pixel (x, y) is at y * 9 + x. The
            // mirror of column x is 7 - x, and likewise for rows.
            EXPECT_EQ(p[size_t(y * 9 + x)], p[size_t(y * 9 + 7 - x)]);
            EXPECT_EQ(p[size_t(y * 9 + x)], p[size_t((7 - y) * 9 + x)]);
        }
    EXPECT_EQ(p[0], '.');
    EXPECT_EQ(p[4 * 9 + 4], '#');
    // The curve must reach the top row of its box, not merely stay inside it.
    EXPECT_EQ(p[0 * 9 + 3], '#');
}

TEST(Raster, PolygonFillsByPixelCentres) {
    Bitmap8 b;
    SelectObject(b.dc, GetStockObject(NULL_PEN));
    SelectObject(b.dc, GetStockObject(BLACK_BRUSH));
    // A pixel is filled when its centre lies inside: centres 2.5 to 5.5 across and 2.5 to 4.5 down
    // give columns 2 to 5 and rows 2 to 4.
    const POINT square[] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
    Polygon(b.dc, square, 4);
    EXPECT_EQ(b.Picture(), Rows({"........", "........", "..####..", "..####..", "..####..", "........",
                                 "........", "........"}));
}

TEST(Raster, StateStackViewportAndClip) {
    Bitmap8 b;
    EXPECT_EQ(GetBkMode(b.dc), OPAQUE);
    EXPECT_EQ(GetTextColor(b.dc), kBlack);
    EXPECT_EQ(GetBkColor(b.dc), kWhite);
    EXPECT_EQ(GetTextAlign(b.dc), UINT(TA_TOP | TA_LEFT));
    const int level = SaveDC(b.dc);
    EXPECT_EQ(level, 1);
    // Logical (0, 0) now falls on device (2, 2), so the clip set next covers device columns and
    // rows 2 and 3.
    SetViewportOrgEx(b.dc, 2, 2, nullptr);
    IntersectClipRect(b.dc, 0, 0, 2, 2);
    SetBkMode(b.dc, TRANSPARENT);
    // Far larger than the clip on all sides, so only the clip limits what is painted.
    RECT big{-5, -5, 10, 10};
    FillRect(b.dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(b.dc, 0, 0), kBlack);      // logical (0, 0) is (2, 2)
    EXPECT_EQ(GetPixel(b.dc, 2, 2), CLR_INVALID); // outside the clip
    // -1 goes back to the latest saved state. This brings back the origin and clip as well, so the
    // picture below is read in device coordinates.
    ASSERT_TRUE(RestoreDC(b.dc, -1));
    EXPECT_EQ(GetBkMode(b.dc), OPAQUE);
    EXPECT_EQ(b.Picture(), Rows({"........", "........", "..##....", "..##....", "........", "........",
                                 "........", "........"}));
    EXPECT_FALSE(RestoreDC(b.dc, 1)); // nothing saved any more
    // A memory DC's bitmap is part of what is saved.
    SaveDC(b.dc);
    HBITMAP second = CreateCompatibleBitmap(b.dc, 2, 2);
    SelectObject(b.dc, second);
    EXPECT_EQ(GetCurrentObject(b.dc, OBJ_BITMAP), second);
    // Puts the first bitmap back, which also frees the second one from the DC so that it can be
    // deleted.
    RestoreDC(b.dc, -1);
    EXPECT_EQ(GetCurrentObject(b.dc, OBJ_BITMAP), b.bitmap);
    DeleteObject(second);
}

TEST(Raster, SystemColourBrushesAndSelectObjectReturnsThePrevious) {
    Bitmap8 b(2, 1);
    RECT all{0, 0, 2, 1};
    // A system colour index plus one may stand in for a brush handle; the added one keeps index 0
    // apart from a null handle.
    FillRect(b.dc, &all, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
    EXPECT_EQ(GetPixel(b.dc, 1, 0), GetSysColor(COLOR_WINDOWTEXT));
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    // A new DC starts with the stock black pen, so that is the first pen to be returned.
    EXPECT_EQ(SelectObject(b.dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(b.dc, GetStockObject(BLACK_PEN)), pen);
    LOGPEN lp{};
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnColor, kRed);
    EXPECT_TRUE(DeleteObject(pen));
    // Deleting a stock object reports success but does nothing, as the next check shows by still
    // reading the pen.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))); // stock objects stay
    EXPECT_NE(GetObject(GetStockObject(BLACK_PEN), sizeof lp, &lp), 0);
}

TEST(Raster, StaleAndForeignHandlesFail) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(dc));
    // The brush is valid, so the failures of SelectObject and FillRect below can only come from
    // the deleted DC.
    HBRUSH brush = CreateSolidBrush(kRed);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(SelectObject(dc, brush), nullptr);
    EXPECT_EQ(FillRect(dc, &r, brush), 0);
    EXPECT_FALSE(Rectangle(dc, 0, 0, 1, 1));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(SaveDC(dc), 0);
    EXPECT_FALSE(DeleteDC(dc));
    HDC live = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(live, live), nullptr); // a DC is not selectable
    DeleteObject(brush);
    // Here the roles are swapped: the DC is live and the brush handle is stale.
    EXPECT_EQ(SelectObject(live, brush), nullptr);
    DeleteDC(live);
}

} // namespace
} // namespace raster_test
