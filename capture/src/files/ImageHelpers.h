// Conversions between a CImage and encoded picture bytes, and the preparation of a DIB to copy
// frames into. No locks: the caller guards the image it hands in.
#pragma once

#include <atlimage.h>

#include <cstddef>
#include <vector>

// Decodes BMP, JPEG, PNG or GIF bytes into image, dropping what it held. False, with image
// empty, when the bytes do not decode.
bool DecodeImageBytes(CImage& image, const void* bytes, size_t count);
// Encodes image into out in the container of kind: 0 BMP, 1 JPEG, 2 PNG, 3 GIF, any other BMP. True when out
// holds the encoding; on any failure out is left empty.
bool EncodeImageBytes(CImage& image, std::vector<unsigned char>& out, int kind);
// The headers of the BMP file EncodeImageBytes makes of image (file header, info header, colour
// table), without the bits: a picture's format at the cost of a few bytes. The file header's size
// is the whole file's, the bits' offset the headers' length. False, with out empty, for an image
// without a bitmap or one whose pixels are given by colour masks.
bool BmpHeadersOf(const CImage& image, std::vector<unsigned char>& out);
// Makes image a bottom-up DIB of width x height x bitsPerPixel (a negative argument keeps the
// image's current value; 8 bits get a grey ramp), reusing a bitmap of the same shape as it is.
// Returns the lowest address of its pixel block, or null for a zero or unknown dimension or when
// the DIB cannot be made.
void* PrepareDib(CImage& image, int width, int height, int bitsPerPixel);
// Makes image a bottom-up DIB of width x height x bitsPerPixel (8 bits get a grey ramp) and fills
// it from raw bits of that shape whose rows lie back to back without padding, the bottom row at
// the lowest address. False for a shape that cannot be made or a null source.
bool ImageFromRawBits(CImage& image, const void* bits, int width, int height, int bitsPerPixel);
// The image's pixels as a bottom-up DIB block: rows padded to 4 bytes, the bottom row first.
// False, with out empty, for an image without a bitmap.
bool DibBitsOf(const CImage& image, std::vector<unsigned char>& out);
// The byte count of one padded DIB row.
inline size_t DibStride(int width, int bitsPerPixel) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32) * 4;
}
