// Stop of a statistics-histogram measurement of 1, 5 and 30 minutes at 25 frames a second with no
// sliding window (maxT 0: every frame's histograms are kept): its time, and how far the process's
// resident memory rose above where it stood when Stop began (peak MB). Beside them the size of
// the time-window record it handed out (T MB) and of its longest WriteFile call (line MB): the
// record is handed over line by line, so the peak follows the line, not the record.
//
// BM_HostileCounts: a measurement whose histograms hold counts of -N and +N that nearly cancel,
// so the means of the time windows lie far beyond the range: one repaint of the time-window view
// (repaint ms) and the Stop, against N 0 (an ordinary histogram).
#include <benchmark/benchmark.h>

#include <afxwin.h>

#include "ZtEngine.h"
#include "ZtEngineEx.h"
#include "standin/script.h"
#include "ZtStatHist.h"
#include "machine_load.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

class ScriptedHost : public CZtStatHist {
public:
    explicit ScriptedHost(CZtEngineLD* engine) : engine(engine) {}
    double GetTimer() override { return timer; }
    CZtEngineLD* GetEngine() override { return engine; }
    bool WriteFile(const wchar_t*, const void*, unsigned, bool, bool) override { return true; }
    CZtEngineLD* engine;
    double timer = 0;
};

void BM_HostileCounts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CZtEngineExNS::CZtEngineExLD engine;
    std::vector<int> counts(256);
    counts[100] = 10;
    counts[20] = -n;
    counts[230] = n;
    for (int var : {108, 120})
        zt::standin::script::SetHistogram(engine, var, counts, 25.0f);
    CWnd parent;
    parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    double repaint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<ScriptedHost>(engine.GetEngine());
        host->Create(parent.GetSafeHwnd());
        CWnd* t = CWnd::FromHandle(host->GetWindow(L"T"));
        t->MoveWindow(0, 0, 800, 600);
        t->ShowWindow(SW_SHOW);
        host->Start(true, false, 0, 0);
        for (int i = 0; i < 60; ++i) {
            host->timer += 1.0;
            host->OnNewVar(47, i);
        }
        state.ResumeTiming();
        host->Stop();
        state.PauseTiming();
        // The view now draws the finished measurement's windows.
        const auto before = std::chrono::steady_clock::now();
        t->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        repaint =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["repaint ms"] = repaint;
    state.counters["load"] = LoadAverage();
    parent.DestroyWindow();
}

BENCHMARK(BM_HostileCounts)
    ->ArgName("N")
    ->Arg(0)
    ->Arg(3'000'000)
    ->Arg(10'000'000)
    ->Arg(30'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
