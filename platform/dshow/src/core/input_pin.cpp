// CBaseInputPin: the receiving side of a connection.
#include "dshow/events.h"
#include "dshow/kit/allocator.h"
#include "dshow/kit/filter.h"

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

// The pin owns the type copied from the last sample it received, so that copy is freed here along
// with the pin's allocator reference.
CBaseInputPin::~CBaseInputPin() {
    DeleteMediaType(m_SampleProps.pMediaType);
    if (m_pAllocator) m_pAllocator->Release();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates an allocator on the first call and keeps it, so later calls return the same one until
// NotifyAllocator or BreakConnect replaces or drops it. The caller gets a reference of its own
// besides the pin's.
HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    CAutoLock guard(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* allocator = new CMemAllocator(L"CMemAllocator", nullptr, &hr);
        // This is the pin's own reference; if the constructor reported a failure, giving it back
        // disposes of the object.
        allocator->NonDelegatingAddRef();
        if (FAILED(hr)) {
            allocator->NonDelegatingRelease();
            *ppAllocator = nullptr;
            return hr;
        }
        m_pAllocator = allocator;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (!pAllocator) return E_POINTER;
    // Referenced before the old one is released: when both are the same allocator, the count
    // cannot reach zero in between.
    pAllocator->AddRef();
    IMemAllocator* old;
    {
        CAutoLock guard(m_pLock);
        old = m_pAllocator;
        m_pAllocator = pAllocator;
        m_bReadOnly = bReadOnly != FALSE;
    }
    if (old) old->Release();
    return S_OK;
}

// The properties are left untouched. DecideAllocator passes a zeroed record and turns an alignment
// of 0 into 1.
HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

// S_FALSE during a flush is a success code, so callers must compare with S_OK; a FAILED test would
// let the sample through.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    AM_SAMPLE2_PROPERTIES& p = m_SampleProps;
    // Frees the type kept from the previous sample before the record is cleared, which would lose
    // the only pointer to it.
    DeleteMediaType(p.pMediaType);
    p = AM_SAMPLE2_PROPERTIES{};
    p.cbData = sizeof p;
    // A start without a stop is a success other than S_OK. For a CMediaSample starting at 500,
    // tStop becomes 501 and only AM_SAMPLE_TIMEVALID is set.
    const HRESULT times = pSample->GetTime(&p.tStart, &p.tStop);
    if (SUCCEEDED(times)) {
        p.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (times == S_OK) p.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) p.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) p.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) p.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    // The sample hands out a copy, which stays in m_SampleProps until the next accepted Receive or
    // the destructor.
    if (pSample->GetMediaType(&p.pMediaType) == S_OK && p.pMediaType) {
        p.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        // A type this pin does not accept ends the stream with an error.
        const CMediaType changed(*p.pMediaType);
        if (CheckMediaType(&changed) != S_OK) {
            // The error persists: further samples get VFW_E_RUNTIME_ERROR until EndFlush or
            // Inactive clears it.
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    p.lActual = pSample->GetActualDataLength();
    pSample->GetPointer(&p.pbBuffer);
    p.cbBuffer = pSample->GetSize();
    return S_OK;
}

// Stops at the first sample that does not return S_OK and leaves it uncounted: if the second of
// three is refused, *nSamplesProcessed is 1. A count of zero or less gives S_OK.
HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                         LONG* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK means that Receive may block; S_FALSE would promise that it does not.
HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush() {
    m_bFlushing = true;
    return S_OK;
}

// Clearing the run-time error too lets a flushed stream start afresh after a refused type.
HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush() {
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    IMemAllocator* allocator;
    {
        CAutoLock guard(m_pLock);
        allocator = m_pAllocator;
        m_pAllocator = nullptr;
    }
    if (allocator) {
        allocator->Decommit();
        allocator->Release();
    }
    return S_OK;
}

// Unlike BreakConnect, this keeps the allocator for the next activation. The temporary reference
// keeps it alive if another thread replaces it during Decommit.
HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = false;
    IMemAllocator* allocator;
    {
        CAutoLock guard(m_pLock);
        allocator = m_pAllocator;
        if (!allocator) return S_OK;
        allocator->AddRef();
    }
    allocator->Decommit();
    allocator->Release();
    return S_OK;
}
