// RenderStream through a Smart Tee: a video capture filter without a preview pin gets one on its
// capture pin, and capture and preview are rendered from the tee's two outputs.
#include "capture_builder_internal.h"
#include "graph_pins.h"

#include "com/activation.h"
#include "dshow/filters.h"

namespace zt::dshow {

namespace {

bool IsSmartTee(IBaseFilter* filter) {
    CLSID clsid{};
    return filter && SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_SmartTee;
}

// The tee's outputs in its order: capture first, then preview.
ComPtr<IPin> TeeOutput(IBaseFilter* tee, bool preview) {
    int skip = preview ? 1 : 0;
    for (auto& pin : PinsOf(tee))
        if (DirectionOf(pin.Get()) == PINDIR_OUTPUT && skip-- == 0) return pin;
    return {};
}

} // namespace

bool PreviewsThroughTee(IUnknown* source, const GUID* category, const GUID* type) {
    if (!category || (*category != PIN_CATEGORY_CAPTURE && *category != PIN_CATEGORY_PREVIEW)) return false;
    ComPtr<IPin> pin;
    if (SUCCEEDED(source->QueryInterface(IID_IPin, pin.PutVoid())) && pin) return false;
    ComPtr<IBaseFilter> filter;
    if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.PutVoid())) || !filter) return false;
    return MatchingPins(filter.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, type, false).empty();
}

HRESULT CaptureGraphBuilder::RenderThroughTee(IGraphBuilder* graph, IPin* capture, bool preview,
                                              IBaseFilter* intermediate, IBaseFilter* sink) {
    ComPtr<IBaseFilter> tee;
    bool added = false;
    if (ComPtr<IPin> peer = PeerOf(capture)) {
        tee = FilterOf(peer.Get());
        if (!IsSmartTee(tee.Get())) return E_FAIL; // the pin is taken by something else
    } else {
        HRESULT hr =
            CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, tee.PutVoid());
        if (FAILED(hr)) return hr;
        if (hr = graph->AddFilter(tee.Get(), L"Smart Tee"); FAILED(hr)) return hr;
        added = true;
        ComPtr<IPin> in = FirstFreePin(tee.Get(), PINDIR_INPUT);
        hr = in ? graph->ConnectDirect(capture, in.Get(), nullptr) : E_FAIL;
        if (FAILED(hr)) {
            graph->RemoveFilter(tee.Get());
            return hr;
        }
    }
    ComPtr<IPin> out = TeeOutput(tee.Get(), preview);
    HRESULT hr = out && !PeerOf(out.Get()) ? RenderFromPin(graph, out.Get(), intermediate, sink) : E_FAIL;
    if (FAILED(hr) && added) graph->RemoveFilter(tee.Get()); // and with it the capture pin's connection
    return hr;
}

} // namespace zt::dshow
