// The classes the filter graph may add by itself, registered by the filters that provide them:
// converters that Connect may put between two pins, the default renderer of each major type that
// Render uses, and the file readers that AddSourceFilter chooses from by a file's first bytes.
//
// Thread-safe. Registrations replace an earlier one of the same class id; each is made through
// CoCreateInstance when used, so a switched-off built-in class is skipped.
#pragma once

#include "dshow/graph.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zt::dshow {

// A transform filter the graph may insert between two pins that do not connect directly;
// candidates are tried by merit, highest first, then in the order they were registered.
void RegisterConverter(REFCLSID clsid, DWORD merit, const std::wstring& name);
void UnregisterConverter(REFCLSID clsid);

// The renderer Render adds for an output pin whose type has this major type.
void RegisterDefaultRenderer(REFGUID majorType, REFCLSID clsid, const std::wstring& name);
void UnregisterDefaultRenderer(REFGUID majorType);

// Whether a reader takes a file that begins with these bytes (at most 256 of them).
using ContentMatcher = std::function<bool(const BYTE* head, size_t length)>;
// A reader filter that exposes IFileSourceFilter.
void RegisterSourceReader(REFCLSID clsid, ContentMatcher matches);
void UnregisterSourceReader(REFCLSID clsid);

} // namespace zt::dshow
