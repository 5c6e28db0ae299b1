/*
 * Exercises the GDI text calls by drawing into a small memory surface and checking extents,
 * metrics and pixels against one another, so few expectations depend on exact glyph shapes.
 * Typically a test selects a font for one scope, measures or draws through the surface's DC, then
 * reads back the ink box or single pixels. One test compares with a stored picture instead, within
 * a tolerance. Two tests work on a renamed copy of an installed font, whose string width shows
 * which face a name led to. The last test shares one font handle between threads that each own a
 * surface.
 */
#include "text_test_util.h"

#include "dwrite.h"

#include "testing/tempdir.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>

namespace text_test {
namespace {

using texttest::Extent;
using texttest::SelectedFont;
using texttest::Surface;

namespace {

// Edges may coincide, since right and bottom are exclusive in both rectangles. An empty ink box is
// {0,0,0,0}, which fails against an outer rectangle whose left or top is above zero, so such
// checks also show that something was drawn.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

TEST(Text, ExtentGrowsWithTheTextAndTheSize) {
    Surface s(8, 8);
    SIZE small3, small4, big3;
    {
        // The inner scope puts the old font back before the next size is selected; the measured
        // sizes outlive it for the comparisons below.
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
        // Extent starts from -1, so a zero here shows that the call wrote a size for the empty
        // string.
        EXPECT_EQ(Extent(s.dc(), L"").cx, 0);
    }
    {
        SelectedFont f(s.dc(), L"Arial", -24);
        big3 = Extent(s.dc(), L"abc");
    }
    EXPECT_GT(small3.cx, 0);
    EXPECT_GT(small4.cx, small3.cx);
    // Advances are rounded at each size, so doubling the em only roughly doubles the width: ratios
    // from 1.65 to 2.35 pass.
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
    // Transparent mode leaves the cell unpainted, so the ink box comes from glyph pixels alone.
    SetBkMode(s.dc(), TRANSPARENT);
    const SIZE e = Extent(s.dc(), L"Hello, Wg");
    ASSERT_TRUE(TextOutW(s.dc(), 10, 12, L"Hello, Wg", 9));
    const RECT ink = s.Ink();
    EXPECT_TRUE(Inside(ink, RECT{10, 12, 10 + e.cx, 12 + e.cy}))
        << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom << " extent " << e.cx << "x"
        << e.cy;
    // The upper bound alone would accept a string cut short. For an extent of 90 the ink has to be
    // wider than 72.
    EXPECT_GT(ink.right - ink.left, e.cx * 8 / 10);
}

TEST(Text, AlignmentPlacesTheCellAroundTheReferencePoint) {
    struct Case {
        UINT align;
        int dx, dy; // the cell's corner from the point, in units of (width, height) or the ascent
    };
    Surface s(200, 100);
    SelectedFont f(s.dc(), L"Arial", -18);
    SetBkMode(s.dc(), TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(s.dc(), &tm);
    // The bar of T starts near the cell's left edge and the tail of j goes below the baseline,
    // which the two ink checks in the loop rely on.
    const SIZE e = Extent(s.dc(), L"Tj");
    // The expected corners are worked out from the measured extent. With a width of 15, TA_RIGHT
    // puts the left edge at 100 - 15 = 85 and TA_CENTER at 100 - 7 = 93, the half being rounded
    // down. For TA_BASELINE the top is one ascent above the point.
    const struct {
        UINT align;
        int left, top; // of the expected cell, for the point (100, 50)
    } cases[] = {
        {TA_LEFT | TA_TOP, 100, 50},
        {TA_RIGHT | TA_TOP, 100 - e.cx, 50},
        {TA_CENTER | TA_TOP, 100 - e.cx / 2, 50},
        {TA_LEFT | TA_BOTTOM, 100, 50 - tm.tmHeight},
        {TA_LEFT | TA_BASELINE, 100, 50 - tm.tmAscent},
        {TA_CENTER | TA_BASELINE, 100 - e.cx / 2, 50 - tm.tmAscent},
    };
    for (const auto& c : cases) {
        // Ink left from the previous alignment would widen the box, so the surface is wiped for
        // each case.
        s.Fill(RGB(255, 255, 255));
        SetTextAlign(s.dc(), c.align);
        TextOutW(s.dc(), 100, 50, L"Tj", 2);
        const RECT ink = s.Ink();
        EXPECT_TRUE(Inside(ink, RECT{c.left, c.top, c.left + e.cx, c.top + e.cy})) << "align " << c.align;
        // The ink reaches close to the cell's left edge and to its baseline.
        EXPECT_LE(ink.left - c.left, 3) << "align " << c.align;
        // This accepts a bottom edge from the baseline itself to 8 rows below it, which leaves
        // room for the tail of j.
        EXPECT_NEAR(ink.bottom, c.top + tm.tmAscent + 4, 4) << "align " << c.align;
    }
}

TEST(Text, UpdateCpMovesTheCurrentPosition) {
    Surface s(200, 40);
    SelectedFont f(s.dc(), L"Arial", -14);
    const SIZE a = Extent(s.dc(), L"ab");
    SetTextAlign(s.dc(), TA_UPDATECP);
    MoveToEx(s.dc(), 5, 3, nullptr);
    TextOutW(s.dc(), 150, 30, L"ab", 2); // the point given is not used
    POINT cp{};
    // MoveToEx hands back the position it replaces, so this call reads where TextOutW left the
    // current position.
    MoveToEx(s.dc(), 0, 0, &cp);
    EXPECT_EQ(cp.x, 5 + a.cx);
    EXPECT_EQ(cp.y, 3);
    // Text drawn at the ignored point (150, 30) would push the ink's right edge far past this
    // limit.
    EXPECT_LT(s.Ink().right, 5 + a.cx + 1);
}

TEST(Text, OpaqueBackgroundFillsTheCellAndExtTextOutFillsAndClipsItsRectangle) {
    Surface s(120, 40);
    SelectedFont f(s.dc(), L"Arial", -16);
    // Both colours differ from the white surface, so background and glyph pixels alike count as
    // ink.
    SetBkColor(s.dc(), RGB(0, 0, 255));
    SetTextColor(s.dc(), RGB(255, 0, 0));
    const SIZE e = Extent(s.dc(), L"ii");
    TextOutW(s.dc(), 10, 5, L"ii", 2); // a new DC's background mode is opaque
    EXPECT_EQ(s.At(10, 5), RGB(0, 0, 255));
    // The cell is half-open. With a width of 8, columns 10 to 17 are painted and column 18 stays
    // white.
    EXPECT_EQ(s.At(10 + e.cx - 1, 5 + e.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(s.At(10 + e.cx, 5), RGB(255, 255, 255));
    EXPECT_EQ(s.At(9, 5), RGB(255, 255, 255));
    EXPECT_EQ(s.Ink(), (RECT{10, 5, 10 + e.cx, 5 + e.cy}));

    // ETO_OPAQUE with no text fills the rectangle; ETO_CLIPPED keeps text inside it.
    s.Fill(RGB(255, 255, 255));
    SetBkMode(s.dc(), TRANSPARENT);
    RECT r{2, 2, 8, 6};
    // The fill uses the background colour, still blue from above, and ETO_OPAQUE paints it even
    // though the background mode is now transparent.
    ASSERT_TRUE(ExtTextOutW(s.dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
    EXPECT_EQ(s.Ink(), r);
    s.Fill(RGB(255, 255, 255));
    // The text starts at x = 10, left of this rectangle, so the clip has to cut it at the left as
    // well as at the right.
    RECT clip{20, 0, 30, 40};
    ASSERT_TRUE(ExtTextOutW(s.dc(), 10, 5, ETO_CLIPPED, &clip, L"WWWW", 4, nullptr));
    const RECT ink = s.Ink();
    EXPECT_TRUE(Inside(ink, clip));
    // More than half of the 10 columns must hold ink, so dropping the text altogether does not
    // pass as clipping.
    EXPECT_GT(ink.right - ink.left, 5);

    // Viewport origin moves the text; the DC's own clip applies.
    s.Fill(RGB(255, 255, 255));
    SetViewportOrgEx(s.dc(), 50, 0, nullptr);
    // The clip rectangle is given in logical units and converted with the origin in force, so
    // 0..10 becomes device columns 50..60. Setting the origin after this call would leave the clip
    // at 0..10.
    IntersectClipRect(s.dc(), 0, 0, 10, 40);
    TextOutW(s.dc(), 0, 5, L"WWWW", 4);
    EXPECT_TRUE(Inside(s.Ink(), RECT{50, 0, 60, 40}));
}

TEST(Text, CharactersTheFaceLacksComeFromAnotherInstalledFace) {
    // A character from a private-use area no face has is drawn as the missing-glyph box.
    auto draw = [](const wchar_t* face, const wchar_t* text) {
        // Surface cannot be copied, so it is returned through a pointer. The font is deselected as
        // the lambda returns, while the caller's pointer keeps the DC alive.
        auto s = std::make_unique<Surface>(40, 40);
        SelectedFont f(s->dc(), face, -24);
        // The length is counted in wchar_t units, so it is right whether U+F0001 takes one unit or
        // a surrogate pair.
        TextOutW(s->dc(), 4, 4, text, int(std::wcslen(text)));
        return s;
    };
    auto box = draw(L"Arial", L"\U000F0001");
    for (const wchar_t* symbol : {L"\u2603", L"\u0416", L"\u263A"}) {
        auto drawn = draw(L"Arial", symbol);
        int differ = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                differ += drawn->At(x, y) != box->At(x, y);
        // Of the 1600 pixels more than 20 must differ from the box, which a few stray grey levels
        // would not reach. The cast prints the character's number, 9731 for U+2603.
        EXPECT_GT(differ, 20) << int(symbol[0]);
    }
}

TEST(Text, BoldAndItalicChangeTheGlyphs) {
    Surface s(8, 8);
    SIZE regular, bold;
    {
        SelectedFont f(s.dc(), L"Arial", -20);
        // Eight wide letters add up the small gain of each bold glyph, so the strict comparison
        // below does not hang on the rounding of one advance.
        regular = Extent(s.dc(), L"mmmmmmmm");
    }
    {
        SelectedFont f(s.dc(), L"Arial", -20, FW_BOLD);
        bold = Extent(s.dc(), L"mmmmmmmm");
    }
    EXPECT_GT(bold.cx, regular.cx);
    Surface upright(60, 30), slanted(60, 30);
    {
        SelectedFont f(upright.dc(), L"Arial", -20);
        TextOutW(upright.dc(), 5, 2, L"l", 1);
    }
    {
        SelectedFont f(slanted.dc(), L"Arial", -20, FW_NORMAL, true);
        TextOutW(slanted.dc(), 5, 2, L"l", 1);
    }
    // An upright l is a narrow stem; a slanted one spans more columns.
    const RECT a = upright.Ink(), b = slanted.Ink();
    // The extra column keeps a stem that is merely blurred into its neighbour from passing as
    // slanted.
    EXPECT_GT(b.right - b.left, a.right - a.left + 1);
}

TEST(Text, FontObjectsDescribeThemselvesAndSelectLikeOtherObjects) {
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    std::wcscpy(lf.lfFaceName, L"Some Face");
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    LOGFONTW back{};
    EXPECT_EQ(GetObject(font, sizeof back, &back), int(sizeof back));
    // The comparison includes the unused tail of lfFaceName, so lf has to start zeroed.
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    // Four bytes cannot hold a LOGFONTW, and the answer is 0 rather than a partial copy.
    EXPECT_EQ(GetObject(font, 4, &back), 0);

    HDC dc = CreateCompatibleDC(nullptr);
    // A new DC holds the system font, so the first select answers it.
    EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
    // Selecting the stock font gives back the test's font and frees it from the DC, so that it can
    // be deleted.
    EXPECT_EQ(SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(GetObject(font, sizeof back, &back), 0);
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    // The DC now measures with DEFAULT_GUI_FONT, whose em size is expected to be 11.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    DeleteDC(dc);
    EXPECT_FALSE(TextOutW(dc, 0, 0, L"x", 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// A short string in a named face that the build machine installs, against a picture checked
// by eye once. Rendering may move by a grey level here and there between FreeType versions.
TEST(Text, SnapshotOfAShortStringMatchesWithinTolerance) {
    Surface s(72, 24);
    SelectedFont f(s.dc(), L"DejaVu Sans", -15);
    SetTextColor(s.dc(), RGB(0, 0, 128));
    SetBkColor(s.dc(), RGB(255, 255, 200));
    // U+00C5 counts as one character, which makes 7. Its ring and the tail of g exercise the top
    // and bottom of the line.
    ASSERT_TRUE(TextOutW(s.dc(), 3, 2, L"Zt 42\u00c5g", 7));

    const auto expected = texttest::SourceData("text_snapshot.png");
    // With this variable set the run overwrites the stored picture and then reads it back, so the
    // comparison below passes by construction. Look at the new picture before keeping it.
    if (std::getenv("ZT_UPDATE_SNAPSHOTS")) {
        ASSERT_TRUE(s.SavePng(expected));
    }
    int w = 0, h = 0;
    std::vector<COLORREF> pixels;
    ASSERT_TRUE(texttest::ReadPng(expected, w, h, pixels)) << expected;
    // The loop indexes both pictures with the file's size, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(w, s.width());
    ASSERT_EQ(h, s.height());
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF a = s.At(x, y), b = pixels[size_t(y) * w + x];
            // A pixel is judged by its worst channel. (0,0,128) against (30,0,60) gives 68 and
            // counts as off; a difference of exactly 64 does not.
            const int d =
                std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                          std::abs(GetBValue(a) - GetBValue(b))});
            off += d > 64;
        }
    // For 72 x 24 = 1728 pixels the limit is 34, so the 35th differing pixel fails the test.
    if (off > w * h / 50) {
        s.SavePng(texttest::BinaryOutput("text_snapshot.actual.png"));
        FAIL() << off << " pixels differ; the picture drawn is text_snapshot.actual.png in the test's folder";
    }
}

namespace {

// A copy of an installed face under a family name that no installed font has.
bool WriteRenamedFace(const std::filesystem::path& to) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A face that is not installed reads as an empty string, and the callers turn false into a
    // skipped test.
    if (bytes.empty()) return false;
    // Both names have six letters. Equal length keeps the offsets and string lengths stored in the
    // font file valid.
    const std::string from8 = "DejaVu", to8 = "ZtPriv";
    std::string from16, to16;
    for (size_t i = 0; i < from8.size(); ++i) {
        // The font's name table also stores names as big-endian 16-bit text, so each letter is
        // preceded by a zero byte: D becomes 00 44. The braces build a two-character string that
        // keeps the zero.
        from16 += std::string{'\0', from8[i]};
        to16 += std::string{'\0', to8[i]};
    }
    for (const auto& [a, b] : {std::pair{from8, to8}, std::pair{from16, to16}})
        for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + 1))
            bytes.replace(at, a.size(), b);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // caller opens it.
    std::ofstream(to, std::ios::binary) << bytes;
    return true;
}

// The width of a fixed phrase serves as a fingerprint of the face that the lookup chose, since the
// tests compare it with the width under a known name.
int WidthIn(HDC dc, const wchar_t* face) {
    SelectedFont f(dc, face, -20);
    return Extent(dc, L"The quick brown fox").cx;
}

} // namespace

TEST(Text, PrivateFontFilesJoinAndLeaveTheLookupOfThisProcess) {
    zt::testing::TempDir dir;
    const auto path = dir / "private.ttf";
    if (!WriteRenamedFace(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    Surface s(8, 8);
    const int original = WidthIn(s.dc(), L"DejaVu Sans"), fallback = WidthIn(s.dc(), L"Arial");
    // Equal widths could not tell a found private face from the fallback.
    if (original == fallback) GTEST_SKIP() << "the fallback face has the same widths as DejaVu Sans";

    // The same path spelled with backslashes. Adding and removing under both spellings checks that
    // they count as one file.
    std::wstring designed = path.wstring();
    for (auto& ch : designed)
        if (ch == L'/') ch = L'\\';
    EXPECT_EQ(WidthIn(s.dc(), L"ZtPriv Sans"), fallback);
    // The result is the number of faces added, 1 for this file.
    EXPECT_EQ(AddFontResourceExW(designed.c_str(), FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(WidthIn(s.dc(), L"ZtPriv Sans"), original);
    EXPECT_EQ(AddFontResourceExW(path.wstring().c_str(), FR_PRIVATE, nullptr), 1);
    EXPECT_TRUE(RemoveFontResourceExW(designed.c_str(), FR_PRIVATE, nullptr));
    EXPECT_EQ(WidthIn(s.dc(), L"ZtPriv Sans"), original); // added twice, removed once
    EXPECT_TRUE(RemoveFontResourceExW(designed.c_str(), FR_PRIVATE, nullptr));
    EXPECT_EQ(WidthIn(s.dc(), L"ZtPriv Sans"), fallback);
    // Two adds were matched by two removes, so a third finds nothing to remove.
    EXPECT_FALSE(RemoveFontResourceExW(designed.c_str(), FR_PRIVATE, nullptr));

    std::ofstream(dir / "not_a_font.ttf") << "just some text";
    EXPECT_EQ(AddFontResourceExW((dir / "not_a_font.ttf").wstring().c_str(), FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(AddFontResourceExW((dir / "missing.ttf").wstring().c_str(), FR_PRIVATE, nullptr), 0);
}

// The private face as the shared font finds it: registered, then described as a LOGFONT by
// the font-file interface, then created by that description.
TEST(Text, FontFileFacesDescribeThemselvesAsLogicalFonts) {
    zt::testing::TempDir dir;
    const auto path = dir / "private.ttf";
    if (!WriteRenamedFace(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::ofstream(dir / "not_a_font.ttf") << "just some text";

    IUnknown* unknown = nullptr;
    ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, &unknown), S_OK);
    auto* factory = static_cast<IDWriteFactory*>(unknown);
    IDWriteGdiInterop* interop = nullptr;
    ASSERT_EQ(factory->GetGdiInterop(&interop), S_OK);

    IDWriteFontFile* file = nullptr;
    EXPECT_EQ(factory->CreateFontFileReference((dir / "missing.ttf").wstring().c_str(), nullptr, &file),
              DWRITE_E_FILENOTFOUND);
    // Making a reference only needs the file to exist; its content is judged in CreateFontFace,
    // which is why the text file gets this far.
    ASSERT_EQ(factory->CreateFontFileReference((dir / "not_a_font.ttf").wstring().c_str(), nullptr, &file),
              S_OK);
    IDWriteFontFace* face = nullptr;
    EXPECT_EQ(factory->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file, 0,
                                      DWRITE_FONT_SIMULATIONS_NONE, &face),
              DWRITE_E_FILEFORMAT);
    file->Release();

    ASSERT_EQ(factory->CreateFontFileReference(path.wstring().c_str(), nullptr, &file), S_OK);
    // The declared type has to match the file: a single font is not accepted as a collection.
    EXPECT_EQ(factory->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE_COLLECTION, 1, &file, 0,
                                      DWRITE_FONT_SIMULATIONS_NONE, &face),
              DWRITE_E_FILEFORMAT);
    // A single-font file has only face index 0, so index 1 is refused.
    EXPECT_EQ(factory->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file, 1,
                                      DWRITE_FONT_SIMULATIONS_NONE, &face),
              DWRITE_E_FILEFORMAT);
    ASSERT_EQ(factory->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file, 0,
                                      DWRITE_FONT_SIMULATIONS_NONE, &face),
              S_OK);
    LOGFONTW lf{};
    ASSERT_EQ(interop->ConvertFontFaceToLOGFONT(face, &lf), S_OK);
    EXPECT_STREQ(lf.lfFaceName, L"ZtPriv Sans");
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfItalic, 0);
    face->Release();
    file->Release();
    interop->Release();
    factory->Release();

    Surface s(8, 8);
    // CreateFontIndirectW looks faces up by name, so the file has to be registered first; the font
    // face made above does not do that.
    ASSERT_EQ(AddFontResourceExW(path.wstring().c_str(), FR_PRIVATE, nullptr), 1);
    // The same height as in WidthIn, so that the two widths can be compared.
    lf.lfHeight = -20;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(s.dc(), font);
    const int width = Extent(s.dc(), L"The quick brown fox").cx;
    SelectObject(s.dc(), old);
    DeleteObject(font);
    // The copy keeps the outlines of DejaVu Sans, so equal widths show that the description led to
    // the private face.
    EXPECT_EQ(width, WidthIn(s.dc(), L"DejaVu Sans"));
    // Registration belongs to the process, so it is undone here to keep it from reaching later
    // tests.
    EXPECT_TRUE(RemoveFontResourceExW(path.wstring().c_str(), FR_PRIVATE, nullptr));
}

TEST(Text, ThreadsDrawWithOneFontAtOnce) {
    LOGFONTW lf{};
    lf.lfHeight = -17;
    std::wcscpy(lf.lfFaceName, L"Arial");
    HFONT font = CreateFontIndirectW(&lf);
    auto draw = [font](Surface& s, int round) {
        HGDIOBJ old = SelectObject(s.dc(), font);
        s.Fill(RGB(255, 255, 255));
        // Each round brings characters not drawn before, so threads fill the cache together.
        std::wstring text = L"Mixed text ";
        // Round 0 adds U+0100 to U+0105, round 1 U+0106 to U+010B, and round 19 ends at U+0177.
        for (int i = 0; i < 6; ++i)
            text += wchar_t(0x100 + round * 6 + i);
        TextOutW(s.dc(), 2, 2, text.c_str(), int(text.size()));
        SelectObject(s.dc(), old);
    };
    constexpr int kThreads = 4, kRounds = 20;
    std::vector<std::unique_ptr<Surface>> surfaces;
    for (int t = 0; t < kThreads; ++t)
        surfaces.push_back(std::make_unique<Surface>(200, 30));
    // Sized up front so the vector never reallocates while threads write. Each thread fills only
    // its own slots, t * 20 + r, so thread 2 in round 3 uses slot 43 and no lock is needed.
    std::vector<std::vector<DWORD>> pictures(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                draw(*surfaces[size_t(t)], r);
                auto& p = pictures[size_t(t * kRounds + r)];
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 200; ++x)
                        p.push_back(surfaces[size_t(t)]->Raw(x, y));
            }
        });
    // The pictures may be read and the font deleted only after every thread has finished.
    for (auto& t : threads)
        t.join();
    // Thread 0's pictures are the reference: the same round must give identical pixels in each
    // other thread, top byte included.
    for (int t = 1; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            EXPECT_EQ(pictures[size_t(t * kRounds + r)], pictures[size_t(r)]) << t << "/" << r;
    DeleteObject(font);
}

} // namespace
} // namespace text_test
