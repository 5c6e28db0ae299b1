// The real display: when one is there, every top-level window is also shown on it and the
// person's input comes back as window messages. Headless is the default: a display is opened
// when DISPLAY is set (and ZT_HEADLESS is not), or when the program asks with OpenDisplay.
//
// Thread rule: callable from any thread; input is turned into messages on the thread that owns
// the window, when its loop runs.
#pragma once

#include "user/winuser.h"

#include <cstdint>

namespace zt::user {

// Opens the display named (DISPLAY when null) unless one is open. False when it cannot be
// reached; the window system then stays headless.
bool OpenDisplay(const char* name = nullptr);
// Takes every window off the display and goes back to headless.
void CloseDisplay();
// Whether top-level windows are shown on a display (opens it first when the environment asks).
bool DisplayActive();
// The display's own id of the window showing this top-level window; 0 when it has none.
std::uint32_t NativeWindowOf(HWND window);

} // namespace zt::user
