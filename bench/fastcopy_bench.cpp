// FastCopy against memcpy (and FastFill against memset) over sizes and addresses: every 64 bytes
// up to 4 KiB (and the sizes at the edges of the copy's paths), then powers of two up to
// 64 MiB with the sizes around the streaming threshold. Each size is copied at many source and
// destination offsets within a cache line (all 64 destinations with the source aligned, all 64
// sources with the destination aligned, and both moved together; fewer above 64 KiB, where a copy
// takes long). For each (size, offsets) the two sides are timed in short batches, side by side in
// pairs (in alternating order), several pairs a pass and the passes spread over the whole scan; a
// case's ratio is the median of its pairs' ratios. The processor's speed here drifts by some 10 %
// within milliseconds (other cores' work moves its clock), so two adjacent batches compare at one
// speed where the fastest batch of each side, taken apart, may come from different speeds; a burst
// of other work slows one batch of a pair and moves only that pair's ratio. A case whose ratio falls
// below its target is measured again with three times the passes (its pairs carry on), so that a
// worst case is the code's and not a disturbed stretch. A ratio is memcpy's time over ours: 1.00 or
// more means ours is at least as fast. It prints, per size class, the mean and the worst ratio and
// where the worst was (and, as a cross-check, the worst ratio of each case's fastest batches), then
// a verdict per target; each case below its target is listed on the error stream. The same scan of
// memcpy against itself shows the measurement's resolution: where FastCopy hands a copy to memcpy,
// or moves it with the string move memcpy itself takes there, or where both are bound by the same
// cache's bandwidth, its ratio can only differ from 1.00 by that much.
// Run pinned to one core: taskset -c 3 build/release/bench/fastcopy_bench [passes [largest size [smallest
// size]]]
//
// A last case shows what streaming stores are for: a 1 MiB table is walked (so it sits in the
// cache), a frame above the streaming threshold is copied, and the walk after the copy is timed.
#include "shared/fastcopy.h"

#include <benchmark/benchmark.h>

#include <alloca.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine_load.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

Block TouchedBlock(size_t bytes) {
    const size_t rounded = (bytes + 128 + 4095) / 4096 * 4096;
    Block b(static_cast<unsigned char*>(std::aligned_alloc(4096, rounded)));
    if (b) std::memset(b.get(), 1, rounded); // fault the pages in before timing
    return b;
}

enum class Op { Copy, Fill, Control };

