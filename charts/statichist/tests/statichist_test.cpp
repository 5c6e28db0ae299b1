// The static-hist window: its geometry against hand-computed values, its histograms by key,
// drawing into a memory bitmap, the repaint timer on the manual clock, a host's picture, and
// the library's exports.
#include "StaticHistModel.h"
#include "ZtStaticHist.h"

#include <testing/build_paths.h>
#include <testing/clock.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <future>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace statichist_test {
namespace {

using zt::statichist::HistPoints;
using zt::statichist::HistWidth;
using zt::statichist::RowBand;

bool SameRect(const RECT& r, const RECT& e) {
    return r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom;
}

TEST(StaticHistGeometry, RowBandsShareTheHeightAboveTheStrip) {
    struct Case {
        RECT rect;
        int strip, rows, row;
        RECT band;
    } cases[] = {
        {{0, 0, 100, 200}, 16, 3, 0, {0, 0, 100, 61}}, // (200 - 16) / 3 = 61
        {{0, 0, 100, 200}, 16, 3, 2, {0, 122, 100, 183}},
        {{0, 0, 100, 200}, 0, 3, 2, {0, 132, 100, 198}}, // 66 without a strip
        {{10, 20, 110, 220}, 0, 1, 0, {10, 20, 110, 220}},
        {{10, 20, 110, 220}, 16, 2, 1, {10, 112, 110, 204}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameRect(RowBand(c.rect, c.strip, c.rows, c.row), c.band))
            << c.rows << " rows, row " << c.row;
    }
}

TEST(StaticHistGeometry, WidthIsTheValueRelativeToTheRowsLargest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int bandWidth;
        float value, rowMax;
        int width;
    } cases[] = {
        {200, 2.0f, 2.0f, 200},
        {200, 1.0f, 2.0f, 100},
        {200, 0.0f, 0.1f, 0},
        {200, -0.05f, 0.1f, -100}, // negative values draw leftwards, as they always did
        {200, nan, 0.1f, 0},
        {200, inf, 1.0f, 0},
        {200, 1e30f, 0.1f, 1 << 27}, // clamped to the coordinate range
        {200, -1e30f, 0.1f, -(1 << 27)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistWidth(c.bandWidth, c.value, c.rowMax), c.width) << c.value << " of " << c.rowMax;
    }
}

TEST(StaticHistGeometry, PointsScaleToTheLargestCountWithoutOverflow) {
    struct Case {
        const char* name;
        RECT band;
        int width;
        std::vector<std::pair<int, unsigned>> bins; // the non-zero counts
        std::vector<std::pair<int, POINT>> points;  // expected points
    } cases[] = {
        // The largest count lies one pixel above the band; empty bins on its last row.
        {"spike", {0, 61, 200, 122}, 200, {{10, 1000}}, {{10, {7, 60}}, {0, {0, 121}}, {255, {200, 121}}}},
        {"half",
         {5, 0, 105, 100},
         100,
         {{0, 1000}, {128, 500}},
         {{0, {5, -1}}, {128, {55, 49}}, {64, {30, 99}}}},
        // 8.3 M pixels of a 4K frame in one bin times 600 rows passes 32 bits.
        {"4k frame", {0, 0, 255, 600}, 255, {{0, 8'294'400}, {1, 4'147'200}}, {{0, {0, -1}}, {1, {1, 299}}}},
        {"full range",
         {0, 0, 255, 1000},
         255,
         {{0, UINT_MAX}, {1, INT_MAX}, {2, 1}},
         {{0, {0, -1}}, {1, {1, 500}}, {2, {2, 999}}}},
        {"zero width", {0, 0, 100, 10}, 0, {{3, 7}}, {{3, {0, -1}}, {255, {0, 9}}}},
    };
    for (const auto& c : cases) {
        std::array<unsigned, kHistBins> counts{};
        for (const auto& [bin, count] : c.bins) {
            counts[bin] = count;
        }
        std::array<POINT, kHistBins> points{};
        ASSERT_TRUE(HistPoints(c.band, c.width, counts.data(), points.data())) << c.name;
        for (const auto& [i, p] : c.points) {
            EXPECT_EQ(points[i].x, p.x) << c.name << " point " << i;
            EXPECT_EQ(points[i].y, p.y) << c.name << " point " << i;
        }
    }
    std::array<unsigned, kHistBins> empty{};
    std::array<POINT, kHistBins> untouched{};
    untouched[0] = {3, 4};
    EXPECT_FALSE(HistPoints({0, 0, 10, 10}, 10, empty.data(), untouched.data()));
    EXPECT_EQ(untouched[0].x, 3);
}

