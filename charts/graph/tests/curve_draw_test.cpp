// Band layout, time grid, positions and the pixels a curve and the axis item draw.
#include "ZtGraphItem.h"
#include "fake_graph_owner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>

namespace curve_draw_test {
namespace {

// Tests lay items out as bands on a small fake surface, let them draw, and compare the result
// pixel by pixel or label by label. Layout has to come first, because it sets the band and the
// grid of columns that positions, lines and labels are worked out from. The owner's latest time
// and window start then turn a time into a column, and the item's range turns a value into a row.
// An item made without an id serves as the time axis, which draws the sweep, the markers and the
// time labels.
constexpr LONGLONG kSecond = 1000000;
using Points = std::set<std::pair<int, int>>;

// Collects the positions on the surface whose pixel equals the colour exactly. A set makes the
// comparison independent of drawing order and of pixels drawn twice.
Points Drawn(const FakeGraphOwner& owner, DWORD colour) {
    Points p;
    for (int y = 0; y < owner.layout.bottom; ++y)
        for (int x = 0; x < owner.layout.right; ++x)
            if (owner.Pixel(x, y) == colour) p.insert({x, y});
    return p;
}

// The grid has one entry per column, so an entry's index is its column.
std::vector<int> ColumnsOfKind(const CZtGraphItem& item, std::uint32_t kind) {
    std::vector<int> cols;
    for (std::uint64_t c = 0; c < item.m_grid.count; ++c)
        if (item.m_grid.data[c].kind == kind) cols.push_back(static_cast<int>(c));
    return cols;
}

// Multiples of step below count, starting at step because column 0 carries no line. Every(10, 600,
// 100) gives 10 to 590 without 100, 200 and so on. With skipEvery at 0 the first test is true,
// which also keeps the remainder from dividing by zero.
std::vector<int> Every(int step, int count, int skipEvery = 0) {
    std::vector<int> v;
    for (int c = step; c < count; c += step)
        if (!skipEvery || c % skipEvery) v.push_back(c);
    return v;
}

TEST(GraphLayout, BandsStackAndCoverTheLayoutWidth) {
    FakeGraphOwner owner(600, 301);
    CZtGraphItem curve(&owner, 3);
    // Band 2 of height 100 covers rows 200 to 299, as bottom is exclusive. Row 300 of the layout
    // belongs to no band here.
    curve.Layout(2, 100);
    EXPECT_EQ(curve.m_rect.top, 200);
    EXPECT_EQ(curve.m_rect.bottom, 300);
    EXPECT_EQ(curve.m_rect.right - curve.m_rect.left, 600);
    EXPECT_EQ(curve.m_grid.count, 600u);
}

TEST(GraphLayout, TimeGridColumns) {
    // Minor lines lie a tenth of a step apart. At 60 s over 600 columns a step of 10 s is 100
    // columns and a minor one 10. Over 100 columns the step is 100 s, longer than the period, so
    // no major line fits. Its minor lines every 10 s fall at 16.67, 33.33, 50 and so on, and go to
    // the next whole column: 17, 34, 50, 67, 84.
    const struct {
        LONGLONG period;
        int columns;
        std::vector<int> majors, minors;
    } cases[] = {
        {60 * kSecond, 600, Every(100, 600), Every(10, 600, 100)}, // step 10 s
        {60 * kSecond, 300, Every(50, 300), Every(5, 300, 50)},    // step 10 s, narrower
        {7 * kSecond, 700, Every(100, 700), Every(10, 700, 100)},  // step 1 s
        {60 * kSecond, 100, {}, {17, 34, 50, 67, 84}},             // step 100 s: minor lines only
    };
    for (const auto& c : cases) {
        FakeGraphOwner owner(c.columns, 10);
        owner.period = c.period;
        CZtGraphItem axis(&owner);
        axis.Layout(0, 10);
        EXPECT_EQ(ColumnsOfKind(axis, CZtGraphItem::XINFO_MAJOR), c.majors) << c.period << "/" << c.columns;
        EXPECT_EQ(ColumnsOfKind(axis, CZtGraphItem::XINFO_MINOR), c.minors) << c.period << "/" << c.columns;
        EXPECT_EQ(axis.m_grid.data[0].kind, CZtGraphItem::XINFO_NORMAL);
        // A column's offset is its time from the window start: the last of 600 columns over 60 s
        // is at 59.9 s.
        EXPECT_EQ(axis.m_grid.data[c.columns - 1].offset, c.period * (c.columns - 1) / c.columns);
    }
}

// Apart from the lower limit of 1 on the item's period, these cases pass by finishing: a period of
// 0 must not divide by zero and LLONG_MAX must not overflow when multiplied by a column.
TEST(GraphLayout, ZeroTinyAndNegativePeriodsAndANarrowIcon) {
    for (LONGLONG period : {0LL, 1LL, 7LL, -5LL, 1000LL, LLONG_MAX}) {
        for (int icon : {0, 2, 16}) {
            FakeGraphOwner owner(64, 8);
            owner.period = period;
            owner.smallIcon = icon;
            owner.At(period > 0 ? period / 2 : 3);
            CZtGraphItem axis(&owner), curve(&owner, 1);
            axis.Layout(0, 8);
            curve.Layout(0, 8);
            EXPECT_GE(axis.m_period, 1);
            axis.AddMarker(-1, 2);
            curve.PushValue(1, 1);
            curve.PushValue(2, 2);
            owner.swept = 0;
            axis.SweepClear();
            axis.UpdateLabels();
            curve.DrawItem();
        }
    }
}

// At 10 columns a second the cursor is at column 100. 50 s gives -100, but it is within one period
// of 70 s, so it belongs to the previous sweep, still visible at -100 + 600 = 500. 5 s is more
// than a period back and stays at -550.
TEST(GraphLayout, APointBeforeTheWindowStartIsDrawnRightOfTheCursor) {
    FakeGraphOwner owner(600, 10);
    owner.At(70 * kSecond); // window start 60 s
    CZtGraphItem curve(&owner, 1);
    curve.Layout(0, 10);
    EXPECT_EQ(curve.Position(50 * kSecond), 500);
    EXPECT_EQ(curve.Position(65 * kSecond), 50);
    EXPECT_EQ(curve.Position(5 * kSecond), -550);              // older than one period: left of the band
    EXPECT_GT(curve.Position(UINT64_MAX), curve.m_rect.right); // far future: beyond it, no overflow
}

// A line takes one pixel per step along its longer side and includes both ends. On the shorter
// side any fraction goes on toward the end point, so direction matters: from 0,0 to 4,2 column 3
// is at row 2, but from 4,2 back to 0,0 it is at row 1.
TEST(GraphDraw, LinePixels) {
    const struct {
        int x0, y0, x1, y1;
        Points pixels;
    } cases[] = {
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {0, 3, 0, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 1, 3, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {1, 0, 0, 3, {{1, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {3, 3, 0, 1, {{3, 3}, {2, 2}, {1, 1}, {0, 1}}},
        {0, 3, 2, 0, {{0, 3}, {1, 2}, {2, 1}, {2, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const auto& c : cases) {
        FakeGraphOwner owner(8, 8);
        CZtGraphItem item(&owner, 1);
        item.Layout(0, 8);
        item.DrawLine(c.x0, c.y0, c.x1, c.y1, 0xABCDEF);
        EXPECT_EQ(Drawn(owner, 0xABCDEF), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // A line goes into the shadow as well as the surface, so the two stay equal as long as no
        // label is drawn.
        EXPECT_EQ(owner.shadow, owner.surface);
    }
}

TEST(GraphDraw, LinesStayInsideTheirBand) {
    FakeGraphOwner owner(8, 8);
    CZtGraphItem upper(&owner, 1), lower(&owner, 2);
    upper.Layout(0, 4);
    lower.Layout(1, 4);
    upper.DrawLine(1, 0, 1, 7, 0xAA);
    lower.DrawLine(-100000, -100000, 3, 100000000, 0xBB); // bounded, clipped
    EXPECT_EQ(Drawn(owner, 0xAA), (Points{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    for (auto [x, y] : Drawn(owner, 0xBB))
        EXPECT_GE(y, 4);
}

// A 10 x 5 band, one column per second, fixed range 0..4 on rows 4..0.
struct SmallCurve : ::testing::Test {
    FakeGraphOwner owner{10, 5};
    CZtGraphItem curve{&owner, 1};
    void SetUp() override {
        owner.period = 10 * kSecond;
        curve.m_range.m_fixedMax = 4;
        curve.Layout(0, 5);
    }
    // The fake owner does not follow pushed values by itself, so its time is moved first, as
    // DrawItem takes positions from it.
    void Push(LONGLONG t, float v) {
        owner.At(t);
        curve.PushValue(static_cast<std::uint64_t>(t), v);
    }
};

// A value v lies on row 4 - v. From 1 to 4 the line climbs three rows over one column, and with
// fractions going toward the end, rows 2, 1 and 0 are all in column 2.
TEST_F(SmallCurve, DrawsAKnownSeries) {
    Push(0, 0);
    Push(1 * kSecond, 1);
    Push(2 * kSecond, 4);
    Push(3 * kSecond, 4);
    curve.DrawItem();
    EXPECT_EQ(owner.Picture(0), (std::vector<std::string>{
                                    "..##......",
                                    "..#.......",
                                    "..#.......",
                                    ".#........",
                                    "#.........",
                                }));
    EXPECT_FALSE(curve.m_newData);

    // Only new points are drawn, continuing from the pen; the sweep wraps to the left edge.
    owner.surface.assign(owner.surface.size(), 0x111111);
    Push(9 * kSecond, 2);
    // At 11 s the window starts at 10 s, so the point is in column 1 and the one at 9 s counts as
    // column -1. The line from -1,2 to 1,4 enters the band at 0,3, instead of running back across
    // the whole width.
    Push(11 * kSecond, 0);
    curve.DrawItem();
    EXPECT_EQ(owner.Picture(0), (std::vector<std::string>{
                                    "...#......",
                                    "....###...",
                                    ".......###",
                                    "#.........",
                                    ".#........",
                                }));
}

// Minimum and maximum are both 0, so scaling by the width of the range would divide by zero. Both
// values go to the middle row instead.
TEST_F(SmallCurve, ZeroRangeDrawsTheMiddleRow) {
    curve.m_range.m_fixedMax = 0;
    Push(0, 7);
    Push(2 * kSecond, -3);
    curve.DrawItem();
    EXPECT_EQ(owner.Picture(0)[2], "###.......");
}

TEST_F(SmallCurve, HugeValuesStayBoundedAndTimesFarAwayDoNotOverflow) {
    curve.m_range.m_fixedMax = 1;
    // With a range 1 wide these values lie far beyond what an int row can hold, so they have to be
    // bounded before the conversion.
    for (float v : {1e7f, -1e38f, FLT_MAX, 1e38f, -FLT_MAX, 0.5f})
        Push(kSecond, v);
    curve.DrawItem();
    curve.m_range.m_auto = true;
    // The width from -FLT_MAX to FLT_MAX is itself too large for a float, and 1e-45f is the
    // smallest value above 0 that a float can hold.
    for (float v : {FLT_MAX, -FLT_MAX, 1e-45f, 0.0f})
        Push(2 * kSecond, v);
    curve.PushValue(UINT64_MAX, 1);
    owner.At(LLONG_MAX);
    curve.DrawItem();
    owner.At(0);
    curve.DrawItem();
    EXPECT_FALSE(curve.m_newData);
}

// Each column is one second. The sweep refills the columns after the last swept time up to the
// latest one and puts the cursor in the next: from 1 s to 3 s it fills columns 2 and 3 and draws
// the cursor in column 4.
TEST(GraphDraw, SweepRefillsPassedColumnsAndDrawsTheCursor) {
    FakeGraphOwner owner(10, 4, 0);
    owner.period = 10 * kSecond;
    CZtGraphItem axis(&owner);
    axis.Layout(0, 4);
    // Reads the top row as text. The surface is filled with 0 before each sweep, so a dot marks a
    // column that this sweep did not touch.
    auto row = [&] {
        std::string s;
        for (int x = 0; x < 10; ++x)
            s += owner.Pixel(x, 0) == axis.m_cursorColor  ? '|'
                 : owner.Pixel(x, 0) == axis.m_background ? '-'
                                                          : '.';
        return s;
    };
    owner.swept = 1 * kSecond;
    owner.At(3 * kSecond);
    axis.SweepClear();
    EXPECT_EQ(row(), "..--|.....");
    EXPECT_EQ(owner.swept, 3 * kSecond);

    owner.surface.assign(owner.surface.size(), 0);
    owner.swept = 8 * kSecond;
    // Columns 9, 0 and 1 are refilled, and the cursor goes to column 2.
    owner.At(11 * kSecond); // wraps past the right edge
    axis.SweepClear();
    EXPECT_EQ(row(), "--|......-");

    owner.surface.assign(owner.surface.size(), 0);
    owner.swept = 8 * kSecond;
    // 35 s is 5 s into its window, so the cursor is in column 6 although the whole width was
    // refilled.
    owner.At(35 * kSecond); // a jump of more than one period refills everything
    axis.SweepClear();
    EXPECT_EQ(row(), "------|---");

    owner.surface.assign(owner.surface.size(), 0);
    axis.SweepClear(); // nothing new
    EXPECT_EQ(row(), "..........");
}

// 40 columns over 60 s make 1.5 s a column. A marker line is three columns wide, its own and one
// on either side. Marker 7 has no pixel in the owner and falls back to 0x0000FF.
TEST(GraphDraw, Markers) {
    FakeGraphOwner owner(40, 32, 0);
    owner.markerPixels[5] = 0x00FF00;
    CZtGraphItem axis(&owner);
    axis.Layout(0, 32);
    owner.At(30 * kSecond);
    axis.AddMarker(-1, 6 * kSecond); // column 4
    axis.AddMarker(5, 15 * kSecond); // column 10
    axis.AddMarker(7, 30 * kSecond); // column 20
    axis.DrawMarkers();
    for (int y = 0; y < 32; ++y) {
        // Bit 3 of the row makes the dashes: rows 0 to 7 are drawn, 8 to 15 left out, and so on.
        const DWORD dashed = (y & 8) ? 0 : 0x0000FF;
        for (int x : {3, 4, 5})
            EXPECT_EQ(owner.Pixel(x, y), dashed) << x << "," << y;
        for (int x : {9, 10, 11})
            EXPECT_EQ(owner.Pixel(x, y), 0x00FF00u);
        for (int x : {19, 20, 21})
            EXPECT_EQ(owner.Pixel(x, y), 0x0000FFu);
    }
    EXPECT_EQ(owner.Pixel(6, 0), 0u);
    for (std::uint64_t i = 0; i < axis.m_markers.Count(); ++i)
        EXPECT_TRUE(axis.m_markers.At(i).drawn);

    // A marker older than one period before the latest time lies left of the band: not drawn.
    FakeGraphOwner later(40, 32, 0);
    CZtGraphItem old(&later);
    old.Layout(0, 32);
    // No later marker follows to push this one out by age, so it is still held when DrawMarkers
    // runs and its position alone keeps it off the surface.
    old.AddMarker(7, 10 * kSecond);
    later.At(75 * kSecond);
    old.DrawMarkers();
    EXPECT_TRUE(Drawn(later, 0x0000FF).empty());
}

// Labels stand at the major lines, 100 columns or 10 s apart. Hours appear from one hour on and
// minutes from one minute on; below that the text is the bare seconds.
TEST(GraphLabels, TimeLabelsOfTheAxis) {
    const struct {
        LONGLONG start;
        std::vector<std::wstring> texts;
    } cases[] = {
        {3600 * kSecond, {L"1:00:10", L"1:00:20", L"1:00:30", L"1:00:40", L"1:00:50"}},
        {60 * kSecond, {L"01:10", L"01:20", L"01:30", L"01:40", L"01:50"}},
        {0, {L"10", L"20", L"30", L"40", L"50"}},
    };
    for (const auto& c : cases) {
        FakeGraphOwner owner(600, 50);
        CZtGraphItem axis(&owner);
        axis.Layout(0, 50);
        // The starts are multiples of the 60 s period, so the window start equals the time given.
        owner.At(c.start);
        axis.UpdateLabels();
        std::vector<std::wstring> texts;
        for (const auto& l : owner.timeLabels) {
            texts.push_back(l.text);
            EXPECT_EQ(l.y, 49);
            EXPECT_EQ(l.alignment, 14);
            EXPECT_EQ(l.colour, 0xA04040FFu);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(owner.timeLabels[0].x, 100);
    }
}

TEST(GraphLabels, ValueAndRangeLabels) {
    FakeGraphOwner owner(200, 40);
    CZtGraphItem curve(&owner, 4);
    curve.Layout(0, 40);
    curve.m_name = L"Pulse";
    curve.PushValue(0, 72.5f);
    curve.DrawItem();
    ASSERT_FALSE(owner.labels.empty());
    const auto& value = owner.labels[0];
    EXPECT_EQ(value.text, L"Pulse 72.5");
    EXPECT_EQ(value.id, 4);
    EXPECT_EQ(value.x, 0);
    EXPECT_EQ(value.y, 0);
    EXPECT_EQ(value.alignment, 0);
    EXPECT_EQ(value.colour, 0xA0000000u);

    // Differential mode with the automatic range: the range labels show +-half of its width.
    owner.labels.clear();
    // The 72.5 was pushed while the automatic range was off, so it is not counted and the range
    // will be 0 to 5.
    curve.m_range.m_auto = true;
    curve.m_filter.m_on = true;
    curve.PushValue(1, 0);
    // The filter's window holds 0 and 10, whose mean is 5. The range is then 5 wide, which makes
    // the labels 2.5 and -2.5.
    curve.PushValue(2, 10); // stored 10 - 5 = 5, after 0
    curve.DrawItem();
    ASSERT_GE(owner.labels.size(), 3u); // the range change also refreshes the range labels
    EXPECT_EQ(owner.labels[0].text, L"Pulse 5");
    EXPECT_EQ(owner.labels[1].text, L"2.5");
    EXPECT_EQ(owner.labels[1].x, 198);
    EXPECT_EQ(owner.labels[1].alignment, 2);
    EXPECT_EQ(owner.labels[2].text, L"-2.5");
    EXPECT_EQ(owner.labels[2].y, 39);
    EXPECT_EQ(owner.labels[2].alignment, 10);

    // Without differential mode: the range's maximum and minimum.
    owner.labels.clear();
    curve.m_filter.m_on = false;
    curve.UpdateLabels();
    ASSERT_EQ(owner.labels.size(), 2u);
    EXPECT_EQ(owner.labels[0].text, L"5");
    EXPECT_EQ(owner.labels[1].text, L"0");
}

// The name may hold percent signs, and used as a format string these would read arguments that do
// not exist. It has to come out unchanged.
TEST(GraphLabels, TheNameIsNeverAFormat) {
    FakeGraphOwner owner(200, 40);
    CZtGraphItem curve(&owner, 4);
    curve.Layout(0, 40);
    curve.PushValue(0, 1.5f);
    for (const std::wstring& name :
         {std::wstring(L"Load %"), std::wstring(L"%s%s%n%d"), std::wstring(100, L'x')}) {
        owner.labels.clear();
        curve.m_name = name.c_str();
        curve.DrawItem();
        // A label is cut at 63 characters, so the name of 100 letters leaves no room for its
        // value.
        const std::wstring expected = (name + L" 1.5").substr(0, 63);
        EXPECT_EQ(owner.labels.at(0).text, expected);
    }
}

} // namespace
} // namespace curve_draw_test