// Seconds for `reps` operations of n bytes.
// The operation is a template argument, so that each side's loop holds its call and nothing else
// (a run-time test left inside one side's loop cost that side some 10 % on short copies). Each loop
// is a function of its own on a cache line's start, so the two loops of the control, which hold the
// same code, also lie alike for the processor's instruction fetch.
template <Op op, bool Ours>
[[gnu::noinline, gnu::aligned(64)]] double BatchOf(unsigned char* d, const unsigned char* s, size_t n,
                                                   int reps) {
    const auto start = Clock::now();
    for (int i = 0; i < reps; ++i) {
        // The size is opaque on every pass, as for a caller whose sizes vary.
        size_t m = n;
        benchmark::DoNotOptimize(m);
        if constexpr (op == Op::Control)
            benchmark::DoNotOptimize(std::memcpy(d, s, m));
        else if constexpr (op == Op::Copy)
            benchmark::DoNotOptimize(Ours ? FastCopy(d, s, m) : std::memcpy(d, s, m));
        else
            benchmark::DoNotOptimize(Ours ? FastFill(d, 0, m) : std::memset(d, 0, m));
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <bool Ours> double Batch(Op op, unsigned char* d, const unsigned char* s, size_t n, int reps) {
    switch (op) {
    case Op::Copy:
        return BatchOf<Op::Copy, Ours>(d, s, n, reps);
    case Op::Fill:
        return BatchOf<Op::Fill, Ours>(d, s, n, reps);
    case Op::Control:
        break;
    }
    return BatchOf<Op::Control, Ours>(d, s, n, reps);
}

struct Offsets {
    size_t dst, src;
};

std::vector<Offsets> OffsetScan(Op op, size_t n) {
    std::vector<Offsets> scan;
    if (n <= (64u << 10)) {
        for (size_t o = 0; o < 64; ++o) {
            scan.push_back({o, 0});
            if (op == Op::Fill) continue;
            if (o != 0) scan.push_back({0, o});
            if (o != 0) scan.push_back({o, o});
        }
    } else {
        for (size_t o : {0, 1, 8, 16, 31, 32, 33, 63}) {
            scan.push_back({o, 0});
            if (op == Op::Fill) continue;
            if (o != 0) scan.push_back({0, o});
            if (o != 0) scan.push_back({o, o});
        }
    }
    return scan;
}

std::vector<size_t> Sizes(size_t smallest, size_t largest) {
    std::vector<size_t> sizes{16, 32, 33, 48, 65, 511, 513, 1023, 1025, 2112, 2113};
    for (size_t n = 64; n <= 4096; n += 64)
        sizes.push_back(n);
    for (size_t n = 8192; n <= (64u << 20); n *= 2)
        sizes.push_back(n);
    for (size_t n :
         {(16u << 10) + 64, (512u << 10) - 64, (3u << 20) - 64, (3u << 20) + 4096, 6u << 20, 12u << 20})
        sizes.push_back(n);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::upper_bound(sizes.begin(), sizes.end(), largest), sizes.end());
    sizes.erase(sizes.begin(), std::lower_bound(sizes.begin(), sizes.end(), smallest));
    return sizes;
}

struct Class {
    const char* name;
    size_t from, to; // inclusive
    double sum = 0, worst = 1e9, fastestWorst = 1e9;
    int count = 0;
    size_t worstSize = 0;
    Offsets worstAt{};
};

struct Target {
    const char* what;
    size_t from, to;
    double floor;
    double worst = 1e9, fastestWorst = 1e9;
    int below = 0, count = 0;
};

// The target a copy of n bytes is held to; 0 where none applies.
double FloorFor(const std::vector<Target>& targets, size_t n) {
    double floor = 0;
    for (const Target& t : targets)
        if (n >= t.from && n <= t.to) floor = std::max(floor, t.floor);
    return floor;
}

struct Case {
    size_t n;
    Offsets at;
    int reps;
    double ours = 1e9, lib = 1e9; // fastest batch of each side so far
    std::vector<float> paired{};  // each pair's ratio of its two adjacent batches
    // The median of the pairs' ratios: both batches of a pair run at one clock speed, and a burst
    // that slows one batch moves only that pair's ratio.
    double ratio() const {
        std::vector<float> v = paired;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    // The fastest batches' ratio, as a cross-check: it compares batches timed apart.
    double fastestRatio() const { return lib / ours; }
};

constexpr int kPairsPerPass = 4;

// One pass: every case with kPairsPerPass pairs of batches, the side that goes first alternating.
[[gnu::noinline]] void MeasurePass(Op op, unsigned char* dstBase, const unsigned char* srcBase,
                                   std::vector<Case*>& cases, int pass) {
    for (Case* c : cases) {
        unsigned char* d = dstBase + c->at.dst;
        const unsigned char* s = srcBase + c->at.src;
        Batch<true>(op, d, s, c->n, 1); // warm both sides' code and the data
        Batch<false>(op, d, s, c->n, 1);
        for (int pair = 0; pair < kPairsPerPass; ++pair) {
            double ours, lib;
            if ((pass + pair) % 2 == 0) {
                ours = Batch<true>(op, d, s, c->n, c->reps);
                lib = Batch<false>(op, d, s, c->n, c->reps);
            } else {
                lib = Batch<false>(op, d, s, c->n, c->reps);
                ours = Batch<true>(op, d, s, c->n, c->reps);
            }
            c->ours = std::min(c->ours, ours);
            c->lib = std::min(c->lib, lib);
            c->paired.push_back(static_cast<float>(lib / ours));
        }
    }
}

// The stack below the pass's frame: a step that is no divisor of a page, so that successive passes
// run the timing loops at page offsets spread over the page.
constexpr size_t kStackStep = 592;

[[gnu::noinline]] void MeasurePassAtDepth(Op op, unsigned char* dstBase, const unsigned char* srcBase,
                                          std::vector<Case*>& cases, int pass) {
    auto* pad = static_cast<unsigned char*>(alloca(pass % 7 * kStackStep + 16));
    benchmark::DoNotOptimize(pad);
    MeasurePass(op, dstBase, srcBase, cases, pass);
}

// Each pass measures every case, and the passes run one after the other, so the pairs of a case
// are spread over the whole scan: a stretch of contention on the core (another program's time
// slice, a busy neighbour) cannot cover all of them. Each pass also runs at another depth of the
// stack. Where the stack's frames and a case's buffers share the low 12 bits of their addresses,
// the processor takes the frames' loads and stores (the size, the return address) as depending on
// the copy's: the two sides' loops have frames of different sizes, so such an alias stalls one side
// only, by some tens of cycles a call (a 192-byte copy measured 0.45 at one depth and 1.3 at
// another, 1.0 at all others). That belongs to neither copy but to where the harness's stack lies
// (ASLR moved it from run to run, and with it the sizes below target); at another depth each pass,
// it reaches a few of a case's pairs and not their median. A case below its target then gets three
// times the passes again, spread alike.
void Measure(Op op, unsigned char* dstBase, const unsigned char* srcBase, std::vector<Case*>& cases,
             int passes) {
    for (int pass = 0; pass < passes; ++pass)
        MeasurePassAtDepth(op, dstBase, srcBase, cases, pass);
}

void Scan(Op op, int rounds, size_t smallest, size_t largest, std::vector<Class>& classes,
          std::vector<Target>& targets) {
    Block dstBlock = TouchedBlock(largest), srcBlock = TouchedBlock(largest);
    if (!dstBlock || !srcBlock) {
        std::printf("out of memory\n");
        return;
    }
    std::vector<Case> cases;
    for (size_t n : Sizes(smallest, largest)) {
        // A batch of a few microseconds (far above the clock's cost, short enough that few are
        // interrupted), or one operation when that takes longer.
        const int reps = int(std::clamp<size_t>((size_t(256) << 10) / n, 1, 4096));
        for (const Offsets& at : OffsetScan(op, n))
            cases.push_back({n, at, reps});
    }
    std::vector<Case*> all;
    for (Case& c : cases)
        all.push_back(&c);
    Measure(op, dstBlock.get(), srcBlock.get(), all, rounds);
    std::vector<Case*> below;
    for (Case* c : all)
        if (c->ratio() < FloorFor(targets, c->n)) below.push_back(c);
    Measure(op, dstBlock.get(), srcBlock.get(), below, 3 * rounds);

    for (size_t i = 0; i < cases.size();) {
        const size_t n = cases[i].n;
        double sizeWorst = 1e9, sizeSum = 0;
        int sizeCount = 0;
        for (; i < cases.size() && cases[i].n == n; ++i) {
            const double ratio = cases[i].ratio();
            const Offsets at = cases[i].at;
            sizeWorst = std::min(sizeWorst, ratio);
            sizeSum += ratio;
            ++sizeCount;
            if (ratio < FloorFor(targets, n))
                std::fprintf(stderr, "  below: %zu +%zu +%zu %.3f\n", n, at.dst, at.src, ratio);
            const double fastest = cases[i].fastestRatio();
            for (Class& c : classes) {
                if (n < c.from || n > c.to) continue;
                c.fastestWorst = std::min(c.fastestWorst, fastest);
                c.sum += ratio;
                ++c.count;
                if (ratio < c.worst) {
                    c.worst = ratio;
                    c.worstSize = n;
                    c.worstAt = at;
                }
            }
            for (Target& t : targets) {
                if (n < t.from || n > t.to) continue;
                ++t.count;
                t.worst = std::min(t.worst, ratio);
                t.fastestWorst = std::min(t.fastestWorst, fastest);
                if (ratio < t.floor) ++t.below;
            }
        }
        std::fprintf(stderr, "%s %10zu: mean %.2f worst %.2f over %d offsets\n",
                     op == Op::Copy   ? "copy"
                     : op == Op::Fill ? "fill"
                                      : "control",
                     n, sizeSum / sizeCount, sizeWorst, sizeCount);
    }
    std::fprintf(stderr, "%zu of %zu cases measured again\n", below.size(), all.size());
}

std::vector<Class> Classes() {
    return {{"1-256", 1, 256},
            {"257-512", 257, 512},
            {"513-1023", 513, 1023},
            {"1K-4K", 1024, 4096},
            {"4K-64K", 4097, 64u << 10},
            {"64K-1M", (64u << 10) + 1, 1u << 20},
            {"1M-3M", (1u << 20) + 1, 3u << 20},
            {"3M-16M", (3u << 20) + 1, 16u << 20},
            {"16M-64M", (16u << 20) + 1, 64u << 20}};
}

void Print(const char* title, const std::vector<Class>& classes) {
    std::printf("\n%s: memcpy-or-memset time / ours per size class (>= 1.00: ours at least as fast)\n",
                title);
    std::printf("%-10s %6s %6s %6s %8s  %s\n", "bytes", "cases", "mean", "worst", "fastest",
                "worst at (size dst+ src+)");
    for (const Class& c : classes) {
        if (c.count == 0) continue;
        std::printf("%-10s %6d %6.2f %6.2f %8.2f  %zu +%zu +%zu\n", c.name, c.count, c.sum / c.count, c.worst,
                    c.fastestWorst, c.worstSize, c.worstAt.dst, c.worstAt.src);
    }
}

// The walk of a cache-resident table after a large copy: a copy that streams leaves the table in
// the cache. Times in microseconds, fastest of the rounds.
constexpr size_t kTableBytes = size_t(1) << 20;

uint64_t Walk(const uint64_t* table) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kTableBytes / sizeof(uint64_t); i += 8) // one word of each cache line
        sum += table[i];
    return sum;
}

