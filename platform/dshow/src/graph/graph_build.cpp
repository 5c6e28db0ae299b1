// Building a graph: adding and removing filters, connecting pins directly or through one
// converter, rendering to a default renderer and adding the reader of a file.
#include "graph_classes_internal.h"
#include "graph_internal.h"
#include "graph_pins.h"

#include "com/activation.h"
#include "win/path.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <fstream>

namespace zt::dshow {

namespace {

// A snapshot of the graph's filters, enumerated in the order they were added.
class FilterEnum final : public zt::com::Object<Iface<IEnumFilters, IID_IEnumFilters>> {
public:
    // Clone passes its own position, so the copy goes on from the same place; a new enumeration
    // starts at 0.
    explicit FilterEnum(std::vector<ComPtr<IBaseFilter>> filters, size_t position = 0)
        : m_filters(std::move(filters)), m_position(position) {}

    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (!ppFilter) return E_POINTER;
        // A caller asking for several filters must take the count, since S_FALSE alone does not
        // tell how many entries were filled.
        if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size())
            m_filters[m_position++].CopyTo(&ppFilter[fetched++]);
        if (pcFetched) *pcFetched = fetched;
        // With three filters and the position at 2, asking for two fetches one and answers
        // S_FALSE.
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        std::lock_guard guard(m_lock);
        // Held at the end of the list: Skip(5) from position 1 of three filters leaves 3, and Next
        // then fetches nothing.
        m_position = std::min(m_filters.size(), m_position + cFilters);
        return m_position < m_filters.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        std::lock_guard guard(m_lock);
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        std::lock_guard guard(m_lock);
        *ppEnum = new FilterEnum(m_filters, m_position);
        return S_OK;
    }

private:
    // Fixed at creation: filters added to the graph later do not show up, and one removed later
    // stays referenced while the enumerator lives.
    const std::vector<ComPtr<IBaseFilter>> m_filters;
    std::mutex m_lock; // guards m_position
    size_t m_position;
};

// The longest name kept for a filter, leaving one character for the terminator in a FILTER_INFO.
constexpr size_t kNameRoom = MAX_FILTER_NAME - 1;

} // namespace

// Returns a copy, so callers can call into the filters without holding m_lock.
std::vector<ComPtr<IBaseFilter>> FilterGraph::Filters() {
    std::lock_guard guard(m_lock);
    std::vector<ComPtr<IBaseFilter>> filters;
    for (auto& entry : m_filters)
        filters.push_back(entry.filter);
    return filters;
}

// Compares COM identities rather than IBaseFilter pointers. It takes m_lock itself, so callers
// come here without it.
bool FilterGraph::Contains(IUnknown* filter) {
    ComPtr<IUnknown> identity = Identity(filter);
    std::lock_guard guard(m_lock);
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const Entry& e) { return e.identity == identity.Get(); });
}

// m_opLock is held throughout, while m_lock covers just the accesses to the list, so the filter's
// own code runs without m_lock. Connect and Render get here with m_opLock already held, so that
// lock must be recursive.
HRESULT STDMETHODCALLTYPE FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard op(m_opLock);
    // The same filter added twice is refused; a different filter under a used name is renamed
    // below.
    if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;

    std::wstring name = (pName && *pName) ? pName : L"Filter";
    if (name.size() > kNameRoom) name.resize(kNameRoom);
    HRESULT result = S_OK;
    {
        std::lock_guard guard(m_lock);
        auto taken = [&](const std::wstring& n) {
            return std::any_of(m_filters.begin(), m_filters.end(),
                               [&](const Entry& e) { return e.name == n; });
        };
        if (taken(name)) {
            // A name in use gets a number, as " 0001"; the caller is told with VFW_S_DUPLICATE_NAME.
            const std::wstring base = name.substr(0, kNameRoom - 5);
            // A second "Filter" becomes "Filter 0001" and a third "Filter 0002". The base was cut
            // to leave five characters for the space and four digits, so the result still fits
            // kNameRoom.
            for (int n = 1; n <= 9999 && taken(name); ++n) {
                wchar_t suffix[8];
                std::swprintf(suffix, 8, L" %04d", n);
                name = base + suffix;
            }
            if (taken(name)) return VFW_E_DUPLICATE_NAME;
            result = VFW_S_DUPLICATE_NAME;
        }
    }
    // The filter joins before it is listed, so a refusal leaves the list as it was. m_opLock keeps
    // another AddFilter from taking the chosen name in between.
    if (HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str()); FAILED(hr)) return hr;
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard guard(m_lock);
        m_filters.push_back({pFilter, Identity(pFilter).Get(), name});
        clock = m_clock;
    }
    // A filter that arrives after a clock was chosen gets that clock now, from a reference taken
    // under m_lock but used after its release.
    if (clock) pFilter->SetSyncSource(clock.Get());
    return result;
}

