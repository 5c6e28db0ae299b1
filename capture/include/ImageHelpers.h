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
// Makes image a bottom-up DIB of width x height x bitsPerPixel (a negative argument keeps the
// image's current value; 8 bits get a grey ramp), reusing a bitmap of the same shape as it is.
// Returns the lowest address of its pixel block, or null for a zero or unknown dimension or when
// the DIB cannot be made.
void* PrepareDib(CImage& image, int width, int height, int bitsPerPixel);
