// ICaptureGraphBuilder2::FindInterface: the pin of the category, then its filter, then the
// filters and pins downstream, then upstream.
#include "capture_builder_internal.h"
#include "graph_pins.h"

#include <deque>
#include <set>

namespace zt::dshow {

namespace {

// Breadth first from the filter along its connections in one direction (the filter itself is not
// asked): each peer pin, then the peer's filter.
bool Search(IBaseFilter* start, PIN_DIRECTION along, REFIID riid, void** found) {
    std::set<IUnknown*> seen{Identity(start).Get()};
    std::deque<ComPtr<IBaseFilter>> queue{ComPtr<IBaseFilter>(start)};
    while (!queue.empty()) {
        ComPtr<IBaseFilter> filter = queue.front();
        queue.pop_front();
        for (auto& pin : PinsOf(filter.Get())) {
            // Downstream leaves through output pins, upstream through input pins.
            if (DirectionOf(pin.Get()) != along) continue;
            ComPtr<IPin> peer = PeerOf(pin.Get());
            if (!peer) continue;
            if (SUCCEEDED(peer->QueryInterface(riid, found)) && *found) return true;
            ComPtr<IBaseFilter> next = FilterOf(peer.Get());
            if (!next || !seen.insert(Identity(next.Get()).Get()).second) continue;
            if (SUCCEEDED(next->QueryInterface(riid, found)) && *found) return true;
            queue.push_back(next);
        }
    }
    *found = nullptr;
    return false;
}

bool Ask(IUnknown* object, REFIID riid, void** found) {
    if (SUCCEEDED(object->QueryInterface(riid, found)) && *found) return true;
    *found = nullptr;
    return false;
}

} // namespace

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::FindInterface(const GUID* pCategory, const GUID* pType,
                                                             IBaseFilter* pf, REFIID riid, void** ppint) {
    if (!ppint) return E_POINTER;
    *ppint = nullptr;
    if (!pf) return E_POINTER;
    AddUpstreamDevices(pf);

    if (pCategory && *pCategory == LOOK_UPSTREAM_ONLY)
        return Search(pf, PINDIR_INPUT, riid, ppint) ? S_OK : E_NOINTERFACE;
    if (pCategory && *pCategory == LOOK_DOWNSTREAM_ONLY)
        return Search(pf, PINDIR_OUTPUT, riid, ppint) ? S_OK : E_NOINTERFACE;

    if (pCategory) {
        // The pin of the category and type comes first; without one nothing is searched.
        auto pins = MatchingPins(pf, PINDIR_OUTPUT, pCategory, pType, false);
        if (pins.empty()) pins = MatchingPins(pf, PINDIR_INPUT, pCategory, pType, false);
        if (pins.empty()) return E_FAIL;
        if (Ask(pins.front().Get(), riid, ppint)) return S_OK;
    } else {
        if (Ask(pf, riid, ppint)) return S_OK;
        for (auto& pin : PinsOf(pf))
            if (PinHasMajorType(pin.Get(), pType) && Ask(pin.Get(), riid, ppint)) return S_OK;
    }
    if (pCategory && Ask(pf, riid, ppint)) return S_OK;
    if (Search(pf, PINDIR_OUTPUT, riid, ppint)) return S_OK;
    if (Search(pf, PINDIR_INPUT, riid, ppint)) return S_OK;
    return E_NOINTERFACE;
}

} // namespace zt::dshow
