#include "HistBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

tagHIST_BLOCK::tagHIST_BLOCK() {
    UNALIGNED.resize(HIST_BINS, true);
    ALIGNED.resize(HIST_BINS, true);
}

tagHIST_SERIES::tagHIST_SERIES() {
    counts.resize(HIST_BINS, true);
    sum.resize(HIST_BINS, true);
}

double HistWindowLength(double interval, double span) {
    double q = interval;
    // The progress check keeps a huge interval from looping for ever.
    while (q > 0 && span <= 3 * q && q - 1 < q)
        q -= 1;
    const double base = q == 0 ? 10.0 : q;
    return std::max(1.0, base);
}

namespace {

// The members of one window: a run of the series' snapshots, [begin, end).
struct Window {
    std::size_t begin, end;
};

// The sums of the members' values, bin by bin, kept for the window the summaries are on. When
// every value is a whole number small enough that no sum of them leaves float's exact integers,
// the sums move from window to window by the snapshots that join and leave, in whole numbers:
// the same floats the member-by-member sum gives, without walking every member of every window.
class WindowSums {
public:
    explicit WindowSums(const std::vector<const tagHIST_SNAP*>& snaps) : snaps_(snaps) {
        const double bound = snaps.empty() ? 0 : 16777216.0 / static_cast<double>(snaps.size());
        exact_ = !snaps.empty();
        for (const tagHIST_SNAP* m : snaps) {
            const std::uint64_t n = std::min<std::uint64_t>(m->values.count, HIST_BINS);
            for (std::uint64_t i = 0; i < n && exact_; ++i) {
                const float v = m->values.data[i];
                exact_ = v == std::trunc(v) && std::fabs(v) <= bound;
            }
            if (!exact_) break;
        }
    }

    // Fills sum (HIST_BINS floats) with the window's sums.
    void Sum(const Window& w, float* sum) {
        if (!exact_) {
            for (std::size_t z = w.begin; z < w.end; ++z)
                Add(*snaps_[z], sum);
            return;
        }
        while (hi_ < w.end)
            Move(*snaps_[hi_++], 1);
        while (hi_ > w.end)
            Move(*snaps_[--hi_], -1);
        while (lo_ < w.begin)
            Move(*snaps_[lo_++], -1);
        for (int i = 0; i < HIST_BINS; ++i)
            sum[i] = static_cast<float>(acc_[i]);
    }

private:
    static void Add(const tagHIST_SNAP& m, float* sum) {
        const std::uint64_t n = std::min<std::uint64_t>(m.values.count, HIST_BINS);
        for (std::uint64_t i = 0; i < n; ++i)
            sum[i] += m.values.data[i];
    }
    void Move(const tagHIST_SNAP& m, int sign) {
        const std::uint64_t n = std::min<std::uint64_t>(m.values.count, HIST_BINS);
        for (std::uint64_t i = 0; i < n; ++i)
            acc_[i] += sign * static_cast<std::int64_t>(m.values.data[i]);
    }

    const std::vector<const tagHIST_SNAP*>& snaps_;
    bool exact_ = false;
    std::size_t lo_ = 0, hi_ = 0;      // acc_ holds the sums of [lo_, hi_)
    std::int64_t acc_[HIST_BINS] = {}; // whole numbers, each below 2^24 in size
};

tagHIST_SNAP Summarise(const std::vector<const tagHIST_SNAP*>& snaps, const Window& w, WindowSums& sums,
                       std::vector<int>& questions) {
    const std::size_t k = w.end - w.begin;
    tagHIST_SNAP s;
    s.values.resize(HIST_BINS, true);
    float* sum = s.values.data;
    questions.clear();
    bool timed = false;
    if (sum) sums.Sum(w, sum);
    for (std::size_t z = w.begin; z < w.end; ++z) {
        const tagHIST_SNAP* m = snaps[z];
        if (!timed && m->time != 0) {
            s.time = m->time;
            timed = true;
        }
        if (s.colour == -1) s.colour = m->colour;
        questions.push_back(m->question);
    }
    SortInts(questions.data(), static_cast<int>(questions.size()));
    s.question = questions[k / 2];

    float total = 0, first = 0;
    if (sum)
        for (int i = 0; i < HIST_BINS; ++i) {
            const float a = sum[i] / static_cast<float>(k);
            total += a;
            first += static_cast<float>(i) * a;
        }
    s.mean = total > 0 ? first / total : 0.0f;
    // A window holding a value that is no number, or whose sums overflow, has no mean.
    if (!std::isfinite(total) || !std::isfinite(s.mean)) s.mean = std::numeric_limits<float>::quiet_NaN();
    return s;
}

} // namespace

