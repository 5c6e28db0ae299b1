// CBaseFilter: the state machine, the clock and the graph link of every filter.
#include "com/ptr.h"
#include "com/task_memory.h"
#include "dshow/events.h"
#include "dshow/kit/filter.h"

#include <cwchar>
#include <vector>

namespace {

// The connected pins of a filter, referenced; taken under its state lock, used without it.
std::vector<zt::com::ComPtr<IPin>> ConnectedPins(CBaseFilter* filter, CCritSec* lock,
                                                 std::vector<CBasePin*>* raw) {
    // Each ComPtr takes a reference through CBasePin::AddRef, which lands on the owning filter.
    // The filter therefore stays alive while the caller walks the raw pointers after the lock is
    // gone, and the returned vector has to outlive that walk.
    std::vector<zt::com::ComPtr<IPin>> held;
    CAutoLock guard(lock);
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = filter->GetPin(i);
        if (pin && pin->IsConnected()) {
            held.emplace_back(static_cast<IPin*>(pin));
            raw->push_back(pin);
        }
    }
    return held;
}

} // namespace

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// The trailing HRESULT pointer is ignored. Construction here reports no error through it.
CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// The clock is released here because SetSyncSource took a reference on it. The graph and the sink
// are stored without one, so they must not be released.
CBaseFilter::~CBaseFilter() {
    if (m_pClock) m_pClock->Release();
}

// Each cast selects the base subobject that belongs to the requested interface. Handing out a bare
// this for all of them would give callers the wrong vtable.
HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* pClsID) {
    if (!pClsID) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// The transition mutex serialises Stop, Pause and Run for their whole length, while m_pLock is
// held just long enough to read or change state. Pins are called without m_pLock, so a streaming
// thread that needs it can finish while Inactive runs. Stopping a stopped filter does nothing.
HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
    std::lock_guard transition(m_transition);
    {
        CAutoLock guard(m_pLock);
        if (m_State == State_Stopped) return S_OK;
        // Stopped first, so that samples arriving meanwhile are refused.
        m_State = State_Stopped;
    }
    std::vector<CBasePin*> pins;
    const auto held = ConnectedPins(this, m_pLock, &pins);
    HRESULT result = S_OK;
    for (CBasePin* pin : pins) {
        const HRESULT hr = pin->Inactive();
        // One failing pin does not keep the others active: the loop goes on and the first failure
        // is reported. The state remains stopped either way.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
    std::lock_guard transition(m_transition);
    {
        CAutoLock guard(m_pLock);
        // Coming from running or paused, the pins were already activated, so a change of state is
        // enough. Active is called when leaving the stopped state.
        if (m_State != State_Stopped) {
            m_State = State_Paused;
            return S_OK;
        }
    }
    std::vector<CBasePin*> pins;
    const auto held = ConnectedPins(this, m_pLock, &pins);
    for (size_t i = 0; i < pins.size(); ++i) {
        const HRESULT hr = pins[i]->Active();
        if (FAILED(hr)) {
            // Undoes the pins activated before the failing one. If the pin at index 2 fails, pins
            // 0 and 1 get Inactive and pin 2 does not. The state was never changed, so the filter
            // is still stopped.
            for (size_t j = 0; j < i; ++j)
                pins[j]->Inactive();
            return hr;
        }
    }
    CAutoLock guard(m_pLock);
    m_State = State_Paused;
    return S_OK;
}

// Run on a running filter returns at once and ignores the new start time. From stopped it passes
// through Pause first, so pins see Active before Run. That nested call takes m_transition again on
// the same thread, so the mutex has to be recursive.
HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME tStart) {
    std::lock_guard transition(m_transition);
    bool stopped;
    {
        CAutoLock guard(m_pLock);
        if (m_State == State_Running) return S_OK;
        stopped = m_State == State_Stopped;
    }
    if (stopped) {
        if (HRESULT hr = Pause(); FAILED(hr)) return hr;
    }
    {
        CAutoLock guard(m_pLock);
        // Stored before any pin is told to run, so that a pin calling StreamTime from its Run
        // already measures from the new start.
        m_tStart = tStart;
    }
    std::vector<CBasePin*> pins;
    const auto held = ConnectedPins(this, m_pLock, &pins);
    for (CBasePin* pin : pins) {
        if (HRESULT hr = pin->Run(tStart); FAILED(hr)) return hr;
    }
    CAutoLock guard(m_pLock);
    m_State = State_Running;
    return S_OK;
}

