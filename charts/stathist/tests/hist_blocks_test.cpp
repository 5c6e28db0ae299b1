#include "HistBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace hist_blocks_test {
namespace {

// A snapshot with `mass` in one bin.
tagHIST_SNAP Snap(double time, int colour = -1, int question = 0, int bin = 0, float mass = 1) {
    tagHIST_SNAP s;
    s.time = time;
    s.colour = colour;
    s.question = question;
    s.values.resize(HIST_BINS, true);
    s.values.data[bin] = mass;
    return s;
}

tagHIST_SERIES Series(int n, int colour) {
    tagHIST_SERIES series;
    for (int i = 0; i < n; ++i)
        series.snapshots.push_back(Snap(i, colour));
    return series;
}

TEST(HistBlocks, WindowLengthFollowsSpan) {
    const struct {
        double span, length;
    } cases[] = {{0, 10}, {2, 10}, {3, 10}, {5, 1}, {8, 2}, {19, 6}, {29, 9}, {30, 9}, {31, 10}, {35, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(HistWindowLength(10, c.span), c.length) << "span " << c.span;
    EXPECT_EQ(HistWindowLength(0, 19), 10);       // the H frame has no interval
    EXPECT_EQ(HistWindowLength(1e300, 5), 1e300); // returns instead of counting down for ever
}

TEST(HistBlocks, WindowStarts) {
    // Markers off: every snapshot starts a window of the snapshots up to 6 s after it.
    tagHIST_SERIES off = Series(20, -1);
    std::vector<tagHIST_BLOCK> blocks;
    GroupsToBlocks(10, off, blocks);
    ASSERT_EQ(blocks.size(), 20u);
    EXPECT_FLOAT_EQ(blocks[0].UNALIGNED.data[0], 7); // members at 0..6 s
    EXPECT_FLOAT_EQ(blocks[19].UNALIGNED.data[0], 1);

    // No marker code yet (grey): windows start only from the margin of 3 s on.
    tagHIST_SERIES grey = Series(20, HIST_GREY);
    std::list<tagHIST_SNAP> out;
    ASSERT_TRUE(GroupSnapshots(10, grey, &out));
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(out.front().time, 3);

    // Span of 2 s: a 10 s window, so each window runs to the end.
    tagHIST_SERIES shortSpan = Series(3, -1);
    out.clear();
    ASSERT_TRUE(GroupSnapshots(10, shortSpan, &out));
    std::vector<float> members;
    for (const tagHIST_SNAP& s : out)
        members.push_back(s.values.data[0]);
    EXPECT_EQ(members, (std::vector<float>{3, 2, 1}));
}

TEST(HistBlocks, NoSnapshotsNoWindow) {
    tagHIST_SERIES series;
    std::vector<tagHIST_BLOCK> blocks;
    EXPECT_FALSE(GroupSnapshots(10, series, nullptr));
    GroupsToBlocks(10, series, blocks);
    EXPECT_TRUE(blocks.empty());
}

// Each window's block sums its members' histograms, whatever the values and the order of the
// times: whole counts (summed window to window), fractions, and a clock that steps back.
TEST(HistBlocks, WindowSumsAreTheSumsOfTheirMembers) {
    struct Case {
        const char* name;
        bool fractions;
        bool clockStepsBack;
    };
    for (const Case c : {Case{"counts", false, false}, Case{"fractions", true, false},
                         Case{"counts, clock back", false, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        tagHIST_SERIES series;
        double t = 0;
        for (int i = 0; i < 300; ++i) {
            t += c.clockStepsBack && i % 37 == 0 ? -2.5 : 0.04 + 0.08 * (random() % 3);
            tagHIST_SNAP s = Snap(t);
            for (int k = 0; k < HIST_BINS; ++k)
                s.values.data[k] = c.fractions ? static_cast<float>(random() % 1000) / 7.0f
                                               : static_cast<float>(random() % 3000);
            series.snapshots.push_back(s);
        }
        const std::vector<tagHIST_SNAP> snaps(series.snapshots.begin(), series.snapshots.end());
        const double length = HistWindowLength(10, snaps.back().time - snaps.front().time);
        std::vector<tagHIST_BLOCK> blocks;
        ASSERT_TRUE(GroupsToBlocks(10, series, blocks));
        ASSERT_EQ(blocks.size(), snaps.size()) << "markers off: every snapshot starts a window";
        for (size_t v = 0; v < snaps.size(); ++v) {
            std::vector<float> want(HIST_BINS, 0.0f);
            for (size_t z = v; z < snaps.size() && std::fabs(snaps[z].time - snaps[v].time) <= length; ++z)
                for (int k = 0; k < HIST_BINS; ++k)
                    want[static_cast<size_t>(k)] += snaps[z].values.data[k];
            for (int k = 0; k < HIST_BINS; ++k)
                ASSERT_EQ(blocks[v].UNALIGNED.data[k], want[static_cast<size_t>(k)])
                    << "window " << v << " bin " << k;
        }
    }
}

// A grouping told to stop gives up and leaves the series as it was; one told to go on groups.
TEST(HistBlocks, GroupingGivesUpWhenToldToStop) {
    for (bool going : {false, true}) {
        const std::atomic<bool> flag{going};
        tagHIST_SERIES series = Series(1000, -1);
        std::vector<tagHIST_BLOCK> blocks;
        EXPECT_EQ(GroupsToBlocks(10, series, blocks, &flag), going);
        EXPECT_EQ(series.snapshots.size(), going ? 1u : 1000u) << "the median window replaces them";
        EXPECT_EQ(blocks.size(), going ? 1000u : 0u);
    }
}

TEST(HistBlocks, SnapshotsWithoutAUsableTimeStartNoWindow) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // A marked snapshot with such a time among good ones, and one alone.
        tagHIST_SERIES mixed;
        mixed.snapshots.push_back(Snap(0, 0x00FF00, 0, 3));
        mixed.snapshots.push_back(Snap(bad, 0x00FF00, 0, 4));
        mixed.snapshots.push_back(Snap(1, 0x00FF00, 0, 5));
        std::list<tagHIST_SNAP> out;
        ASSERT_TRUE(GroupSnapshots(10, mixed, &out)) << bad;
        for (const tagHIST_SNAP& s : out)
            EXPECT_TRUE(std::isfinite(s.mean)) << bad;

        tagHIST_SERIES alone;
        alone.snapshots.push_back(Snap(bad, 0x00FF00));
        std::vector<tagHIST_BLOCK> blocks;
        EXPECT_FALSE(GroupSnapshots(10, alone, nullptr)) << bad;
        GroupsToBlocks(10, alone, blocks);
        EXPECT_TRUE(blocks.empty()) << bad;
    }
}

TEST(HistBlocks, MedianWindowReplacesSnapshots) {
    // Three windows [40,10,30], [10,30], [30] by bin: means 26.7, 20, 30; the middle is the first.
    tagHIST_SERIES three;
    three.snapshots.push_back(Snap(0, -1, 0, 40));
    three.snapshots.push_back(Snap(1, -1, 0, 10));
    three.snapshots.push_back(Snap(2, -1, 0, 30));
    ASSERT_TRUE(GroupSnapshots(10, three, nullptr));
    ASSERT_EQ(three.snapshots.size(), 1u);
    EXPECT_NEAR(three.snapshots.front().mean, 80.0f / 3, 1e-4);
    EXPECT_FLOAT_EQ(three.snapshots.front().values.data[10], 1);

    // Four windows: means 25 (w0), 26.7 (w1), 35 (w2), 40 (w3); the lower middle one is w1.
    tagHIST_SERIES four;
    four.snapshots.push_back(Snap(0, -1, 0, 20));
    four.snapshots.push_back(Snap(1, -1, 0, 10));
    four.snapshots.push_back(Snap(2, -1, 0, 30));
    four.snapshots.push_back(Snap(3, -1, 0, 40));
    ASSERT_TRUE(GroupSnapshots(10, four, nullptr));
    ASSERT_EQ(four.snapshots.size(), 1u);
    EXPECT_NEAR(four.snapshots.front().mean, 80.0f / 3, 1e-4);
    EXPECT_EQ(four.snapshots.front().time, 1);
}

// A window whose mean is no number (an infinite value in a member) is no candidate for the
// median; its block still comes, with statistics that say so, and gives no point.
TEST(HistBlocks, WindowsWhoseMeanIsNoNumberAreNotRanked) {
    for (float bad : {HUGE_VALF, -HUGE_VALF, std::numeric_limits<float>::quiet_NaN()}) {
        // Windows [bad,40,10,30], [40,10,30], [10,30], [30] by bin: the first one is left out and
        // the middle of the other three is [40,10,30].
        tagHIST_SERIES series;
        series.snapshots.push_back(Snap(0, -1, 0, 5, bad));
        series.snapshots.push_back(Snap(1, -1, 0, 40));
        series.snapshots.push_back(Snap(2, -1, 0, 10));
        series.snapshots.push_back(Snap(3, -1, 0, 30));
        std::list<tagHIST_SNAP> out;
        ASSERT_TRUE(GroupSnapshots(10, series, &out)) << bad;
        EXPECT_EQ(out.size(), 4u) << bad;
        ASSERT_EQ(series.snapshots.size(), 1u) << bad;
        EXPECT_NEAR(series.snapshots.front().mean, 80.0f / 3, 1e-4) << bad;
        EXPECT_EQ(series.snapshots.front().time, 1) << bad;

        // No window with a mean: the snapshots stay, and each window still gives its block.
        tagHIST_SERIES alone;
        alone.snapshots.push_back(Snap(0, -1, 0, 5, bad));
        alone.snapshots.push_back(Snap(1, -1, 0, 7, bad));
        alone.block.cFPS = 25;
        std::vector<tagHIST_BLOCK> blocks;
        GroupsToBlocks(10, alone, blocks);
        ASSERT_EQ(blocks.size(), 2u) << bad;
        for (const tagHIST_BLOCK& b : blocks)
            EXPECT_FALSE(std::isfinite(b.M) || std::isfinite(b.S)) << bad;
        ASSERT_EQ(alone.snapshots.size(), 2u) << bad;
        EXPECT_EQ(alone.snapshots.front().time, 0) << bad; // a summary's would be 1
    }
}

TEST(HistBlocks, SummaryFields) {
    tagHIST_SERIES series;
    series.snapshots.push_back(Snap(0, -1, 7, 5, 2));
    series.snapshots.push_back(Snap(1, 0x00FF00, 3, 5, 3));
    series.snapshots.push_back(Snap(2, 0x0000FF, 9, 6, 4));
    series.snapshots.push_back(Snap(2.5, -1, 1, 6, 1));
    std::list<tagHIST_SNAP> out;
    ASSERT_TRUE(GroupSnapshots(10, series, &out));
    ASSERT_EQ(out.size(), 4u);
    const tagHIST_SNAP& w0 = out.front();
    EXPECT_FLOAT_EQ(w0.values.data[5], 5); // the sum, not the average
    EXPECT_FLOAT_EQ(w0.values.data[6], 5);
    EXPECT_EQ(w0.time, 1);          // the first time that is not 0
    EXPECT_EQ(w0.question, 7);      // sorted 1 3 7 9: the upper middle one
    EXPECT_EQ(w0.colour, 0x00FF00); // the first colour that is not -1
    EXPECT_FLOAT_EQ(w0.mean, 5.5f);
    const tagHIST_SNAP& w3 = out.back();
    EXPECT_EQ(w3.colour, -1);
}

TEST(HistBlocks, BlocksCarryTheSeriesTemplate) {
    tagHIST_SERIES series = Series(3, -1);
    series.block.id = 108;
    series.block.cFPS = 255;
    series.block.name = L"Pulse";
    std::vector<tagHIST_BLOCK> blocks;
    GroupsToBlocks(10, series, blocks);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].id, 108);
    EXPECT_EQ(blocks[1].time, 1);
    EXPECT_TRUE(blocks[1].name == L"Pulse");
    EXPECT_FLOAT_EQ(blocks[1].vMax, 2);
}

tagHIST_BLOCK Block(float cFPS, std::initializer_list<std::pair<int, float>> bins) {
    tagHIST_BLOCK b;
    b.cFPS = cFPS;
    b.UNALIGNED.resize(HIST_BINS, true);
    b.ALIGNED.resize(HIST_BINS, true);
    for (auto [i, v] : bins)
        b.UNALIGNED.data[i] = v;
    return b;
}

TEST(HistBlocks, AnHBlockFromASeriesWithoutSnapshotsHoldsZeroBins) {
    tagHIST_SERIES series;
    tagHIST_BLOCK block = series.block;
    block.UNALIGNED = series.sum; // as the H frame finishes a series that got no snapshot
    ComputeBlockStats(block);
    std::vector<tagHIST_BLOCK> blocks{block};
    AlignBlocks(blocks);
    for (const mmx_array<float>* bins : {&blocks[0].UNALIGNED, &blocks[0].ALIGNED}) {
        ASSERT_EQ(bins->count, uint64_t(HIST_BINS));
        EXPECT_TRUE(std::all_of(bins->data, bins->data + HIST_BINS, [](float v) { return v == 0; }));
    }
    EXPECT_EQ(series.counts.count, uint64_t(HIST_BINS));
    EXPECT_EQ(blocks[0].M, 0);
    EXPECT_EQ(blocks[0].vMax, 0);
}

TEST(HistBlocks, ComputeBlockStats) {
    tagHIST_BLOCK b = Block(255, {{10, 1}, {20, 3}}); // x_i = i
    ComputeBlockStats(b);
    EXPECT_FLOAT_EQ(b.M, 17.5f);
    EXPECT_FLOAT_EQ(b.D, 18.75f);
    EXPECT_FLOAT_EQ(b.S, std::sqrt(18.75f));
    EXPECT_EQ(b.xMax, 20);
    EXPECT_FLOAT_EQ(b.vMax, 3);
    EXPECT_FLOAT_EQ(b.vMin, 0);

    tagHIST_BLOCK tie = Block(255, {{10, 5}, {20, 5}});
    ComputeBlockStats(tie);
    EXPECT_EQ(tie.xMax, 10);

    tagHIST_BLOCK zero = Block(255, {});
    zero.M = 1, zero.D = 2, zero.S = 3, zero.xMax = 7;
    ComputeBlockStats(zero);
    EXPECT_EQ(zero.M, 1);
    EXPECT_EQ(zero.D, 2);
    EXPECT_EQ(zero.S, 3);
    EXPECT_EQ(zero.xMax, 7);
    EXPECT_EQ(zero.vMin, 0);
    EXPECT_EQ(zero.vMax, 0);

    // A negative engine value would make the variance negative and S NaN.
    tagHIST_BLOCK negative = Block(255, {{0, -1}, {100, 2}});
    ComputeBlockStats(negative);
    EXPECT_FLOAT_EQ(negative.M, 200);
    EXPECT_EQ(negative.D, 0);
    EXPECT_EQ(negative.S, 0);

    // A total that is no finite number: the extremes stay, only what needs the total is NaN.
    const struct {
        const char* name;
        std::vector<std::pair<int, float>> bins;
        float vMax;
        int xMax;
    } unusable[] = {
        {"overflowing total", {{30, 3e38f}, {31, 3e38f}}, 3e38f, 30},
        {"no number in a bin", {{5, std::numeric_limits<float>::quiet_NaN()}, {10, 3}}, 3, 10},
        {"infinite bin",
         {{7, 2}, {9, std::numeric_limits<float>::infinity()}},
         std::numeric_limits<float>::infinity(),
         9},
    };
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.name);
        tagHIST_BLOCK block = Block(255, {});
        for (auto [i, v] : c.bins)
            block.UNALIGNED.data[i] = v;
        ComputeBlockStats(block);
        EXPECT_EQ(block.vMax, c.vMax);
        EXPECT_EQ(block.xMax, c.xMax);
        EXPECT_EQ(block.vMin, 0);
        EXPECT_TRUE(std::isnan(block.M) && std::isnan(block.D) && std::isnan(block.S));
    }
}

