// The overview window against the stand-in engine with two started cores: its layout, its views
// following the cores' channel masks, every core's events, the captured-image column, its
// profile section, and its picture (saved as PNG and read back with libpng).
#include "NewVarEvent.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExOverview.h"
#include "window_picture.h"

#include <standin/script.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace overview_test {
namespace {

namespace fs = std::filesystem;
namespace script = zt::standin::script;
using Overview = CZentrigoExOverview;
using View = CZentrigoExOverview::View;

constexpr wchar_t kSection[] = L"Overview";

using app_test::Picture;
using app_test::Shot;

TEST(OverviewLayout, ColumnsCellsAndHistoryColumn) {
    struct Case {
        int views;
        CRect client;
        bool fits;
        int columns, rows, cellWidth, cellHeight;
        CRect history;
    };
    const Case cases[] = {
        // Three columns give the largest cells; the history takes the last fifth and a gap.
        {5, CRect(0, 0, 1000, 500), true, 3, 2, 266, 250, CRect(805, 0, 1000, 500)},
        // One view in a wide area fills the whole view area.
        {1, CRect(0, 0, 1000, 300), true, 1, 1, 800, 300, CRect(805, 0, 1000, 300)},
        // A tall area stacks the views.
        {3, CRect(0, 0, 500, 1200), true, 1, 3, 400, 400, CRect(405, 0, 500, 1200)},
        {2, CRect(0, 0, 0, 0), false, 0, 0, 0, 0, CRect()},
        {0, CRect(0, 0, 1000, 500), false, 0, 0, 0, 0, CRect()},
    };
    for (const Case& c : cases) {
        Overview::LAYOUT layout;
        ASSERT_EQ(Overview::ChooseLayout(c.views, c.client, layout), c.fits) << c.views;
        if (!c.fits) continue;
        EXPECT_EQ(layout.columns, c.columns) << c.views;
        EXPECT_EQ(layout.rows, c.rows) << c.views;
        EXPECT_EQ(layout.cellWidth, c.cellWidth) << c.views;
        EXPECT_EQ(layout.cellHeight, c.cellHeight) << c.views;
        EXPECT_EQ(layout.history, c.history) << c.views;
    }
}

TEST(OverviewLayout, ImagesFitKeepingTheirAspectCentred) {
    EXPECT_EQ(Overview::FitImage(640, 480, CRect(0, 0, 400, 400)), CRect(0, 50, 400, 350));
    EXPECT_EQ(Overview::FitImage(480, 640, CRect(10, 10, 410, 410)), CRect(60, 10, 360, 410));
    EXPECT_EQ(Overview::FitImage(320, 240, CRect(0, 0, 160, 120)), CRect(0, 0, 160, 120));
}

// An application object with two started cores of the stand-in engine, not live: frames and
// events come when a test makes them.
class OverviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", program_ / "ARIALUNI.TTF");
        app_ = std::make_unique<CZentrigoExApp>();
        app_->SetRegistryKey(L"Quelm");
        app_->CreateCoreRecords(2);
        ASSERT_TRUE(host_.CreateEx(0, nullptr, L"host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
        for (CORE* core : app_->m_cores) {
            script::SetRunFolder(core->engine, folder_.path());
            script::SetLive(core->engine, false);
            // Small images keep the frames cheap.
            script::SetValue(core->engine, 3, 0, 1, COleVariant(64L));
            script::SetValue(core->engine, 3, 0, 2, COleVariant(48L));
            ASSERT_NE(core->engine.Start(host_.m_hWnd), nullptr);
            core->started = 1;
        }
        app_->m_pCurrentCore = app_->m_cores.front();
    }
    void TearDown() override {
        if (app_->m_pOverview != nullptr) app_->m_pOverview->DestroyWindow();
        zt::testing::PumpUntilIdle();
        for (CORE* core : app_->m_cores)
            if (core->started) core->engine.Stop();
        host_.DestroyWindow();
    }
    CZtEngineExNS::CZtEngineExLD& Engine(int core) { return app_->m_cores[size_t(core)]->engine; }
    void SetMask(int core, int mask) { script::SetValue(Engine(core), 13, 0, 1, COleVariant(mask, VT_INT)); }
    void SetLevel(int core, float level, float threshold) {
        script::SetValue(Engine(core), 145, 0, 1, COleVariant(level));
        script::SetValue(Engine(core), 143, 0, 1, COleVariant(threshold));
    }
    Overview* Open() {
        Overview* overview = Overview::OpenOverview(false);
        EXPECT_NE(overview, nullptr);
        if (overview != nullptr) overview->MoveWindow(0, 0, 1000, 500);
        zt::testing::AdvanceAndPump(clock_, 10);
        return overview;
    }
    // The views as (core, channel bit), in their order.
    static std::vector<std::pair<int, unsigned>> Channels(const Overview& overview) {
        std::vector<std::pair<int, unsigned>> channels;
        for (const auto* view : overview.Views())
            channels.emplace_back(view->m_nCore, view->m_nChannelBit);
        return channels;
    }

    zt::testing::TempRegistry registry_;
    zt::testing::ProgramFolder program_;
    zt::testing::TempDir folder_;
    zt::testing::ManualClock clock_;
    std::unique_ptr<CZentrigoExApp> app_;
    CWnd host_;
};

TEST_F(OverviewTest, ViewsFollowEveryStartedCoresChannelMask) {
    SetMask(0, 5);
    SetMask(1, 1);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    using Channels = std::vector<std::pair<int, unsigned>>;
    EXPECT_EQ(this->Channels(*overview), (Channels{{0, 1u}, {0, 4u}, {1, 1u}}));

    SetMask(0, 7);
    zt::testing::AdvanceAndPump(clock_, 10);
    EXPECT_EQ(this->Channels(*overview), (Channels{{0, 1u}, {0, 2u}, {0, 4u}, {1, 1u}}));

    // The masks move between the cores with the same number of channels in all: rebuilt too.
    SetMask(0, 1);
    SetMask(1, 7);
    zt::testing::AdvanceAndPump(clock_, 10);
    EXPECT_EQ(this->Channels(*overview), (Channels{{0, 1u}, {1, 1u}, {1, 2u}, {1, 4u}}));

    // A stopped core has no views.
    Engine(1).Stop();
    app_->m_cores[1]->started = 0;
    zt::testing::AdvanceAndPump(clock_, 10);
    EXPECT_EQ(this->Channels(*overview), (Channels{{0, 1u}}));
    for (const auto* view : overview->Views())
        EXPECT_NE(view->m_hWnd, nullptr);
}

TEST_F(OverviewTest, EventsOfEveryCoreReachTheirViews) {
    SetMask(0, 1);
    SetMask(1, 3);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    ASSERT_EQ(overview->Views().size(), 3u);
    for (auto* view : overview->Views())
        view->m_nPending = 0;

    // Core 1 is not the current core: its new results and captures still count.
    script::RaiseEvent(Engine(1), 47, 0, true);
    script::RaiseEvent(Engine(1), 49, 0, true);
    ASSERT_TRUE(script::WaitForEvents(Engine(1)));
    std::vector<int> pending;
    for (const auto* view : overview->Views())
        pending.push_back(view->m_nPending.load());
    EXPECT_EQ(pending, (std::vector<int>{0, 2, 2}));

    struct Case {
        float level, threshold;
        COLORREF colour;
    };
    const Case cases[] = {
        {0.8f, 0.5f, 0x0000E0}, {0.5f, 0.5f, 0x0000E0}, {0.3f, 0.5f, 0x00E0E0}, {0.1f, 0.5f, 0x00E000}};
    for (const Case& c : cases) {
        SetLevel(1, c.level, c.threshold);
        script::RaiseEvent(Engine(1), 145, 0, true);
        ASSERT_TRUE(script::WaitForEvents(Engine(1)));
        auto it = overview->Views().begin();
        EXPECT_EQ((*it)->m_level.m_barColor.load(), 0x0000E0u) << "core 0 keeps its colour";
        for (++it; it != overview->Views().end(); ++it) {
            EXPECT_EQ((*it)->m_level.m_barColor.load(), c.colour) << c.level;
            EXPECT_EQ((*it)->m_level.GetBarColour(), c.colour) << c.level;
        }
    }
}

// A level that is no number draws nothing in the level bar: no text, no fill.
TEST_F(OverviewTest, ALevelThatIsNoNumberDrawsNothing) {
    SetMask(0, 1);
    SetMask(1, 1);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    const View* view = overview->Views().front();
    ASSERT_EQ(view->m_nCore, 0);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        for (float level : {0.42f, bad}) {
            SetLevel(0, level, 0.5f);
            script::RaiseEvent(Engine(0), 145, 0, true);
            ASSERT_TRUE(script::WaitForEvents(Engine(0)));
        }
        zt::testing::AdvanceAndPump(clock_, 40);
        const Picture picture = Shot(overview->m_hWnd, app_test::SnapshotFile("overview_no_number.png"));
        ASSERT_GT(picture.width, 0);
        CRect bar;
        view->m_level.GetWindowRect(&bar);
        overview->ScreenToClient(&bar);
        ASSERT_FALSE(bar.IsRectEmpty());
        int drawn = 0;
        for (int y = bar.top; y < bar.bottom; ++y)
            for (int x = bar.left; x < bar.right; ++x)
                drawn += picture.At(x, y) != RGB(255, 255, 255);
        EXPECT_EQ(drawn, 0) << bad;
    }
}

