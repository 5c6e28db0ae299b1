// The Video Renderer in a graph under the manual clock: frames shown when the clock reaches
// them, waits that end with Stop, completion after the last frame, and its window placed into
// an owner and read back as a PNG.
#include "com/activation.h"
#include "frames.h"
#include "renderer_test_util.h"
#include "testing/filter_harness.h"
#include "testing/png_read.h"
#include "testing/tempdir.h"
#include "testing/ui.h"
#include "user/snapshot.h"

#include <streams.h>

#include <gtest/gtest.h>
#include <png.h>

#include <future>
#include <optional>

namespace renderer_video_test {
namespace {

using zt::com::ComPtr;
using namespace zt::dshow_test;

struct Rgb {
    BYTE r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The pixel of a window's snapshot at client point (x, y).
Rgb PixelOf(HWND window, int x, int y) {
    auto picture = zt::user::Snapshot(window);
    const BYTE* p = picture->Row(y) + x * 4;
    return {p[2], p[1], p[0]};
}

class VideoRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, &events), S_OK);
        ASSERT_EQ(graph.As(IID_IVideoWindow, &window), S_OK);
    }
    void TearDown() override {
        if (control) control->Stop();
    }

    // Frames of 4 x 2 pixels rendered through Render, which picks the Video Renderer.
    void Build(int frames) {
        source.Attach(zt::testing::ScriptedSource::Create(Frames(frames)));
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
        ASSERT_EQ(graph->Render(source->OutputPin()), S_OK);
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(graph->FindFilterByName(L"Video Renderer", renderer.Put()), S_OK);
        CLSID clsid{};
        renderer->GetClassID(&clsid);
        ASSERT_EQ(clsid, CLSID_VideoRenderer);
        ComPtr<IVideoWindow> own;
        ASSERT_EQ(renderer.As(IID_IVideoWindow, &own), S_OK);
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = L"ZtVideoOwner";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner = CreateWindowExW(0, L"ZtVideoOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
        ASSERT_EQ(window->put_WindowStyle(WS_CHILD), S_OK);
        ASSERT_EQ(window->SetWindowPosition(0, 0, 40, 20), S_OK);
        ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    }

    // The number of the frame the window shows (its first pixel's blue), or none before any.
    std::optional<int> Shown() {
        zt::testing::PumpUntilIdle();
        // Bottom-up frames: the numbered pixel is at the bottom left, the next one holds the fill.
        if (PixelOf(owner, 15, 15) != Rgb{kFill, kFill, 0}) return std::nullopt;
        return PixelOf(owner, 5, 15).b;
    }

    // Advances to the renderer's next wait and returns the frame shown once it waits again.
    std::optional<int> ShownAfter(zt::testing::ManualClock& clock, std::uint64_t ms) {
        clock.Advance(ms);
        std::optional<int> shown;
        PollUntilDoneOrWaiting([] { return false; }, [&] { shown = Shown(); });
        return shown;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IVideoWindow> window;
    ComPtr<zt::testing::ScriptedSource> source;
    HWND owner = nullptr;
};

TEST_F(VideoRendererTest, ShowsEachFrameWhenTheClockReachesItAndCompletesAfterTheLast) {
    zt::testing::ManualClock clock;
    Build(3);
    EXPECT_EQ(Shown(), std::nullopt);
    ASSERT_EQ(control->Run(), S_OK);
    // Frame 0 is due at once; frame 1 (40 ms) waits for the clock.
    EXPECT_EQ(ShownAfter(clock, 0), 0);
    EXPECT_EQ(ShownAfter(clock, 39), 0);
    EXPECT_EQ(ShownAfter(clock, 1), 1);
    EXPECT_EQ(ShownAfter(clock, 40), 2);
    // The last frame lasts until 120 ms; the graph completes then, not before.
    EXPECT_FALSE(TakeComplete(events.Get()));
    clock.Advance(39);
    EXPECT_FALSE(TakeComplete(events.Get()));
    clock.Advance(1);
    EXPECT_TRUE(PollUntilDoneOrWaiting([&] { return TakeComplete(events.Get()); }));
    // Stopped, the window still shows the last frame when it is painted again.
    ASSERT_EQ(control->Stop(), S_OK);
    InvalidateRect(owner, nullptr, TRUE);
    EXPECT_EQ(Shown(), 2);
    DestroyWindow(owner);
}

TEST_F(VideoRendererTest, StopAndPauseEndAWaitForALaterFrame) {
    zt::testing::ManualClock clock;
    Build(3);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(ShownAfter(clock, 0), 0); // frame 1 now waits for 40 ms
    // Paused, the frame keeps waiting although its time passes; it shows after Run.
    ASSERT_EQ(control->Pause(), S_OK);
    clock.Advance(100);
    EXPECT_EQ(Shown(), 0);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(ShownAfter(clock, 0), 0);
    EXPECT_EQ(ShownAfter(clock, 40), 1);
    // Stop ends the wait for frame 2 without the clock moving, and no completion comes.
    auto stopped = std::async(std::launch::async, [&] { return control->Stop(); });
    if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Stop did not end the renderer's wait";
        clock.Advance(1000);
    }
    EXPECT_EQ(stopped.get(), S_OK);
    EXPECT_FALSE(TakeComplete(events.Get()));
    EXPECT_EQ(Shown(), 1);
    DestroyWindow(owner);
}