bool GroupSnapshots(double interval, tagHIST_SERIES& series, std::list<tagHIST_SNAP>* out,
                    const std::atomic<bool>* going) {
    auto stopped = [going] { return going != nullptr && !going->load(std::memory_order_relaxed); };
    std::vector<const tagHIST_SNAP*> snaps;
    snaps.reserve(series.snapshots.size());
    for (const tagHIST_SNAP& s : series.snapshots)
        snaps.push_back(&s);
    const double span = snaps.empty() ? 0.0 : snaps.back()->time - snaps.front()->time;
    const double length = HistWindowLength(interval, span);
    const double margin = length / 2;

    std::vector<Window> windows;
    bool marked = false;
    for (std::size_t v = 0; v < snaps.size(); ++v) {
        if (v % 256 == 0 && stopped()) return false;
        if (snaps[v]->colour != HIST_GREY) marked = true;
        if (!(std::fabs(snaps[v]->time - snaps.front()->time) >= margin || marked)) continue;
        Window w{v, v};
        while (w.end < snaps.size() && std::fabs(snaps[w.end]->time - snaps[v]->time) <= length)
            ++w.end;
        // A snapshot whose time is not a number is not even its own member: it starts nothing.
        if (w.end > w.begin) windows.push_back(w);
    }
    if (windows.empty()) return false;

    // Equal scores share one entry and keep their summaries in window order.
    std::map<double, std::list<tagHIST_SNAP>> scores;
    std::vector<int> questions;
    WindowSums sums(snaps);
    const float count = static_cast<float>(windows.size());
    for (std::size_t n = 0; n < windows.size(); ++n) {
        if (n % 64 == 0 && stopped()) return false;
        tagHIST_SNAP s = Summarise(snaps, windows[n], sums, questions);
        const float score = (count * s.mean + 1.0f) * 10000.0f + static_cast<float>(n);
        if (out) out->push_back(s);
        // A window without a mean is no candidate for the median (its block still comes).
        if (std::isfinite(score)) scores[static_cast<double>(score)].push_back(std::move(s));
    }
    while (scores.size() > 2) {
        scores.erase(scores.begin());
        scores.erase(std::prev(scores.end()));
    }
    if (!scores.empty()) series.snapshots = scores.begin()->second;
    return true;
}

bool GroupsToBlocks(double interval, tagHIST_SERIES& series, std::vector<tagHIST_BLOCK>& blocks,
                    const std::atomic<bool>* going) {
    std::list<tagHIST_SNAP> summaries;
    const bool grouped = GroupSnapshots(interval, series, &summaries, going);
    if (!grouped && going != nullptr && !going->load()) return false;
    for (const tagHIST_SNAP& s : summaries) {
        tagHIST_BLOCK block = series.block;
        block.time = s.time;
        block.UNALIGNED = s.values;
        block.colour = s.colour;
        block.question = s.question;
        ComputeBlockStats(block);
        blocks.push_back(std::move(block));
    }
    return true;
}

