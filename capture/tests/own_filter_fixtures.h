// Helpers of the own-filter tests: BMP files, filters made by the library's factories, graphs of
// the media runtime, and a sample grabber callback that records what passed.
#pragma once

#include "com/ptr.h"

#include <dshow/filters.h>
#include <dshow/graph_classes.h>
#include <qedit.h>
#include <streams.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace own_filter_test {

using zt::com::ComPtr;

// A bottom-up 24-bit BMP file of width x height; pixels are (blue, green, red) triples, rows from
// the bottom, each row padded to 4 bytes.
inline std::vector<BYTE> Bmp24(LONG width, LONG height, const std::vector<BYTE>& pixels) {
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD offset = 14 + 40;
    std::vector<BYTE> file(offset + stride * height);
    const DWORD fileSize = static_cast<DWORD>(file.size());
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[2], &fileSize, 4);
    std::memcpy(&file[10], &offset, 4);
    const BITMAPINFOHEADER header{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(&file[14], &header, sizeof header);
    for (LONG y = 0; y < height; ++y)
        std::memcpy(&file[offset + y * stride], &pixels[y * width * 3], width * 3);
    return file;
}

// A filter made by one of the library's factories, held by the caller.
inline ComPtr<IBaseFilter> MakeFilter(CUnknown*(WINAPI* factory)(LPUNKNOWN, HRESULT*)) {
    HRESULT hr = S_OK;
    CUnknown* object = factory(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    ComPtr<IBaseFilter> filter;
    if (!object) return filter;
    object->NonDelegatingAddRef();
    object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.PutVoid());
    object->NonDelegatingRelease();
    return filter;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, int n) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    ComPtr<IPin> pin;
    for (int i = 0; i <= n; ++i)
        if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
    return pin;
}

inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    return graph;
}

// What a sample grabber saw of one sample.
struct Seen {
    REFERENCE_TIME start = -1, stop = -1;
    bool sync = false;
    std::vector<BYTE> data;
    const BYTE* memory = nullptr; // where the sample carried it
};

// A sample grabber callback that records the first samples and every sync point after them (a
// source that repeats its image sends a great many).
class Recorder final : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        Seen seen;
        sample->GetTime(&seen.start, &seen.stop);
        seen.sync = sample->IsSyncPoint() == S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        seen.data.assign(data, data + sample->GetActualDataLength());
        seen.memory = data;
        std::lock_guard guard(lock_);
        if (seen_.size() < 16 || seen.sync) seen_.push_back(std::move(seen));
        changed_.notify_all();
        return S_OK;
    }

    std::vector<Seen> Samples() {
        std::lock_guard guard(lock_);
        return seen_;
    }
    // Waits (bounded) until a recorded sample meets the test.
    template <typename Test> bool WaitFor(Test test) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const Seen& s : seen_)
                if (test(s)) return true;
            return false;
        });
    }

    bool WaitForCount(size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return seen_.size() >= count; });
    }

private:
    std::mutex lock_;                 // guards seen_
    std::condition_variable changed_; // a sample was recorded
    std::vector<Seen> seen_;
};

// A system sample grabber for one major type, calling the recorder, followed by a null renderer.
struct GrabberSink {
    ComPtr<IBaseFilter> grabber, renderer;

    GrabberSink(IGraphBuilder* graph, const GUID& major, Recorder* recorder) {
        EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   grabber.PutVoid()),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   renderer.PutVoid()),
                  S_OK);
        ComPtr<ISampleGrabber> sg;
        grabber->QueryInterface(IID_ISampleGrabber, sg.PutVoid());
        CMediaType wanted(&major);
        sg->SetMediaType(&wanted);
        sg->SetCallback(recorder, 0);
        graph->AddFilter(grabber.Get(), L"Grabber");
        graph->AddFilter(renderer.Get(), L"Renderer");
    }
    // Connects the pin through the grabber to the renderer.
    HRESULT ConnectFrom(IGraphBuilder* graph, IPin* out) {
        HRESULT hr = graph->Connect(out, PinOf(grabber.Get(), 0).Get());
        if (FAILED(hr)) return hr;
        return graph->Connect(PinOf(grabber.Get(), 1).Get(), PinOf(renderer.Get(), 0).Get());
    }
};

} // namespace own_filter_test
