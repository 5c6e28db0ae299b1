// The window demo on a virtual X server: shown as its own snapshot, ended by the close button.
#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/png_read.h>
#include <testing/tempdir.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>

#include <gtest/gtest.h>
#include <png.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace window_demo_display_test {
namespace {

// The picture the demo wrote, 0x00RRGGBB, top row first; empty until it can be read whole.
std::vector<std::uint32_t> ReadPicture(const std::filesystem::path& png, int* width, int* height) {
    const auto read = zt::testing::ReadPngFile(png, PNG_FORMAT_BGRA);
    // Width and height stay untouched on failure, so the caller sets them to 0 first.
    if (!read) return {};
    *width = read->width;
    *height = read->height;
    return zt::testing::RgbWords(*read);
}

TEST(WindowDemoDisplayIntegration, ShowsItsSnapshotAndEndsThroughTheCloseButton) {
    zt::testing::VirtualDisplay xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb.Why();
    zt::testing::TempDir dir;
    const auto png = dir / "demo.png";
    const auto demo = zt::testing::BuildPath("TEST_BINARY_DIR") / "window-demo";
    // RunChild returns only when the demo has ended, so it runs on a second thread while this one
    // talks to the X server.
    auto run = std::async(std::launch::async, [&] {
        zt::testing::ChildOptions options;
        options.env = {"DISPLAY=" + xvfb.Name(), "ZT_HEADLESS=0"};
        // Longer than the 10 seconds of polling below, so the demo is not cut off while the
        // pictures are still being compared.
        options.bound = std::chrono::seconds(20);
        return zt::testing::RunChild(demo, {png.string()}, options);
    });

    xcb_connection_t* x = xcb_connect(xvfb.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Poll the server until the demo's window shows the picture it wrote.
    std::vector<std::uint32_t> picture;
    int width = 0, height = 0;
    xcb_window_t window = 0;
    bool same = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait on the future is also the 50 ms pause between rounds, and it ends the loop early if
    // the demo exits by itself.
    while (!same && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
        if (!window) window = zt::testing::FindWindowNamed(x, root, "Zentrigo window demo");
        // Window and file may turn up in either order; continue goes back through the pause and
        // the deadline check.
        if (!window || !std::filesystem::exists(png)) continue;
        // The file is read until it succeeds once, but the window's pixels are fetched anew each
        // round, since the server may lag behind the snapshot.
        if (picture.empty()) picture = ReadPicture(png, &width, &height);
        same = !picture.empty() && zt::testing::ShownPixels(x, window, width, height) == picture;
    }
    // Stops here because there would be no window to close. Leaving the test still waits for the
    // demo, as the future from std::async blocks in its destructor.
    ASSERT_NE(window, 0u) << "the demo's window never showed";
    // Not fatal, so the window is still closed and the exit code still checked.
    EXPECT_TRUE(same) << "the server's picture differs from the demo's snapshot";
    EXPECT_EQ(width, 480);

    // Has to come before get(), which would otherwise wait until the demo's time limit ran out.
    zt::testing::PressCloseButton(x, window);
    const auto result = run.get();
    xcb_disconnect(x);
    EXPECT_TRUE(result.exited) << "timed out: " << result.timedOut;
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
} // namespace window_demo_display_test
