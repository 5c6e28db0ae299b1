// Looking at a virtual X server as a person or a window manager does, for the tests that run
// windows on it: what the server shows of a window, a window found by its name, its close
// button, and a wait on the test thread's loop bounded in real time (the server answers on its
// own time, not the manual clock's).
// Thread rule: a connection is used by one thread at a time; PumpUntil runs the calling
// thread's loop.
#pragma once

#include <user/responder.h>
#include <user/winuser.h>

#include <xcb/xcb.h>

#include <atomic>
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

// A person's input through the server (XTest), flushed: the pointer moved to a screen point, the
// left button pressed or let go where the pointer is, keys pressed and let go one after the
// other (false when a keysym has no key without a modifier).
void FakeMove(xcb_connection_t* x, int screenX, int screenY);
void FakeButton(xcb_connection_t* x, bool press);
bool FakeKeys(xcb_connection_t* x, const std::vector<xcb_keysym_t>& keysyms);
// The keysyms that type a text of letters, digits, '.' and '-' and then press Return.
std::vector<xcb_keysym_t> KeysymsOf(const std::string& text, bool thenReturn = true);

// Writes the screen as the window system shows it to snapshots/<name> in the test's output
// folder (ZT_TEST_BINARY_DIR), to be looked at; false when it could not.
bool SaveScreen(const std::string& name);

// Answers a dialog in its own window as the display's person responder does (the person's input
// comes from the server), and saves the screen once ready(window) holds. Questions without a
// window get their default answer.
class LookingPerson final : public zt::user::Responder {
public:
    LookingPerson(std::function<bool(HWND)> ready, std::string picture)
        : ready_(std::move(ready)), picture_(std::move(picture)) {}
    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int) override;
    std::atomic<bool> looked{false};

private:
    std::function<bool(HWND)> ready_;
    std::string picture_;
};

} // namespace zt::testing