TEST_F(OverviewTest, DrawsEachChannelAndTheCapturesNewestFirst) {
    SetMask(0, 1);
    SetMask(1, 5);
    SetLevel(0, 0.7f, 0.5f);
    SetLevel(1, 0.2f, 0.5f);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    // 100 frames: two captures a core, at other ticks (same tick and number: one key).
    script::StepFrames(Engine(0), 100, true);
    clock_.Advance(1);
    script::StepFrames(Engine(1), 100, true);
    script::RaiseEvent(Engine(0), 145, 0, true);
    script::RaiseEvent(Engine(1), 145, 0, true);
    ASSERT_TRUE(script::WaitForEvents(Engine(0)));
    ASSERT_TRUE(script::WaitForEvents(Engine(1)));
    for (int i = 0; i < 5; ++i)
        zt::testing::AdvanceAndPump(clock_, 40);

    Overview::CaptureList captures;
    Overview::CollectCapturedImages(&captures);
    EXPECT_EQ(captures.size(), 4u);
    EXPECT_EQ(overview->HistoryWnd().m_nChecksum, Overview::CollectCapturedImages(nullptr));

    // Each view shows its image above its level bar; nothing is left blue.
    const fs::path file = app_test::SnapshotFile("overview_two_cores.png");
    const Picture picture = Shot(overview->m_hWnd, file);
    ASSERT_GT(picture.width, 0);
    const CRect client = [&] {
        CRect r;
        overview->GetClientRect(&r);
        return r;
    }();
    Overview::LAYOUT layout;
    ASSERT_TRUE(Overview::ChooseLayout(3, client, layout));
    EXPECT_EQ(layout.columns, 2);
    int blue = 0;
    for (int y = 0; y < client.Height(); ++y)
        for (int x = 0; x < client.Width(); ++x)
            if (picture.At(x, y) == RGB(0, 0, 0xE0)) ++blue;
    EXPECT_EQ(blue, 0);
    for (const auto* view : overview->Views()) {
        CRect at;
        view->GetWindowRect(&at);
        overview->ScreenToClient(&at);
        const CRect image = view->m_imageArea + at.TopLeft();
        const COLORREF middle = picture.At(image.CenterPoint().x, image.CenterPoint().y);
        EXPECT_NE(middle, RGB(255, 255, 255)) << view->m_nCore << "/" << view->m_nChannelBit;
        EXPECT_EQ(view->m_nFullRepaint, 0);
    }
    // The history column holds the captured pictures from its top.
    const int historyX = layout.history.CenterPoint().x;
    EXPECT_NE(picture.At(historyX, 5), RGB(255, 255, 255));
}