// Reads a PNG with libpng as RGB rows.
std::vector<BYTE> ReadPng(const std::string& path, png_uint_32* width, png_uint_32* height) {
    auto png = zt::testing::ReadPngFile(path, PNG_FORMAT_RGB);
    if (!png) return {};
    *width = png_uint_32(png->width);
    *height = png_uint_32(png->height);
    return std::move(png->bytes);
}

TEST_F(VideoRendererTest, TheWindowPlacedInItsOwnerShowsTheLastFrameStretched) {
    zt::testing::ManualClock clock;
    Build(2);
    // A larger owner: the video takes 80 x 40 at (20, 10), so each frame pixel is 20 x 20.
    SetWindowPos(owner, nullptr, 0, 0, 120, 60, SWP_NOZORDER);
    ASSERT_EQ(window->SetWindowPosition(20, 10, 80, 40), S_OK);
    LONG left = 0, top = 0, width = 0, height = 0;
    EXPECT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ((std::vector<LONG>{left, top, width, height}), (std::vector<LONG>{20, 10, 80, 40}));
    OAHWND ownerSeen = 0;
    EXPECT_EQ(window->get_Owner(&ownerSeen), S_OK);
    EXPECT_EQ(reinterpret_cast<HWND>(ownerSeen), owner);

    ASSERT_EQ(control->Run(), S_OK);
    ShownAfter(clock, 0);
    clock.Advance(80);
    ASSERT_TRUE(PollUntilDoneOrWaiting([&] { return TakeComplete(events.Get()); }));
    zt::testing::PumpUntilIdle();

    zt::testing::TempDir dir;
    const std::filesystem::path path = dir / "video.png";
    ASSERT_EQ(zt::user::SaveSnapshotPng(owner, path.wstring().c_str()), S_OK);
    png_uint_32 w = 0, h = 0;
    const std::vector<BYTE> png = ReadPng(path.string(), &w, &h);
    ASSERT_EQ(w, 120u);
    ASSERT_EQ(h, 60u);
    auto at = [&](int x, int y) {
        const BYTE* p = &png[(y * w + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    // Frame 1, bottom-up: its bottom row is (number 1) (fill) (fill) (fill), its top row all fill.
    const Rgb fill{kFill, kFill, kFill};
    EXPECT_EQ(at(20, 49), (Rgb{0, 0, 1}));
    EXPECT_EQ(at(39, 30), (Rgb{0, 0, 1}));
    EXPECT_EQ(at(40, 49), (Rgb{kFill, kFill, 0}));
    EXPECT_EQ(at(99, 49), fill);
    EXPECT_EQ(at(20, 10), fill);
    EXPECT_EQ(at(99, 29), fill);
    // Outside the video: the owner's own white.
    EXPECT_EQ(at(10, 5), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(110, 55), (Rgb{255, 255, 255}));
    DestroyWindow(owner);
}

} // namespace
} // namespace renderer_video_test
