// Points, rings, the differential filter and the automatic range of a curve.
#include "ZtGraphItem.h"
#include "fake_graph_owner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace curve_data_test {
namespace {

// Tests feed a ring, a curve, an automatic range and a differential filter by hand and check what
// they keep. A value pushed to a curve passes the filter when that is on, then enters the ring of
// points and the range's count of values. A point that leaves the ring, by age or because the ring
// is full, must leave the range too, or the range would describe points that are gone. Times are
// in microseconds, and the fake owner's period of 60 s decides when a point is too old.
constexpr std::uint64_t kSecond = 1000000;

// Capacity doubles from 256 up to 131072, then grows by 65536 to 196608. The next step would be
// 262144, so it is cut to the maximum of 200000. Grow returns false once the maximum is reached,
// which ends the loop.
TEST(GraphRing, GrowsGeometricallyThenLinearlyUpToItsMaximum) {
    GraphRing<char> ring(200000);
    std::vector<std::uint64_t> capacities;
    while (ring.Grow())
        capacities.push_back(ring.Capacity());
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536,
                                                      131072, 196608, 200000}));
}

// A ring of capacity 2048 holds 2047 elements, as one slot stays free. Of 3000 values, 953 drop
// out and 953 to 2999 remain.
TEST(GraphRing, FullAtItsMaximumDropsTheOldest) {
    GraphRing<int> ring(2048);
    std::vector<std::uint64_t> capacities;
    int dropped = 0, last = -1;
    for (int i = 0; i < 3000; ++i) {
        bool drop = false;
        int old = -1;
        ASSERT_TRUE(ring.Append(i, &drop, &old));
        if (capacities.empty() || capacities.back() != ring.Capacity()) capacities.push_back(ring.Capacity());
        if (drop) {
            EXPECT_EQ(old, last + 1); // oldest first, across the wrap
            last = old;
            ++dropped;
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{256, 512, 1024, 2048}));
    ASSERT_EQ(ring.Count(), 2047u);
    EXPECT_EQ(dropped, 3000 - 2047);
    for (std::uint64_t i = 0; i < ring.Count(); ++i)
        ASSERT_EQ(ring.At(i), static_cast<int>(3000 - 2047 + i));
    EXPECT_EQ(ring.Newest(), 2999);
    // Clear takes the capacity back to 0 as well as the count.
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.Capacity(), 0u);
}

struct CurveTest : ::testing::Test {
    FakeGraphOwner owner{600, 100};
    CZtGraphItem curve{&owner, 7, 7};
};

// 2048 points 1 ms apart span about 2 s of the 60 s period, so age removes none of them and the
// ring's limit alone drops value 0.
TEST_F(CurveTest, KeepsTheNewest2047PointsOfOnePeriod) {
    for (std::uint64_t i = 0; i < 2048; ++i)
        curve.PushValue(i * 1000, static_cast<float>(i));
    ASSERT_EQ(curve.m_points.Count(), 2047u);
    EXPECT_EQ(curve.m_points.Oldest().value, 1);
    EXPECT_EQ(curve.m_points.Newest().value, 2047);
    EXPECT_TRUE(curve.m_newData);
}

TEST_F(CurveTest, PointsOlderThanOnePeriodLeaveAndTheRangeFollows) {
    curve.m_range.m_auto = true;
    curve.PushValue(0, 5);
    curve.PushValue(30 * kSecond, 1);
    curve.PushValue(60 * kSecond, 3); // exactly one period: kept
    EXPECT_EQ(curve.m_points.Count(), 3u);
    EXPECT_EQ(curve.m_range.m_autoMin, 1);
    EXPECT_EQ(curve.m_range.m_autoMax, 5);
    // Cleared by hand so that the check below proves the next push set it: the 5 at 0 s is then 61
    // s old and leaves, and the maximum falls from 5 to 3.
    curve.m_rangeChanged = false;
    curve.PushValue(61 * kSecond, 2);
    EXPECT_EQ(curve.m_points.Count(), 3u);
    EXPECT_EQ(curve.m_points.Oldest().time, 30 * kSecond);
    EXPECT_EQ(curve.m_range.m_autoMax, 3);
    EXPECT_TRUE(curve.m_rangeChanged);
}

TEST_F(CurveTest, AFullRingsDroppedPointLeavesTheRange) {
    // 2048 points within one period: the first (the only 100) is dropped by the ring, not by age.
    curve.m_range.m_auto = true;
    curve.PushValue(0, 100);
    for (std::uint64_t i = 1; i < 2048; ++i)
        curve.PushValue(i * 1000, static_cast<float>(i % 10));
    EXPECT_EQ(curve.m_range.m_autoMax, 9);
    // The counts in the range must add up to the number of points in the ring. A dropped point
    // that stayed counted would give 2048 here.
    int counted = 0;
    for (auto& [value, count] : curve.m_range.m_values)
        counted += count;
    EXPECT_EQ(counted, 2047);
}

TEST_F(CurveTest, AutomaticRange) {
    curve.m_range.m_auto = true;
    for (float v : {1.0f, 5.0f, 3.0f})
        curve.PushValue(0, v);
    EXPECT_EQ(curve.m_range.Min(), 1);
    EXPECT_EQ(curve.m_range.Max(), 5);
    EXPECT_TRUE(curve.m_rangeChanged);

    // Equal values are counted: one 3 leaving keeps 3 in range.
    CZtGraphAutoRange range;
    range.m_auto = true;
    range.Add(3);
    range.Add(3);
    EXPECT_FALSE(range.Remove(3));
    EXPECT_EQ(range.m_autoMax, 3);
    EXPECT_TRUE(range.Remove(3)); // empty: back to 0..0
    EXPECT_EQ(range.m_autoMin, 0);
    EXPECT_EQ(range.m_autoMax, 0);

    // Off: the next value empties the map and reports nothing; the fixed range is drawn.
    range.Add(4);
    range.m_auto = false;
    range.m_fixedMin = -1;
    range.m_fixedMax = 2;
    EXPECT_FALSE(range.Add(9));
    EXPECT_TRUE(range.m_values.empty());
    EXPECT_EQ(range.Min(), -1);
    EXPECT_EQ(range.Max(), 2);
}

