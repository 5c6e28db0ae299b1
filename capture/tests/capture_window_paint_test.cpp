// The capture window's picture: blue when idle, white behind a renderer, the kept frame fitted
// into the client area, and the renderer's video window placed inside it. Pictures are written
// as PNG snapshots and read back with libpng.
#include "capwnd_fixtures.h"

#include <user/snapshot.h>

#include <fstream>
#include <iterator>
#include <set>

namespace capture_window_paint_test {
namespace {

using namespace capwnd_test;

// The window's snapshot, written to a folder of its own under the temporary folder (kept for
// looking at) and read back.
grabber_test::Png SnapshotOf(HWND window, const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / "zt_capture_window_snapshots";
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".png");
    EXPECT_EQ(zt::user::SaveSnapshotPng(window, file.wstring().c_str()), S_OK);
    std::ifstream in(file, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return grabber_test::ReadPng(bytes);
}

COLORREF PixelAt(const grabber_test::Png& png, int x, int y) {
    const BYTE* p = png.rgb.data() + (size_t(y) * png.width + x) * 3;
    return RGB(p[0], p[1], p[2]);
}

// The camera's frame fills the 320x240 window: its picture is not one colour, and none of the
// idle window's blue shows.
void ExpectCameraPicture(const grabber_test::Png& png) {
    std::set<COLORREF> colours;
    for (int x = 0; x < 320; x += 16)
        for (int y = 0; y < 240; y += 16)
            colours.insert(PixelAt(png, x, y));
    EXPECT_GT(colours.size(), 2u);
    EXPECT_FALSE(colours.count(RGB(0, 0, 255)));
}

struct Drawn {
    static void Record(void* user, HDC, const RECT* rect) {
        static_cast<Drawn*>(user)->rects.push_back(*rect);
    }
    std::vector<RECT> rects;
};

class CaptureWindowPaint : public CaptureWindow {
protected:
    // Makes the video grabber hold a kept 640x480 RGB24 frame: left half red, right half green.
    void KeepFrame(LONG width = 640, LONG height = 480, WORD bits = 24, DWORD compression = BI_RGB) {
        BITMAPINFOHEADER h{sizeof h, width, height, 1, bits, compression, 0, 0, 0, 0, 0};
        std::memcpy(wnd.videoGrabber.header, &h, sizeof h);
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        CSingleLock lock(&wnd.videoGrabber.keptLock, TRUE);
        wnd.videoGrabber.keptFrame.resize(stride * size_t(height), false);
        BYTE* p = wnd.videoGrabber.keptFrame.data;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                BYTE* px = p + size_t(y) * stride + size_t(x) * 3;
                px[0] = 0;                       // blue
                px[1] = x < width / 2 ? 0 : 200; // green
                px[2] = x < width / 2 ? 200 : 0; // red
            }
        wnd.videoGrabber.keptTick = wnd.videoGrabber.keptTick + 1;
    }
    void Repaint() {
        wnd.SendMessage(WM_TIMER, kTimerRepaint, 0);
        zt::testing::PumpUntilIdle(1000);
    }
    // Without a kept picture to show, a preview that starts turns the idle blue at (x, y) white
    // by itself.
    void ExpectWhiteOnceThePreviewRuns(int x, int y, const std::string& name) {
        zt::testing::PumpUntilIdle(1000);
        EXPECT_EQ(PixelAt(SnapshotOf(wnd, name + "_idle"), x, y), RGB(0, 0, 255));
        wnd.ExecuteCommand(kCmdPreview, 0);
        ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));
        zt::testing::PumpUntilIdle(1000);
        const auto png = SnapshotOf(wnd, name + "_previewing");
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(PixelAt(png, x, y), RGB(255, 255, 255));
        wnd.ExecuteCommand(kCmdPreviewStop, 0);
    }
};

