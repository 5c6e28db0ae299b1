// The video compressors the system device enumerator lists in the video compressor category.
#pragma once

#include "dshow/filters.h"

#include <string>
#include <vector>

namespace zt::dshow {

struct CompressorEntry {
    std::wstring friendlyName;
    CLSID clsid; // made through CoCreateInstance when a moniker is bound
};

std::vector<CompressorEntry> VideoCompressors();

} // namespace zt::dshow
