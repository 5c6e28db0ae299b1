// A host of the library as built: it creates the exported window in a frame, adds curves and
// markers, feeds values for a few visible periods under the manual clock (which drives the
// render thread), switches the differential mode and the automatic range, resizes and zooms,
// and writes snapshots of what the graph shows. The PNG files are read back with libpng.
#include <ZtGraphBase.h>

#include <gdi/ddraw_window.h>
#include <testing/clock.h>
#include <testing/png_read.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

std::filesystem::path OutputFolder() {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir ? dir : ".") / "snapshots";
    std::filesystem::create_directories(path);
    return path;
}

// The picture in the file, 0x00RRGGBB per pixel, read by libpng.
std::vector<DWORD> ReadPng(const std::filesystem::path& file, int* width, int* height) {
    const auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_BGRA);
    if (!png) return {};
    *width = png->width;
    *height = png->height;
    return zt::testing::RgbWords(*png);
}

constexpr DWORD kCurve = 0x000000, kRed = 0xFF0000, kGreen = 0x00C000, kDefaultMarker = 0x0000FF,
                kCursor = 0x4040FF, kMajor = 0x7F7FFF, kMinor = 0xC0FFC0;
constexpr DWORD kStray = 0xFFFFFFFF; // no pixel's colour

class GraphHostIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360,
                                   nullptr, nullptr));
        graph = std::make_unique<CZtGraphBase>();
        ASSERT_TRUE(graph->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 640, 360), &frame, 1));
        graph->CreateDX();
        zt::testing::PumpUntilIdle();
        ASSERT_TRUE(clock.AwaitWaiters(1)); // the render thread waits for its first pass
    }
    void TearDown() override {
        graph.reset();
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }

    // Feeds the three curves from `from` to `to` seconds, 50 values a second, 40 ms of clock
    // (one render pass) at a time; markers come at the times given.
    void Feed(double from, double to, const std::map<double, int>& markers = {}) {
        auto marker = markers.begin();
        for (double t = from; t < to - 1e-9; t += 0.04) {
            for (double s = t; s < t + 0.04 - 1e-9; s += 0.02) {
                graph->PushVar(1, s, static_cast<float>(90 + 40 * std::sin(s * 2.0)));
                graph->PushVar(2, s,
                               static_cast<float>(120 + 30 * std::sin(s * 0.7) + 10 * std::sin(s * 9.0)));
                graph->PushVar(3, s,
                               static_cast<float>(std::fmod(s, 2.0) < 1.0 ? 5.0 : -5.0) +
                                   0.3f * static_cast<float>(s));
                while (marker != markers.end() && marker->first <= s) {
                    graph->PushMarker(marker->second, marker->first);
                    ++marker;
                }
            }
            zt::testing::AdvanceAndPump(clock, 40);
            ASSERT_TRUE(clock.AwaitWaiters(1));
        }
    }

    // Writes the frame's picture and reads it back; counts of the colours asked for, and as
    // kStray the curve pixels without a curve pixel beside them, between the labels at the left
    // and at the right (where the dots of letters are such pixels).
    std::map<DWORD, int> Snapshot(const char* name, std::vector<DWORD> colours) {
        const auto file = OutputFolder() / name;
        EXPECT_EQ(zt::user::SaveSnapshotPng(frame, file.wstring().c_str()), S_OK);
        int w = 0, h = 0;
        const std::vector<DWORD> pixels = ReadPng(file, &w, &h);
        auto curve = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h && pixels[static_cast<size_t>(y) * w + x] == kCurve;
        };
        int stray = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 130; x < w - 70; ++x) {
                bool alone = curve(x, y);
                for (int dy = -1; dy <= 1 && alone; ++dy)
                    for (int dx = -1; dx <= 1 && alone; ++dx)
                        alone = (dx == 0 && dy == 0) || !curve(x + dx, y + dy);
                if (alone) {
                    ++stray;
                    ADD_FAILURE() << name << ": a stray curve pixel at column " << x << ", row " << y;
                }
            }
        CRect r;
        frame.GetWindowRect(&r);
        EXPECT_EQ(w, r.Width());
        EXPECT_EQ(h, r.Height());
        std::map<DWORD, int> counts;
        for (DWORD c : colours)
            counts[c] = 0;
        for (DWORD p : pixels)
            if (counts.count(p)) ++counts[p];
        counts[kStray] = stray;
        return counts;
    }

    zt::testing::ManualClock clock;
    CWnd frame;
    std::unique_ptr<CZtGraphBase> graph;
};