// Narrowed, the overview draws its history pictures smaller and so elsewhere: the gaps between
// them and the room below show the background, never a strip of a picture drawn before.
TEST_F(OverviewTest, AResizedHistoryKeepsNoStripOfItsOldPictures) {
    SetMask(0, 1);
    SetMask(1, 1);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    script::StepFrames(Engine(0), 100, true);
    clock_.Advance(1);
    script::StepFrames(Engine(1), 100, true);
    for (int i = 0; i < 5; ++i)
        zt::testing::AdvanceAndPump(clock_, 40);
    Overview::CaptureList captures;
    Overview::CollectCapturedImages(&captures);
    ASSERT_GE(captures.size(), 2u);

    overview->MoveWindow(0, 0, 700, 500);
    for (int i = 0; i < 5; ++i)
        zt::testing::AdvanceAndPump(clock_, 40);
    const Picture picture = Shot(overview->m_hWnd, app_test::SnapshotFile("overview_history_resized.png"));
    ASSERT_GT(picture.width, 0);
    // The column where the picture of the whole window shows it.
    CRect history, window;
    overview->HistoryWnd().GetWindowRect(&history);
    overview->GetWindowRect(&window);
    history.OffsetRect(-window.TopLeft());
    ASSERT_LT(history.Width(), 200) << "not narrowed";
    // The rows of the pictures as drawn now; every other row of the column is background.
    std::vector<bool> pictureRow(static_cast<size_t>(history.Height()), false);
    int y = 0;
    for (const auto& entry : captures) {
        BITMAP info{};
        ASSERT_EQ(GetObject(entry.second, sizeof info, &info), static_cast<int>(sizeof info));
        const int drawn = history.Width() * std::abs(info.bmHeight) / info.bmWidth;
        for (int row = y; row < y + drawn && row < history.Height(); ++row)
            pictureRow[static_cast<size_t>(row)] = true;
        y += drawn + 5;
    }
    int old = 0;
    for (int row = 0; row < history.Height(); ++row)
        if (!pictureRow[static_cast<size_t>(row)])
            for (int x = history.left; x < history.right; ++x)
                old += picture.At(x, history.top + row) != RGB(255, 255, 255);
    EXPECT_EQ(old, 0) << "pixels of old pictures in the gaps";
}

