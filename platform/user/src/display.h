// The window system's side of the real display: hooks the window code calls, and the small
// interface a display backend implements. Every hook is a cheap no-op while headless.
#pragma once

#include "user/winuser.h"

#include "gdi/dib_section.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zt::user::display {

// Hooks, called without the state lock.
void Shown(HWND window);     // a top-level window became visible
void Hidden(HWND window);    // a top-level window was hidden
void Placed(HWND window);    // a top-level window moved or changed size
void Retitled(HWND window);  // its text changed
void Destroyed(HWND window); // any window
void Drawn(HWND window);     // any window drew into its buffer: its top-level is presented
// Turns the display's input for the calling thread's windows into messages and presents what
// was drawn. Called by the message loops each time they look for a message. True when it
// handled input, whose reactions may have ended a modal loop.
bool Pump();
// When Pump has a picture of the calling thread's windows to present that the display's pace
// held back: a time of the process clock in milliseconds, or zt::clock::kNever.
std::uint64_t NextPresentMs();
// Whether the display gave input for the calling thread's windows that Pump has not handled.
bool HasInput();

// What a backend reports, on its own thread.
struct Event {
    enum Kind { Expose, Configure, FocusIn, FocusOut, Button, Motion, Leave, Key, Close, Gone } kind = Expose;
    std::uint32_t window = 0;
    int x = 0, y = 0, width = 0, height = 0; // the pointer in the window, or the window's place
    bool press = false;
    bool placeKnown = false;      // x, y of a Configure are the window's place on the screen
    int button = 0;               // 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down
    std::uint32_t keysym = 0;     // what the key gives with the modifiers held
    std::uint32_t baseKeysym = 0; // what it gives without any: the key itself
    std::uint32_t keycode = 0;
    std::uint32_t character = 0; // Unicode, 0 when the key gives none
    std::uint16_t modifiers = 0; // the backend's shift/control/alt bits as below
};
inline constexpr std::uint16_t kShift = 1, kControl = 4, kAlt = 8;

struct Placement {
    RECT rect{};
    std::wstring title;
    bool popup = false;             // override-redirect: placed exactly, no decoration
    std::uint32_t transientFor = 0; // the owner's native window
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::uint32_t Create(const Placement& placement) = 0;
    virtual void Destroy(std::uint32_t window) = 0;
    virtual void Show(std::uint32_t window, bool shown) = 0;
    virtual void Place(std::uint32_t window, const RECT& rect) = 0;
    virtual void Title(std::uint32_t window, const std::wstring& title) = 0;
    // Puts the 32-bit top-down picture into the window.
    virtual void Present(std::uint32_t window, const gdi::DibSection& picture) = 0;
};

// The X11 backend; null when the display cannot be reached. `sink` is called on the backend's
// reader thread.
std::unique_ptr<Backend> OpenX11(const char* name, std::function<void(const Event&)> sink);
// The display the environment names (DISPLAY), or null when it names none or asks for none
// (ZT_HEADLESS set to anything but 0).
const char* EnvironmentDisplay();
// The display's screen and the work area its window manager publishes (the screen when it
// publishes none), over a connection of its own; false when the display cannot be reached.
bool QueryX11Screen(const char* name, RECT& screen, RECT& workArea);

} // namespace zt::user::display