// A host: the counts and values it hands out by key, and the paints it saw.
class HostHist : public CZtStaticHist {
public:
    using CZtStaticHist::GetModel;
    struct Data {
        std::array<unsigned, kHistBins> counts{};
        float value = 1;
    };
    std::map<std::pair<int, int>, Data> data;
    int updates = 0;
    int paints = 0;
    std::atomic<int> drawn{0};      // paints ended
    std::function<void()> onUpdate; // runs first in every answer

    void OnHistUpdate(int a, int b, unsigned* counts, float* value) override {
        if (onUpdate) onUpdate();
        ++updates;
        const auto it = data.find({a, b});
        if (it != data.end()) {
            std::copy(it->second.counts.begin(), it->second.counts.end(), counts);
            *value = it->second.value;
        }
    }
    tagSTATICHIST_ITEM* Item(int a, int b) { return GetModel()->Find(a, b); }

protected:
    afx_msg void OnPaint() {
        ++paints;
        CZtStaticHist::OnPaint();
        ++drawn;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostHist, CZtStaticHist)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(StaticHist, HistogramsTakeRowsByFirstKeyInOrderOfFirstUse) {
    HostHist hist;
    EXPECT_EQ(hist.GetModel(), nullptr);
    ASSERT_TRUE(hist.AddHist(7, 1));
    ASSERT_TRUE(hist.AddHist(2, 1));
    ASSERT_TRUE(hist.AddHist(7, 2));
    EXPECT_FALSE(hist.AddHist(7, 1));
    EXPECT_EQ(hist.GetModel()->Rows(), 2);
    struct Expect {
        int a, b, row, index;
        COLORREF colour;
    } expected[] = {{7, 1, 0, 0, RGB(0, 255, 0)}, {2, 1, 1, 0, RGB(0, 255, 0)}, {7, 2, 0, 1, RGB(255, 0, 0)}};
    for (const auto& e : expected) {
        const tagSTATICHIST_ITEM* item = hist.Item(e.a, e.b);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->row, e.row) << e.a << "," << e.b;
        EXPECT_EQ(item->index, e.index) << e.a << "," << e.b;
        EXPECT_EQ(item->colour, e.colour) << e.a << "," << e.b;
    }
    EXPECT_EQ(hist.Item(2, 2), nullptr);
}

// A 32-bit memory bitmap of w x h to draw into.
class MemoryCanvas {
public:
    MemoryCanvas(int w, int h) {
        image_.Create(w, -h, 32);
        dc_.CreateCompatibleDC(nullptr);
        old_ = dc_.SelectObject(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image_)));
    }
    ~MemoryCanvas() { dc_.SelectObject(old_); }
    CDC* dc() { return &dc_; }
    COLORREF At(int x, int y) { return dc_.GetPixel(x, y); }

private:
    CImage image_;
    CDC dc_;
    HGDIOBJ old_ = nullptr;
};

TEST(StaticHist, DrawingWithoutModelFillsCyan) {
    HostHist hist;
    MemoryCanvas canvas(20, 10);
    EXPECT_FALSE(hist.Draw(canvas.dc(), CRect(0, 0, 20, 10)));
    EXPECT_EQ(canvas.At(0, 0), RGB(0, 255, 255));
    EXPECT_EQ(canvas.At(19, 9), RGB(0, 255, 255));
}

