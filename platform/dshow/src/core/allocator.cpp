// CBaseAllocator and CMemAllocator.
#include "dshow/kit/allocator.h"

#include <cstdlib>

// Lends out a fixed set of media samples and takes them back for reuse. SetProperties records the
// sizes, Commit allocates through Alloc, and GetBuffer and ReleaseBuffer move samples out of
// m_free and back. Decommit frees at once when no sample is out; otherwise the last ReleaseBuffer
// does it. m_lock guards this state, m_freed wakes waiting callers, and m_lAllocated equal to the
// size of m_free means that no sample is out. CMemAllocator supplies Alloc and Free, with all
// buffers cut from one block.
CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT STDMETHODCALLTYPE CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                        ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != static_cast<LONG>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    // Only a power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is
    // 16 and is refused.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    // Every buffer with its prefix, rounded to the alignment, must fit one block.
    const long long stride =
        (static_cast<long long>(pRequest->cbBuffer) + pRequest->cbPrefix + align - 1) / align * align;
    // A count or size of zero passes here; it is Commit that refuses it, with VFW_E_SIZENOTSET.
    if (stride * pRequest->cBuffers > 0x7FFFFFFFLL) return E_OUTOFMEMORY;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = align;
    m_lPrefix = pRequest->cbPrefix;
    // Nothing is allocated here; the flag makes the next Commit build the buffers anew.
    m_bChanged = TRUE;
    *pActual = ALLOCATOR_PROPERTIES{m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pProps = ALLOCATOR_PROPERTIES{m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Commit() {
    std::lock_guard guard(m_lock);
    if (m_bCommitted) return S_OK;
    if (m_lSize == 0 || m_lCount == 0) return VFW_E_SIZENOTSET;
    // A decommit still waiting for buffers to come back is simply called off.
    if (m_bDecommitInProgress) {
        m_bDecommitInProgress = FALSE;
        // The existing block still fits the properties, because SetProperties refuses changes
        // while samples are out.
        m_bCommitted = TRUE;
        return S_OK;
    }
    if (m_lAllocated == 0 || m_bChanged) {
        if (m_lAllocated != 0) Free();
        // On failure the allocator stays uncommitted and m_bChanged stays as it was, so a later
        // Commit can try again.
        if (HRESULT hr = Alloc(); FAILED(hr)) return hr;
        m_bChanged = FALSE;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Decommit() {
    std::lock_guard guard(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    if (m_lAllocated == static_cast<LONG>(m_free.size())) {
        Free();
    } else {
        // Samples still out point into the block, so freeing waits until the last one is back.
        m_bDecommitInProgress = TRUE;
    }
    m_freed.notify_all(); // waiters in GetBuffer answer VFW_E_NOT_COMMITTED
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                                    DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock guard(m_lock);
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        if (m_free.empty() && (dwFlags & AM_GBF_NOWAIT)) return VFW_E_TIMEOUT;
        m_freed.wait(guard, [this] { return !m_bCommitted || !m_free.empty(); });
        // Decommit wakes waiters too, so the state is tested again; a decommitted allocator gives
        // out nothing even if a sample is free.
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        // The sample returned last goes out first.
        sample = m_free.back();
        m_free.pop_back();
        sample->ResetProperties();
        // Samples in m_free are reused without being constructed again, so the count is set
        // directly: the caller now owns the one reference.
        sample->m_cRef = 1;
    }
    // The sample keeps the allocator alive until it comes back.
    AddRef();
    *ppBuffer = sample;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer) return E_POINTER;
    // The cast comes before the ownership test, so the caller must pass a CMediaSample.
    auto* sample = static_cast<CMediaSample*>(pBuffer);
    {
        std::lock_guard guard(m_lock);
        if (sample->m_pAllocator != this) return E_INVALIDARG;
        // A format attached for one delivery must not reach the next user of the sample.
        DeleteMediaType(sample->m_pMediaType);
        sample->m_pMediaType = nullptr;
        m_free.push_back(sample);
        if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_free.size())) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        m_freed.notify_one();
    }
    // Called after the guard's scope has ended, since deleting the allocator destroys m_lock as
    // well.
    Release(); // the reference GetBuffer took; may delete this allocator
    return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // No buffer can be out: each holds a reference on the allocator.
    std::lock_guard guard(m_lock);
    // Has to happen here: by the time the base destructor runs, this class's Free can no longer be
    // reached by a virtual call.
    Free();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CMemAllocator(L"CMemAllocator", pUnk, phr);
}

void CMemAllocator::AlignedFree::operator()(BYTE* p) const {
    std::free(p);
}

// Commit calls this with m_lock held. Each buffer takes its size plus prefix, rounded up to the
// alignment: 1000 bytes with prefix 8 and alignment 16 give a stride of 1008.
HRESULT CMemAllocator::Alloc() {
    const size_t stride =
        (static_cast<size_t>(m_lSize) + m_lPrefix + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
    const size_t total = stride * static_cast<size_t>(m_lCount);
    const size_t alignment = m_lAlignment < static_cast<LONG>(sizeof(void*)) ? sizeof(void*) : m_lAlignment;
    // aligned_alloc wants a size that is a multiple of the alignment: a total of 1001 at alignment
    // 8 becomes 1008.
    const size_t rounded = (total + alignment - 1) / alignment * alignment;
    auto* block = static_cast<BYTE*>(std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded));
    if (!block) return E_OUTOFMEMORY;
    m_pBuffer.reset(block);
    m_samples.clear();
    m_free.clear();
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT hr = S_OK;
        // The sample's data begins after the prefix, so the prefix bytes lie directly in front of
        // the pointer it hands out.
        m_samples.push_back(std::make_unique<CMediaSample>(L"CMemAllocator sample", this, &hr,
                                                           block + stride * i + m_lPrefix, m_lSize));
        // m_samples owns the samples; m_free only lists those that are not lent out.
        m_free.push_back(m_samples.back().get());
    }
    m_lAllocated = m_lCount;
    return S_OK;
}

void CMemAllocator::Free() {
    // The bare pointers go first, then the samples, then the block they point into. No sample may
    // be out when this runs.
    m_free.clear();
    m_samples.clear();
    m_pBuffer.reset();
    m_lAllocated = 0;
}