TEST_F(CaptureWindowPaint, IdleIsBlueAndAPreviewBehindARendererIsWhite) {
    const auto idle = SnapshotOf(wnd, "idle");
    ASSERT_TRUE(idle.ok);
    EXPECT_EQ(PixelAt(idle, 10, 10), RGB(0, 0, 255));
    EXPECT_EQ(PixelAt(idle, 300, 200), RGB(0, 0, 255));
    S().runState = 1; // shown as previewing
    for (int mode : {1, 2}) {
        wnd.videoGrabber.inplaceMode = mode;
        wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto white = SnapshotOf(wnd, "white");
        EXPECT_EQ(PixelAt(white, 10, 10), RGB(255, 255, 255)) << mode;
    }
    S().runState = 0;
}

TEST_F(CaptureWindowPaint, KeptFrameIsFittedKeepingItsAspectAndHandedToThePaintCallback) {
    Drawn drawn;
    wnd.paintCallback = &Drawn::Record;
    wnd.videoGrabber.userData = &drawn;
    S().runState = 1;
    const struct {
        int w, h;
        RECT expected;
    } cases[] = {{400, 400, {0, 0, 400, 300}}, {800, 300, {200, 0, 600, 300}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        host.SetWindowPos(nullptr, 0, 0, c.w, c.h, SWP_NOZORDER);
        wnd.SetWindowPos(nullptr, 0, 0, c.w, c.h, SWP_NOZORDER);
        KeepFrame();
        Repaint();
        ASSERT_FALSE(drawn.rects.empty());
        const RECT r = drawn.rects.back();
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        const auto png = SnapshotOf(wnd, "kept_" + std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(PixelAt(png, r.left + 5, 10), RGB(200, 0, 0));
        EXPECT_EQ(PixelAt(png, r.right - 5, r.bottom - 5), RGB(0, 200, 0));
        if (r.bottom < c.h) {
            EXPECT_EQ(PixelAt(png, 5, c.h - 3), RGB(255, 255, 255));
        }
        if (r.left > 0) {
            EXPECT_EQ(PixelAt(png, 3, 5), RGB(255, 255, 255));
        }
    }
    S().runState = 0;
}

TEST_F(CaptureWindowPaint, AFrameLargerThanTheBitmapKeepsThePictureAndSixteenBitsNeverPaints) {
    Drawn drawn;
    wnd.paintCallback = &Drawn::Record;
    wnd.videoGrabber.userData = &drawn;
    S().runState = 1;
    KeepFrame();
    Repaint();
    // A frame of the same header but more bytes than the bitmap holds: not copied.
    {
        CSingleLock lock(&wnd.videoGrabber.keptLock, TRUE);
        wnd.videoGrabber.keptFrame.resize(640 * 480 * 3 + 16, false);
        std::memset(wnd.videoGrabber.keptFrame.data, 0xFF, wnd.videoGrabber.keptFrame.count);
        wnd.videoGrabber.keptTick = wnd.videoGrabber.keptTick + 1;
    }
    Repaint();
    const auto png = SnapshotOf(wnd, "oversized");
    EXPECT_EQ(PixelAt(png, 20, 20), RGB(200, 0, 0));

    S().bitsPerPixel = 16;
    KeepFrame(640, 480, 16, 0x32595559u /* YUY2 */);
    const size_t calls = drawn.rects.size();
    Repaint();
    EXPECT_EQ(drawn.rects.size(), calls);
    S().runState = 0;
}

class CaptureWindowPaintIntegration : public CaptureWindowPaint {};

TEST_F(CaptureWindowPaintIntegration, PreviewPaintsTheFramesTheHostKeeps) {
    recorder.answer = 1;
    Select();
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(FramesSeen(5));
    // Frames keep coming while the preview runs, so wait for a frame kept at or after this moment to
    // be painted rather than for the painter to catch up with a moving last frame.
    const DWORD kept = wnd.videoGrabber.keptTick;
    ASSERT_TRUE(PumpUntil([&] { return static_cast<int32_t>(wnd.keptTickPainted - kept) >= 0; }));
    const auto png = SnapshotOf(wnd, "preview_kept");
    ASSERT_TRUE(png.ok);
    // The 64x48 camera frame fills the 320x240 window; the camera's picture is not one colour.
    ExpectCameraPicture(png);
    wnd.ExecuteCommand(kCmdPreviewStop, 0);
}

TEST_F(CaptureWindowPaintIntegration, ADepthChangeMakesTheBitmapAgainBeforeAFrameIsCopied) {
    recorder.answer = 1;
    Select();
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(FramesSeen(5));
    const auto paintedSince = [&](DWORD kept) {
        return PumpUntil([&] { return static_cast<int32_t>(wnd.keptTickPainted - kept) > 0; });
    };
    ASSERT_TRUE(paintedSince(wnd.videoGrabber.keptTick));
    ASSERT_EQ(wnd.paintImage.GetBPP(), 24);
    // A rebuild that keeps the capture filters brings 32-bit frames of the same size.
    S().bitsPerPixel = 32;
    wnd.ExecuteCommand(kCmdToggleCC, 0);
    ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));
    ASSERT_TRUE(PumpUntil([&] {
        BITMAPINFOHEADER h;
        std::memcpy(&h, wnd.videoGrabber.header, sizeof h);
        return h.biBitCount == 32;
    }));
    ASSERT_TRUE(paintedSince(wnd.videoGrabber.keptTick));
    ASSERT_TRUE(PumpUntil([&] { return wnd.paintImage.GetBPP() == 32; }));
    const auto png = SnapshotOf(wnd, "preview_32bit");
    ASSERT_TRUE(png.ok);
    ExpectCameraPicture(png);
    wnd.ExecuteCommand(kCmdPreviewStop, 0);
}

