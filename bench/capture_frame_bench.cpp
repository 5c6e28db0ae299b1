// The capture window's frame path: a 640x480 RGB24 synthetic camera previewed through the
// window's graph at the camera's full speed, timed from the sample reaching the window's grabber
// to the host's callback having returned (the window paints kept frames, so each frame is copied
// once). Every other frame times a bare memcpy of the sample instead, so both figures see frames
// fresh from the camera; a memcpy of a frame in cache is run as well. Allocations are counted on
// the path (the streaming thread inside the window's grabber) and in the whole process (which
// includes the stand-in camera's paced wait). Closing lines print the ratios (target: at most
// 1.20 against the fresh copy) and the allocations per frame (target: 0 on the path).
#include "AMCapWndBase.h"

#include "shared/mmx_array.h"

#include <dshow/devices.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::atomic<long long> g_allocations{0};
std::atomic<long long> g_pathAllocations{0};
thread_local bool t_onPath = false; // inside the window's part of a frame

constexpr LONG kWidth = 640, kHeight = 480;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
constexpr int kCameraFps = 60;

const zt::MmxAllocator* g_previousMmx = nullptr;
const zt::MmxAllocator g_countingMmx{
    [](zt::MmxStorage storage, size_t bytes) {
        ++g_allocations;
        if (t_onPath) ++g_pathAllocations;
        return g_previousMmx->allocate(storage, bytes);
    },
    [](zt::MmxStorage storage, void* block) { g_previousMmx->free(storage, block); }};

// Times in microseconds, the benchmarks' unit.
double g_memcpyUs = 0, g_frameUs = 0, g_allocsPerFrame = -1, g_pathAllocsPerFrame = -1, g_coldCopyUs = 0;

void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<unsigned char> src(kFrameBytes, 7), dst(kFrameBytes, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcpy(dst.data(), src.data(), kFrameBytes));
        benchmark::ClobberMemory();
    }
}

// Times the window's grabber on each camera sample and hands the durations to the benchmark.
class TimedCallback final : public ISampleGrabberCB {
public:
    explicit TimedCallback(ISampleGrabberCB* inner) : m_inner(inner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Every other frame times a bare copy of the sample as it arrives instead of the window's path,
    // so that both figures see frames as fresh from the camera.
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
        BYTE* data = nullptr;
        const LONG size = sample ? sample->GetActualDataLength() : 0;
        if (m_copyNext && sample && SUCCEEDED(sample->GetPointer(&data)) && size > 0 &&
            size_t(size) <= m_scratch.size()) {
            const auto start = std::chrono::steady_clock::now();
            std::memcpy(m_scratch.data(), data, size_t(size));
            benchmark::ClobberMemory();
            m_copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++m_copies;
            m_copyNext = false;
            t_onPath = true;
            const HRESULT hr = m_inner->SampleCB(time, sample);
            t_onPath = false;
            return hr;
        }
        m_copyNext = true;
        t_onPath = true;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = m_inner->SampleCB(time, sample);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t_onPath = false;
        {
            std::lock_guard guard(m_lock);
            if (m_durations.size() < 4096) m_durations.push_back(seconds); // reserved: no allocation here
        }
        m_ready.notify_one();
        return hr;
    }
    double CopySeconds() const { return m_copies ? m_copySeconds / double(m_copies) : 0; }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }

    double Next() {
        std::unique_lock lock(m_lock);
        m_ready.wait_for(lock, std::chrono::seconds(5), [&] { return m_taken < m_durations.size(); });
        return m_taken < m_durations.size() ? m_durations[m_taken++] : -1;
    }
    void Reserve() {
        m_durations.reserve(4096);
        m_scratch.assign(kFrameBytes + 4096, 0);
    }

private:
    ISampleGrabberCB* m_inner;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<double> m_durations;
    size_t m_taken = 0;
    std::vector<unsigned char> m_scratch;
    bool m_copyNext = false; // streaming thread's own
    double m_copySeconds = 0;
    long long m_copies = 0;
};

int TouchingHost(void*, double, void* data, unsigned size, const void*) {
    if (data && size) benchmark::DoNotOptimize(static_cast<volatile unsigned char*>(data)[size - 1]);
    return 0;
}

void BM_CameraToHostCallback(benchmark::State& state) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{
        .friendlyName = L"Bench Camera", .formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, kCameraFps}}});
    zt::dshow::SetSyntheticDevices(devices);

    CWnd host;
    host.CreateEx(0, nullptr, L"bench", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr);
    {
        CAMCapWndBase wnd;
        wnd.videoGrabber.inplaceMode = 0;
        wnd.Create(nullptr, L"capture", WS_CHILD, CRect(0, 0, 320, 240), &host, 1);
        wnd.videoGrabber.videoCallback = &TouchingHost;
        if (!wnd.SelectDevices(wnd.state->videoMonikers[0].Get(), nullptr) || !wnd.AssemblePreviewGraph()) {
            state.SkipWithError("no preview graph");
            return;
        }
        TimedCallback timed(&wnd.videoGrabber);
        timed.Reserve();
        wnd.videoSampleGrabber->SetCallback(&timed, 0);
        wnd.RunPreview(true, false);
        for (int i = 0; i < 10; ++i)
            timed.Next(); // the first frames set up the working buffers

        g_previousMmx = zt::SetMmxAllocator(&g_countingMmx);
        const long long before = g_allocations, pathBefore = g_pathAllocations;
        long long frames = 0;
        for (auto _ : state) {
            const double seconds = timed.Next();
            if (seconds < 0) {
                state.SkipWithError("the camera stopped");
                break;
            }
            state.SetIterationTime(seconds);
            ++frames;
        }
        const long long allocations = g_allocations - before;
        g_pathAllocsPerFrame = frames ? double(g_pathAllocations - pathBefore) / double(2 * frames) : -1;
        state.counters["path_allocs_per_frame"] = g_pathAllocsPerFrame;
        zt::SetMmxAllocator(nullptr);
        g_allocsPerFrame = frames ? double(allocations) / double(2 * frames) : -1; // two frames per iteration
        g_coldCopyUs = timed.CopySeconds() * 1e6;
        state.counters["copy_us"] = g_coldCopyUs;
        state.counters["allocs_per_frame"] = g_allocsPerFrame;
        wnd.videoSampleGrabber->SetCallback(&wnd.videoGrabber, 0);
        wnd.StopEverything();
        wnd.DestroyWindow();
    }
    host.DestroyWindow();
    zt::dshow::ResetSyntheticDevices();
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            if (name == "BM_FrameMemcpy") g_memcpyUs = run.GetAdjustedRealTime();
            if (name == "BM_CameraToHostCallback") g_frameUs = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (g_coldCopyUs > 0 && g_frameUs > 0)
            std::printf("\nframe path / memcpy of a frame fresh from the camera: %.2f (target <= 1.20)\n",
                        g_frameUs / g_coldCopyUs);
        if (g_memcpyUs > 0 && g_frameUs > 0)
            std::printf("frame path / memcpy of a frame in cache: %.2f\n", g_frameUs / g_memcpyUs);
        std::printf("allocations per frame on the path from the sample to the host: %.2f (target 0)\n",
                    g_pathAllocsPerFrame);
        std::printf("allocations per frame in the whole process (the camera's paced wait included): %.2f\n",
                    g_allocsPerFrame);
    }
};

BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraToHostCallback)->UseManualTime()->Iterations(240)->Unit(benchmark::kMicrosecond);

} // namespace

// Every allocation of the process is counted while the preview runs.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++g_allocations;
    if (t_onPath) ++g_pathAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
