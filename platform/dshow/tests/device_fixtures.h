// Helpers of the device tests: devices bound through the system device enumerator, pins by
// direction, a graph with a capture graph builder, and a device captured into a Sample Grabber.
#pragma once

#include "filter_fixtures.h"

#include <com/ptr.h>
#include <dshow.h>
#include <dshow/devices.h>
#include <dshow/graph_classes.h>
#include <qedit.h>
#include <streams.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace device_test {

using zt::com::ComPtr;

// The n-th device of a category, bound to its filter; null when there is none.
inline ComPtr<IBaseFilter> Device(REFCLSID category, int n = 0) {
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     devEnum.PutVoid());
    ComPtr<IEnumMoniker> monikers;
    if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK) return nullptr;
    monikers->Skip(static_cast<ULONG>(n));
    ComPtr<IMoniker> moniker;
    ComPtr<IBaseFilter> filter;
    if (monikers->Next(1, moniker.Put(), nullptr) == S_OK)
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    return filter;
}

// The friendly names of a category's devices, in the enumerator's order.
inline std::vector<std::wstring> DeviceNames(REFCLSID category) {
    std::vector<std::wstring> names;
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devEnum.PutVoid()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK) {
        ADD_FAILURE() << "no devices of the category";
        return names;
    }
    for (ComPtr<IMoniker> m; monikers->Next(1, m.Put(), nullptr) == S_OK;) {
        ComPtr<IPropertyBag> bag;
        VARIANT name;
        VariantInit(&name);
        if (m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()) == S_OK &&
            bag->Read(L"FriendlyName", &name, nullptr) == S_OK)
            names.emplace_back(name.bstrVal);
        else
            names.emplace_back(L"<unreadable>");
        VariantClear(&name);
    }
    return names;
}

// The n-th pin of a direction, in the filter's order; null when there is none.
inline ComPtr<IPin> NthPin(IBaseFilter* filter, PIN_DIRECTION dir, int n) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    for (ComPtr<IPin> pin; pins->Next(1, pin.Put(), nullptr) == S_OK;) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir && n-- == 0) return pin;
    }
    return nullptr;
}

inline ComPtr<IPin> Peer(IPin* pin) {
    ComPtr<IPin> peer;
    pin->ConnectedTo(peer.Put());
    return peer;
}

inline ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    ComPtr<IBaseFilter> filter;
    filter.Attach(info.pFilter);
    return filter;
}

inline std::wstring NameOf(IBaseFilter* filter) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

inline int FilterCount(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> filters;
    graph->EnumFilters(filters.Put());
    int count = 0;
    for (ComPtr<IBaseFilter> f; filters->Next(1, f.Put(), nullptr) == S_OK;)
        ++count;
    return count;
}

// The filter an interface pointer belongs to (as FindInterface answers it).
template <class I> ComPtr<IBaseFilter> AsFilter(I* object) {
    ComPtr<IBaseFilter> filter;
    if (object) object->QueryInterface(IID_IBaseFilter, filter.PutVoid());
    return filter;
}

// A graph with a capture graph builder, its control and its events; the graph is stopped and
// the synthetic devices go back to the default after.
class DeviceGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICaptureGraphBuilder2, builder.PutVoid()),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, &events), S_OK);
    }
    void TearDown() override {
        if (control) control->Stop();
        zt::dshow::ResetSyntheticDevices();
    }

    // The first device of the environment form's devices, added to the graph.
    ComPtr<IBaseFilter> Open(const wchar_t* devices, REFCLSID category = CLSID_VideoInputDeviceCategory) {
        auto parsed = zt::dshow::ParseSyntheticDevices(devices);
        EXPECT_TRUE(parsed) << "malformed";
        if (!parsed) return nullptr;
        zt::dshow::SetSyntheticDevices(*parsed);
        ComPtr<IBaseFilter> filter = Device(category);
        EXPECT_TRUE(filter);
        if (filter) {
            EXPECT_EQ(graph->AddFilter(filter.Get(), nullptr), S_OK);
        }
        return filter;
    }

    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
};

// A grabber callback that lives in the test (its fixture or stack), not by its references; it
// takes samples, not buffers.
class TestGrabberCallback : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
};

// Keeps every sample the grabber's callback sees (on the streaming thread) for the test to wait on.
class GrabbedSamples final : public TestGrabberCallback {
public:
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::lock_guard hold(m_lock);
        m_samples.emplace_back(data, data + sample->GetActualDataLength());
        m_bytes += m_samples.back().size();
        m_changed.notify_all();
        return S_OK;
    }

    // Ten seconds at most for `count` samples, or for `bytes` bytes in all.
    bool WaitFor(std::size_t count) {
        return Wait([&] { return m_samples.size() >= count; });
    }
    bool WaitForBytes(std::size_t bytes) {
        return Wait([&] { return m_bytes >= bytes; });
    }
    std::vector<std::vector<BYTE>> Samples() {
        std::lock_guard hold(m_lock);
        return m_samples;
    }
    // Every sample's bytes one after the other.
    std::vector<BYTE> Bytes() {
        std::lock_guard hold(m_lock);
        std::vector<BYTE> all;
        for (const auto& sample : m_samples)
            all.insert(all.end(), sample.begin(), sample.end());
        return all;
    }
    void Clear() {
        std::lock_guard hold(m_lock);
        m_samples.clear();
        m_bytes = 0;
    }

private:
    template <class Done> bool Wait(Done done) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), done);
    }
    std::mutex m_lock; // guards m_samples and m_bytes
    std::condition_variable m_changed;
    std::vector<std::vector<BYTE>> m_samples;
    std::size_t m_bytes = 0;
};

// A device captured through a Sample Grabber into a null renderer; stopped after the test.
class GrabberGraph : public DeviceGraph {
protected:
    void TearDown() override {
        if (control) control->Stop();
        if (grabber) grabber->SetCallback(nullptr, 0);
        DeviceGraph::TearDown();
    }

    // Renders the capture pin of `major` of `device` (in the graph) through the grabber (which
    // takes only that major type when `grabberTakesOnlyMajor`) and runs the graph.
    void RunIntoGrabber(IBaseFilter* device, const GUID& major, bool grabberTakesOnlyMajor = false) {
        ComPtr<IBaseFilter> grabberFilter = zt::dshow_test::CreateFilter(CLSID_SampleGrabber);
        ASSERT_EQ(grabberFilter.As(IID_ISampleGrabber, &grabber), S_OK);
        if (grabberTakesOnlyMajor) {
            AM_MEDIA_TYPE wanted{};
            wanted.majortype = major;
            ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);
        }
        ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Grabber"), S_OK);
        ComPtr<IBaseFilter> null = zt::dshow_test::CreateFilter(CLSID_NullRenderer);
        ASSERT_EQ(graph->AddFilter(null.Get(), L"Null"), S_OK);
        ASSERT_EQ(
            builder->RenderStream(&PIN_CATEGORY_CAPTURE, &major, device, grabberFilter.Get(), null.Get()),
            S_OK);
        ASSERT_EQ(grabber->SetCallback(&samples, 0), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }

    GrabbedSamples samples;
    ComPtr<ISampleGrabber> grabber;
};

} // namespace device_test