TEST(HistBlocks, AlignBlocks) {
    std::vector<tagHIST_BLOCK> blocks{Block(100, {}), Block(50, {})};
    for (tagHIST_BLOCK& b : blocks) {
        for (int j = 0; j < HIST_BINS; ++j)
            b.UNALIGNED.data[j] = static_cast<float>(j + 1);
        b.xMax = 40;
    }
    AlignBlocks(blocks);
    for (const tagHIST_BLOCK& b : blocks)
        EXPECT_EQ(b.mFPS, 100);
    EXPECT_EQ(blocks[0].xMaxA, 40);
    EXPECT_TRUE(
        std::equal(blocks[0].ALIGNED.data, blocks[0].ALIGNED.data + HIST_BINS, blocks[0].UNALIGNED.data));
    const tagHIST_BLOCK& half = blocks[1];
    EXPECT_EQ(half.xMaxA, 20);
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(half.ALIGNED.data[k], 2 * k + 1) << k; // bin 2k lands last on k
    EXPECT_EQ(half.ALIGNED.data[128], 256);
    for (int k = 129; k < HIST_BINS; ++k)
        EXPECT_EQ(half.ALIGNED.data[k], 0) << k;

    // Without a usable range the histograms stay as they are (NaN is not a range).
    for (float c : {0.0f, NAN}) {
        std::vector<tagHIST_BLOCK> plain{Block(c, {{3, 1}}), Block(0, {{9, 2}})};
        plain[0].xMax = 3;
        AlignBlocks(plain);
        EXPECT_EQ(plain[0].mFPS, 0);
        EXPECT_EQ(plain[0].xMaxA, 3);
        EXPECT_TRUE(
            std::equal(plain[1].ALIGNED.data, plain[1].ALIGNED.data + HIST_BINS, plain[1].UNALIGNED.data));
    }
}

