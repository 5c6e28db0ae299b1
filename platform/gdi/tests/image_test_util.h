// Helpers shared by the image tests: patterned pictures and stream round trips.
#pragma once

#include "gdi/image.h"

#include <vector>

namespace imagetest {

// A picture whose every pixel differs from its neighbours; 8-bit and smaller get a colour
// palette whose entry i is distinct.
void FillPattern(CImage& image);
std::vector<BYTE> SaveToBytes(const CImage& image, REFGUID format);
HRESULT LoadFromBytes(CImage& image, const std::vector<BYTE>& bytes);
// Row y (from the top) of the picture as B,G,R,A bytes, whatever its depth.
std::vector<BYTE> Bgra(const CImage& image);

} // namespace imagetest
