// A window's picture as the tests look at it: its snapshot written as PNG and read back with
// libpng, so what is checked is what a person opening the file sees.
#pragma once

#include <afxwin.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <testing/png_read.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace app_test {

struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;

    // CLR_INVALID outside the picture.
    COLORREF At(int x, int y) const {
        if (x < 0 || x >= width || y < 0 || y >= height) return CLR_INVALID;
        const png_byte* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    }
    bool Dark(int x, int y) const {
        const COLORREF c = At(x, y);
        return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
    }
    // The box around every dark pixel; empty when there is none.
    CRect Ink() const {
        CRect box(width, height, 0, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Dark(x, y)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box.right > box.left ? box : CRect();
    }
};

// Writes the window's snapshot to `file` and reads it back; an empty picture (and a failure)
// when either step fails.
inline Picture Shot(HWND window, const std::filesystem::path& file) {
    Picture picture;
    if (zt::user::SaveSnapshotPng(window, file.wstring().c_str()) != S_OK) {
        ADD_FAILURE() << "no snapshot written to " << file;
        return picture;
    }
    auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    if (!png) {
        ADD_FAILURE() << "unreadable PNG " << file;
        return picture;
    }
    picture.rgb = std::move(png->bytes);
    picture.width = png->width;
    picture.height = png->height;
    return picture;
}

// `name` in the snapshots folder beside the test binary's output, kept for a person to look at.
inline std::filesystem::path SnapshotFile(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const std::filesystem::path file = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / name;
    std::filesystem::create_directories(file.parent_path());
    return file;
}

// Pixels as 0x00RRGGBB, top row first (as the X server shows them), written to `file` as PNG.
inline void WritePixelsPng(const std::vector<std::uint32_t>& pixels, int width, int height,
                           const std::filesystem::path& file) {
    std::vector<png_byte> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t p : pixels) {
        rgb.push_back(png_byte(p >> 16));
        rgb.push_back(png_byte(p >> 8));
        rgb.push_back(png_byte(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    EXPECT_NE(png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr), 0) << file;
}

} // namespace app_test
