/*
 * Gives the text tests a memory DC whose pixels can be read directly, a scoped font selection, and
 * PNG reading and writing. Drawing goes through the DC into a DIB section, and the pixel methods
 * reach the same memory through the pointer CreateDIBSection handed out. Pixels there are
 * 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so colours are converted on the way in and out.
 */
#include "testing/build_paths.h"
#include "text_test_util.h"

#include <testing/png_read.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

namespace texttest {

Surface::Surface(int width, int height, COLORREF fill) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top one. With 32 bits per pixel the rows have no padding,
    // so y * width + x finds a pixel.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<DWORD*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    Fill(fill);
}

Surface::~Surface() {
    // A bitmap or DC object must not be deleted while selected, so the original bitmap goes back
    // first.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

void Surface::Fill(COLORREF color) {
    // Swaps red and blue: RGB(255, 0, 0) is 0x000000FF and is stored as 0x00FF0000, with a zero
    // top byte.
    const DWORD p = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (int i = 0; i < width_ * height_; ++i)
        bits_[i] = p;
}

// The caller keeps x and y inside the surface. At width 8, (3, 2) is index 19.
DWORD Surface::Raw(int x, int y) const {
    return bits_[y * width_ + x];
}

void Surface::SetRaw(int x, int y, DWORD pixel) {
    bits_[y * width_ + x] = pixel;
}

COLORREF Surface::At(int x, int y) const {
    const DWORD p = Raw(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

RECT Surface::Ink(COLORREF background) const {
    // Starts inside out, so the first differing pixel sets all four edges. A lone pixel at (5, 7)
    // gives {5,7,6,8}.
    RECT r{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (At(x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    // With no differing pixel, left is still the width and right still 0.
    if (r.left >= r.right) r = RECT{0, 0, 0, 0};
    return r;
}

bool Surface::SavePng(const std::filesystem::path& path) const {
    std::vector<BYTE> rgb(size_t(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const COLORREF c = At(x, y);
            BYTE* p = &rgb[(size_t(y) * width_ + x) * 3];
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width_);
    img.height = png_uint_32(height_);
    img.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed, as they are in rgb.
    return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

SelectedFont::SelectedFont(HDC dc, const wchar_t* face, int height, int weight, bool italic) : dc_(dc) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters, so the zeroed last one still ends a long name.
    std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&lf);
    old_ = SelectObject(dc, font_);
}

SelectedFont::~SelectedFont() {
    // The font has to leave the DC before it is deleted, so the DC must outlive this object.
    SelectObject(dc_, old_);
    DeleteObject(font_);
}

SIZE Extent(HDC dc, const std::wstring& text) {
    // If the call writes nothing, the caller sees -1 rather than a plausible size.
    SIZE s{-1, -1};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
    return s;
}

bool ReadPng(const std::filesystem::path& path, int& width, int& height, std::vector<COLORREF>& pixels) {
    const auto png = zt::testing::ReadPngFile(path, PNG_FORMAT_RGB);
    // On failure the output arguments are left as they were.
    if (!png) return false;
    const std::vector<png_byte>& rgb = png->bytes;
    width = png->width;
    height = png->height;
    pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = RGB(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    return true;
}

std::filesystem::path SourceData(const std::string& name) {
    return zt::testing::BuildPath("GDI_TEST_DATA") / name;
}

std::filesystem::path BinaryOutput(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    // Without the variable, files go to the current directory.
    return std::filesystem::path(dir ? dir : ".") / name;
}

} // namespace texttest
