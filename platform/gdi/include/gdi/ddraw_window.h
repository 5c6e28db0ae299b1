// How DirectDraw reaches windows: the window system registers one source that lends a
// window's back buffer for a primary-surface blit, and tells the screen size. Tests use the
// switches below to make each DirectDraw step fail as a real driver may.
#pragma once

#include "gdi/dib_section.h"

#include <cstdint>
#include <functional>

namespace zt::gdi {

class DirectDrawWindows {
public:
    // The window's client area in its back buffer's pixels and its top-left on the screen.
    using DrawFn = std::function<void(DibSection& buffer, const RECT& client, POINT clientOnScreen)>;
    // Runs draw with the window's back buffer held still (no resize replaces it meanwhile).
    // False when window is not a window; draw must not call back into the window system.
    virtual bool DrawInto(HWND window, const DrawFn& draw) = 0;
    virtual SIZE ScreenSize() = 0;

protected:
    ~DirectDrawWindows() = default;
};

// Set once by the window system when it loads; null before.
void SetDirectDrawWindows(DirectDrawWindows* source);

// Failures a test can ask for; each stays until cleared.
struct DirectDrawFaults {
    bool noDriver = false;         // DirectDrawCreate(Ex) fails
    bool displayModeFails = false; // GetDisplayMode fails
    bool primaryFails = false;     // creating the primary surface fails
    bool videoMemoryFull = false;  // DDSCAPS_VIDEOMEMORY surfaces fail with DDERR_OUTOFVIDEOMEMORY
    bool systemMemoryFull = false; // DDSCAPS_SYSTEMMEMORY surfaces fail with DDERR_OUTOFMEMORY
    bool busy = false;         // Lock without DDLOCK_WAIT and Blt without DDBLT_WAIT: DDERR_WASSTILLDRAWING
    bool restoreFails = false; // Restore of a lost surface fails with DDERR_GENERIC
};
void SetDirectDrawFaults(const DirectDrawFaults& faults);
DirectDrawFaults GetDirectDrawFaults();
// What a display mode change does: every surface that exists is lost until Restore.
void LoseDirectDrawSurfaces();
// Successful blits onto a primary surface since the process started.
std::uint64_t DirectDrawPresentCount();

} // namespace zt::gdi