void ComputeBlockStats(tagHIST_BLOCK& block) {
    const std::uint64_t n = block.UNALIGNED.count;
    if (n == 0) return;
    const float* v = block.UNALIGNED.data;
    block.vMin = block.vMax = v[0];
    auto x = [&](std::uint64_t i) {
        return n > 1 ? static_cast<float>(i) * block.cFPS / static_cast<float>(n - 1) : 0.0f;
    };
    float total = 0, first = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        total += v[i];
        first += x(i) * v[i];
    }
    // A value that is no number, or a sum that overflows, leaves no statistics that need the
    // total (not the earlier ones either); the extremes are still found.
    const bool usable = std::isfinite(total);
    if (usable && !(total > 0)) return;
    if (usable)
        block.M = first / total;
    else
        block.M = block.D = block.S = std::numeric_limits<float>::quiet_NaN();
    float acc = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (v[i] > block.vMax) {
            block.vMax = v[i];
            block.xMax = static_cast<int>(i);
        }
        if (v[i] < block.vMin) block.vMin = v[i];
        const float d = x(i) - block.M;
        acc += d * d * v[i];
    }
    if (!usable) return;
    // Negative engine values can make the sum negative; a variance is never below 0. One that
    // is no number (a range that is no number, or an overflow of the sum) stays so, and so does S.
    const float variance = acc / total;
    block.D = variance < 0 ? 0.0f : variance;
    block.S = sqrtf(block.D);
}

void AlignBlocks(std::vector<tagHIST_BLOCK>& blocks) {
    // A range the engine reported as NaN or infinite cannot be re-binned.
    auto usable = [](float c) { return c > 0 && std::isfinite(c); };
    float m = 0;
    for (const tagHIST_BLOCK& b : blocks)
        if (usable(b.cFPS) && b.cFPS > m) m = b.cFPS;
    for (tagHIST_BLOCK& b : blocks) {
        b.mFPS = m;
        if (!usable(b.cFPS) || m <= 0) {
            b.xMaxA = b.xMax;
            b.ALIGNED = b.UNALIGNED;
            continue;
        }
        b.xMaxA = static_cast<int>(static_cast<float>(b.xMax) * b.cFPS / m + 0.5f);
        const std::uint64_t count = b.UNALIGNED.count;
        if (b.ALIGNED.count != count) b.ALIGNED.resize(count, true);
        if (!b.ALIGNED.data) continue;
        for (std::uint64_t j = 0; j < count; ++j) {
            const auto k = static_cast<std::uint64_t>(static_cast<float>(j) * b.cFPS / m + 0.5f);
            if (k < count) b.ALIGNED.data[k] = b.UNALIGNED.data[j];
        }
    }
}

namespace {
thread_local int t_sortDepth = 0; // see SortIntsDepth
}

int SortIntsDepth() {
    return t_sortDepth;
}

void SortInts(int* values, int count) {
    t_sortDepth = 0;
    if (!values || count < 2) return;
    constexpr int kStack = 2048;
    struct Range {
        int low, high;
    };
    Range stack[kStack];
    int top = 0;
    stack[top++] = {0, count - 1};
    t_sortDepth = 1;
    while (top > 0) {
        auto [low, high] = stack[--top];
        while (low < high) {
            const int pivot = values[low + (high - low) / 2];
            int i = low, j = high;
            do {
                while (values[i] < pivot)
                    ++i;
                while (pivot < values[j])
                    --j;
                if (i <= j) {
                    std::swap(values[i], values[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Push the larger part and go on with the smaller, so the stack stays near log2(count).
            const int middle = low + (high - low) / 2;
            if (i < middle) {
                if (i < high) {
                    if (top == kStack)
                        std::sort(values + i, values + high + 1);
                    else
                        stack[top++] = {i, high};
                    t_sortDepth = std::max(t_sortDepth, top);
                }
                high = j;
            } else {
                if (j > low) {
                    if (top == kStack)
                        std::sort(values + low, values + j + 1);
                    else
                        stack[top++] = {low, j};
                    t_sortDepth = std::max(t_sortDepth, top);
                }
                low = i;
            }
        }
    }
}
