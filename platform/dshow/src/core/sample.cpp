// CMediaSample: one buffer of an allocator with its times, flags and attached type.
#include "dshow/kit/allocator.h"

namespace {
// The media time is valid (a flag of our own beside the AM_SAMPLE_* ones).
constexpr DWORD kMediaTimeValid = 0x10000000u;
} // namespace

// The sample wraps memory it is given and does not free it; the destructor frees only the attached
// type. *phr is written only for a negative length, so the caller presets it.
CMediaSample::CMediaSample(LPCWSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {
    if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
    DeleteMediaType(m_pMediaType);
}

// Only IMediaSample and IUnknown are offered, so a receiver reads the properties through the
// single getters, as CBaseInputPin::Receive does.
HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

// The last release does not delete the sample but hands it back to its allocator. The count is
// kept in a local because, once handed back, the sample may already be in use again on another
// thread.
ULONG STDMETHODCALLTYPE CMediaSample::Release() {
    const LONG left = --m_cRef;
    if (left == 0 && m_pAllocator) m_pAllocator->ReleaseBuffer(this);
    return static_cast<ULONG>(left);
}

// Removes the traces of the previous use: flags, times and attached type. The data length becomes
// the whole buffer, so a writer that fills less must call SetActualDataLength.
void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
    m_Start = m_End = 0;
    m_MediaStart = m_MediaEnd = 0;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

// The old buffer is not freed here. The data length is reset to the new size, so a shorter length
// has to be set after this call.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetSize() {
    return m_cbBuffer;
}

// VFW_S_NO_STOP_TIME is a success code, so SUCCEEDED alone does not prove a real stop time. With a
// start of 1000 and no stop, the caller gets 1000 and 1001.
HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        // A start without a stop: the stop is one unit later.
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // Both flags are dropped first, so a null end leaves a start without a stop even if an earlier
    // call had set one.
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    if (!pTimeStart) return S_OK; // clears the times
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

// The answer "no" is S_FALSE, also a success code, so callers must compare with S_OK. IsPreroll
// and IsDiscontinuity answer the same way.
HRESULT STDMETHODCALLTYPE CMediaSample::IsSyncPoint() {
    return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_dwFlags = bIsSyncPoint ? (m_dwFlags | AM_SAMPLE_SPLICEPOINT) : (m_dwFlags & ~AM_SAMPLE_SPLICEPOINT);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsPreroll() {
    return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetPreroll(BOOL bIsPreroll) {
    m_dwFlags = bIsPreroll ? (m_dwFlags | AM_SAMPLE_PREROLL) : (m_dwFlags & ~AM_SAMPLE_PREROLL);
    return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetActualDataLength() {
    return m_lActual;
}

// The length must lie between 0 and the buffer size, both included; a refused value leaves the old
// one in place.
HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG lActual) {
    if (lActual < 0 || lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return S_OK;
}

// The caller gets its own copy and frees it with DeleteMediaType. Without a type change the result
// is S_FALSE and a null pointer.
HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The old type goes first, so if the copy fails the sample reports no type change rather than
    // the earlier one.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    if (!pMediaType) return S_OK; // no change of type
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) return E_OUTOFMEMORY;
    // Set only once the copy exists, so the flag never promises a type that is absent.
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_dwFlags = bDiscontinuity ? (m_dwFlags | AM_SAMPLE_DATADISCONTINUITY)
                               : (m_dwFlags & ~AM_SAMPLE_DATADISCONTINUITY);
    return S_OK;
}

// Media times are separate from the stream times of GetTime and have their own flag, so either
// pair can be set without the other.
HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

// A null start clears the times whatever the end is. A start without an end is refused and leaves
// the earlier times valid, whereas SetTime accepts one.
HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~kMediaTimeValid;
        return S_OK;
    }
    if (!pTimeEnd) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= kMediaTimeValid;
    return S_OK;
}
