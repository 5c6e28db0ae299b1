// CBasePin: connection by media type agreement, and the pin and type enumerators.
#include "com/ptr.h"
#include "com/task_memory.h"
#include "dshow/kit/filter.h"

#include <cwchar>

using zt::com::ComPtr;

// The pin keeps a plain pointer to its filter and passes a null outer object to CUnknown. Its
// reference counting is redirected to the filter by the methods below.
CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(pName ? pName : L""), m_dir(dir), m_pLock(pLock),
      m_pFilter(pFilter) {}

CBasePin::~CBasePin() {
    // The filter disconnects its pins before it deletes them; this is the last line of defence.
    if (m_Connected) m_Connected->Release();
}

// A pin has no lifetime of its own: AddRef and Release end up on the filter, so holding a pin
// keeps its whole filter alive. Two connected pins thereby keep each other's filters alive, and
// the link has to be broken by Disconnect before either can go away.
ULONG STDMETHODCALLTYPE CBasePin::AddRef() {
    return NonDelegatingAddRef();
}

ULONG STDMETHODCALLTYPE CBasePin::Release() {
    return NonDelegatingRelease();
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A null media type means that any type will do. The lock covers just the state checks and is
// dropped before negotiation, which calls into the other pin.
HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    {
        CAutoLock guard(m_pLock);
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        // A filter that is not stopped refuses new connections unless the pin has declared that it
        // can reconnect while active.
        if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    }
    if (!pmt) return AgreeMediaType(pReceivePin, nullptr);
    CMediaType wanted(*pmt);
    return AgreeMediaType(pReceivePin, &wanted);
}

// A fully specified type gets a single attempt and no search. Otherwise the type lists of both
// pins are tried in turn, with pmt, if given, acting as a filter on the candidates.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        // With m_bTryMyTypesFirst set, pass 0 uses this pin's list and pass 1 the receiver's. With
        // it clear, pass 0 compares true with false and takes the receiver's list, and pass 1
        // takes this pin's.
        const bool mine = (pass == 0) == m_bTryMyTypesFirst;
        ComPtr<IEnumMediaTypes> types;
        const HRESULT hr = mine ? EnumMediaTypes(types.Put()) : pReceivePin->EnumMediaTypes(types.Put());
        // A pin that cannot enumerate its types does not end the search, since the other list may
        // still hold a match.
        if (FAILED(hr) || !types) continue;
        const HRESULT tried = TryMediaTypes(pReceivePin, pmt, types.Get());
        if (SUCCEEDED(tried)) return S_OK;
        // A specific error from an attempt replaces the general one, so the caller learns why the
        // connection failed rather than just that no type fitted.
        if (tried != VFW_E_NO_ACCEPTABLE_TYPES) failure = tried;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        // The end of the list and an enumerator error such as VFW_E_ENUM_OUT_OF_SYNC are treated
        // alike: the search ends with the most telling failure so far.
        if (pEnum->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) return failure;
        CMediaType candidate(*next);
        // The enumerator's structure belongs to this method. It is freed right after the copy, so
        // that none of the exits below can leak it.
        DeleteMediaType(next);
        if (pmt && !candidate.MatchesPartial(pmt)) continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        // A refused type is normal during a search and is not remembered. If all candidates are
        // merely refused, the result stays VFW_E_NO_ACCEPTABLE_TYPES, which AgreeMediaType
        // recognises.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED) failure = hr;
    }
}

// The order is: check the peer, check the type, record the link, set the type, let the peer
// accept, then complete. Each failure calls BreakConnect, even before anything was recorded, so an
// implementation of BreakConnect must cope with a half-made connection.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Anything but S_OK is a refusal. S_FALSE is a success code, so it is turned into
    // VFW_E_TYPE_NOT_ACCEPTED; returned as it is, it would look like a finished connection to
    // TryMediaTypes.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    {
        CAutoLock guard(m_pLock);
        // The link is recorded before ReceiveConnection, so the peer can already query this pin
        // through ConnectedTo while it decides.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
    }
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(this, pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer has accepted by now and considers itself connected, so it must be told to
            // let go. The failures above this point need no such call, since ReceiveConnection
            // cleans up after itself.
            pReceivePin->Disconnect();
        }
    }
    BreakConnect();
    ClearConnection();
    return hr;
}

// Drops the peer and resets the media type in one locked step, so no caller sees a type without a
// connection. The Release follows outside the lock, because it may be the last reference and
// destroy the peer's filter.
void CBasePin::ClearConnection() {
    IPin* old;
    {
        CAutoLock guard(m_pLock);
        old = m_Connected;
        m_Connected = nullptr;
        m_mt.InitMediaType();
    }
    if (old) old->Release();
}

// The receiving half of AttemptConnection, with the same order of checks and the same undo steps.
// It does not call back to disconnect the connector, which sees the returned error and clears its
// own side.
HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    {
        CAutoLock guard(m_pLock);
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    {
        CAutoLock guard(m_pLock);
        m_Connected = pConnector;
        m_Connected->AddRef();
    }
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    BreakConnect();
    ClearConnection();
    return hr;
}

// Breaks this side of the link and leaves the peer's side alone. Whoever disconnects two pins has
// to call Disconnect on both.
HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
    {
        CAutoLock guard(m_pLock);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
    }
    return DisconnectInternal();
}