class CaptureWindowRendererIntegration : public CaptureWindowPaint {
protected:
    int InplaceMode() override { return 1; }
};

class CaptureWindowNoDisplayIntegration : public CaptureWindowPaint {
protected:
    int InplaceMode() override { return 2; }
};

TEST_F(CaptureWindowNoDisplayIntegration, APreviewWithoutDisplayIsWhite) {
    Select();
    ExpectWhiteOnceThePreviewRuns(160, 120, "nodisplay");
}

TEST_F(CaptureWindowRendererIntegration, APreviewIsWhiteBesideTheRenderersWindow) {
    wnd.SetWindowPos(nullptr, 0, 0, 320, 160, SWP_NOZORDER);
    Select();
    ExpectWhiteOnceThePreviewRuns(2, 80, "renderer_beside");
}

TEST_F(CaptureWindowRendererIntegration, TheRenderersWindowIsPlacedInsideTheWindowWhileItRuns) {
    wnd.SetWindowPos(nullptr, 0, 0, 320, 160, SWP_NOZORDER);
    Select();
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));
    ASSERT_TRUE(S().videoWindow);
    HWND video = nullptr;
    for (HWND child = ::GetWindow(wnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t title[32] = {};
        ::GetWindowText(child, title, 32);
        if (std::wstring(title) == L"ActiveMovie") video = child;
    }
    ASSERT_TRUE(video) << "the renderer's window is not a child of the capture window";
    EXPECT_TRUE(::IsWindowVisible(video));
    RECT r{};
    ::GetWindowRect(video, &r);
    ::MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
    // 640x480 by the format's aspect 4:3 into 320x160: 213 wide, 160 high, centred.
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_EQ(r.right - r.left, 64 * 160 / 48);
    EXPECT_EQ(r.left, (320 - 64 * 160 / 48) / 2);
    ASSERT_TRUE(FramesSeen(3));
    wnd.Invalidate(TRUE);
    zt::testing::PumpUntilIdle(1000);
    const auto png = SnapshotOf(wnd, "renderer");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(PixelAt(png, 2, 80), RGB(255, 255, 255)); // beside the video
    wnd.ExecuteCommand(kCmdPreviewStop, 0);
    wnd.LayoutVideoWindow(false);
    EXPECT_FALSE(::IsWindowVisible(video)); // hidden once nothing runs
    wnd.DismantleGraph();
    // Handed back before it went: no longer a child of the capture window.
    EXPECT_TRUE(!::IsWindow(video) || ::GetParent(video) != wnd.GetSafeHwnd());
}

} // namespace
} // namespace capture_window_paint_test