TEST_F(OverviewTest, HistoryStaysBoundedWhenImagesKeepComing) {
    SetMask(0, 1);
    SetMask(1, 1);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    script::StepFrames(Engine(1), 50, true);
    std::uint64_t last = overview->HistoryWnd().m_nChecksum;
    for (int round = 0; round < 25; ++round) {
        script::StepFrames(Engine(0), 50, true);
        clock_.Advance(1);
        zt::testing::AdvanceAndPump(clock_, 10);
        // Every new capture changes what the column shows.
        EXPECT_NE(overview->HistoryWnd().m_nChecksum, last) << round;
        last = overview->HistoryWnd().m_nChecksum;
    }
    Overview::CaptureList captures;
    Overview::CollectCapturedImages(&captures);
    // Core 0's latest 16 (what its engine keeps) and core 1's one.
    EXPECT_EQ(captures.size(), 17u);
    // Without new captures nothing changes.
    zt::testing::AdvanceAndPump(clock_, 50);
    EXPECT_EQ(overview->HistoryWnd().m_nChecksum, last);
}

// The overview is made while the engines run: their events reach it only once its window is.
TEST_F(OverviewTest, EventsReachTheOverviewFromItsWindowOn) {
    const int before = CNewVarEvent::ListenerCount();
    auto* overview = new Overview;
    EXPECT_EQ(CNewVarEvent::ListenerCount(), before);
    ASSERT_TRUE(overview->CreateEx(WS_EX_APPWINDOW, nullptr, L"", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100),
                                   CWnd::GetDesktopWindow(), 0));
    EXPECT_EQ(CNewVarEvent::ListenerCount(), before + 1);
    overview->DestroyWindow(); // deletes it
    EXPECT_EQ(app_->m_pOverview, nullptr);
    EXPECT_EQ(CNewVarEvent::ListenerCount(), before);
}

