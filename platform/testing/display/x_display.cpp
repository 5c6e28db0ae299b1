/*
 * Drives a user interface on an X server for tests: it pumps messages until a condition holds,
 * reads pixels from a window or from the server, finds windows by title, and plays keys, pointer
 * moves and button presses through the XTEST extension. Keys are looked up by KeycodeOf in the
 * server's keyboard map. Fake input is only queued on the connection until a flush or a round trip
 * sends it. LookingPerson answers a question by running its window's modal loop and saves one
 * picture on the way.
 */
#include "testing/x_display.h"

#include <user/snapshot.h>
#include <xcb/xtest.h>
#include <win/clock.h>

#include <xcb/xtest.h>

#include <cctype>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zt::testing {

// Messages are handled before done() is asked, and done() before the deadline is looked at, so
// even a zero bound gives one full pass. The deadline uses the steady clock, which a manual
// process clock does not stop.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // done() may turn true by another thread's doing, which does not wake the queue: the
        // passes are apart in real time also when the process clock is manual.
        if (zt::clock::IsManual()) {
            if (!GetQueueStatus(QS_ALLINPUT)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            // Returns early when a message comes; after 50 ms at the latest done() is asked again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
}

std::vector<std::uint32_t> SnapshotPixels(HWND window, int* width, int* height) {
    std::vector<std::uint32_t> pixels;
    *width = *height = 0;
    auto snapshot = zt::user::Snapshot(window);
    if (!snapshot) return pixels;
    *width = snapshot->Width();
    *height = std::abs(snapshot->Height());
    for (int y = 0; y < *height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(snapshot->Row(y));
        // Copied row by row, so the result holds exactly *width pixels per row with no padding
        // between rows.
        pixels.insert(pixels.end(), row, row + *width);
    }
    return pixels;
}

// Asks the server for the pixels it holds for the window. The area must lie within the window, or
// the server refuses and the result is empty, as it is for any failure.
std::vector<std::uint32_t> ShownPixels(xcb_connection_t* x, xcb_window_t window, int width, int height) {
    std::vector<std::uint32_t> pixels;
    auto* image = xcb_get_image_reply(x,
                                      xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                    std::uint16_t(width), std::uint16_t(height), ~0u),
                                      nullptr);
    if (!image) return pixels;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // Guards the copy below, which reads four bytes per pixel: 100 by 50 needs 20000 bytes, and an
    // image packed in two bytes per pixel brings 10000 and is turned down.
    if (std::size_t(xcb_get_image_data_length(image)) >= count * 4) {
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        pixels.assign(data, data + count);
        // The top byte carries no colour and may hold anything, so 0xFF102030 becomes 0x102030 and
        // compares equal between captures.
        for (auto& p : pixels)
            p &= 0xFFFFFF;
    }
    std::free(image);
    return pixels;
}

// Looks at the direct children of root alone and returns the first match, or 0. The property is
// read up to 256 four-byte units, so a longer title is compared by its first 1024 bytes.
xcb_window_t FindWindowNamed(xcb_connection_t* x, xcb_window_t root, const std::string& title,
                             bool viewableOnly) {
    auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* name = xcb_get_property_reply(
            x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                std::size_t(xcb_get_property_value_length(name))) == title) {
            auto* attributes =
                viewableOnly
                    ? xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr)
                    : nullptr;
            if (!viewableOnly || (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE))
                found = children[i];
            std::free(attributes);
        }
        std::free(name);
    }
    std::free(tree);
    return found;
}

// Returns 0, which is no valid keycode, when no key gives the keysym, and writes shifted only on
// success, so callers set it first. With a lowest keycode of 8 and 7 keysyms per key, a match at
// index 71 is key 10, level 1: keycode 18 with Shift.
xcb_keycode_t KeycodeOf(xcb_connection_t* x, xcb_keysym_t keysym, bool& shifted) {
    const xcb_setup_t* setup = xcb_get_setup(x);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!map) return 0;
    xcb_keycode_t found = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    // The first keysym of each key is the one it gives unshifted, the second shifted; the main
    // keys come first (Shift+9 for a parenthesis, as a person types it).
    for (int i = 0; i < count && !found; ++i)
        for (int level = 0; level < 2 && level < map->keysyms_per_keycode && !found; ++level)
            if (syms[i * map->keysyms_per_keycode + level] == keysym) {
                found = xcb_keycode_t(setup->min_keycode + i);
                shifted = level == 1;
            }
    std::free(map);
    return found;
}

