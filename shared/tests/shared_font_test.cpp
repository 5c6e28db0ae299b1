// The shared font: the program folder's font file described once per process, and the fallback
// faces when the file is missing or no font.
#include "shared/shared_font.h"

#include <testing/program_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace shared_font_test {

namespace fs = std::filesystem;

// An installed face with a style of its own, so a font made from the file shows where it came from.
const fs::path kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Oblique.ttf";

LOGFONTW Described(const CSharedFont& font) {
    LOGFONTW lf{};
    EXPECT_GT(font.m_font.GetLogFont(&lf), 0);
    return lf;
}

// Dark pixels of "Hg" drawn with the font into a white 80 x 40 bitmap.
int InkOf(CSharedFont& font) {
    CDC dc;
    CBitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 80, 40));
    CBitmap* oldBitmap = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 80, 40, RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&font.m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.TextOut(2, 2, CString(L"Hg"));
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            ink += GetRValue(dc.GetPixel(x, y)) < 128;
    dc.SelectObject(oldFont);
    dc.SelectObject(oldBitmap);
    return ink;
}

class SharedFont : public ::testing::Test {
protected:
    void CopyFont() {
        ASSERT_TRUE(fs::exists(kFontFile));
        fs::copy_file(kFontFile, folder / "ARIALUNI.TTF");
    }
    zt::testing::ProgramFolder folder;
};

TEST_F(SharedFont, TakesItsFaceFromTheProgramFoldersFontFile) {
    CopyFont();
    CSharedFont font;
    EXPECT_EQ(font.m_font.GetSafeHandle(), nullptr);
    font.SetHeight(24);
    const LOGFONTW lf = Described(font);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"DejaVu Sans");
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_EQ(lf.lfHeight, 24);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_GT(InkOf(font), 40);
}

TEST_F(SharedFont, InstancesShareOnlyTheFaceAndKeepAFontWhoseHeightIsUnchanged) {
    CopyFont();
    CSharedFont first;
    first.SetHeight(20);
    // The face is read once, by the first instance: later ones no longer need the file.
    fs::remove(folder / "ARIALUNI.TTF");
    CSharedFont second;
    second.SetHeight(20);
    EXPECT_NE(first.m_font.GetSafeHandle(), second.m_font.GetSafeHandle());
    EXPECT_EQ(std::wstring(Described(second).lfFaceName), L"DejaVu Sans");

    const HGDIOBJ kept = first.m_font.GetSafeHandle();
    first.SetHeight(20);
    EXPECT_EQ(first.m_font.GetSafeHandle(), kept);
    first.SetHeight(30);
    EXPECT_EQ(first.GetHeight(), 30);
    EXPECT_EQ(Described(first).lfHeight, 30);
    EXPECT_EQ(std::wstring(Described(first).lfFaceName), L"DejaVu Sans");
}

TEST_F(SharedFont, ThePerProcessStateStartsAgainAfterTheLastInstance) {
    CopyFont();
    {
        CSharedFont only;
        only.SetHeight(16);
        EXPECT_EQ(std::wstring(Described(only).lfFaceName), L"DejaVu Sans");
    }
    fs::remove(folder / "ARIALUNI.TTF");
    CSharedFont next;
    next.SetHeight(16);
    EXPECT_EQ(std::wstring(Described(next).lfFaceName), L"Arial Unicode MS");
}

TEST_F(SharedFont, AMissingOrBrokenFileFallsBackToTheNamedFaces) {
    const struct {
        const char* name;
        std::string content; // empty: no file at all
    } cases[] = {
        {"missing", ""},
        {"not a font", "this is no TrueType file"},
        {"truncated header", std::string("\x00\x01\x00\x00\x00\x10", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "ARIALUNI.TTF";
        fs::remove(file);
        if (!c.content.empty()) std::ofstream(file, std::ios::binary) << c.content;
        CSharedFont font;
        font.SetHeight(18);
        const LOGFONTW lf = Described(font);
        EXPECT_EQ(std::wstring(lf.lfFaceName), L"Arial Unicode MS");
        EXPECT_FALSE(lf.lfItalic);
        EXPECT_EQ(lf.lfHeight, 18);
        EXPECT_GT(InkOf(font), 30); // the platform maps the face onto an installed one
    }
}

} // namespace shared_font_test
