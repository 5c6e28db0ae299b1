// A PNG file read back with libpng's simplified reader: the independent reader of the pictures
// the tests save. Header-only; a test that includes it links libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zt::testing {

struct PngPixels {
    int width = 0, height = 0;
    png_uint_32 storedFormat = 0; // the file's own PNG_FORMAT_FLAG_ bits
    std::vector<png_byte> bytes;  // in the asked format, rows top first without padding
};

// The pixels of an image whose header was read, in `format`; none when the rest does not read.
inline std::optional<PngPixels> FinishPngRead(png_image& image, png_uint_32 format) {
    PngPixels out;
    out.storedFormat = image.format;
    image.format = format;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return std::nullopt;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The file's pixels in `format` (PNG_FORMAT_RGB, PNG_FORMAT_BGRA, ...); none when it is not a
// PNG that reads whole.
inline std::optional<PngPixels> ReadPngFile(const std::filesystem::path& file, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    return FinishPngRead(image, format);
}

// The same for a PNG held in memory (as a library hands its pictures over).
inline std::optional<PngPixels> ReadPngBytes(const void* bytes, size_t size, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return std::nullopt;
    return FinishPngRead(image, format);
}

// The pixels of a picture read as PNG_FORMAT_BGRA, one 0x00RRGGBB word each.
inline std::vector<std::uint32_t> RgbWords(const PngPixels& bgra) {
    std::vector<std::uint32_t> words(bgra.bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const png_byte* p = &bgra.bytes[i * 4];
        words[i] = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    return words;
}

} // namespace zt::testing
