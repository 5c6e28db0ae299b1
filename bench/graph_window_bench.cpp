// The graph window at 1920 x 1080 with 16 curves fed at 1 kHz.
// - RenderThread: the render thread as it runs, fed by a host thread in real time; "fps" is
//   the frames it presents a second, and the process CPU time is what it all costs.
// - Frame: one frame's work on the calling thread (40 values per curve, then draw and
//   present), so "fps" is the most the renderer could draw.
// - ClearAndBlit: the floor, clearing the same surface and presenting it.
#include <benchmark/benchmark.h>

#include <afxwin.h>
#include <gdi/ddraw_window.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "DirectShowWnd.h"
#include "ZtGraphBase.h"
#include "ZtGraphDX.h"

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

void BM_Frame(benchmark::State& state) {
    Graph g;
    CZtGraphDX* dx = g.graph.Renderer();
    dx->Relayout();
    ULONGLONG t = 0;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i, t += 1000)
            g.Push(t);
        dx->RenderFrame();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ClearAndBlit(benchmark::State& state) {
    CWnd frame;
    frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                   nullptr);
    CDirectShowWnd window;
    window.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &frame, 1);
    std::uint32_t fill = 0;
    for (auto _ : state) {
        SurfaceLock lock;
        lock.width = kWidth;
        lock.height = kHeight;
        lock.bitsPerPixel = 32;
        if (!window.LockSurface(&lock)) {
            state.SkipWithError("no surface");
            break;
        }
        std::memset(lock.pixels, static_cast<int>(++fill & 0xFF), static_cast<size_t>(lock.pitch) * kHeight);
        window.UnlockSurface(&lock);
        window.Present();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    window.DestroyWindow();
    frame.DestroyWindow();
}
BENCHMARK(BM_ClearAndBlit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