// Does the work without asking whether the filter is stopped; that check is left to Disconnect. An
// unconnected pin gives S_FALSE, which counts as success.
HRESULT CBasePin::DisconnectInternal() {
    {
        CAutoLock guard(m_pLock);
        if (!m_Connected) return S_FALSE;
    }
    // The link is cleared even if BreakConnect fails; its error is still passed on. Other success
    // codes become S_OK, so S_FALSE keeps its one meaning of not connected.
    const HRESULT hr = BreakConnect();
    ClearConnection();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    CAutoLock guard(m_pLock);
    *pPin = m_Connected;
    // The null has been written to the caller's pointer by this point, so it is defined even on
    // this error.
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CAutoLock guard(m_pLock);
    // The structure is zeroed on this path, so a caller that frees it regardless finds no stale
    // pointers. On success the copy belongs to the caller.
    if (!m_Connected) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // This reference passes to the caller, who must release pInfo->pFilter.
    m_pFilter->AddRef();
    pInfo->dir = m_dir;
    std::wmemset(pInfo->achName, 0, MAX_PIN_NAME);
    std::wcsncpy(pInfo->achName, m_pName.c_str(), MAX_PIN_NAME - 1);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

// Returns a copy of the pin name that the caller frees with CoTaskMemFree. The size counts the
// terminator: a name of two characters needs room for three.
HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    const size_t bytes = (m_pName.size() + 1) * sizeof(wchar_t);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id) return E_OUTOFMEMORY;
    std::wmemcpy(*Id, m_pName.c_str(), m_pName.size() + 1);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    const CMediaType mt(*pmt);
    // Failures and refusals both become S_FALSE, so the answer is a plain yes or no.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumMediaTypes(this, nullptr);
    return S_OK;
}

// By DirectShow convention E_NOTIMPL tells the graph that each input pin connects to all output
// pins of the filter.
HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream() {
    return S_OK;
}

// Records the segment for later use. The three values are written without taking m_pLock.
HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter*, Quality) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock guard(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}

// Two pins can connect if their directions differ. Output to output and input to input are turned
// down before any type is looked at.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    if (HRESULT hr = pPin->QueryDirection(&dir); FAILED(hr)) return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    CAutoLock guard(m_pLock);
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

// The default offers no types. The enumerator stops at any result other than S_OK, so such a pin
// shows an empty list, and AgreeMediaType has to find a match in the peer's list.
HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

// CEnumPins

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_pFilter(pFilter), m_Version(pFilter->GetPinVersion()) {
    // The enumerator keeps the filter alive, and with it the pins it walks by index.
    m_pFilter->AddRef();
    if (pEnumPins) {
        // A clone takes over the version as well as the position. If the original is out of date,
        // the clone is too, and reports so instead of continuing at a wrong index.
        std::lock_guard guard(pEnumPins->m_lock);
        m_Position = pEnumPins->m_Position;
        m_Version = pEnumPins->m_Version;
    }
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
}

HRESULT STDMETHODCALLTYPE CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumPins::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

ULONG STDMETHODCALLTYPE CEnumPins::Release() {
    const LONG left = --m_cRef;
    // The count is held in a local because no member may be read once the object is deleted.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!ppPins) return E_POINTER;
    // Without pcFetched the caller could not tell how many entries were filled, so that is allowed
    // for a request of at most one pin.
    if (pcFetched)
        *pcFetched = 0;
    else if (cPins > 1)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // The index is meaningful for one pin layout alone. Once the filter's pin version has moved
    // on, the caller must call Reset before it can continue.
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    // A null pin is passed over and does not count as fetched. With three pins, position 2 and a
    // request for two, one pin is returned and the result is S_FALSE.
    while (fetched < cPins && m_Position < m_pFilter->GetPinCount()) {
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        if (!pin) continue;
        pin->AddRef();
        ppPins[fetched++] = pin;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG cPins) {
    std::lock_guard guard(m_lock);
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    const int count = m_pFilter->GetPinCount();
    // The sum is widened so that a huge cPins cannot overflow int. With three pins and position 2,
    // skipping one gives 3 and succeeds, while skipping two gives 4, parks the position at 3 and
    // returns S_FALSE.
    if (static_cast<long long>(m_Position) + cPins > count) {
        m_Position = count;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset() {
    std::lock_guard guard(m_lock);
    // Adopting the current version is what makes an out-of-sync enumerator usable again.
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumPins(m_pFilter, this);
    return S_OK;
}

// CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_pPin(pPin), m_Version(pPin->GetMediaTypeVersion()) {
    // This goes through the pin to its filter, so an open type enumerator keeps the filter alive.
    m_pPin->AddRef();
    if (pEnumMediaTypes) {
        std::lock_guard guard(pEnumMediaTypes->m_lock);
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::Release() {
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                                ULONG* pcFetched) {
    if (!ppMediaTypes) return E_POINTER;
    if (pcFetched)
        *pcFetched = 0;
    else if (cMediaTypes > 1)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        // The pin gives no count of its types, so the list ends at the first index that does not
        // answer S_OK.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
        // The position has not moved yet, so after a failed allocation a later call starts again
        // with the same type.
        if (!copy) break;
        ++m_Position;
        // Each structure becomes the caller's and is freed with DeleteMediaType, as TryMediaTypes
        // does.
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    std::lock_guard guard(m_lock);
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    // With no count to compare against, each skipped type has to be fetched and dropped. Running
    // off the end leaves the position at the first missing index.
    for (; cMediaTypes > 0; --cMediaTypes) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        ++m_Position;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset() {
    std::lock_guard guard(m_lock);
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumMediaTypes(m_pPin, this);
    return S_OK;
}
