// FastCopy against memcpy and FastFill against memset, aligned (both addresses on 64 bytes) and
// misaligned (destination +1, source +3), 64 B to 64 MiB. After the usual table it prints, per size,
// the library call's time divided by ours: 1.00 or more means ours is at least as fast. A last case
// shows what streaming stores are for: a 1 MiB table is walked (so it sits in the cache), a 64 MiB
// frame is copied, and the walk of the table after the copy is timed; a copy that kept the table in
// the cache makes that walk faster.
#include "shared/fastcopy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Op { Copy, Fill, WalkAfterCopy };

struct Case {
    Op op;
    bool aligned;
    bool ours;
    size_t size;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

Block TouchedBlock(size_t bytes) {
    Block b(static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + 64 + 63) / 64 * 64)));
    if (b) std::memset(b.get(), 1, bytes + 64); // fault the pages in before timing
    return b;
}

constexpr size_t kFrameBytes = size_t(64) << 20;
constexpr size_t kTableBytes = size_t(1) << 20;

uint64_t Walk(const uint64_t* table) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kTableBytes / sizeof(uint64_t); i += 8) // one word of each cache line
        sum += table[i];
    return sum;
}

void RunWalkAfterCopy(benchmark::State& state, Case c) {
    Block dst = TouchedBlock(kFrameBytes), src = TouchedBlock(kFrameBytes), table = TouchedBlock(kTableBytes);
    if (!dst || !src || !table) {
        state.SkipWithError("out of memory");
        return;
    }
    const auto* words = reinterpret_cast<const uint64_t*>(table.get());
    for (auto _ : state) {
        state.PauseTiming();
        benchmark::DoNotOptimize(Walk(words));
        benchmark::DoNotOptimize(c.ours ? FastCopy(dst.get(), src.get(), kFrameBytes)
                                        : std::memcpy(dst.get(), src.get(), kFrameBytes));
        benchmark::ClobberMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Walk(words));
    }
}

void Run(benchmark::State& state, Case c) {
    if (c.op == Op::WalkAfterCopy) return RunWalkAfterCopy(state, c);
    Block dstBlock = TouchedBlock(c.size), srcBlock = TouchedBlock(c.size);
    if (!dstBlock || !srcBlock) {
        state.SkipWithError("out of memory");
        return;
    }
    unsigned char* dst = dstBlock.get() + (c.aligned ? 0 : 1);
    const unsigned char* src = srcBlock.get() + (c.aligned ? 0 : 3);
    for (auto _ : state) {
        // The size is opaque on every pass, as for a caller whose sizes vary: FastCopy's inline
        // tests cannot be hoisted out of the loop, and the library call cannot be specialised.
        size_t n = c.size;
        benchmark::DoNotOptimize(n);
        if (c.op == Op::Copy)
            benchmark::DoNotOptimize(c.ours ? FastCopy(dst, src, n) : std::memcpy(dst, src, n));
        else
            benchmark::DoNotOptimize(c.ours ? FastFill(dst, 0, n) : std::memset(dst, 0, n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size));
}

std::map<std::string, Case>& Registered() {
    static std::map<std::string, Case> cases;
    return cases;
}

// The console table plus a closing ratio summary built from the fastest repetition of each case
// (or the single run), which is the figure least disturbed by other work on the machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool usable =
                run.run_type == Run::RT_Aggregate ? run.aggregate_name == "min" : run.repetitions <= 1;
            if (!usable || run.error_occurred) continue;
            auto it = Registered().find(run.run_name.function_name);
            if (it == Registered().end()) continue;
            const Case& c = it->second;
            times_[{c.size, Column(c)}][c.ours ? 0 : 1] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nlibrary time / ours (>= 1.00: ours at least as fast)\n");
        std::printf("%10s %14s %14s %14s %14s %14s\n", "bytes", "copy aligned", "copy misalign",
                    "fill aligned", "fill misalign", "walk after 64M");
        size_t lastSize = 0;
        for (const auto& [key, t] : times_) {
            if (key.first == lastSize) continue;
            lastSize = key.first;
            std::printf("%10zu", key.first);
            for (int column = 0; column < 5; ++column) {
                auto it = times_.find({key.first, column});
                if (it == times_.end() || it->second[0] <= 0 || it->second[1] <= 0)
                    std::printf(" %14s", "-");
                else
                    std::printf(" %14.2f", it->second[1] / it->second[0]);
            }
            std::printf("\n");
        }
    }

private:
    static int Column(const Case& c) {
        return c.op == Op::WalkAfterCopy ? 4 : (c.op == Op::Fill ? 2 : 0) + (c.aligned ? 0 : 1);
    }
    std::map<std::pair<size_t, int>, double[2]> times_; // [ours, library]
};

// iterations: 0 runs for minTime seconds; else exactly that many (the walk after a copy times a
// few microseconds per 64 MiB copy, so a time goal would copy for minutes).
void Register(const std::string& name, const Case& c, double minTime, int iterations = 0) {
    Registered().emplace(name, c);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), Run, c);
    if (iterations > 0)
        b->Iterations(iterations);
    else
        b->MinTime(minTime);
    b->Repetitions(10)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void RegisterAll() {
    for (size_t size = 64; size <= (64u << 20); size *= 4) {
        for (Op op : {Op::Copy, Op::Fill}) {
            for (bool aligned : {true, false}) {
                for (bool ours : {true, false}) {
                    const Case c{op, aligned, ours, size};
                    const std::string name = std::string(op == Op::Copy ? (ours ? "FastCopy" : "memcpy")
                                                                        : (ours ? "FastFill" : "memset")) +
                                             (aligned ? "/aligned/" : "/misaligned/") + std::to_string(size);
                    Register(name, c, 0.05);
                }
            }
        }
    }
    for (bool ours : {true, false})
        Register(std::string(ours ? "FastCopy" : "memcpy") + "/walk-after-64M-copy/" +
                     std::to_string(kTableBytes),
                 Case{Op::WalkAfterCopy, true, ours, kTableBytes}, 0, 20);
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
