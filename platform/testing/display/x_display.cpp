#include "testing/x_display.h"

#include <user/snapshot.h>
#include <xcb/xtest.h>
#include <win/clock.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace zt::testing {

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
        pixels.insert(pixels.end(), row, row + *width);
    }
    return pixels;
}

std::vector<std::uint32_t> ShownPixels(xcb_connection_t* x, xcb_window_t window, int width, int height) {
    std::vector<std::uint32_t> pixels;
    auto* image = xcb_get_image_reply(x,
                                      xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                    std::uint16_t(width), std::uint16_t(height), ~0u),
                                      nullptr);
    if (!image) return pixels;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (std::size_t(xcb_get_image_data_length(image)) >= count * 4) {
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        pixels.assign(data, data + count);
        for (auto& p : pixels)
            p &= 0xFFFFFF;
    }
    std::free(image);
    return pixels;
}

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

xcb_keycode_t KeycodeOf(xcb_connection_t* x, xcb_keysym_t keysym) {
    bool shifted = false;
    const xcb_keycode_t key = KeycodeOf(x, keysym, shifted);
    return shifted ? 0 : key;
}

void PressKey(xcb_connection_t* x, xcb_keycode_t key) {
    xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

bool TypeText(xcb_connection_t* x, const std::string& text) {
    const xcb_keycode_t shift = KeycodeOf(x, 0xFFE1); // Shift_L
    for (const char c : text) {
        bool shifted = false;
        const xcb_keycode_t key = KeycodeOf(x, xcb_keysym_t(static_cast<unsigned char>(c)), shifted);
        if (key == 0 || (shifted && shift == 0)) return false;
        if (shifted) xcb_test_fake_input(x, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        PressKey(x, key);
        if (shifted) xcb_test_fake_input(x, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return true;
}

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

} // namespace zt::testing