TEST_F(GraphHostIntegration, SweepBandsGridCursorMarkersAndLabels) {
    graph->AddGraph(1, 1);
    graph->AddGraph(2, 2);
    graph->AddGraph(3, 3);
    graph->SetName(1, L"Pulse");
    graph->SetName(2, L"Pressure");
    graph->SetName(3, L"Resp");
    graph->SetTag(1, L"HR");
    ASSERT_TRUE(graph->SetMinMax(1, 40, 140, false));
    ASSERT_TRUE(graph->SetMinMax(2, 0, 0, true));
    ASSERT_TRUE(graph->SetMinMax(3, -10, 20, false));
    graph->SetMarker(-1, RGB(255, 0, 0), nullptr);
    graph->SetMarker(7, RGB(0, 192, 0), L"seven");
    for (int id : {1, 2, 3})
        ASSERT_TRUE(graph->Enable(id, true));
    graph->SetPeriod(10.0);
    graph->Reset(0.0);

    Feed(0.0, 8.0, {{1.5, -1}, {3.0, 7}, {5.0, 4}, {6.5, -2}});
    auto first = Snapshot("graph_sweep.png", {kCurve, kRed, kGreen, kDefaultMarker, kCursor, kMajor, kMinor});
    EXPECT_GT(first[kCurve], 500) << "three curves";
    EXPECT_GT(first[kRed], 50) << "marker -1 in red, dashed";
    EXPECT_GT(first[kGreen], 100) << "marker 7 in its own colour";
    EXPECT_GT(first[kDefaultMarker], 100) << "markers without a style";
    EXPECT_GT(first[kCursor], 100) << "the cursor";
    EXPECT_GT(first[kMajor], 300) << "major grid lines every second";
    EXPECT_GT(first[kMinor], 300);

    // Past the right edge the sweep wraps; the differential mode and the fixed range change.
    Feed(8.0, 13.0, {{11.0, -1}});
    EXPECT_TRUE(graph->SetDiffMode(3, true));
    EXPECT_TRUE(graph->SetMinMax(2, 60, 180, false));
    EXPECT_TRUE(graph->SetMinMax(1, 0, 0, true));
    Feed(13.0, 17.0, {{15.0, 7}});
    auto wrapped = Snapshot("graph_wrapped.png", {kCurve, kRed, kCursor});
    EXPECT_GT(wrapped[kCurve], 500);
    EXPECT_GT(wrapped[kCursor], 100);

    // A bigger window: labels cleared, the grid refilled and every curve drawn again, the previous
    // sweep right of the cursor only, as a sweep leaves it.
    frame.MoveWindow(0, 0, 800, 480, TRUE);
    graph->MoveWindow(0, 0, 800, 480, TRUE);
    Feed(17.0, 18.0);
    auto resized = Snapshot("graph_resized.png", {kCurve, kMajor, kCursor});
    EXPECT_GT(resized[kCurve], 500);
    EXPECT_GT(resized[kMajor], 400);

    // Zoomed in vertically and scrolled down by one notch.
    graph->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    graph->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    graph->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(graph->GetScrollPos(SB_VERT), 20);
    Feed(18.0, 19.0);
    auto zoomed = Snapshot("graph_zoomed.png", {kCurve});
    EXPECT_GT(zoomed[kCurve], 300);

    EXPECT_STREQ(graph->GetTag(1), L"HR");
    EXPECT_EQ(graph->GetPeriod(), 10.0);
    graph->DestroyWindow();
    EXPECT_EQ(graph->GetCount(), 3) << "the data outlives the window";
}

} // namespace
