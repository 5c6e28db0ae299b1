// The capture window's picture: blue when idle, white behind a renderer, the kept frame fitted
// into the client area, and the renderer's video window placed inside it. Pictures are written
// as PNG snapshots and read back with libpng.
#include "avi_probe.h"
#include "capwnd_fixtures.h"

#include <user/snapshot.h>

#include <chrono>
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
        wnd.videoGrabber.keptHeader = h;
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

// The exported window as a host shows it.
class PaintFacade : public FacadeWindow {
protected:
    void SetUp() override {
        FacadeWindow::SetUp();
        cap->SetCallbackPaint(reinterpret_cast<void*>(&PaintFacade::OnPaint));
    }
    static void OnPaint(void* user, HDC, const RECT*) { ++static_cast<grabber_test::Host*>(user)->paints; }
};

// The process's windows titled "ActiveMovie" (a video renderer's), top-level or inside window.
std::vector<HWND> RendererWindowsOf(HWND window) {
    std::vector<HWND> found;
    auto collect = [](HWND w, LPARAM list) {
        wchar_t title[32] = {};
        ::GetWindowText(w, title, 32);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && std::wstring(title) == L"ActiveMovie")
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
    };
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Pixels that differ between two pictures of one size.
size_t Differing(const grabber_test::Png& a, const grabber_test::Png& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); i += 3)
        n += std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0;
    return n;
}

class RendererFacade : public PaintFacade {
protected:
    int InplaceMode() override { return 1; }
};

TEST_F(RendererFacade, RebuildsLeaveOneRendererInTheWindowShowingTheMovingPicture) {
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(PumpUntil([&] { return cap->GetState() == 1; }));
    for (int i = 0; i < 3; ++i) { // each change of the sound's rendering rebuilds the preview
        cap->SetRenderAudio(i % 2 == 0);
        ASSERT_TRUE(PumpUntil([&] { return cap->GetState() == 1; }));
        ASSERT_TRUE(MoreFrames(3));
    }
    const HWND window = cap->GetWindow();
    const auto renderers = RendererWindowsOf(window);
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_EQ(::GetParent(renderers[0]), window);
    EXPECT_TRUE(::IsWindowVisible(renderers[0]));

    const auto first = SnapshotOf(window, "renderer_after_three_rebuilds");
    ASSERT_TRUE(MoreFrames(10));
    const auto later = SnapshotOf(window, "renderer_after_three_rebuilds_later");
    ASSERT_TRUE(first.ok && later.ok);
    EXPECT_GT(Differing(first, later), 0u) << "the picture does not move";
    cap->Stop();
}

// An uncompressed AVI written here byte by byte: frames of width x height 24-bit pixels whose
// rows run top-down (a negative height in its format), the top half red and the bottom half blue.
void WriteTopDownAvi(const fs::path& file, LONG width, LONG height, int frames, int fps) {
    std::string out;
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    auto tag = [&](const char* t) { out.append(t, 4); };
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u, size = stride * std::uint32_t(height);
    std::string frame(size, '\0');
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            frame[y * stride + x * 3 + (y < height / 2 ? 2 : 0)] = char(0xFF); // first rows red
    tag("RIFF");
    const size_t riffSize = out.size();
    u32(0);
    tag("AVI ");
    tag("LIST");
    u32(4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40);
    tag("hdrl");
    tag("avih");
    u32(56);
    for (std::uint32_t v : {1'000'000u / fps, size * fps, 0u, 0x10u, std::uint32_t(frames), 0u, 1u, size,
                            std::uint32_t(width), std::uint32_t(height), 0u, 0u, 0u, 0u})
        u32(v);
    tag("LIST");
    u32(4 + 8 + 56 + 8 + 40);
    tag("strl");
    tag("strh");
    u32(56);
    tag("vids");
    u32(0); // uncompressed
    for (std::uint32_t v :
         {0u, 0u, 0u, 1u, std::uint32_t(fps), 0u, std::uint32_t(frames), size, 0xFFFFFFFFu, 0u})
        u32(v);
    for (std::uint16_t v : {std::uint16_t(0), std::uint16_t(0), std::uint16_t(width), std::uint16_t(height)})
        u16(v);
    tag("strf");
    u32(40);
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(-height)})
        u32(v);
    u16(1);
    u16(24);
    for (std::uint32_t v : {0u, size, 0u, 0u, 0u, 0u})
        u32(v);
    tag("LIST");
    u32(4 + std::uint32_t(frames) * (8 + size));
    const size_t movi = out.size();
    tag("movi");
    for (int i = 0; i < frames; ++i) {
        tag("00db");
        u32(size);
        out += frame;
    }
    tag("idx1");
    u32(16 * std::uint32_t(frames));
    for (int i = 0; i < frames; ++i) {
        tag("00db");
        u32(0x10);
        u32(std::uint32_t(4 + i * (8 + size)));
        u32(size);
    }
    const std::uint32_t total = std::uint32_t(out.size() - 8);
    std::memcpy(&out[riffSize], &total, 4);
    (void)movi;
    std::ofstream(file, std::ios::binary) << out;
}

