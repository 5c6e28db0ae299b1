// Input as a user would give it: mouse, keys and wheel become the messages a display would
// post to the window under the cursor (or with the capture, or the focus). Screen coordinates.
// Thread rule: capture and focus are the calling thread's; posting never blocks.
#pragma once

#include "user/winuser.h"

#include <cstdint>

namespace zt::user {

// message: WM_MOUSEMOVE or a button message (WM_LBUTTONDOWN ...). Posts it to the capture
// window or the window under the point, in its client coordinates.
// A second button press close to the first in place and time becomes a double click
// (WM_LBUTTONDBLCLK ...) for a window whose class asks for them.
BOOL InjectMouse(UINT message, POINT screen);
// The next press starts afresh and makes no double click with the one before: a script's
// separate clicks, given with no time between them.
void ForgetLastPress();
// Posts WM_MOUSEWHEEL (delta in WHEEL_DELTA steps) to the focus window, else the one under the
// point.
BOOL InjectWheel(POINT screen, int delta);
// Queues WM_KEYDOWN or WM_KEYUP on the calling thread for the window that has its focus (else its
// active window) when the thread takes the key, after the messages posted before it; tracks the
// key state that GetKeyState reports. A key no window takes is dropped.
BOOL InjectKey(int virtualKey, bool down);

} // namespace zt::user

namespace zt::user {
// The earliest time (process clock, milliseconds) a timer of the calling thread is due;
// UINT64_MAX when it has none.
std::uint64_t NextTimerDueMs();
// Whether the message being handled on this thread came from the queue (DispatchMessage) rather
// than from a send.
bool InPostedMessage();
} // namespace zt::user
