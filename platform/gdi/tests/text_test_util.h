// A small 32-bit drawing surface for the text and icon tests: a memory DC over a top-down DIB
// section, with pixel access and the bounding box of what was drawn.
#pragma once

#include "gdi/dib_section.h"
#include "gdi/text.h"
#include "gdi/wingdi.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace texttest {

class Surface {
public:
    Surface(int width, int height, COLORREF fill = RGB(255, 255, 255));
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void Fill(COLORREF color);
    COLORREF At(int x, int y) const; // as a COLORREF
    DWORD Raw(int x, int y) const;   // the 32-bit pixel with its top byte
    void SetRaw(int x, int y, DWORD pixel);
    // The smallest rectangle holding every pixel that differs from `background`; empty if none.
    RECT Ink(COLORREF background = RGB(255, 255, 255)) const;
    // Writes the picture as an 8-bit RGB PNG.
    bool SavePng(const std::filesystem::path& path) const;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    DWORD* bits_ = nullptr;
    int width_, height_;
};

// A font by face name and height; selected into a DC for the scope of the object.
class SelectedFont {
public:
    SelectedFont(HDC dc, const wchar_t* face, int height, int weight = FW_NORMAL, bool italic = false);
    ~SelectedFont();
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;
    HFONT font() const { return font_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

SIZE Extent(HDC dc, const std::wstring& text);
// An RGB PNG's pixels as COLORREFs (row-major), read by libpng.
bool ReadPng(const std::filesystem::path& path, int& width, int& height, std::vector<COLORREF>& pixels);
std::filesystem::path SourceData(const std::string& name);
std::filesystem::path BinaryOutput(const std::string& name);

} // namespace texttest

// RECT lives in the global namespace, so its comparison and printing do too.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
