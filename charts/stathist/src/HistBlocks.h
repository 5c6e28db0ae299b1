// Histogram snapshots of a sampled variable, their grouping into time windows and the
// statistics blocks made from them. Pure computation: no locks; the frame that owns a
// series guards it.
#pragma once

#include <atomic>
#include <list>
#include <vector>

#include <windows.h>

#include "shared/mmx_array.h"
#include "afx/oledate.h"

// Bins of every histogram and spectrum the engine hands out.
constexpr int HIST_BINS = 256;
// Marker colour of a snapshot taken before any marker code arrived.
constexpr int HIST_GREY = 0x808080;

struct tagHIST_BLOCK {
    double time = 0;
    mmx_array<float> UNALIGNED;
    mmx_array<float> ALIGNED;
    COleDateTime sDATE;
    COleDateTime eDATE;
    float M = 0;
    float D = 0;
    float S = 0;
    float vMin = 0;
    float vMax = 0;
    int xMax = 0;
    int xMaxA = 0;
    float cFPS = 0;
    float mFPS = 0;
    int question = 0;
    int id = 0;
    CString name;
    bool best = false;
    int colour = -1;

    // Both histograms start as HIST_BINS zeros, so a block made from nothing still has its bins.
    tagHIST_BLOCK();
    tagHIST_BLOCK(const tagHIST_BLOCK&) = default;
    tagHIST_BLOCK& operator=(const tagHIST_BLOCK&) = default;
};

struct tagHIST_SNAP {
    double time = 0;
    float mean = 0;
    int colour = -1;
    int question = 0;
    mmx_array<float> values;

    tagHIST_SNAP() = default;
    tagHIST_SNAP(const tagHIST_SNAP&) = default;
    tagHIST_SNAP& operator=(const tagHIST_SNAP&) = default;
};

struct tagHIST_SERIES {
    tagHIST_BLOCK block;
    mmx_array<int> counts;
    mmx_array<float> sum;
    std::list<tagHIST_SNAP> snapshots; // oldest first

    // counts and sum start as HIST_BINS zeros: an H block summed from no snapshot holds zeros.
    tagHIST_SERIES();
    tagHIST_SERIES(const tagHIST_SERIES&) = default;
    tagHIST_SERIES& operator=(const tagHIST_SERIES&) = default;
};

// Window length in seconds for a series spanning span seconds.
double HistWindowLength(double interval, double span);

// Groups the series' snapshots into overlapping windows whose length follows from
// interval (seconds) and the span of the series, appends one summary per window to out
// (when given), and replaces the series' snapshots by the summaries of the median window.
// False when no window formed; the snapshots then stay. A window whose mean is no number is
// left out of the median; when every window is, the snapshots stay as well.
// With going, the grouping gives up as soon as it reads false: it returns false, leaves the
// snapshots, and what it put into out is incomplete.
bool GroupSnapshots(double interval, tagHIST_SERIES& series, std::list<tagHIST_SNAP>* out,
                    const std::atomic<bool>* going = nullptr);

// One block per window of the series, appended in window order; false when going turned false
// first (the blocks appended are then incomplete).
bool GroupsToBlocks(double interval, tagHIST_SERIES& series, std::vector<tagHIST_BLOCK>& blocks,
                    const std::atomic<bool>* going = nullptr);

// M, D, S, vMin, vMax and xMax from UNALIGNED and cFPS.
void ComputeBlockStats(tagHIST_BLOCK& block);

// Carries every block onto the largest x range of the vector (mFPS, xMaxA, ALIGNED).
void AlignBlocks(std::vector<tagHIST_BLOCK>& blocks);

// Ascending, in place; an iterative quicksort with a bounded stack.
void SortInts(int* values, int count);
// The most ranges SortInts held on its stack at once during this thread's last call, so that its
// bound (below log2(count) + 1) can be seen.
int SortIntsDepth();
