// The engine's own windows paint what the engine has.
#include "fixture.h"

#include "user/snapshot.h"

#include <set>

namespace engine_windows_test {
namespace {

using namespace zt::standin;
using namespace zt::standin::testing;

namespace {

// Counts the different colours of a window's picture. The mask drops the top byte, so pixels that
// differ only there count as one colour. A window without a picture gives 0, which fails the check
// for at least 2.
size_t Colours(HWND window) {
    auto picture = zt::user::Snapshot(window);
    if (!picture) return 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < picture->Height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture->Row(y));
        for (int x = 0; x < picture->Width(); ++x)
            colours.insert(row[x] & 0xFFFFFF);
    }
    return colours.size();
}

using EngineWindows = CoreFixture;

TEST_F(EngineWindows, EveryWindowPaintsTheEnginesDataOnceFramesCame) {
    HWND frame = MakeFrame(320, 240);
    ASSERT_NE(engine.Start(frame), nullptr);
    auto* graph = engine.GetGraph();
    graph->AddGraph(145, 0);
    graph->SetMinMax(145, 0, 1, true);
    graph->Enable(145, true);
    script::StepFrames(engine, 60); // the 50th frame is captured

    const struct {
        const char* name;
        HWND window;
    } windows[] = {
        {"result", engine.GetWindow()},
        {"graph", graph->GetWindow()},
        {"histogram", engine.GetHist()->GetWindow()},
        {"statistics H", engine.GetStat(0)->GetWindow(L"H")},
        {"statistics T", engine.GetStat(0)->GetWindow(L"T")},
        {"LD", engine.GetLDW()->GetLdwWindow()},
        {"auto capture", engine.GetCapture()->GetCaptureWindow()},
    };
    ShowWindow(frame, SW_SHOW);
    for (const auto& w : windows) {
        ShowWindow(w.window, SW_SHOW);
        // Lets the window handle its queued messages, painting included, before its picture is
        // taken.
        Pump();
        // A window filled with its background alone has one colour, so a second one means that
        // something was drawn.
        EXPECT_GE(Colours(w.window), 2u) << w.name << " shows nothing but its background";
    }

    HBITMAP bitmaps[4] = {};
    DWORD ticks[4] = {};
    int numbers[4] = {};
    // The history has room for 4 but returns 1, the number of captures made. Only the first slot
    // is checked, and numbering starts at 1.
    ASSERT_EQ(engine.GetCapture()->GetCaptureHistory(bitmaps, ticks, numbers, 4), 1);
    EXPECT_NE(bitmaps[0], nullptr);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(base.EventsOf(49).size(), 1u);
    engine.Stop();
    DestroyWindow(frame);
}

} // namespace

} // namespace
} // namespace engine_windows_test