HRESULT STDMETHODCALLTYPE FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard op(m_opLock);
    return RemoveFilterOp(pFilter);
}

// The caller holds m_opLock. Besides RemoveFilter, the connecting and rendering code uses this to
// take back a filter that did not fit.
HRESULT FilterGraph::RemoveFilterOp(IBaseFilter* filter) {
    ComPtr<IUnknown> identity = Identity(filter);
    // Keeps the filter alive until the end of the method, after its list entry is gone.
    ComPtr<IBaseFilter> held;
    {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_filters.begin(), m_filters.end(),
                               [&](const Entry& e) { return e.identity == identity.Get(); });
        if (it == m_filters.end()) return VFW_E_NOT_FOUND;
        held = it->filter;
    }
    // A filter leaves stopped and unconnected, so nothing streams into or out of it any more and
    // its pins hold no peer.
    held->Stop();
    // Both ends of a connection are undone, so the neighbouring filter's pin is free to connect
    // again.
    for (auto& pin : PinsOf(held.Get()))
        DisconnectBoth(pin.Get());
    held->SetSyncSource(nullptr);
    held->JoinFilterGraph(nullptr, nullptr);
    bool wasClock = false;
    {
        std::lock_guard guard(m_lock);
        // Searches again instead of keeping the first iterator, because m_lock was released while
        // the filter was being called.
        m_filters.erase(std::find_if(m_filters.begin(), m_filters.end(),
                                     [&](const Entry& e) { return e.identity == identity.Get(); }));
        // These records are keyed by address. Left behind, they could be taken for those of a
        // later filter at the same address.
        m_sinks.erase(identity.Get());
        m_completed.erase(identity.Get());
        if (m_clockFilter == identity.Get()) {
            // Its clock goes with it; another is chosen at the next change of state.
            wasClock = true;
            m_clockFilter = nullptr;
            m_clock.Reset();
            m_clockChosen = false;
        }
    }
    // The remaining filters must let go of the removed filter's clock. This runs after m_lock is
    // released, as Filters takes it and SetSyncSource runs filter code.
    if (wasClock)
        for (auto& other : Filters())
            other->SetSyncSource(nullptr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new FilterEnum(Filters());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (!pName) return E_POINTER;
    // The match is exact, case included. AddFilter keeps names in the list distinct, so the first
    // match is the one.
    std::lock_guard guard(m_lock);
    for (auto& entry : m_filters)
        if (entry.name == pName) return entry.filter.CopyTo(ppFilter);
    return VFW_E_NOT_FOUND;
}

// Shared by Connect and ConnectDirect: both pins must be given, face the right way and belong to
// filters in this graph.
HRESULT FilterGraph::CheckPinsForConnection(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> outFilter = FilterOf(out), inFilter = FilterOf(in);
    if (!outFilter || !inFilter || !Contains(outFilter.Get()) || !Contains(inFilter.Get()))
        return VFW_E_NOT_IN_GRAPH;
    return S_OK;
}

// Leaves the agreement to the two pins, with the caller's type if there is one; no converter is
// tried.
HRESULT STDMETHODCALLTYPE FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    std::lock_guard op(m_opLock);
    if (HRESULT hr = CheckPinsForConnection(ppinOut, ppinIn); FAILED(hr)) return hr;
    return ppinOut->Connect(ppinIn, pmt);
}

