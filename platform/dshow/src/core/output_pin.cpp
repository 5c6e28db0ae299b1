// CBaseOutputPin: allocator negotiation and delivery downstream.
#include "dshow/kit/allocator.h"
#include "dshow/kit/filter.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

// Accepts only a peer that offers IMemInputPin, the interface Deliver sends samples through. The
// reference from QueryInterface is kept in m_pInputPin until BreakConnect, the next check or the
// destructor releases it.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    if (HRESULT hr = CBasePin::CheckConnect(pPin); FAILED(hr)) return hr;
    IMemInputPin* input = nullptr;
    if (FAILED(pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) || !input)
        return E_NOINTERFACE;
    CAutoLock guard(m_pLock);
    if (m_pInputPin) m_pInputPin->Release();
    m_pInputPin = input;
    return S_OK;
}

// Needs the input interface that CheckConnect stored. The negotiation calls into the other pin and
// so runs without the pin lock.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    IMemInputPin* input;
    {
        CAutoLock guard(m_pLock);
        input = m_pInputPin;
    }
    if (!input) return E_UNEXPECTED;
    IMemAllocator* allocator = nullptr;
    const HRESULT hr = DecideAllocator(input, &allocator);
    if (FAILED(hr)) return hr;
    CAutoLock guard(m_pLock);
    if (m_pAllocator) m_pAllocator->Release();
    // The reference obtained by DecideAllocator passes to the pin here, so no AddRef is needed.
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    IMemAllocator* allocator;
    IMemInputPin* input;
    {
        // Both pointers are taken out under the lock and released after it, since Decommit can
        // wake threads that need the lock. A second call finds nulls and does nothing.
        CAutoLock guard(m_pLock);
        allocator = m_pAllocator;
        input = m_pInputPin;
        m_pAllocator = nullptr;
        m_pInputPin = nullptr;
    }
    if (allocator) {
        allocator->Decommit();
        allocator->Release();
    }
    if (input) input->Release();
    return S_OK;
}

// On success the caller receives the single reference. On failure *ppAlloc is not written, so
// DecideAllocator still finds the null it put there.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    HRESULT hr = S_OK;
    auto* allocator = new CMemAllocator(L"CMemAllocator", nullptr, &hr);
    allocator->NonDelegatingAddRef();
    if (FAILED(hr)) {
        allocator->NonDelegatingRelease();
        return hr;
    }
    *ppAlloc = allocator;
    return S_OK;
}

// An allocator is chosen only when DecideBufferSize accepts it and the input pin has been notified
// of it. On success the caller owns one reference in *ppAlloc; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES props{};
    pPin->GetAllocatorRequirements(&props); // a pin without requirements answers E_NOTIMPL
    if (props.cbAlign == 0) props.cbAlign = 1;

    // The input pin's allocator first, then one of our own.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc) {
        hr = DecideBufferSize(*ppAlloc, &props);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // The refused allocator must be released before InitAllocator overwrites the pointer.
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &props);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    // The error comes from the attempt with the pin's own allocator; that of the first attempt is
    // dropped.
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    IMemAllocator* allocator;
    {
        CAutoLock guard(m_pLock);
        allocator = m_pAllocator;
        if (!allocator) return VFW_E_NO_ALLOCATOR;
        // The wait may be long, so it runs on a reference of its own and without the lock.
        // Inactive or BreakConnect can then decommit the allocator and end the wait.
        allocator->AddRef();
    }
    // Blocks until a buffer is free or the allocator is decommitted.
    const HRESULT hr = allocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
    allocator->Release();
    return hr;
}

// Calls Receive on the caller's thread and returns its result unchanged. That may be S_FALSE, as
// from a flushing CBaseInputPin, so a sender must test for S_OK to know the sample was taken.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    IMemInputPin* input;
    {
        CAutoLock guard(m_pLock);
        input = m_pInputPin;
        if (!input) return VFW_E_NOT_CONNECTED;
        // Keeps the input pin alive through Receive if BreakConnect drops the stored pointer
        // meanwhile.
        input->AddRef();
    }
    const HRESULT hr = input->Receive(pSample);
    input->Release();
    return hr;
}

namespace {
// The connected peer, referenced, or null.
IPin* Peer(CCritSec* lock, IPin* const& connected) {
    // The pointer comes in by reference so that the member itself is read under the lock; passed
    // by value, it would have been read before the lock was taken.
    CAutoLock guard(lock);
    if (connected) connected->AddRef();
    return connected;
}
} // namespace

namespace {
// Makes one call on the connected peer, holding a reference but not the pin lock.
template <typename Call> HRESULT CallPeer(CCritSec* lock, IPin* const& connected, Call call) {
    IPin* peer = Peer(lock, connected);
    if (!peer) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = call(peer);
    peer->Release();
    return hr;
}
} // namespace

// Stream notices go to the peer's IPin in m_Connected, while samples go through m_pInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    return CallPeer(m_pLock, m_Connected, [](IPin* p) { return p->EndOfStream(); });
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    return CallPeer(m_pLock, m_Connected, [](IPin* p) { return p->BeginFlush(); });
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    return CallPeer(m_pLock, m_Connected, [](IPin* p) { return p->EndFlush(); });
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // Capturing by reference is fine because the call is made before CallPeer returns.
    return CallPeer(m_pLock, m_Connected, [&](IPin* p) { return p->NewSegment(tStart, tStop, dRate); });
}

namespace {
// Commits or decommits the pin's allocator outside the pin lock: a decommit wakes threads
// waiting in GetBuffer, which may need that lock.
HRESULT CallAllocator(CCritSec* lock, IMemAllocator* const& slot, HRESULT (IMemAllocator::*op)()) {
    IMemAllocator* allocator;
    {
        CAutoLock guard(lock);
        // As in Peer, the slot is a reference, so the pin's member is read only once the lock is
        // held.
        allocator = slot;
        if (!allocator) return VFW_E_NO_ALLOCATOR;
        allocator->AddRef();
    }
    const HRESULT hr = (allocator->*op)();
    allocator->Release();
    return hr;
}
} // namespace

// Without an allocator this fails with VFW_E_NO_ALLOCATOR, so an override for a pin that may be
// unconnected has to handle that result.
HRESULT CBaseOutputPin::Active() {
    return CallAllocator(m_pLock, m_pAllocator, &IMemAllocator::Commit);
}

// The allocator is kept, so the next Active can commit it again.
HRESULT CBaseOutputPin::Inactive() {
    return CallAllocator(m_pLock, m_pAllocator, &IMemAllocator::Decommit);
}
