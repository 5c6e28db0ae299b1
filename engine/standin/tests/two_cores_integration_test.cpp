// Two cores started against one real frame window, as the program starts them, with the live
// mode on; a snapshot of the frame shows each core's moving result image.
#include "fixture.h"

#include "user/snapshot.h"

#include <testing/png_read.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace two_cores_integration_test {
namespace {

using namespace zt::standin;
using namespace zt::standin::testing;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb; // 0x00RRGGBB, top row first
    // Rows lie one after another: in a picture 640 wide, x 2 and y 1 is index 642. The caller
    // keeps x and y inside the picture, since nothing is checked here.
    std::uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// Reads the file with libpng, independently of the platform's codecs.
Picture ReadPng(const std::filesystem::path& path) {
    Picture picture;
    const auto png = zt::testing::ReadPngFile(path, PNG_FORMAT_BGRA);
    // An unreadable file gives a 0 x 0 picture; the test asserts the size before it reads any
    // pixel.
    if (!png) return picture;
    picture.width = png->width;
    picture.height = png->height;
    picture.rgb = zt::testing::RgbWords(*png);
    return picture;
}

// The range leaves out right, so 0 to 320 and 320 to 640 share no column.
size_t DistinctColours(const Picture& p, int left, int right) {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = left; x < right; ++x)
            colours.insert(p.At(x, y));
    return colours.size();
}

TEST(EngineTwoCoresIntegration, EachCoresResultWindowShowsItsLiveImageInTheFrame) {
    ::zt::testing::TempDir folder;
    // Declared before the cores and so destroyed after them: a core never outlives the callback it
    // calls.
    RecordingBase bases[2];
    CZtEngineExNS::CZtEngineExLD cores[2];
    HWND frame = MakeFrame(640, 240);
    ASSERT_NE(frame, nullptr);
    HWND results[2] = {};
    for (int i = 0; i < 2; ++i) {
        script::SetRunFolder(cores[i], folder.path());
        cores[i].PutVar(ZT_INFO_CORE_ID, 0, COleVariant(i, VT_INT), 1);
        cores[i].PutVar(ZT_INFO_CORE_USE, 0, COleVariant(i + 1, VT_INT), 1);
        bases[i].Connect(&cores[i]);
        script::SetLive(cores[i], true);
        results[i] = cores[i].Start(frame);
        ASSERT_NE(results[i], nullptr);
        EXPECT_TRUE(script::IsLive(cores[i]));
        // Core 0 covers columns 0 to 319 and core 1 covers 320 to 639, side by side in the
        // 640-wide frame.
        MoveWindow(results[i], 320 * i, 0, 320, 240, FALSE);
        ShowWindow(results[i], SW_SHOW);
    }
    ShowWindow(frame, SW_SHOW);

    // The live mode renders on the engine's own thread and raises the frame counter there.
    for (int i = 0; i < 2; ++i) {
        // Waits for three frame events, pumping this thread's messages meanwhile. The limit of
        // 10,000 rounds ends the wait if frames stay away, and the assertion below then reports
        // it.
        for (int wait = 0; wait < 10'000 && bases[i].EventsOf(47).size() < 3; ++wait) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto frames = bases[i].EventsOf(47);
        ASSERT_GE(frames.size(), 3u);
        // The base callback notes the id of the thread that raised the event, which must not be
        // this one.
        EXPECT_NE(frames.back().thread, GetCurrentThreadId());
        EXPECT_GT(cores[i].GetVar(145, 0, VT_R4, 1).fltVal, 0.0f);
    }

    const auto file = folder / "frame.png";
    Pump();
    ASSERT_EQ(zt::user::SaveSnapshotPng(frame, file.wstring().c_str()), S_OK);
    const Picture picture = ReadPng(file);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 240);
    EXPECT_GT(DistinctColours(picture, 0, 320), 100u) << "core 0's image, not a flat fill";
    EXPECT_GT(DistinctColours(picture, 320, 640), 100u) << "core 1's image";
    // Compares points at the same place in both halves, every 8 pixels: 30 rows of 40 give 1200
    // pairs, of which more than 100 must differ.
    int differing = 0;
    for (int y = 0; y < 240; y += 8)
        for (int x = 0; x < 320; x += 8)
            differing += picture.At(x, y) != picture.At(x + 320, y) ? 1 : 0;
    EXPECT_GT(differing, 100) << "each core has its own scene";

    // The cores stop, and with them the live mode, before the frame they were started against is
    // destroyed.
    for (auto& core : cores)
        core.Stop();
    EXPECT_FALSE(script::IsLive(cores[0]));
    DestroyWindow(frame);
}

} // namespace

} // namespace
} // namespace two_cores_integration_test
