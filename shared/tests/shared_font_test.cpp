// The shared font: the program folder's font file described once per process, and the fallback
// faces when the file is missing or no font.
#include "shared/SharedFont.h"

#include <testing/program_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace shared_font_test {
namespace {

namespace fs = std::filesystem;

// An installed face with a style of its own, renamed so that no installed font has its family:
// only the program folder's copy can give its glyphs.
const fs::path kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Oblique.ttf";
constexpr char kInstalledFamily[] = "DejaVu Sans";
constexpr char kPrivateFamily[] = "Zentrigo Tx"; // as long as the installed one
const std::wstring kFace = L"Zentrigo Tx";

// The font file with every name of the installed family, in one- and two-byte text, renamed.
std::string RenamedFont() {
    std::ifstream in(kFontFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    auto wide = [](const std::string& text) { // UTF-16BE, as the name table keeps it
        std::string out;
        for (char c : text)
            out += std::string{'\0', c};
        return out;
    };
    replaceAll(wide(kInstalledFamily), wide(kPrivateFamily));
    replaceAll(kInstalledFamily, kPrivateFamily);
    return bytes;
}

LOGFONTW Described(const CSharedFont& font) {
    LOGFONTW lf{};
    EXPECT_GT(font.m_font.GetLogFont(&lf), 0);
    return lf;
}

// "Hg" drawn with the font into a white 80 x 40 bitmap, one flag per dark pixel.
std::vector<bool> Drawn(CFont& font) {
    CDC dc;
    CBitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 80, 40));
    CBitmap* oldBitmap = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 80, 40, RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.TextOut(2, 2, CString(L"Hg"));
    std::vector<bool> dark;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            dark.push_back(GetRValue(dc.GetPixel(x, y)) < 128);
    dc.SelectObject(oldFont);
    dc.SelectObject(oldBitmap);
    return dark;
}

// Dark pixels of "Hg" drawn with the font.
int InkOf(CSharedFont& font) {
    const std::vector<bool> dark = Drawn(font.m_font);
    return static_cast<int>(std::count(dark.begin(), dark.end(), true));
}

class SharedFont : public ::testing::Test {
protected:
    void CopyFont() {
        ASSERT_TRUE(fs::exists(kFontFile));
        std::ofstream(folder / "ARIALUNI.TTF", std::ios::binary) << RenamedFont();
    }
    zt::testing::ProgramFolder folder;
};

TEST_F(SharedFont, TakesItsFaceFromTheProgramFoldersFontFile) {
    CopyFont();
    CSharedFont font;
    EXPECT_EQ(font.m_font.GetSafeHandle(), nullptr);
    font.SetHeight(24);
    const LOGFONTW lf = Described(font);
    EXPECT_EQ(std::wstring(lf.lfFaceName), kFace);
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_EQ(lf.lfHeight, 24);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_GT(InkOf(font), 40);

    // The glyphs are the private file's: the same request without it draws otherwise.
    CFont installed;
    LOGFONTW other = lf;
    wcscpy(other.lfFaceName, L"Arial Unicode MS");
    ASSERT_TRUE(installed.CreateFontIndirect(&other));
    EXPECT_NE(Drawn(font.m_font), Drawn(installed));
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
    EXPECT_EQ(std::wstring(Described(second).lfFaceName), kFace);

    const HGDIOBJ kept = first.m_font.GetSafeHandle();
    first.SetHeight(20);
    EXPECT_EQ(first.m_font.GetSafeHandle(), kept);
    first.SetHeight(30);
    EXPECT_EQ(first.GetHeight(), 30);
    EXPECT_EQ(Described(first).lfHeight, 30);
    EXPECT_EQ(std::wstring(Described(first).lfFaceName), kFace);
}

TEST_F(SharedFont, ThePerProcessStateStartsAgainAfterTheLastInstance) {
    CopyFont();
    {
        CSharedFont only;
        only.SetHeight(16);
        EXPECT_EQ(std::wstring(Described(only).lfFaceName), kFace);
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

} // namespace
} // namespace shared_font_test
