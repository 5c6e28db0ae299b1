// The capture graph builder: its graph, RenderStream, ControlStream and FindPin.
#include "capture_builder_internal.h"
#include "graph_internal.h"
#include "graph_pins.h"

#include <set>

namespace zt::dshow {

namespace {

// Picks pins by direction, category and major type and renders, controls or hands out what it
// finds. MatchingPins is the shared selector: RenderStream, ControlStream and FindPin work through
// the list it returns, in the filter's order. Graph() returns a reference to the builder's one
// graph, made on first need, so m_lock is free again before the graph is used. RenderStream sends
// a pin through RenderThroughTee or straight to RenderFromPin, which compares the graph's filters
// before and after to undo a failed attempt.
std::set<IUnknown*> FilterIdentities(IGraphBuilder* graph, std::vector<ComPtr<IBaseFilter>>* filters) {
    std::set<IUnknown*> ids;
    ComPtr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.Put())) || !list) return ids;
    for (;;) {
        IBaseFilter* filter = nullptr;
        ULONG fetched = 0;
        if (list->Next(1, &filter, &fetched) != S_OK || !filter) break;
        ComPtr<IBaseFilter> held;
        held.Attach(filter);
        // The set holds bare pointers without references: they serve for comparing identities and
        // must not be called through.
        ids.insert(Identity(filter).Get());
        if (filters) filters->push_back(std::move(held));
    }
    return ids;
}

} // namespace

HRESULT CaptureGraphBuilder::Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* builder = new CaptureGraphBuilder();
    const HRESULT hr = builder->QueryInterface(riid, object);
    // Drops the creation reference. After a successful QueryInterface the caller's reference keeps
    // the builder alive; after a failed one this deletes it.
    builder->Release();
    return hr;
}

std::vector<ComPtr<IPin>> MatchingPins(IUnknown* source, PIN_DIRECTION dir, const GUID* category,
                                       const GUID* type, bool unconnected) {
    // Runs before the pins are listed, so even a plain lookup can add filters to the graph and
    // connect them.
    AddUpstreamDevices(source);
    std::vector<ComPtr<IPin>> candidates, matching;
    ComPtr<IPin> pin;
    ComPtr<IBaseFilter> filter;
    // A pin is its own sole candidate, while a filter offers its pins. An object that is neither
    // leaves the list empty, which callers see as no match.
    if (SUCCEEDED(source->QueryInterface(IID_IPin, pin.PutVoid())) && pin)
        candidates.push_back(pin);
    else if (SUCCEEDED(source->QueryInterface(IID_IBaseFilter, filter.PutVoid())) && filter)
        candidates = PinsOf(filter.Get());
    for (auto& candidate : candidates) {
        if (DirectionOf(candidate.Get()) != dir) continue;
        if (unconnected && PeerOf(candidate.Get())) continue;
        if (!PinHasCategory(candidate.Get(), category) || !PinHasMajorType(candidate.Get(), type)) continue;
        matching.push_back(candidate);
    }
    return matching;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* pfg) {
    if (!pfg) return E_POINTER;
    std::lock_guard guard(m_lock);
    // Also refused once Graph() has made a graph of its own, so a caller's graph must be set
    // before the first call that needs one.
    if (m_graph) return E_UNEXPECTED; // a builder serves one graph
    m_graph = pfg;
    return S_OK;
}

