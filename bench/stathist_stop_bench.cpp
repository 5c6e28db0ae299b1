// Stop of a statistics-histogram measurement of 1, 5 and 30 minutes at 25 frames a second with no
// sliding window (maxT 0: every frame's histograms are kept): its time, and how far the process's
// resident memory rose above where it stood when Stop began (peak MB). Beside them the size of
// the time-window record it handed out (T MB) and of its longest WriteFile call (line MB): the
// record is handed over line by line, so the peak follows the line, not the record.
#include <benchmark/benchmark.h>

#include <afxwin.h>

#include "ZtEngine.h"
#include "ZtStatHist.h"
#include "machine_load.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kFramesPerSecond = 25;

class BenchHost : public CZtStatHist {
public:
    double GetTimer() override { return timer; }
    CZtEngineLD* GetEngine() override { return &engine; }
    bool WriteFile(const wchar_t* name, const void*, unsigned size, bool, bool) override {
        if (std::wcscmp(name, L"HIST_T") == 0) {
            tBytes += size;
            longest = std::max<size_t>(longest, size);
        }
        return true;
    }
    CZtEngineLD engine;
    double timer = 0;
    size_t tBytes = 0, longest = 0;
};

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
    long kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && line[n] == ':')
                kb = std::strtol(line + n + 1, nullptr, 10);
        std::fclose(f);
    }
    return kb;
}

// Lets VmHWM start again from the current resident size.
void ResetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_StopAfterMinutes(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0)) * 60 * kFramesPerSecond;
    CWnd parent;
    parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<BenchHost>();
        host->Create(parent.GetSafeHwnd());
        host->SetMaxT(0);
        host->Start(true, false, 0, 0);
        for (int i = 0; i < frames; ++i) {
            host->timer += 1.0 / kFramesPerSecond;
            host->OnNewVar(47, i);
        }
        const long before = StatusKb("VmRSS");
        ResetPeak();
        state.ResumeTiming();
        host->Stop();
        state.PauseTiming();
        const long peak = StatusKb("VmHWM");
        state.counters["peak MB"] = static_cast<double>(peak - before) / 1024.0;
        state.counters["T MB"] = static_cast<double>(host->tBytes) / 1e6;
        state.counters["line MB"] = static_cast<double>(host->longest) / 1e6;
        host.reset();
        state.ResumeTiming();
    }
    state.counters["load"] = LoadAverage();
    parent.DestroyWindow();
}

BENCHMARK(BM_StopAfterMinutes)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(5)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