// For callers that press no Shift: a keysym found on the shifted level counts as having no key.
xcb_keycode_t KeycodeOf(xcb_connection_t* x, xcb_keysym_t keysym) {
    bool shifted = false;
    const xcb_keycode_t key = KeycodeOf(x, keysym, shifted);
    return shifted ? 0 : key;
}

// Only queues the two events; the caller has to flush or wait for a reply.
void PressKey(xcb_connection_t* x, xcb_keycode_t key) {
    xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

bool TypeText(xcb_connection_t* x, const std::string& text) {
    const xcb_keycode_t shift = KeycodeOf(x, 0xFFE1); // Shift_L
    for (const char c : text) {
        bool shifted = false;
        // For Latin-1 characters the keysym equals the character code. Going through unsigned char
        // keeps a code such as 0xE9 from turning into 0xFFFFFFE9.
        const xcb_keycode_t key = KeycodeOf(x, xcb_keysym_t(static_cast<unsigned char>(c)), shifted);
        if (key == 0 || (shifted && shift == 0)) return false;
        if (shifted) xcb_test_fake_input(x, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        PressKey(x, key);
        if (shifted) xcb_test_fake_input(x, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // The reply itself is not wanted: waiting for it sends the queue and returns only once the
    // server has handled the requests before it.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return true;
}

// Sends the message a window manager sends when its close button is used, so the program itself
// decides whether to close.
void PressCloseButton(xcb_connection_t* x, xcb_window_t window) {
    auto atom = [&](const char* name) -> xcb_atom_t {
        auto* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.format = 32;
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(x);
}

// Coordinates are absolute on the first screen, as the detail 0 says, and must fit in 16 bits.
void FakeMove(xcb_connection_t* x, int screenX, int screenY) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(screenX),
                        std::int16_t(screenY), 0);
    xcb_flush(x);
}

// Sends half a click of button 1; a click takes two calls, press then release.
void FakeButton(xcb_connection_t* x, bool press) {
    xcb_test_fake_input(x, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(x);
}

bool FakeKeys(xcb_connection_t* x, const std::vector<xcb_keysym_t>& keysyms) {
    for (xcb_keysym_t keysym : keysyms) {
        const xcb_keycode_t code = KeycodeOf(x, keysym);
        if (code == 0) return false;
        xcb_test_fake_input(x, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Back from the server: it has sent the keys on.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return true;
}

// A-1 with thenReturn gives 0x61, 0x2D, 0x31 and 0xFF0D, the last being Return. Capitals become
// lower case, which suits FakeKeys, as it presses no Shift.
std::vector<xcb_keysym_t> KeysymsOf(const std::string& text, bool thenReturn) {
    std::vector<xcb_keysym_t> keysyms;
    for (char c : text)
        keysyms.push_back(c == '.'   ? 0x2E
                          : c == '-' ? 0x2D
                                     : xcb_keysym_t(std::tolower(static_cast<unsigned char>(c))));
    if (thenReturn) keysyms.push_back(0xFF0D);
    return keysyms;
}

bool SaveScreen(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const std::filesystem::path file = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / name;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    return zt::user::SaveSnapshotPng(nullptr, file.wstring().c_str()) == S_OK;
}

std::optional<zt::user::Answer> LookingPerson::Respond(const zt::user::Question& q, int) {
    if (q.window == nullptr) return zt::user::Answer{q.defaultAnswer, {}};
    const int result = zt::user::RunModalLoop(q.window, [&] {
        // looked stays true once set, so the picture is taken a single time even if the callback
        // runs again or another question follows.
        if (!looked && ready_(q.window)) {
            // Paints what is still pending, children included, so that the picture does not miss
            // it.
            RedrawWindow(q.window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveScreen(picture_);
            looked = true;
        }
        return true;
    });
    // A modal result of -1 is replaced by the question's own cancel answer; other results pass
    // through.
    return zt::user::Answer{result == -1 ? q.cancelAnswer : result, {}};
}

} // namespace zt::testing
