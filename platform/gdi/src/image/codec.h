// The image codecs behind CImage: bytes in, a bottom-up DIB out, and back. Every decoder
// bounds the picture's size before it allocates and fails on truncated or malformed bytes.
#pragma once

#include "gdi/dib_section.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zt::gdi::codec {

// Decoded pictures are at most 16384 pixels on a side and 64 Mi pixels in all (256 MiB at 32
// bits): far above any camera frame or chart image, and a cap on what hostile headers can ask.
inline constexpr int64_t kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t(64) << 20;
inline bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

enum class Format { Bmp, Jpeg, Png, Gif };

struct Picture {
    std::shared_ptr<DibSection> dib; // null when decoding failed
    bool alpha = false;              // 32-bit pixels carry a meaningful alpha byte
};

// Recognises the container by its first bytes.
bool Sniff(std::span<const BYTE> bytes, Format& format);
Picture Decode(std::span<const BYTE> bytes);
bool Encode(const DibSection& dib, bool alpha, Format format, std::vector<BYTE>& out);

Picture DecodeBmp(std::span<const BYTE> bytes);
Picture DecodeJpeg(std::span<const BYTE> bytes);
Picture DecodePng(std::span<const BYTE> bytes);
Picture DecodeGif(std::span<const BYTE> bytes);
bool EncodeBmp(const DibSection& dib, std::vector<BYTE>& out);
bool EncodeJpeg(const DibSection& dib, std::vector<BYTE>& out);
bool EncodePng(const DibSection& dib, bool alpha, std::vector<BYTE>& out);
bool EncodeGif(const DibSection& dib, std::vector<BYTE>& out);

// Pixel access shared by the encoders: row y (from the top) as B,G,R bytes or B,G,R,A bytes,
// whatever the DIB's depth.
void RowToBgr(const DibSection& dib, int y, BYTE* out);
void RowToBgra(const DibSection& dib, int y, BYTE* out);
// The colour table of a grey ramp (entry i = i, i, i).
std::span<const RGBQUAD> GreyRamp();

} // namespace zt::gdi::codec