TEST_F(PaintFacade, ATopDownFilePaintsUprightWhenTheWindowPaintsItself) {
    const fs::path file = dir / "topdown.avi";
    // Long enough (4 s) to be still playing when the window is looked at on a loaded machine.
    constexpr int kFrames = 100;
    WriteTopDownAvi(file, kWidth, kHeight, kFrames, 25);
    // ffmpeg reads the file as written: red above blue.
    const std::string pixels = avi_probe::Pixels(file, "rgb24");
    ASSERT_EQ(pixels.size(), size_t(kFrames) * kWidth * kHeight * 3);
    ASSERT_EQ(std::uint8_t(pixels[0]), 0xFF);
    ASSERT_EQ(std::uint8_t(pixels[(kWidth * (kHeight - 1)) * 3 + 2]), 0xFF);

    recorder.answer = 1; // the host keeps every frame for painting
    ASSERT_TRUE(cap->PlayAVI(file.wstring().c_str(), nullptr, 0.0));
    ASSERT_TRUE(PumpUntil([&] { return recorder.paints > 2; }));
    // Until the window has painted a kept frame: on a loaded machine its paint may come later
    // than the host's callbacks.
    grabber_test::Png png;
    EXPECT_TRUE(PumpUntil([&] {
        png = SnapshotOf(cap->GetWindow(), "topdown_mode0");
        return png.ok && PixelAt(png, 160, 20) != RGB(255, 255, 255);
    }));
    ASSERT_TRUE(png.ok);
    // The 64 x 48 frame fills the 320 x 240 window.
    EXPECT_EQ(PixelAt(png, 160, 20), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(png, 160, 220), RGB(0, 0, 255));
    cap->Stop();
}

TEST_F(PaintFacade, AReEncodePacedToItsFramesLeavesTheWindowsThreadFree) {
    // One frame a second: each paced sample waits about a second for its time.
    const fs::path source = dir / "slow.avi", output = dir / "slow_out.avi";
    ASSERT_EQ(zt::testing::RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=1 "
                                      "-frames:v 3 -c:v rawvideo -pix_fmt bgr24 '" +
                                      source.string() + "'")
                  .status,
              0);
    recorder.answer = 1;
    ASSERT_TRUE(cap->PlayAVI(source.wstring().c_str(), output.wstring().c_str(), 0.0));
    // Serve the window's messages (the repaint timer among them) while the second frame waits,
    // timing every dispatch.
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    Clock::duration longest{};
    MSG msg;
    while (Clock::now() < end) {
        if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const auto start = Clock::now();
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_GE(recorder.paints, 1) << "no kept frame was painted";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 500);
    cap->Stop();
}

} // namespace
} // namespace capture_window_paint_test