TEST(StaticHist, DrawsRowsAboveThePaletteStrip) {
    HostHist hist;
    hist.AddHist(1, 1);
    hist.AddHist(1, 2);
    hist.AddHist(2, 1);
    hist.AddHist(3, 1);
    // (1, 1): a spike at bin 0 over the whole width; (1, 2): flat at half height and half the
    // row's value.
    hist.data[{1, 1}].counts[0] = 1000;
    hist.data[{1, 1}].value = 4;
    hist.data[{1, 2}].counts.fill(5);
    hist.data[{1, 2}].counts[255] = 10;
    hist.data[{1, 2}].value = 2;
    hist.UpdateHists();
    EXPECT_EQ(hist.updates, 4);
    std::array<RGBQUAD, kHistBins> palette{};
    for (int i = 0; i < kHistBins; ++i) {
        palette[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    }
    hist.SetPal(palette.data());

    MemoryCanvas canvas(256, 200);
    ASSERT_TRUE(hist.Draw(canvas.dc(), CRect(0, 0, 256, 200)));
    const tagSTATICHIST_ITEM* spike = hist.Item(1, 1);
    const tagSTATICHIST_ITEM* flat = hist.Item(1, 2);
    EXPECT_TRUE(SameRect(spike->band, {0, 0, 256, 61}));
    EXPECT_TRUE(SameRect(hist.Item(3, 1)->band, {0, 122, 256, 183}));
    EXPECT_EQ(spike->width, 256);
    EXPECT_EQ(flat->width, 128);
    EXPECT_EQ(spike->points[0].y, -1); // one above the band
    EXPECT_EQ(spike->points[1].y, 60); // the band's last row
    EXPECT_EQ(flat->points[0].y, 30);  // 61 - 61 * 5 / 10 - 1
    EXPECT_EQ(flat->points[255].x, 128);
    // The spike's polyline along row 60 in green; the flat one along row 30 in red, half wide.
    EXPECT_EQ(canvas.At(100, 60), RGB(0, 255, 0));
    EXPECT_EQ(canvas.At(64, 30), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(200, 30), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(100, 100), RGB(255, 255, 255)); // row 1: no counts, nothing drawn
    // The strip: 256 entries over 256 pixels in the bottom 16 rows; white between.
    EXPECT_EQ(canvas.At(0, 184), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(255, 199), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(100, 190), RGB(155, 0, 100));
    EXPECT_EQ(canvas.At(100, 183), RGB(255, 255, 255));

    hist.SetPal(nullptr);
    ASSERT_TRUE(hist.Draw(canvas.dc(), CRect(0, 0, 256, 200)));
    EXPECT_TRUE(SameRect(hist.Item(3, 1)->band, {0, 132, 256, 198}));
    EXPECT_EQ(canvas.At(100, 190), RGB(255, 255, 255));
}

// A row's maximum is found once per paint: a long row paints in time linear in its length (one
// row of 20,000 took seconds when each item looked up its row's maximum), and every width still
// follows the largest value of its own row.
TEST(StaticHist, ALongRowPaintsInLinearTime) {
    constexpr int kLong = 20000;
    HostHist hist;
    for (int b = 0; b < kLong; ++b) {
        hist.AddHist(1, b);
        hist.data[{1, b}].value = static_cast<float>(b + 1);
    }
    hist.AddHist(2, 0);
    hist.data[{2, 0}].value = 3;
    hist.data[{2, 0}].counts.fill(1);
    hist.data[{1, kLong / 2}].counts.fill(1);
    hist.UpdateHists();
    MemoryCanvas canvas(200, 100);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(hist.Draw(canvas.dc(), CRect(0, 0, 200, 100)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(hist.Item(1, kLong - 1)->width, 200);
    EXPECT_EQ(hist.Item(1, kLong / 2 - 1)->width, 100);
    EXPECT_EQ(hist.Item(2, 0)->width, 200) << "row 2's own maximum";
}

TEST(StaticHist, StartUpdateNeedsTheWindow) {
    HostHist hist;
    EXPECT_FALSE(hist.StartUpdate(true, 100));
}

class StaticHistWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            hist.CreateEx(0, nullptr, L"hist", WS_POPUP | WS_VISIBLE, 0, 0, 256, 200, nullptr, nullptr));
        zt::testing::PumpUntilIdle();
    }
    // Paints during ms of the clock.
    int PaintsOver(std::uint64_t ms) {
        const int before = hist.paints;
        zt::testing::AdvanceAndPump(clock, ms);
        return hist.paints - before;
    }
    zt::testing::ManualClock clock;
    HostHist hist;
};

TEST_F(StaticHistWindow, RepaintsOncePerTickOnlyAfterAChange) {
    EXPECT_EQ(PaintsOver(40), 1); // creation counted a change
    EXPECT_EQ(PaintsOver(400), 0);
    hist.AddHist(1, 1);
    hist.UpdateHists();
    hist.UpdateHists();
    EXPECT_EQ(PaintsOver(39), 0);
    EXPECT_EQ(PaintsOver(1), 1);
    EXPECT_EQ(PaintsOver(400), 0);

    ASSERT_TRUE(hist.StartUpdate(false, 0));
    hist.UpdateHists();
    EXPECT_EQ(PaintsOver(1000), 0);
    ASSERT_TRUE(hist.StartUpdate(true, 100));
    EXPECT_EQ(PaintsOver(99), 0);
    EXPECT_EQ(PaintsOver(1), 1);
    EXPECT_EQ(PaintsOver(1000), 0);
}

