// Pictures of windows: a window and its visible children composed into one 32-bit image, as
// they would appear on a screen. Call on the window's thread: pending paints run first.
#pragma once

#include "gdi/dib_section.h"
#include "user/winuser.h"

#include <memory>

namespace zt::user {

// The window (the whole screen for null) with its visible descendants, top-down 32-bit.
// Null for a handle that is not a window.
std::shared_ptr<gdi::DibSection> Snapshot(HWND window);
// Writes Snapshot(window) as a PNG file.
HRESULT SaveSnapshotPng(HWND window, LPCWSTR path);

} // namespace zt::user
