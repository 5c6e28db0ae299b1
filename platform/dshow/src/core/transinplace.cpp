// CTransInPlaceFilter: a transform on the received sample itself.
#include "com/ptr.h"
#include "dshow/kit/transinplace.h"

#include <cstring>

using zt::com::ComPtr;

// Input pin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Fails while the output is unconnected; the upstream pin then has to propose types of its own.
HRESULT STDMETHODCALLTYPE CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    // The input takes what the downstream pin takes.
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    IPin* peer = output ? output->GetConnected() : nullptr;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EnumMediaTypes(ppEnum);
}

// The sample goes on in the same format, so a type must suit both this filter and the pin
// connected downstream. With no downstream pin yet, the filter decides alone.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    IPin* peer = output ? output->GetConnected() : nullptr;
    // QueryAccept says no with S_FALSE, which is a success code, so only S_OK counts as a yes.
    if (peer) return peer->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Output pin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter,
                                               HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Fails while the input is unconnected, since the list comes from the pin connected to it.
HRESULT STDMETHODCALLTYPE CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    // The output offers what the upstream pin offers.
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    IPin* peer = input ? input->GetConnected() : nullptr;
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    if (!input || !input->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The data is changed in place and never converted to another format, so the output type has
    // to equal the input's current type.
    if (*pmt != input->CurrentMediaType()) return VFW_E_TYPE_NOT_ACCEPTED;
    return m_pTIPFilter->CheckInputType(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Tries to hand the input's allocator on to the downstream pin, so that samples can pass through
// without a copy. If there is none, if it is unsuitable or if downstream refuses it, the base
// class chooses one and Receive copies each sample.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    IMemAllocator* upstream = input ? input->PeekAllocator() : nullptr;
    const bool readOnly = input && input->IsReadOnly();
    // One allocator for the whole chain, unless this filter would write into read-only buffers.
    if (upstream && !(readOnly && m_pTIPFilter->ModifiesData())) {
        // Passes the read-only flag on, so downstream knows that it may not write into these
        // buffers either.
        if (SUCCEEDED(pPin->NotifyAllocator(upstream, readOnly))) {
            // PeekAllocator lends the pointer without a reference, while the caller of this method
            // expects to own one.
            upstream->AddRef();
            *ppAlloc = upstream;
            return S_OK;
        }
    }
    return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

// Filter

CTransInPlaceFilter::CTransInPlaceFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
    CAutoLock guard(&m_csFilter);
    // Makes in-place pins instead of the base's pair. Both are created together under the filter
    // lock, and the base destructor deletes them.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransInPlaceInputPin(L"TransInPlace input pin", this, &hr, L"Input");
        m_pOutput = new CTransInPlaceOutputPin(L"TransInPlace output pin", this, &hr, L"Output");
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

// Sizes the output's own allocator so that a full upstream sample fits into one buffer; Copy gives
// up on a sample larger than its target.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    if (!pAlloc || !pProperties) return E_POINTER;
    ALLOCATOR_PROPERTIES request = *pProperties;
    IMemAllocator* upstream = InputPin() ? InputPin()->PeekAllocator() : nullptr;
    if (upstream) {
        ALLOCATOR_PROPERTIES upstreamProps{};
        if (HRESULT hr = upstream->GetProperties(&upstreamProps); FAILED(hr)) return hr;
        // Takes the larger value of each: a request for 1 buffer of 2000 bytes against 4 of 1000
        // upstream becomes 4 of 2000.
        request.cBuffers =
            upstreamProps.cBuffers > request.cBuffers ? upstreamProps.cBuffers : request.cBuffers;
        request.cbBuffer =
            upstreamProps.cbBuffer > request.cbBuffer ? upstreamProps.cbBuffer : request.cbBuffer;
        // Alignment is not maximised; the upstream value only fills in for a request that names
        // none.
        if (request.cbAlign == 0) request.cbAlign = upstreamProps.cbAlign;
    }
    // Zero or negative values are raised to 1, so the allocator is asked for at least one usable
    // buffer.
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 1) request.cbBuffer = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    if (HRESULT hr = pAlloc->SetProperties(&request, &actual); FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked for, so its actual figures are
    // compared.
    return actual.cBuffers < request.cBuffers || actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}

bool CTransInPlaceFilter::MustCopy() {
    CTransInPlaceInputPin* input = InputPin();
    CTransInPlaceOutputPin* output = OutputPin();
    // With different allocators the received buffer does not belong to the one agreed with
    // downstream, so the data has to move into a buffer of the output's.
    if (output->PeekAllocator() != input->PeekAllocator()) return true;
    // Even with a shared allocator, a filter that writes may not touch read-only buffers.
    return m_bModifiesData && input->IsReadOnly();
}

// Returns a new sample with one reference that the caller must release, or null if no buffer was
// available or the data does not fit.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    REFERENCE_TIME start = props->tStart, stop = props->tStop;
    const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    const bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    IMediaSample* dest = nullptr;
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
    if (FAILED(OutputPin()->GetDeliveryBuffer(&dest, timed ? &start : nullptr, stopped ? &stop : nullptr,
                                              flags)))
        return nullptr;

    BYTE* from = nullptr;
    BYTE* to = nullptr;
    pSource->GetPointer(&from);
    dest->GetPointer(&to);
    const LONG length = props->lActual;
    // Checked before the memcpy: the length comes from the received sample, the capacity from
    // another allocator. The buffer is released here, as the caller gets only null.
    if (!from || !to || length < 0 || length > dest->GetSize()) {
        dest->Release();
        return nullptr;
    }
    std::memcpy(to, from, static_cast<size_t>(length));
    dest->SetActualDataLength(length);
    if (timed) dest->SetTime(&start, stopped ? &stop : nullptr);
    dest->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    dest->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    dest->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
    // A format change travels with the sample, so the copy must carry the new type or downstream
    // would read the data in the old one.
    if (props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) dest->SetMediaType(props->pMediaType);
    LONGLONG mediaStart, mediaStop;
    if (pSource->GetMediaTime(&mediaStart, &mediaStop) == S_OK) dest->SetMediaTime(&mediaStart, &mediaStop);
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
    // Either the received sample, which is borrowed from the caller, or a copy owned here; only
    // the copy is released at the end.
    IMediaSample* work = pSample;
    const bool copied = MustCopy();
    if (copied) {
        work = Copy(pSample);
        if (!work) return E_UNEXPECTED;
    }
    HRESULT hr = Transform(work);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(work);
        m_bSampleSkipped = false;
    } else if (hr == S_FALSE) {
        m_bSampleSkipped = true;
        // As in the base Receive, a sample dropped on purpose is reported as success so that
        // upstream keeps sending.
        hr = S_OK;
    }
    if (copied) work->Release();
    return hr;
}
