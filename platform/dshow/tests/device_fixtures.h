// Helpers of the device tests: devices bound through the system device enumerator, pins by
// direction, and a graph with a capture graph builder.
#pragma once

#include <com/ptr.h>
#include <dshow.h>
#include <dshow/devices.h>
#include <dshow/graph_classes.h>
#include <streams.h>

#include <gtest/gtest.h>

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

// A graph with a capture graph builder; the synthetic devices go back to the default after.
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
    }
    void TearDown() override { zt::dshow::ResetSyntheticDevices(); }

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
};

} // namespace device_test