void WalkAfterCopy(size_t frame, int rounds) {
    Block dst = TouchedBlock(frame), src = TouchedBlock(frame), table = TouchedBlock(kTableBytes);
    if (!dst || !src || !table) return;
    const auto* words = reinterpret_cast<const uint64_t*>(table.get());
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < rounds; ++r) {
        for (int ours = 0; ours < 2; ++ours) {
            benchmark::DoNotOptimize(Walk(words));
            benchmark::DoNotOptimize(ours ? FastCopy(dst.get(), src.get(), frame)
                                          : std::memcpy(dst.get(), src.get(), frame));
            benchmark::ClobberMemory();
            const auto start = Clock::now();
            benchmark::DoNotOptimize(Walk(words));
            best[ours] = std::min(best[ours], std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    std::printf("walk of a 1 MiB table after a %zu MiB copy: memcpy %.1f us, FastCopy %.1f us "
                "(FastCopy streams above %zu bytes)\n",
                frame >> 20, best[0] * 1e6, best[1] * 1e6, zt::StreamThreshold());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const size_t largest =
        argc > 2 ? std::clamp<size_t>(std::strtoull(argv[2], nullptr, 0), 64, 64u << 20) : 64u << 20;
    const size_t smallest = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0;
    std::vector<Class> copy = Classes(), fill = Classes(), control = Classes();
    std::vector<Target> copyTargets{{"worst copy below 1 KiB at least 0.90", 1, 1023, 0.90},
                                    {"worst copy 1 KiB to 16 MiB at least 0.95", 1024, 16u << 20, 0.95}};
    std::vector<Target> controlTargets = copyTargets, fillTargets;
    const double loadBefore = LoadAverage();
    Scan(Op::Copy, rounds, smallest, largest, copy, copyTargets);
    Scan(Op::Control, rounds, smallest, largest, control, controlTargets);
    Scan(Op::Fill, rounds, smallest, largest, fill, fillTargets);
    Print("FastCopy", copy);
    Print("memcpy against itself (the resolution)", control);
    Print("FastFill", fill);
    std::printf("\n");
    if (largest == (64u << 20)) {
        WalkAfterCopy(64u << 20, rounds);
        WalkAfterCopy(256u << 20, std::min(rounds, 3));
    }
    std::printf("\ntargets (%d passes of %d pairs per case, %d more passes below the target; median of the "
                "pairs' ratios; "
                "load %.2f before, %.2f after):\n",
                rounds, kPairsPerPass, 3 * rounds, loadBefore, LoadAverage());
    for (size_t i = 0; i < copyTargets.size(); ++i) {
        const Target& t = copyTargets[i];
        // memcpy against itself over the same cases: how far a ratio strays from 1.00 by noise alone.
        const double resolution = std::max(0.0, 1.0 - controlTargets[i].worst);
        const char* verdict = t.count == 0                      ? "no case scanned"
                              : t.below == 0                    ? "MET"
                              : t.worst >= t.floor - resolution ? "MET within the resolution"
                                                                : "NOT MET";
        std::printf("  %-44s worst %.2f (fastest %.2f), %d of %d cases below (memcpy against itself: worst "
                    "%.2f, fastest %.2f): %s\n",
                    t.what, t.worst, t.fastestWorst, t.below, t.count, controlTargets[i].worst,
                    controlTargets[i].fastestWorst, verdict);
    }
    return 0;
}
