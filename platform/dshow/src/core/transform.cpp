// CTransformFilter and its pins.
#include "dshow/kit/transform.h"

#include <cwchar>

// Input pin

CTransformInputPin::CTransformInputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The filter has its say first, and its failure ends the attempt before the base pin does any
// checks.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

// The filter's result is dropped: a disconnect goes on whatever the filter answers.
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    // A plain S_FALSE is a success code and could pass for acceptance, so it is turned into a real
    // error.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // With the output connected, the new input must still make its type.
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (output && output->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &output->CurrentMediaType());
    return S_OK;
}

// The pin stores the type first, so the filter's SetMediaType can already read it through
// CurrentMediaType.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// Refuses data while the output is unconnected, which lets the filter's Receive use m_pOutput
// without testing it.
HRESULT CTransformInputPin::CheckStreaming() {
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (!output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndOfStream() {
    // Waits for a Receive in progress, so the end of stream cannot overtake the sample before it.
    CAutoLock streaming(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::BeginFlush() {
    // Not under the streaming lock: flushing is what unblocks a Receive in progress.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndFlush() {
    // By now the flush has released any blocked Receive, and this lock waits until it has left.
    // Downstream ends its flush first and this pin reopens last, so no new sample reaches a pin
    // that is still flushing.
    CAutoLock streaming(&m_pTransformFilter->m_csReceive);
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                         double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock streaming(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE goes back to the caller as well as errors; it means the pin takes no samples now,
    // for instance during a flush.
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(pSample);
}

// Output pin

CTransformOutputPin::CTransformOutputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    // The input must be connected first, since output types are checked against the input's
    // current type.
    if (!input || !input->IsConnected()) return E_UNEXPECTED;
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

// Judges the pair of input and output type, not the output type alone;
// CTransformInputPin::CheckMediaType runs the same CheckTransform from the other side.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
    if (!pmtOut) return E_POINTER;
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input || !input->IsConnected()) return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
    HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    // Without an input type there is nothing to derive output types from, so the list is simply
    // empty rather than an error.
    if (!input || !input->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

// Filter

CTransformFilter::CTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

// The caller holds m_csFilter. Both pins are made together, so a set m_pInput means that m_pOutput
// is set too.
void CTransformFilter::MakePinsLocked() {
    if (m_pInput) return;
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
    m_pOutput = new CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
}

int CTransformFilter::GetPinCount() {
    // Fixed, so the count is right even before GetPin has created the pins.
    return 2;
}

CBasePin* CTransformFilter::GetPin(int n) {
    CAutoLock guard(&m_csFilter);
    MakePinsLocked();
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT STDMETHODCALLTYPE CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    // The designed names answer as well as the pins' own.
    CBasePin* pin = nullptr;
    // Going through GetPin creates the pins on demand, and a derived filter that overrides it has
    // its own pins found under these names too.
    if (std::wcscmp(Id, L"In") == 0)
        pin = GetPin(0);
    else if (std::wcscmp(Id, L"Out") == 0)
        pin = GetPin(1);
    if (!pin) return CBaseFilter::FindPin(Id, ppPin);
    // The caller receives its own reference and has to release it.
    pin->AddRef();
    *ppPin = pin;
    return S_OK;
}

bool CTransformFilter::BothConnected() {
    return m_pInput && m_pInput->IsConnected() && m_pOutput && m_pOutput->IsConnected();
}

HRESULT STDMETHODCALLTYPE CTransformFilter::Stop() {
    // Keeps Stop and Pause from overlapping, so StartStreaming and StopStreaming stay paired.
    std::lock_guard transition(m_transition);
    if (IsStopped()) return S_OK;
    const bool streaming = BothConnected();
    // The base deactivates both pins, which decommits the allocators and so wakes a Receive
    // waiting for a buffer; then the Receive in progress, if any, is waited for.
    const HRESULT hr = CBaseFilter::Stop();
    // Must come after the base Stop: a Receive waiting for a buffer holds this lock, and taking it
    // earlier would leave both sides waiting. Once it is held, no Transform runs during
    // StopStreaming.
    CAutoLock receiving(&m_csReceive);
    const HRESULT stopped = streaming ? StopStreaming() : S_OK;
    m_bEOSDelivered = false;
    return FAILED(hr) ? hr : stopped;
}

HRESULT STDMETHODCALLTYPE CTransformFilter::Pause() {
    std::lock_guard transition(m_transition);
    // Coming from the running state, streaming has already been started and must not be started
    // twice.
    if (!IsStopped()) return CBaseFilter::Pause();
    const bool streaming = BothConnected();
    if (m_pOutput && m_pOutput->IsConnected() && !(m_pInput && m_pInput->IsConnected())) {
        // Nothing will ever come in: downstream hears the end of the stream at once.
        if (!m_bEOSDelivered) {
            // Remembers the delivery so that another Pause from the stopped state does not send it
            // again; Stop clears the flag.
            m_bEOSDelivered = true;
            m_pOutput->DeliverEndOfStream();
        }
    } else if (streaming) {
        // Runs before the base activates the pins, so the derived filter is ready when the first
        // sample arrives.
        if (HRESULT hr = StartStreaming(); FAILED(hr)) return hr;
    }
    const HRESULT hr = CBaseFilter::Pause();
    // Undoes StartStreaming, because the filter did not get into the paused state.
    if (FAILED(hr) && streaming) StopStreaming();
    return hr;
}

// A derived filter has to override this or replace Receive, as CTransInPlaceFilter does; otherwise
// each sample fails.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) {
    return S_OK;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}

HRESULT CTransformFilter::EndOfStream() {
    // Until the first GetPin there is no output pin, hence the test; the flush and segment calls
    // below do the same.
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::BeginFlush() {
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::EndFlush() {
    return m_pOutput ? m_pOutput->DeliverEndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

// Gets an output buffer and carries the input's times and flags over to it. On success the caller
// owns one reference; on failure *ppOutSample is left untouched.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    // If Transform drops sample 2 of three, sample 3 asks for its buffer with this flag and goes
    // out marked as a discontinuity.
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME start = props->tStart, stop = props->tStop;
    IMediaSample* out = nullptr;
    HRESULT hr =
        m_pOutput->GetDeliveryBuffer(&out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                     (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
    if (FAILED(hr)) return hr;
    // The times passed to GetDeliveryBuffer only inform the allocator, so they are set on the
    // sample here. A start without a valid stop is passed on with a null stop.
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID)
        out->SetTime(&start, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
    out->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    out->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    out->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_bSampleSkipped);
    LONGLONG mediaStart, mediaStop;
    if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
    *ppOutSample = out;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
        // Cleared even if delivery failed. When Transform itself fails, the flag keeps its value
        // and the error goes upstream.
        m_bSampleSkipped = false;
    } else if (hr == S_FALSE) {
        // Dropped on purpose: the next sample goes out as a discontinuity.
        m_bSampleSkipped = true;
        // Returning S_FALSE would tell upstream to stop sending, although only this one sample was
        // dropped. An S_FALSE from Deliver does go up unchanged, for just that purpose.
        hr = S_OK;
    }
    out->Release();
    return hr;
}
