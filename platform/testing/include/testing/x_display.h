// Looking at a virtual X server as a person or a window manager does, for the tests that run
// windows on it: what the server shows of a window, a window found by its name, its close
// button, and a wait on the test thread's loop bounded in real time (the server answers on its
// own time, not the manual clock's).
// Thread rule: a connection is used by one thread at a time; PumpUntil runs the calling
// thread's loop.
#pragma once

#include <user/winuser.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zt::testing {

// Dispatches the thread's messages until done() holds; false once `bound` has passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5));

// The window's own picture (its snapshot), 0x00RRGGBB, top row first; empty when it has none.
std::vector<std::uint32_t> SnapshotPixels(HWND window, int* width, int* height);

// The window's pixels as the server shows them, in the same form; empty when the server did
// not answer with the whole area.
std::vector<std::uint32_t> ShownPixels(xcb_connection_t* x, xcb_window_t window, int width, int height);

// The first child of `root` named `title` (only a viewable one when asked); 0 when none is.
xcb_window_t FindWindowNamed(xcb_connection_t* x, xcb_window_t root, const std::string& title,
                             bool viewableOnly = false);

// The key that gives `keysym` without a modifier on the server's keyboard; 0 when none does.
xcb_keycode_t KeycodeOf(xcb_connection_t* x, xcb_keysym_t keysym);
// The key that gives `keysym` unshifted or, when none does, shifted (`shifted` set); 0 when none
// gives it either way.
xcb_keycode_t KeycodeOf(xcb_connection_t* x, xcb_keysym_t keysym, bool& shifted);

// Types the text (Latin-1 characters) through the server (XTest), holding Shift where a
// character is its key's second keysym, as a person does; back once the server has sent the
// keys on. False when a character has no key.
bool TypeText(xcb_connection_t* x, const std::string& text);
// Presses and lets go of one key through the server (XTest), unflushed.
void PressKey(xcb_connection_t* x, xcb_keycode_t key);

// The window's close button, as a window manager sends it: WM_DELETE_WINDOW through
// WM_PROTOCOLS. Flushed.
void PressCloseButton(xcb_connection_t* x, xcb_window_t window);

} // namespace zt::testing
