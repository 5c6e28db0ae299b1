// The window demo on a virtual X server: shown as its own snapshot, ended by the close button.
#include <testing/child.h>
#include <testing/tempdir.h>
#include <testing/xvfb.h>

#include <gtest/gtest.h>
#include <png.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first child of the root whose name is `title`.
xcb_window_t FindByName(xcb_connection_t* x, xcb_window_t root, const std::string& title) {
    auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* name = xcb_get_property_reply(
            x, xcb_get_property(x, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                std::size_t(xcb_get_property_value_length(name))) == title)
            found = children[i];
        std::free(name);
    }
    std::free(tree);
    return found;
}

TEST(WindowDemoDisplayIntegration, ShowsItsSnapshotAndEndsThroughTheCloseButton) {
    zt::testing::VirtualDisplay xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb.Why();
    zt::testing::TempDir dir;
    const auto png = dir / "demo.png";
    const auto demo = std::filesystem::path(ZT_TEST_BINARY_DIR) / "window-demo";
    auto run = std::async(std::launch::async, [&] {
        zt::testing::ChildOptions options;
        options.env = {"DISPLAY=" + xvfb.Name(), "ZT_HEADLESS=0"};
        options.bound = std::chrono::seconds(20);
        return zt::testing::RunChild(demo, {png.string()}, options);
    });

    xcb_connection_t* x = xcb_connect(xvfb.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Poll the server until the demo's window shows the picture it wrote.
    png_image image{};
    std::vector<std::uint8_t> rgb;
    xcb_window_t window = 0;
    bool same = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!same && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
        if (!window) window = FindByName(x, root, "Zentrigo window demo");
        if (!window || !std::filesystem::exists(png)) continue;
        if (rgb.empty()) {
            image = png_image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, png.c_str())) continue;
            image.format = PNG_FORMAT_BGRA;
            rgb.resize(PNG_IMAGE_SIZE(image));
            if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
                rgb.clear();
                continue;
            }
        }
        auto* shot =
            xcb_get_image_reply(x,
                                xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              std::uint16_t(image.width), std::uint16_t(image.height), ~0u),
                                nullptr);
        if (!shot) continue;
        const std::uint8_t* data = xcb_get_image_data(shot);
        same = std::size_t(xcb_get_image_data_length(shot)) == rgb.size();
        for (std::size_t i = 0; same && i < rgb.size(); i += 4)
            same = std::memcmp(data + i, rgb.data() + i, 3) == 0;
        std::free(shot);
    }
    ASSERT_NE(window, 0u) << "the demo's window never showed";
    EXPECT_TRUE(same) << "the server's picture differs from the demo's snapshot";
    EXPECT_EQ(image.width, 480u);

    // The close button, as a window manager sends it.
    auto atom = [&](const char* name) {
        auto* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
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
    const auto result = run.get();
    xcb_disconnect(x);
    EXPECT_TRUE(result.exited) << "timed out: " << result.timedOut;
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
