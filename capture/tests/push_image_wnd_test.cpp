// The push-image window: blue until the first image, then the pushed picture in its video window,
// read back from a snapshot PNG with libpng.
#include "grabber_fixtures.h"
#include "PushImageWnd.h"

#include "testing/build_paths.h"
#include "testing/ui.h"
#include "user/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

namespace push_image_wnd_test {
namespace {

using grabber_test::Png;
using grabber_test::ReadPng;

std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A snapshot written as PNG beside the test's output and read back.
Png SnapshotOf(HWND window, const std::string& name) {
    const std::string path = zt::testing::BuildPath("TEST_BINARY_DIR").string() + "/" + name;
    if (FAILED(zt::user::SaveSnapshotPng(window, CString(path.c_str())))) return {};
    return ReadPng(FileBytes(path));
}

const BYTE* At(const Png& png, int x, int y) {
    return png.rgb.data() + (static_cast<size_t>(y) * png.width + x) * 3;
}

// Pumps the window's thread until the snapshot's pixel at (x, y) is (r, g, b) (bounded): the video
// window shows its own background until the first frame reaches it.
bool WaitForPixel(HWND window, int x, int y, BYTE r, BYTE g, BYTE b) {
    for (int i = 0; i < 500; ++i) {
        zt::testing::PumpUntilIdle();
        auto picture = zt::user::Snapshot(window);
        const BYTE* p = picture->Row(y) + x * 4;
        if (p[2] == r && p[1] == g && p[0] == b) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PushImageWndIntegration, ShowsBlueUntilTheFirstImageThenThePictureAndStartsAgainAfterDestroy) {
    CPushImageWnd window;
    // Grey stripes, 8 bits a pixel, rows of 6 bytes (padded to 8 in the picture).
    constexpr int kWidth = 6, kHeight = 4;
    std::vector<BYTE> bits(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bits[y * kWidth + x] = static_cast<BYTE>(x < 3 ? 40 : 200);
    EXPECT_FALSE(window.PutImage(bits.data(), kWidth, kHeight, 8)); // no window yet

    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr,
                                nullptr));
    zt::testing::PumpUntilIdle();
    Png blue = SnapshotOf(window.GetSafeHwnd(), "push_image_wnd_blue.png");
    ASSERT_TRUE(blue.ok);
    EXPECT_EQ(std::vector<BYTE>(At(blue, 30, 20), At(blue, 30, 20) + 3), (std::vector<BYTE>{0, 0, 255}));

    ASSERT_TRUE(window.PutImage(bits.data(), kWidth, kHeight, 8));
    ASSERT_TRUE(WaitForPixel(window.GetSafeHwnd(), 5, 20, 40, 40, 40));
    Png shown = SnapshotOf(window.GetSafeHwnd(), "push_image_wnd_grey.png");
    ASSERT_TRUE(shown.ok);
    // Stretched over the client area: the left half dark grey, the right half light grey.
    EXPECT_EQ(std::vector<BYTE>(At(shown, 5, 20), At(shown, 5, 20) + 3), (std::vector<BYTE>{40, 40, 40}));
    EXPECT_EQ(std::vector<BYTE>(At(shown, 55, 20), At(shown, 55, 20) + 3),
              (std::vector<BYTE>{200, 200, 200}));

    // Destroyed, the window drops its graph; a new window builds a new one.
    window.DestroyWindow();
    EXPECT_FALSE(window.PutImage(bits.data(), kWidth, kHeight, 8));
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, nullptr,
                                nullptr));
    CImage colour;
    colour.Create(4, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            BYTE* p = static_cast<BYTE*>(colour.GetBits()) + colour.GetPitch() * y + x * 3;
            p[0] = 0, p[1] = 160, p[2] = 0; // green
        }
    ASSERT_TRUE(window.PutImage(colour));
    ASSERT_TRUE(WaitForPixel(window.GetSafeHwnd(), 15, 10, 0, 160, 0));
    Png green = SnapshotOf(window.GetSafeHwnd(), "push_image_wnd_green.png");
    ASSERT_TRUE(green.ok);
    EXPECT_EQ(std::vector<BYTE>(At(green, 15, 10), At(green, 15, 10) + 3), (std::vector<BYTE>{0, 160, 0}));
    window.DestroyWindow();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(PushImageWndIntegration, AStillPictureCostsAlmostNothingBetweenPushes) {
    CPushImageWnd window;
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr,
                                nullptr));
    std::vector<BYTE> bits(64 * 48 * 3, 90);
    ASSERT_TRUE(window.PutImage(bits.data(), 64, 48, 24));
    ASSERT_TRUE(WaitForPixel(window.GetSafeHwnd(), 32, 24, 90, 90, 90));
    // A host's message loop over one second: its queue runs dry, and the picture costs a small
    // part of a core (a busy loop of repeated frames took all of one).
    const double before = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int busiest = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        busiest = std::max(busiest, zt::testing::PumpUntilIdle(10'000));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double used = ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.25) << "CPU seconds in one second of a still picture";
    EXPECT_LT(busiest, 10'000) << "the queue never ran dry";
    std::printf("a still 64x48 picture: %.3f s of CPU in 1 s\n", used);
    window.DestroyWindow();
}

} // namespace
} // namespace push_image_wnd_test
