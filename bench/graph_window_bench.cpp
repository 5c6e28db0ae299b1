// The graph window at 1920 x 1080 with 16 curves fed at 1 kHz.
// - RenderThread: the render thread as it runs, fed by a host thread in real time; "fps" is
//   the frames it presents a second, and the process CPU time is what it all costs.
// - FrameAgainstClearAndBlit: one frame's work on the calling thread (40 values per curve, then
//   draw and present) against the floor (clearing a surface of the same size and presenting it),
//   interleaved, warm-up left out, in 15 rounds of some 200 frames a side on one core; prints the
//   rounds' median and worst ratio and a verdict (target: the median at most 1.30).
#include <benchmark/benchmark.h>

#include <afxwin.h>
#include <gdi/ddraw_window.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "DirectShowWnd.h"
#include "ZtGraphBase.h"
#include "ZtGraphDX.h"
#include "machine_load.h"
#include "thread_placement.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kCurves = 16;

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

struct Graph {
    CWnd frame;
    CZtGraphBase graph;
    Graph() {
        frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                       nullptr);
        graph.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &frame, 1);
        graph.CreateDX();
        for (int id = 1; id <= kCurves; ++id) {
            graph.AddGraph(id, id);
            graph.SetMinMax(id, -1.5f, 1.5f, false);
            graph.Enable(id, true);
        }
        graph.SetPeriod(10.0);
        graph.Reset(0.0);
        Pump();
    }
    ~Graph() {
        graph.DestroyWindow();
        frame.DestroyWindow();
        Pump();
    }
    void Push(ULONGLONG us) {
        for (int id = 1; id <= kCurves; ++id)
            graph.PushVar(id, us, static_cast<float>(std::sin(static_cast<double>(us) * 1e-6 * (1 + id))));
    }
};

void BM_RenderThread(benchmark::State& state) {
    Graph g;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const auto start = std::chrono::steady_clock::now();
        ULONGLONG next = 0;
        while (!stop) {
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            for (; next <= static_cast<ULONGLONG>(now.count()); next += 1000)
                g.Push(next);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Let the first layout happen (the thread waits 500 ms before its first pass).
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
         std::chrono::steady_clock::now() < until;) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto before = zt::gdi::DirectDrawPresentCount();
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
             std::chrono::steady_clock::now() < until;) {
            Pump(); // the window's timer keeps the visible flag current
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        frames += zt::gdi::DirectDrawPresentCount() - before;
    }
    stop = true;
    feeder.join();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The floor: clearing a surface of the same size and presenting it.
struct ClearAndBlit {
    CWnd frame;
    CDirectShowWnd window;
    std::uint32_t fill = 0;
    ClearAndBlit() {
        frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                       nullptr);
        window.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &frame, 1);
    }
    ~ClearAndBlit() {
        window.DestroyWindow();
        frame.DestroyWindow();
        Pump();
    }
    bool Draw() {
        SurfaceLock lock;
        lock.width = kWidth;
        lock.height = kHeight;
        lock.bitsPerPixel = 32;
        if (!window.LockSurface(&lock)) return false;
        std::memset(lock.pixels, static_cast<int>(++fill & 0xFF), static_cast<size_t>(lock.pitch) * kHeight);
        window.UnlockSurface(&lock);
        window.Present();
        return true;
    }
};

double g_medianRatio = 0, g_worstRatio = 0;

// One frame's work on the calling thread (40 values per curve, then draw and present) against the
// floor, in alternating batches of frames, the order alternating too, so a change in the machine's
// load hits both alike. A round is kPairs such pairs of batches (some 200 frames a side, a tenth of
// a second or more), so that no single interruption or burst of other work decides a round. The
// first frames of each (layout, first touch of the surfaces) are drawn before timing starts. Times
// are thread CPU time, so that a preemption by other work on the machine is not counted against
// either side, and the thread stays on one core (the first the process may use), so that both
// sides run on the same core's speed.
void BM_FrameAgainstClearAndBlit(benchmark::State& state) {
    const Placement place = Placement::Choose();
    if (place.pinned) PinThisThread(place.work);
    Graph g;
    CZtGraphDX* dx = g.graph.Renderer();
    dx->Relayout();
    ClearAndBlit floor;
    ULONGLONG t = 0;
    const auto frame = [&] {
        for (int i = 0; i < 40; ++i, t += 1000)
            g.Push(t);
        dx->RenderFrame();
    };
    constexpr int kWarmUp = 10, kBatch = 5, kPairs = 40;
    for (int i = 0; i < kWarmUp; ++i) {
        frame();
        if (!floor.Draw()) {
            state.SkipWithError("no surface");
            return;
        }
    }
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    std::vector<double> ratios, frameMs, floorMs;
    for (auto _ : state) {
        double spent[2] = {0, 0};
        for (int pair = 0; pair < kPairs; ++pair) {
            for (int side = 0; side < 2; ++side) {
                const bool graphNow = (side == 0) == (pair % 2 == 0);
                const double start = cpuNow();
                for (int i = 0; i < kBatch; ++i)
                    graphNow ? frame() : static_cast<void>(floor.Draw());
                spent[graphNow ? 0 : 1] += cpuNow() - start;
            }
        }
        frameMs.push_back(spent[0] * 1e3 / (kPairs * kBatch));
        floorMs.push_back(spent[1] * 1e3 / (kPairs * kBatch));
        ratios.push_back(spent[0] / spent[1]);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    g_medianRatio = median(ratios);
    g_worstRatio = *std::max_element(ratios.begin(), ratios.end());
    state.counters["frame_ms"] = median(frameMs);
    state.counters["floor_ms"] = median(floorMs);
    state.counters["ratio"] = g_medianRatio;
    state.counters["worst_ratio"] = g_worstRatio;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_FrameAgainstClearAndBlit)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_medianRatio > 0)
        std::printf(
            "frame / clear and blit: %.2f median, %.2f worst of the rounds (load %.2f); target at most "
            "1.30 (median): %s\n",
            g_medianRatio, g_worstRatio, LoadAverage(), g_medianRatio <= 1.30 ? "MET" : "NOT MET");
    return 0;
}