// Accepts either end of a connection, finds the other and joins the same two pins again.
HRESULT STDMETHODCALLTYPE FilterGraph::Reconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard op(m_opLock);
    ComPtr<IPin> peer = PeerOf(ppin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    // Connect is called on the output pin, so first settle which end that is.
    IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer.Get();
    IPin* in = out == ppin ? peer.Get() : ppin;
    AM_MEDIA_TYPE mt{};
    // Read before disconnecting, since an unconnected pin has no connection type to give.
    const bool typed = SUCCEEDED(out->ConnectionMediaType(&mt));
    DisconnectBoth(out);
    HRESULT hr = out->Connect(in, typed ? &mt : nullptr);
    // A pin reconnects because its type changed: the pins then agree on a new one.
    if (FAILED(hr) && typed) hr = out->Connect(in, nullptr);
    // Frees the format block that ConnectionMediaType allocated; when that call failed there is
    // nothing to free.
    if (typed) FreeMediaType(mt);
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard op(m_opLock);
    // Undoes just the pin given; its peer needs a call of its own.
    return ppin->Disconnect();
}

HRESULT STDMETHODCALLTYPE FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    std::lock_guard op(m_opLock);
    // Clears an Abort meant for an earlier operation. One that arrives from here on stops the
    // search at its next check.
    m_abort = false;
    if (HRESULT hr = CheckPinsForConnection(ppinOut, ppinIn); FAILED(hr)) return hr;
    return ConnectOp(ppinOut, ppinIn);
}

// Tries the pins directly before spending a converter on them. The caller holds m_opLock and has
// checked the pins.
HRESULT FilterGraph::ConnectOp(IPin* out, IPin* in) {
    const HRESULT direct = out->Connect(in, nullptr);
    if (SUCCEEDED(direct)) return S_OK;
    // No converter can help when a pin is taken or a filter is not stopped, so the answer goes
    // back as it is.
    if (direct == VFW_E_ALREADY_CONNECTED || direct == VFW_E_NOT_STOPPED) return direct;
    if (PeerOf(in)) return VFW_E_ALREADY_CONNECTED;
    return ConnectThroughConverterOp(out, in);
}

// On failure the pointer is left empty and the graph unchanged, so callers can go on to the next
// candidate without cleaning up.
HRESULT FilterGraph::AddCreatedFilterOp(REFCLSID clsid, const std::wstring& name,
                                        ComPtr<IBaseFilter>* filter) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter->PutVoid());
    if (FAILED(hr)) return hr;
    // VFW_S_DUPLICATE_NAME counts as success, so a second converter of the same kind joins under a
    // numbered name.
    hr = AddFilter(filter->Get(), name.c_str());
    if (FAILED(hr)) filter->Reset();
    return hr;
}

// Takes the first candidate that links both pins, in the order of Converters. It calls the pins'
// own Connect, not ConnectOp, so converters are never chained.
HRESULT FilterGraph::ConnectThroughConverterOp(IPin* out, IPin* in) {
    for (const auto& candidate : Converters()) {
        // Checked between candidates, when the last one has already been removed, so an abort
        // leaves no stray converter in the graph.
        if (m_abort) return E_ABORT;
        ComPtr<IBaseFilter> converter;
        if (FAILED(AddCreatedFilterOp(candidate.clsid, candidate.name, &converter))) continue;
        ComPtr<IPin> converterIn = FirstFreePin(converter.Get(), PINDIR_INPUT);
        if (converterIn && SUCCEEDED(out->Connect(converterIn.Get(), nullptr))) {
            for (auto& pin : PinsOf(converter.Get())) {
                // Passes over inputs and outputs already in use; a converter with several outputs
                // has each free one tried.
                if (DirectionOf(pin.Get()) != PINDIR_OUTPUT || PeerOf(pin.Get())) continue;
                // On success the converter stays in the graph between the two pins.
                if (SUCCEEDED(pin->Connect(in, nullptr))) return S_OK;
            }
        }
        RemoveFilterOp(converter.Get()); // disconnects what was connected
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT STDMETHODCALLTYPE FilterGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    std::lock_guard op(m_opLock);
    m_abort = false;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (PeerOf(ppinOut)) return VFW_E_ALREADY_CONNECTED;
    ComPtr<IBaseFilter> owner = FilterOf(ppinOut);
    if (!owner || !Contains(owner.Get())) return VFW_E_NOT_IN_GRAPH;

    // The major types the pin offers, in its order, each tried with its default renderer.
    std::vector<GUID> majors;
    ComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(ppinOut->EnumMediaTypes(types.Put())) && types) {
        for (;;) {
            AM_MEDIA_TYPE* type = nullptr;
            ULONG fetched = 0;
            // Leaves at the end of the list or at the first error, keeping the major types found
            // so far.
            if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) break;
            // A pin offering two video types and then an audio type gives two entries, so a video
            // renderer is not created twice.
            if (std::find(majors.begin(), majors.end(), type->majortype) == majors.end())
                majors.push_back(type->majortype);
            DeleteMediaType(type);
        }
    }
    for (const GUID& major : majors) {
        if (m_abort) return E_ABORT;
        DefaultRenderer renderer;
        if (!FindDefaultRenderer(major, &renderer)) continue;
        ComPtr<IBaseFilter> filter;
        if (FAILED(AddCreatedFilterOp(renderer.clsid, renderer.name, &filter))) continue;
        ComPtr<IPin> input = FirstFreePin(filter.Get(), PINDIR_INPUT);
        // ConnectOp may put a converter in front of the renderer when the two do not connect
        // directly.
        if (input && SUCCEEDED(ConnectOp(ppinOut, input.Get()))) return S_OK;
        RemoveFilterOp(filter.Get());
    }
    // Also the answer when the pin offers no types or none has a default renderer.
    return VFW_E_CANNOT_RENDER;
}

