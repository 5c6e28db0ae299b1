// One second of graph data: 16 curves at 1 kHz each, rendered 25 times as the renderer
// does, on a 1920 x 1080 surface with its shadow. With a period of 1 s that second is one
// full sweep of the 1920 columns; with the default 60 s it is 32 columns. The second
// argument puts half of the curves on the automatic range, whose changes refill their bands.
// The floor is one memset of the same surface and shadow.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ZtGraphItem.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kCurves = 16, kRate = 1000, kRenders = 25;

struct BenchOwner : IGraphOwner {
    LONGLONG period = 1000000, latest = 0, start = 0, swept = 0;
    bool fullRedraw = true;
    std::vector<DWORD> surface = std::vector<DWORD>(kWidth * kHeight), shadow = surface;
    SurfaceLock lock;
    BenchOwner() {
        lock.pixels = surface.data();
        lock.shadow = shadow.data();
        lock.pitch = kWidth * 4;
        lock.width = kWidth;
        lock.height = kHeight;
    }
    LONGLONG GetPeriod() const override { return period; }
    LONGLONG GetLatestTime() const override { return latest; }
    LONGLONG GetWindowStart() const override { return start; }
    LONGLONG GetLastSwept() const override { return swept; }
    void SetLastSwept(LONGLONG t) override { swept = t; }
    bool IsFullRedraw() const override { return fullRedraw; }
    RECT GetLayoutRect() const override { return {0, 0, kWidth, kHeight}; }
    const SurfaceLock* GetSurfaceLock() const override { return &lock; }
    bool GetMarkerPixel(int, DWORD*) const override { return false; }
    int GetSmallIconWidth() const override { return 16; }
    void SetLabel(int, int, int, const wchar_t*, int, COLORREF) override {}
    void SetTimeLabel(int, int, int, const wchar_t*, int, COLORREF) override {}
};

void BM_GraphSecondOfData(benchmark::State& state) {
    BenchOwner owner;
    owner.period = state.range(0) * 1000000;
    CZtGraphItem axis(&owner);
    std::vector<std::unique_ptr<CZtGraphItem>> curves;
    axis.Layout(0, kHeight);
    for (int i = 0; i < kCurves; ++i) {
        curves.push_back(std::make_unique<CZtGraphItem>(&owner, i + 1));
        curves.back()->m_range.m_auto = state.range(1) && i % 2 == 0;
        curves.back()->m_range.m_fixedMin = -1;
        curves.back()->m_range.m_fixedMax = 1;
        curves.back()->Layout(i, kHeight / kCurves);
    }
    std::uint64_t t = 0;
    auto render = [&] {
        owner.start = owner.latest - owner.latest % owner.period;
        if (axis.m_newData) axis.DrawItem();
        axis.SweepClear();
        for (auto& c : curves)
            if (c->m_newData) c->DrawItem();
        owner.fullRedraw = false;
    };
    render();
    for (auto _ : state) {
        for (int r = 0; r < kRenders; ++r) {
            for (int k = 0; k < kRate / kRenders; ++k, t += 1000) {
                owner.latest = static_cast<LONGLONG>(t);
                for (int i = 0; i < kCurves; ++i)
                    curves[i]->PushValue(t, std::sin(static_cast<float>(t) * 1e-5f * (i + 1)));
            }
            render();
        }
        benchmark::DoNotOptimize(owner.surface.data());
    }
    state.SetLabel("time per second of data");
}
BENCHMARK(BM_GraphSecondOfData)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_MemsetSurfaceAndShadow(benchmark::State& state) {
    BenchOwner owner;
    for (auto _ : state) {
        std::memset(owner.surface.data(), 0xFF, owner.surface.size() * 4);
        std::memset(owner.shadow.data(), 0xFF, owner.shadow.size() * 4);
        benchmark::DoNotOptimize(owner.surface.data());
        benchmark::DoNotOptimize(owner.shadow.data());
    }
}
BENCHMARK(BM_MemsetSurfaceAndShadow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