ComPtr<IGraphBuilder> CaptureGraphBuilder::Graph() {
    std::lock_guard guard(m_lock);
    // A failed creation leaves m_graph empty: callers get null and must test for it, and the next
    // call tries again.
    if (!m_graph) FilterGraph::Create(nullptr, IID_IGraphBuilder, m_graph.PutVoid());
    return m_graph;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::GetFiltergraph(IGraphBuilder** ppfg) {
    if (!ppfg) return E_POINTER;
    ComPtr<IGraphBuilder> graph = Graph();
    if (!graph) {
        *ppfg = nullptr;
        return E_OUTOFMEMORY;
    }
    return graph.CopyTo(ppfg);
}

// Connects out to the intermediate's first free input, then the intermediate's first free output
// to the sink, or to a default renderer when there is no sink. Without an intermediate, out itself
// goes to the sink or renderer.
HRESULT CaptureGraphBuilder::RenderFromPin(IGraphBuilder* graph, IPin* out, IBaseFilter* intermediate,
                                           IBaseFilter* sink) {
    // Taken before the first connection, because Connect and Render may add filters of their own;
    // whatever is missing from this set is what undo removes.
    const auto before = FilterIdentities(graph, nullptr);
    std::vector<ComPtr<IPin>> made; // output pins this call connected
    auto undo = [&](HRESULT hr) {
        // Converters or renderers added on the way go again, and with them their connections.
        std::vector<ComPtr<IBaseFilter>> now;
        FilterIdentities(graph, &now);
        for (auto& filter : now)
            if (!before.count(Identity(filter.Get()).Get())) graph->RemoveFilter(filter.Get());
        // The source pin and the intermediate may both have been in the graph before, so removing
        // the new filters alone would leave a direct connection between them standing.
        for (auto& pin : made)
            DisconnectBoth(pin.Get());
        return hr;
    };

    ComPtr<IPin> current(out);
    if (intermediate) {
        ComPtr<IPin> in = FirstFreePin(intermediate, PINDIR_INPUT);
        // Nothing is connected yet, so there is nothing to undo.
        if (!in) return VFW_E_CANNOT_CONNECT;
        if (HRESULT hr = graph->Connect(current.Get(), in.Get()); FAILED(hr)) return undo(hr);
        made.push_back(current);
        current = FirstFreePin(intermediate, PINDIR_OUTPUT);
        // An intermediate without a free output ends the stream itself. That is success without a
        // sink, but a failure when a sink is still waiting for input.
        if (!current) return sink ? undo(VFW_E_CANNOT_CONNECT) : S_OK;
    }
    HRESULT hr;
    if (sink) {
        ComPtr<IPin> in = FirstFreePin(sink, PINDIR_INPUT);
        hr = in ? graph->Connect(current.Get(), in.Get()) : VFW_E_CANNOT_CONNECT;
    } else {
        hr = graph->Render(current.Get()); // the default renderer of its type
    }
    // Other success codes, such as a partial render, come out as S_OK too.
    return FAILED(hr) ? undo(hr) : S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::RenderStream(const GUID* pCategory, const GUID* pType,
                                                            IUnknown* pSource, IBaseFilter* pfCompressor,
                                                            IBaseFilter* pfRenderer) {
    if (!pSource) return E_POINTER;
    ComPtr<IGraphBuilder> graph = Graph();
    if (!graph) return E_OUTOFMEMORY;

    // Free output pins of the category and major type, in the filter's order; without a type the
    // first one that connects is used. A video capture filter without a preview pin renders both
    // capture and preview through a Smart Tee on its capture pin, and says that preview came so.
    const bool tee = PreviewsThroughTee(pSource, pCategory, pType);
    // Reading *pCategory needs no null check here: PreviewsThroughTee answers false for a null
    // category, and then the right side is not evaluated.
    const bool preview = tee && *pCategory == PIN_CATEGORY_PREVIEW;
    // The tee path also keeps connected pins. Rendering capture first joins the capture pin to a
    // Smart Tee; a later preview call must find that same pin again to use the tee's second
    // output.
    auto pins = tee ? MatchingPins(pSource, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, pType, false)
                    : MatchingPins(pSource, PINDIR_OUTPUT, pCategory, pType, true);
    // Stays E_FAIL when no pin matches or all are skipped; otherwise the error of the last pin
    // tried is returned.
    HRESULT failure = E_FAIL;
    for (auto& pin : pins) {
        HRESULT hr;
        if (tee && PinHasMajorType(pin.Get(), &MEDIATYPE_Video))
            hr = RenderThroughTee(graph.Get(), pin.Get(), preview, pfCompressor, pfRenderer);
        else if (preview || PeerOf(pin.Get()))
            continue; // only video previews; a taken pin is not rendered again
        else
            hr = RenderFromPin(graph.Get(), pin.Get(), pfCompressor, pfRenderer);
        // The first pin that renders ends the call; further matching pins stay as they are.
        if (SUCCEEDED(hr)) return preview ? VFW_S_NOPREVIEWPIN : S_OK;
        failure = hr;
    }
    return failure;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::ControlStream(const GUID* pCategory, const GUID* pType,
                                                             IBaseFilter* pFilter, REFERENCE_TIME* pstart,
                                                             REFERENCE_TIME* pstop, WORD wStartCookie,
                                                             WORD wStopCookie) {
    std::vector<ComPtr<IBaseFilter>> filters;
    if (pFilter) {
        filters.emplace_back(pFilter);
    } else {
        ComPtr<IGraphBuilder> graph = Graph();
        if (!graph) return E_FAIL;
        // Without a filter, every filter of the graph is asked.
        FilterIdentities(graph.Get(), &filters);
    }
    HRESULT result = E_FAIL; // no pin that controls its stream
    for (auto& filter : filters) {
        for (auto& pin : MatchingPins(filter.Get(), PINDIR_OUTPUT, pCategory, pType, false)) {
            ComPtr<IAMStreamControl> control;
            if (FAILED(pin->QueryInterface(IID_IAMStreamControl, control.PutVoid())) || !control) continue;
            HRESULT hr = control->StartAt(pstart, wStartCookie);
            // FALSE asks for no extra sample after the stop time.
            if (SUCCEEDED(hr)) hr = control->StopAt(pstop, FALSE, wStopCookie);
            // Stops at the first refusal; pins handled earlier keep the times they were given.
            if (FAILED(hr)) return hr;
            result = S_OK;
        }
    }
    return result;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::FindPin(IUnknown* pSource, PIN_DIRECTION pindir,
                                                       const GUID* pCategory, const GUID* pType,
                                                       BOOL fUnconnected, int num, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!pSource) return E_POINTER;
    auto pins = MatchingPins(pSource, pindir, pCategory, pType, fUnconnected != FALSE);
    // num counts from zero among the matches: with two matching pins 0 and 1 are valid and 2 gives
    // E_FAIL. The sign is tested before the cast, which would turn a negative number into a huge
    // index.
    if (num < 0 || static_cast<size_t>(num) >= pins.size()) return E_FAIL;
    return pins[num].CopyTo(ppPin);
}

} // namespace zt::dshow
