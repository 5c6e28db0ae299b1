// What the built-in system filters share: their class creator, the end of a sink's stream and
// the file a writer makes per run.
#pragma once

#include "dshow/filters.h"

#include <streams.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace zt::dshow {

// Creates a T(outer, &hr) and answers its interface riid; a T may be aggregated.
template <class T> HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) T(outer, &hr);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

// A filter that ends a stream in the graph (a renderer or a writer): EC_COMPLETE when its input
// ends while it runs, or when it runs after the input ended while paused. A flush or Stop forgets
// an end not yet reported.
class SinkFilter : public CBaseFilter {
public:
    SinkFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
        : CBaseFilter(name, outer, &m_stateLock, clsid, phr) {}

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        const HRESULT hr = CBaseFilter::Run(tStart);
        if (SUCCEEDED(hr) && TakePendingEnd()) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }
    STDMETHODIMP Stop() override {
        const HRESULT hr = CBaseFilter::Stop();
        TakePendingEnd();
        return hr;
    }

    // From the input pin at its end of stream.
    void EndOfStream() {
        {
            CAutoLock lock(&m_stateLock);
            if (m_State == State_Stopped) return;
            if (m_State != State_Running) {
                m_endPending = true;
                return;
            }
        }
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    bool TakePendingEnd() {
        CAutoLock lock(&m_stateLock);
        return std::exchange(m_endPending, false);
    }

protected:
    CCritSec m_stateLock; // the filter's state lock; also guards m_endPending

private:
    bool m_endPending = false; // the stream ended while paused
};

// A filter that writes one file per run on top of Base (CBaseFilter or SinkFilter): the file is
// begun as the filter leaves Stopped for Paused and finished on Stop, once Base has stopped the
// streams. Both steps run under the transition lock, so a run's file is begun and finished once.
template <class Base> class FileWritingFilter : public Base {
public:
    using Base::Base;

    STDMETHODIMP Pause() override {
        std::lock_guard transition(this->m_transition);
        bool starting;
        {
            CAutoLock lock(this->m_pLock);
            starting = this->m_State == State_Stopped;
        }
        if (starting)
            if (HRESULT hr = BeginFile(); FAILED(hr)) return hr;
        return Base::Pause();
    }
    STDMETHODIMP Stop() override {
        std::lock_guard transition(this->m_transition);
        return FinishFileOnStop(Base::Stop());
    }

protected:
    // For Pause from Stopped: opens the file; a failure is Pause's.
    virtual HRESULT BeginFile() = 0;
    // For Stop, after Base stopped with `stopped`: leaves a complete file; what Stop returns.
    virtual HRESULT FinishFileOnStop(HRESULT stopped) = 0;
};

// The last step of an output pin's DecideBufferSize, once the count and size are chosen: sets
// `props` on the allocator, aligned to a byte unless the peer asked otherwise; E_FAIL when its
// buffers hold fewer than `needed` bytes.
inline HRESULT SetAllocatorProperties(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props, LONG needed) {
    if (props->cbAlign <= 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
    return actual.cbBuffer < needed ? E_FAIL : S_OK;
}

// IAMVideoCompression::GetInfo's texts: into the caller's buffer of *bytes bytes, cut to fit and
// terminated; *bytes gets the bytes written, or those needed when there is no buffer.
inline void CopyInfoText(const std::wstring& text, LPWSTR buffer, int* bytes) {
    if (!bytes) return;
    const int needed = static_cast<int>((text.size() + 1) * sizeof(WCHAR));
    if (!buffer) {
        *bytes = needed;
        return;
    }
    const int room = *bytes / static_cast<int>(sizeof(WCHAR));
    if (room <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
    text.copy(buffer, n);
    buffer[n] = L'\0';
    *bytes = static_cast<int>((n + 1) * sizeof(WCHAR));
}

// Bytes of one row of an uncompressed bitmap: padded to 4 bytes.
inline LONG DibStride(LONG width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace zt::dshow
