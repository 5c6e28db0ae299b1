/*
 * Builds icon files byte by byte in memory and turns PNG files into plain pixel words. The icon's
 * image is assembled first, because the directory in front of it must state its length.
 */
#include "bars_test_util.h"

#include <testing/png_read.h>
#include <png.h>

#include <cstdio>
#include <fstream>

namespace bars_test {

namespace {
void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
} // namespace

void WriteIco(const std::filesystem::path& path, int size, const PixelFn& pixel) {
    std::vector<unsigned char> entry;
    Put32(entry, 40);
    Put32(entry, static_cast<std::uint32_t>(size));
    // The height counts the colour rows and the mask rows together, so 16 gives 32.
    Put32(entry, static_cast<std::uint32_t>(2 * size));
    Put16(entry, 1);
    Put16(entry, 32);
    for (int i = 0; i < 6; ++i)
        Put32(entry, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
            Put32(entry, pixel(x, y));
    // Mask rows have one bit a pixel, padded to 4 bytes: size 16 takes 4, size 48 takes 8.
    const size_t maskStride = static_cast<size_t>((size + 31) / 32 * 4);
    entry.insert(entry.end(), maskStride * static_cast<size_t>(size), 0);

    std::vector<unsigned char> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 1);
    // One byte cannot hold 256, so 0 stands for it.
    file.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size));
    file.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size));
    file.push_back(0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<std::uint32_t>(entry.size()));
    // The image follows the 6-byte header and one 16-byte directory entry.
    Put32(file, 22);
    file.insert(file.end(), entry.begin(), entry.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

bool ReadPng(const std::filesystem::path& path, Picture& out) {
    const auto png = zt::testing::ReadPngFile(path, PNG_FORMAT_BGRA);
    // On failure out keeps what it held.
    if (!png) return false;
    out.width = png->width;
    out.height = png->height;
    out.pixels = zt::testing::RgbWords(*png);
    return true;
}

} // namespace bars_test