HRESULT STDMETHODCALLTYPE FilterGraph::RenderFile(LPCWSTR, LPCWSTR) {
    return E_NOTIMPL;
}

// Picks a reader by the file's first bytes, not by its name, and moves on to the next matching
// reader when one fails.
HRESULT STDMETHODCALLTYPE FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                                       IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (!lpcwstrFileName) return E_POINTER;
    std::lock_guard op(m_opLock);
    m_abort = false;

    BYTE head[256];
    size_t length = 0;
    {
        std::ifstream file(zt::win::NativePath(lpcwstrFileName), std::ios::binary);
        // Whatever keeps the file from opening is reported as file not found.
        if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        file.read(reinterpret_cast<char*>(head), sizeof head);
        // A file of 100 bytes gives 100 here and an empty one 0; the readers get this length and
        // must not look beyond it in head.
        length = static_cast<size_t>(file.gcount());
    }
    // Stays the answer if no reader matches; otherwise the last matching reader's error replaces
    // it.
    HRESULT failure = VFW_E_UNSUPPORTED_STREAM;
    for (const auto& reader : SourceReaders()) {
        if (m_abort) return E_ABORT;
        if (!reader.matches || !reader.matches(head, length)) continue;
        ComPtr<IBaseFilter> filter;
        HRESULT hr =
            CoCreateInstance(reader.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
        ComPtr<IFileSourceFilter> loader;
        if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IFileSourceFilter, loader.PutVoid());
        // Loaded before it is added, so a reader that cannot open the file never enters the graph.
        if (SUCCEEDED(hr)) hr = loader->Load(lpcwstrFileName, nullptr);
        if (SUCCEEDED(hr))
            hr = AddFilter(filter.Get(), lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
        // A name that had to be numbered is still a success, and the caller gets plain S_OK.
        if (SUCCEEDED(hr)) {
            *ppFilter = filter.Detach();
            return S_OK;
        }
        failure = hr;
    }
    return failure;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetLogFile(DWORD_PTR) {
    return S_OK;
}

// Sets the flag without taking m_opLock, which a running Connect or Render holds; they see it
// before their next candidate.
HRESULT STDMETHODCALLTYPE FilterGraph::Abort() {
    m_abort = true;
    // A StopWhenReady still waiting for its pause stops now.
    bool pending;
    {
        std::lock_guard guard(m_lock);
        pending = m_pendingStop;
    }
    // Called after m_lock is released; the flag was copied out for that reason.
    if (pending) Stop();
    return S_OK;
}

// Answers S_FALSE from an Abort until Connect, Render or AddSourceFilter clears the flag at its
// start.
HRESULT STDMETHODCALLTYPE FilterGraph::ShouldOperationContinue() {
    return m_abort ? S_FALSE : S_OK;
}

} // namespace zt::dshow
