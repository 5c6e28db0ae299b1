// Samples and allocators.
//
// Thread-safe. A sample goes back to its allocator's free list on its last Release and holds a
// reference on the allocator meanwhile, so the allocator outlives the samples it handed out.
// GetBuffer blocks while every buffer is out; Decommit wakes it (VFW_E_NOT_COMMITTED).
#pragma once

#include "dshow/interfaces.h"
#include "dshow/kit/unknown.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CBaseAllocator;

class CMediaSample : public IMediaSample {
public:
    CMediaSample(LPCWSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // At 0 the sample goes back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    HRESULT SetPointer(BYTE* ptr, LONG cBytes);
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

protected:
    friend class CBaseAllocator;
    // Clears times, flags and the attached type, as a buffer is when it is handed out again.
    void ResetProperties();

    // Properties are set by the one thread that holds the sample between GetBuffer and Release.
    DWORD m_dwFlags = 0; // AM_SAMPLE_* and the media-time flag
    LPBYTE m_pBuffer;
    LONG m_lActual = 0;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator; // not referenced here; GetBuffer references it per hand-out
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // VFW_E_SIZENOTSET before SetProperties gave a buffer size.
    STDMETHODIMP Commit() override;
    // Buffers still out are freed when the last comes back.
    STDMETHODIMP Decommit() override;
    // Blocks until a buffer is free (AM_GBF_NOWAIT: VFW_E_TIMEOUT at once); VFW_E_NOT_COMMITTED when
    // not committed or decommitted meanwhile.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Makes m_lCount buffers of m_lSize bytes (after m_lPrefix) into m_free; called with no
    // buffer out.
    virtual HRESULT Alloc() = 0;
    // Frees every buffer; called with none out.
    virtual void Free() = 0;

    std::mutex m_lock;                 // guards every field below and the samples' free list
    std::condition_variable m_freed;   // a buffer came back or the allocator was decommitted
    std::vector<CMediaSample*> m_free; // samples ready to hand out (owned by the derived class)
    LONG m_lAllocated = 0;             // samples that exist
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 1;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE; // properties changed since the last Alloc
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
};

// An allocator of fixed buffers in one block of process memory.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    struct AlignedFree {
        void operator()(BYTE* p) const;
    };
    std::unique_ptr<BYTE, AlignedFree> m_pBuffer;         // all buffers, aligned
    std::vector<std::unique_ptr<CMediaSample>> m_samples; // every sample made by Alloc
};