TEST(HistBlocks, SortIntsMatchesStdSort) {
    std::mt19937 rng(7);
    // The organ pipe is the middle pivot's quadratic case: a size that shows the depth bound
    // without seconds of sorting.
    constexpr int n = 20000;
    std::vector<std::vector<int>> inputs{{}, {5}, std::vector<int>(n, 3)};
    std::vector<int> sorted(n), reversed(n), random(n), pipe(n);
    for (int i = 0; i < n; ++i) {
        sorted[i] = i;
        reversed[i] = n - i;
        random[i] = static_cast<int>(rng() % 1000) - 500;
        pipe[i] = i < n / 2 ? i : n - i;
    }
    inputs.insert(inputs.end(), {sorted, reversed, random, pipe});
    for (std::vector<int>& v : inputs) {
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        SortInts(v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(v, expected) << "size " << v.size();
        // Going on with the smaller part keeps the stack below log2(count) + 1 ranges.
        const double bound = v.size() < 2 ? 1 : std::log2(double(v.size())) + 1;
        EXPECT_LT(SortIntsDepth(), bound) << "size " << v.size();
    }
}

TEST(HistBlocks, EqualScoresShareOneEntryInWindowOrder) {
    // 17 windows of equal means: their scores (count x mean + 1) x 10000 + n, in single precision,
    // fall on shared values, and the middle one is shared by windows 7, 8 and 9.
    tagHIST_SERIES series;
    for (int i = 0; i < 17; ++i)
        series.snapshots.push_back(Snap(i, -1, 0, 100));
    ASSERT_TRUE(GroupSnapshots(10, series, nullptr));
    std::vector<double> times;
    for (const tagHIST_SNAP& s : series.snapshots)
        times.push_back(s.time);
    EXPECT_EQ(times, (std::vector<double>{7, 8, 9}));
}

// A copied series owns its own bins: changing the source later changes nothing in the copy, and
// every field arrives.
TEST(HistBlocks, CopiesOwnTheirBins) {
    tagHIST_SERIES source = Series(2, 7);
    source.block.name = _T("tag");
    source.block.M = 3;
    source.block.UNALIGNED.data[1] = 5;
    source.counts.data[2] = 4;

    tagHIST_SERIES copy(source);
    tagHIST_SERIES assigned;
    assigned = source;
    source.block.UNALIGNED.data[1] = 0;
    source.counts.data[2] = 0;
    source.snapshots.front().values.data[0] = 0;

    for (const tagHIST_SERIES* s : {&copy, &assigned}) {
        EXPECT_NE(s->block.UNALIGNED.data, source.block.UNALIGNED.data);
        EXPECT_EQ(s->block.UNALIGNED.data[1], 5);
        EXPECT_EQ(s->counts.data[2], 4);
        EXPECT_EQ(s->block.M, 3);
        EXPECT_EQ(s->block.name, _T("tag"));
        ASSERT_EQ(s->snapshots.size(), 2u);
        EXPECT_EQ(s->snapshots.front().values.data[0], 1);
        EXPECT_EQ(s->snapshots.front().colour, 7);
    }
    const tagHIST_SERIES& same = assigned;
    assigned = same; // self-assignment keeps the contents
    EXPECT_EQ(assigned.block.UNALIGNED.data[1], 5);
}

} // namespace
} // namespace hist_blocks_test
