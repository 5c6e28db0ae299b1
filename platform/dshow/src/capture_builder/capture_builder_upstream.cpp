// The capture graph builder's part in device filters with analog inputs: before it works from
// such a filter it adds the filter's upstream crossbars, tuner or TV audio to the filter's graph
// and connects them, as the filter describes them.
#include "capture_builder_internal.h"
#include "graph_pins.h"
#include "upstream.h"

namespace zt::dshow {

void AddUpstreamDevices(IUnknown* source) {
    if (!source) return;
    ComPtr<IBaseFilter> device;
    ComPtr<IPin> pin;
    if (SUCCEEDED(source->QueryInterface(IID_IPin, pin.PutVoid())) && pin)
        device = FilterOf(pin.Get());
    else
        source->QueryInterface(IID_IBaseFilter, device.PutVoid());
    ComPtr<IUpstreamDevices> described;
    if (!device || FAILED(device->QueryInterface(IID_IZtUpstreamDevices, described.PutVoid())) || !described)
        return;
    FILTER_INFO info{};
    if (FAILED(device->QueryFilterInfo(&info)) || !info.pGraph) return;
    ComPtr<IFilterGraph> graph;
    graph.Attach(info.pGraph);

    UpstreamDevices upstream;
    if (FAILED(described->GetUpstream(&upstream))) return;
    // Done once: the device's analog inputs are connected from then on.
    for (const auto& link : upstream.links)
        if (SameObject(FilterOf(link.in.Get()).Get(), device.Get()) && PeerOf(link.in.Get())) return;

    for (const auto& f : upstream.filters) {
        FILTER_INFO in{};
        if (SUCCEEDED(f.filter->QueryFilterInfo(&in)) && in.pGraph) {
            const bool here = SameObject(in.pGraph, graph.Get());
            in.pGraph->Release();
            if (here) continue;
        }
        if (FAILED(graph->AddFilter(f.filter.Get(), f.name.c_str()))) return;
    }
    for (const auto& link : upstream.links)
        if (link.out && link.in && !PeerOf(link.out.Get()) && !PeerOf(link.in.Get()))
            graph->ConnectDirect(link.out.Get(), link.in.Get(), nullptr);
}

} // namespace zt::dshow