TEST_F(StaticHistWindow, HostPictureShowsRowsAndStrip) {
    // Row 0: a green bell over the whole width and a red narrower copy at half the value;
    // row 1: a green ramp; row 2: two spikes.
    for (int i = 0; i < kHistBins; ++i) {
        const int d = i - 128;
        hist.data[{10, 0}].counts[i] = static_cast<unsigned>(100'000'000.0 * std::exp(-d * d / 2000.0));
        hist.data[{10, 1}].counts[i] = static_cast<unsigned>(50'000.0 * std::exp(-d * d / 800.0));
        hist.data[{20, 0}].counts[i] = static_cast<unsigned>(i) * 16'000'000u; // near the 32-bit top
    }
    hist.data[{10, 0}].value = 2;
    hist.data[{10, 1}].value = 1;
    hist.data[{30, 0}].counts[64] = 300;
    hist.data[{30, 0}].counts[192] = 150;
    for (const auto& [key, data] : hist.data) {
        ASSERT_TRUE(hist.AddHist(key.first, key.second));
    }
    std::array<RGBQUAD, kHistBins> palette{};
    for (int i = 0; i < kHistBins; ++i) {
        palette[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    hist.SetPal(palette.data());
    hist.UpdateHists();
    EXPECT_EQ(PaintsOver(40), 1);
    EXPECT_TRUE(zt::testing::SnapshotMatches(
        hist.GetSafeHwnd(), (zt::testing::BuildPath("TEST_SOURCE_DIR") / "tests/data/rows.png").string(), 0,
        "statichist-rows"));
}

TEST_F(StaticHistWindow, HostThreadFeedsWhileTheWindowPaints) {
    for (int i = 0; i < kHistBins; ++i) {
        hist.data[{0, 0}].counts[i] = static_cast<unsigned>(i);
    }
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int a = 0; a < 20; ++a) {
            hist.AddHist(a % 4, a);
            hist.UpdateHists();
        }
        done = true;
    });
    for (int tick = 0; tick < 100'000 && !done; ++tick) {
        zt::testing::AdvanceAndPump(clock, 40);
    }
    host.join();
    PaintsOver(40); // the host's last change may or may not have been drawn yet
    EXPECT_EQ(hist.GetModel()->Rows(), 4);
    hist.UpdateHists();
    EXPECT_EQ(PaintsOver(40), 1);
    EXPECT_EQ(hist.Item(0, 0)->points[255].y, -1);
}

// A host may wait for the window's thread while it answers: the window still paints.
TEST_F(StaticHistWindow, TheWindowPaintsWhileTheHostAnswers) {
    hist.AddHist(1, 1);
    std::promise<void> asked;
    std::mutex lock; // guards nothing: pairs the wait with the paint's notice
    std::condition_variable painted;
    bool paintedWhileAsked = false;
    hist.onUpdate = [&] {
        const int before = hist.drawn;
        asked.set_value();
        std::unique_lock hold(lock);
        paintedWhileAsked =
            painted.wait_for(hold, std::chrono::seconds(10), [&] { return hist.drawn > before; });
    };
    std::thread host([&] { hist.UpdateHists(); });
    EXPECT_EQ(asked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    hist.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    { std::lock_guard hold(lock); }
    painted.notify_all();
    host.join();
    EXPECT_TRUE(paintedWhileAsked);
    EXPECT_EQ(hist.updates, 1);
}

TEST(StaticHistLibrary, ExportsTheWindowClassOnly) {
    void* library = dlopen(zt::testing::BuildPath("STATICHIST_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* cls =
        static_cast<const CRuntimeClass*>(dlsym(library, "_ZN13CZtStaticHist18classCZtStaticHistE"));
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->m_lpszClassName, "CZtStaticHist");
    EXPECT_TRUE(cls->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    EXPECT_NE(dlsym(library, "_ZN13CZtStaticHist12OnHistUpdateEiiPjPf"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN16CStaticHistModel7AddHistEii"), nullptr);
    dlclose(library);
}

} // namespace
} // namespace statichist_test
