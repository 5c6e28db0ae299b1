// The graph's view of the registered converters, default renderers and readers.
#pragma once

#include "dshow/graph_classes.h"

#include <string>
#include <vector>

namespace zt::dshow {

struct Converter {
    CLSID clsid;
    DWORD merit;
    std::wstring name;
};
struct DefaultRenderer {
    CLSID clsid;
    std::wstring name;
};
struct SourceReader {
    CLSID clsid;
    ContentMatcher matches;
};

// Copies, so callers use them without the registry's lock.
std::vector<Converter> Converters(); // highest merit first, then by registration
bool FindDefaultRenderer(REFGUID majorType, DefaultRenderer* renderer);
std::vector<SourceReader> SourceReaders(); // in registration order

} // namespace zt::dshow
