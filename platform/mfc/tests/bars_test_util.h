// Helpers of the bar tests: .ico files written from a pixel function, and PNG snapshots read
// back with libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace bars_test {

// 0xAARRGGBB of pixel (x, y).
using PixelFn = std::function<std::uint32_t(int x, int y)>;

// An .ico with one 32-bit BMP entry of size x size (alpha kept, empty AND mask).
void WriteIco(const std::filesystem::path& path, int size, const PixelFn& pixel);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, top row first
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Reads a PNG with libpng; false when it is not one.
bool ReadPng(const std::filesystem::path& path, Picture& out);

} // namespace bars_test