TEST_F(CurveTest, ClearEmptiesPointsMarkersAndRangeButNotTheFilter) {
    curve.m_range.m_auto = true;
    // With the filter on, the pushed 4 also enters the filter's window, which Clear leaves alone.
    curve.m_filter.m_on = true;
    curve.PushValue(0, 4);
    curve.AddMarker(3, 0);
    // Reset so that the last check shows that Clear itself raises the flag.
    curve.m_newData = false;
    curve.Clear();
    EXPECT_TRUE(curve.m_points.IsEmpty());
    EXPECT_TRUE(curve.m_markers.IsEmpty());
    EXPECT_EQ(curve.m_points.Capacity(), 0u);
    EXPECT_TRUE(curve.m_range.m_values.empty());
    EXPECT_EQ(curve.m_range.m_autoMax, 0);
    EXPECT_FALSE(curve.m_filter.m_window.IsEmpty());
    EXPECT_TRUE(curve.m_newData);
}

TEST_F(CurveTest, MarkersOlderThanOnePeriodAreDropped) {
    curve.AddMarker(-1, 0);
    curve.AddMarker(2, 10 * kSecond);
    // The owner's latest time is still 0, so this marker's own time sets the limit: 61 s less 60 s
    // drops the marker at 0 and keeps the one at 10 s.
    curve.AddMarker(3, 61 * kSecond);
    EXPECT_EQ(curve.m_markers.Count(), 2u);
    EXPECT_EQ(curve.m_markers.Oldest().time, 10 * kSecond);
}

// The filter returns a value less the mean of its window. 72.5 and its sums are exact in binary
// floating point, so the result can be compared with 0 without a tolerance.
TEST(ZtFltDiff, ConstantInputGivesZero) {
    CZtFltDiff filter;
    filter.m_on = true;
    for (std::uint64_t t = 0; t < 20 * kSecond; t += kSecond / 10)
        ASSERT_EQ(filter.Apply(t, 72.5f), 0) << t;
}

// Each later 10 replaces a zero, so with n tens in the window the output is 10 - 10n/51: about
// 9.80 at the step, 0.20 with 50 of them, and 0 when all 51 are tens, 5 s after the step.
TEST(ZtFltDiff, AStepDecaysToZeroOverThePeriod) {
    CZtFltDiff filter;
    filter.m_on = true;
    std::uint64_t t = 0;
    for (; t < 10 * kSecond; t += kSecond / 10)
        filter.Apply(t, 0);
    const std::uint64_t step = t;
    float previous = filter.Apply(t, 10);
    EXPECT_NEAR(previous, 10 - 10.0f / 51, 1e-4); // 50 zeros and the first 10 in the window
    for (t += kSecond / 10; t <= step + 5 * kSecond; t += kSecond / 10) {
        const float v = filter.Apply(t, 10);
        EXPECT_LT(v, previous);
        previous = v;
    }
    EXPECT_EQ(previous, 0);

    filter.m_on = false; // off: the window empties and values pass as they are
    EXPECT_EQ(filter.Apply(t, 10), 10);
    EXPECT_TRUE(filter.m_window.IsEmpty());
    EXPECT_EQ(filter.m_sum, 0);
    EXPECT_EQ(filter.m_mean, 0);
}

// The window holds 65535 values, so the 1000 and ten of the ones are pushed out. Left in the
// running sum, they would make it 66545.
TEST(ZtFltDiff, AFullWindowTakesTheDroppedValueOutOfItsSum) {
    CZtFltDiff filter;
    filter.m_on = true;
    filter.Apply(0, 1000); // pushed out by the 65,536th value, not by age
    for (std::uint64_t i = 1; i < 65536 + 10; ++i)
        filter.Apply(i, 1);
    EXPECT_EQ(filter.m_window.Count(), 65535u);
    EXPECT_EQ(filter.m_sum, 65535);
    EXPECT_EQ(filter.m_mean, 1);
}

// PushValue answers true for a NaN or an infinity, yet neither the ring nor the range takes it in.
// NaN compares false with everything, so it has no place in a minimum or maximum.
TEST_F(CurveTest, HostileValuesAreNotStored) {
    curve.m_range.m_auto = true;
    curve.PushValue(0, 1);
    for (float v : {NAN, INFINITY, -INFINITY})
        EXPECT_TRUE(curve.PushValue(kSecond, v));
    curve.PushValue(2 * kSecond, 2);
    EXPECT_EQ(curve.m_points.Count(), 2u);
    EXPECT_EQ(curve.m_range.m_values.size(), 2u);
    EXPECT_EQ(curve.m_range.m_autoMax, 2);

    // A running sum that took in a NaN would stay NaN for good, as subtracting the value again
    // does not undo it.
    curve.m_filter.m_on = true;
    curve.PushValue(3 * kSecond, NAN);
    EXPECT_EQ(curve.PushValue(4 * kSecond, 5), true);
    EXPECT_TRUE(std::isfinite(curve.m_filter.m_sum));
}

} // namespace
} // namespace curve_data_test