// The timeout is ignored, and m_transition is not taken. A caller on another thread thus gets the
// stored state even while a transition is in progress: Stop shows as stopped before its pins are
// inactive, Pause shows as paused after they are active.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    CAutoLock guard(m_pLock);
    *State = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference in between. A null clock removes the current one.
    if (pClock) pClock->AddRef();
    IReferenceClock* old;
    {
        CAutoLock guard(m_pLock);
        old = m_pClock;
        m_pClock = pClock;
    }
    // Released outside the lock, because a last Release runs the clock's own destruction code.
    if (old) old->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    CAutoLock guard(m_pLock);
    *pClock = m_pClock;
    // The reference is taken under the lock, otherwise SetSyncSource could release the clock
    // between the copy and the AddRef. With no clock the caller gets null and S_OK.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumPins(this, nullptr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    CAutoLock guard(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        // The comparison is exact and case-sensitive, and the first match wins if two pins share a
        // name. The caller owns the returned reference.
        if (pin && std::wcscmp(pin->Name(), Id) == 0) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    CAutoLock guard(m_pLock);
    // Zeroing the whole array and copying at most MAX_FILTER_NAME - 1 characters leaves a
    // terminator in place even when a long name is cut. The caller must release pGraph if it is
    // not null.
    std::wmemset(pInfo->achName, 0, MAX_FILTER_NAME);
    std::wcsncpy(pInfo->achName, m_pName.c_str(), MAX_FILTER_NAME - 1);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    // The sink is looked up before the lock is taken: QueryInterface calls into the graph.
    IMediaEventSink* sink = nullptr;
    if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink)
        sink->Release(); // not kept referenced: the graph owns this filter, not the other way round
    CAutoLock guard(m_pLock);
    m_pGraph = pGraph;
    m_pSink = pGraph ? sink : nullptr;
    // Joining with a null name keeps the present name. Leaving the graph, with a null pGraph,
    // clears it along with the sink.
    if (pGraph && pName)
        m_pName = pName;
    else if (!pGraph)
        m_pName.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

BOOL CBaseFilter::IsActive() {
    CAutoLock guard(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() {
    CAutoLock guard(m_pLock);
    return m_State == State_Stopped;
}

// Stream time is the clock's time minus the start time given to Run, in units of 100 ns. With the
// clock at 50,000,000 and a start of 20,000,000 the result is 30,000,000, or three seconds.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    IReferenceClock* clock;
    REFERENCE_TIME start;
    {
        CAutoLock guard(m_pLock);
        clock = m_pClock;
        if (!clock) return VFW_E_NO_CLOCK;
        // This reference keeps the clock alive for the GetTime call, which is made without the
        // lock, even if SetSyncSource replaces it meanwhile.
        clock->AddRef();
        start = m_tStart;
    }
    REFERENCE_TIME now = 0;
    const HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr)) return hr;
    rtStream = now - start;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink;
    {
        CAutoLock guard(m_pLock);
        sink = m_pSink;
    }
    // The graph stops a filter before it lets it go, so the sink outlives this call.
    if (!sink) return E_NOTIMPL;
    // A completion event carries the filter that finished. Callers may pass zero as the second
    // parameter and have this filter filled in.
    if (EventCode == EC_COMPLETE && EventParam2 == 0)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}