TEST_F(OverviewTest, ProfileKeepsWhetherItWasOpenAndWhere) {
    // Not open last time: the start-up call opens nothing.
    EXPECT_EQ(Overview::OpenOverview(true), nullptr);
    EXPECT_EQ(app_->m_pOverview, nullptr);

    Overview* overview = Overview::OpenOverview(false);
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(app_->m_pOverview, overview);
    EXPECT_EQ(app_->GetProfileInt(kSection, L"show", 0), 1u);
    // Opened for the first time it is big enough to show its views, and on the screen.
    CRect first;
    overview->GetWindowRect(&first);
    CRect screen;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0));
    EXPECT_EQ(first.Size(), CSize(std::min<int>(Overview::kFirstWidth, screen.Width()),
                                  std::min<int>(Overview::kFirstHeight, screen.Height())));
    EXPECT_EQ(first, Overview::FirstRect());
    CRect inside;
    inside.IntersectRect(first, screen);
    EXPECT_EQ(inside, first);
    overview->MoveWindow(40, 30, 600, 400);
    // Closed by the operator: stays closed, its place kept.
    overview->SendMessage(WM_CLOSE);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(app_->m_pOverview, nullptr);
    EXPECT_EQ(app_->GetProfileInt(kSection, L"show", 1), 0u);
    LPBYTE data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(app_->GetProfileBinary(kSection, L"WP", &data, &bytes));
    EXPECT_EQ(bytes, 44u);
    delete[] data;

    // Opened again it comes back where it was; shut down while open, it opens at the next start.
    overview = Overview::OpenOverview(false);
    ASSERT_NE(overview, nullptr);
    CRect where;
    overview->GetWindowRect(&where);
    EXPECT_EQ(where, CRect(40, 30, 640, 430));
    app_->StopEngines();
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(app_->m_pOverview, nullptr);
    EXPECT_EQ(app_->GetProfileInt(kSection, L"show", 0), 1u);

    // A stored placement that is not a whole one is ignored.
    BYTE broken[10] = {};
    app_->WriteProfileBinary(kSection, L"WP", broken, sizeof broken);
    overview = Overview::OpenOverview(true);
    ASSERT_NE(overview, nullptr);
    overview->GetWindowRect(&where);
    EXPECT_EQ(where, Overview::FirstRect());
}

TEST_F(OverviewTest, EngineThreadEventsWhileTheViewsAreRebuilt) {
    SetMask(0, 3);
    SetMask(1, 1);
    Overview* overview = Open();
    ASSERT_NE(overview, nullptr);
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        while (!stop) {
            script::RaiseEvent(Engine(0), 47, 0, false);
            script::RaiseEvent(Engine(1), 145, 0, false);
        }
    });
    for (int i = 0; i < 40; ++i) {
        SetMask(i % 2, (i % 3) + 1);
        zt::testing::AdvanceAndPump(clock_, 10);
    }
    stop = true;
    engine.join();
    EXPECT_FALSE(overview->Views().empty());
}

} // namespace
} // namespace overview_test
