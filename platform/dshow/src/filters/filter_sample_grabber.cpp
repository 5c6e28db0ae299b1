// The sample grabber: an in-place filter that shows each sample to a callback on the streaming
// thread, can keep a copy of the last one, and accepts only the types matching the one it was set.
#include "filters_internal.h"

#include <qedit.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace zt::dshow {

namespace {

class SampleGrabber final : public CTransInPlaceFilter, public ISampleGrabber {
public:
    SampleGrabber(IUnknown* outer, HRESULT* phr)
        : CTransInPlaceFilter(L"SampleGrabber", outer, CLSID_SampleGrabber, phr, true) {}
    ~SampleGrabber() override {
        if (m_callback) m_callback->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        std::lock_guard guard(m_grabLock);
        const CMediaType& w = m_wanted;
        // A set format type without a format block asks only for that kind of format.
        const bool matches = (w.majortype == GUID_NULL || w.majortype == mt->majortype) &&
                             (w.subtype == GUID_NULL || w.subtype == mt->subtype) &&
                             (w.formattype == GUID_NULL || w.formattype == mt->formattype) &&
                             (w.cbFormat == 0 || (w.cbFormat == mt->cbFormat &&
                                                  std::memcmp(w.pbFormat, mt->pbFormat, w.cbFormat) == 0));
        return matches ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT StartStreaming() override {
        std::lock_guard guard(m_grabLock);
        m_shotTaken = false;
        return S_OK;
    }

    HRESULT Transform(IMediaSample* sample) override {
        ISampleGrabberCB* callback;
        LONG method;
        {
            std::lock_guard guard(m_grabLock);
            if (m_shotTaken) return S_FALSE; // one shot: only the first sample passes
            m_shotTaken = m_oneShot;
            callback = m_callback;
            if (callback) callback->AddRef();
            method = m_method;
            if (m_bufferSamples) {
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                m_buffer.assign(data, data + sample->GetActualDataLength());
                m_buffered = true;
            }
        }
        if (callback) {
            REFERENCE_TIME start = 0, stop = 0;
            if (FAILED(sample->GetTime(&start, &stop))) start = 0;
            const double seconds = static_cast<double>(start) / UNITS;
            if (method == 0) {
                callback->SampleCB(seconds, sample);
            } else {
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                callback->BufferCB(seconds, data, sample->GetActualDataLength());
            }
            callback->Release();
        }
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override {
        bool wasTaken;
        {
            std::lock_guard guard(m_grabLock);
            wasTaken = m_shotTaken;
        }
        const HRESULT hr = CTransInPlaceFilter::Receive(sample);
        bool endNow;
        {
            std::lock_guard guard(m_grabLock);
            endNow = !wasTaken && m_shotTaken;
        }
        // The one sample went out: the stream ends here for everything downstream.
        if (endNow) m_pOutput->DeliverEndOfStream();
        return hr;
    }

    HRESULT EndOfStream() override {
        {
            std::lock_guard guard(m_grabLock);
            if (m_shotTaken) return S_OK; // already ended after the one sample
        }
        return CTransInPlaceFilter::EndOfStream();
    }

    // ISampleGrabber
    STDMETHODIMP SetOneShot(BOOL OneShot) override {
        std::lock_guard guard(m_grabLock);
        m_oneShot = OneShot != FALSE;
        return S_OK;
    }
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override {
        if (!pType) return E_POINTER;
        std::lock_guard guard(m_grabLock);
        m_wanted = *pType;
        return S_OK;
    }
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override {
        if (!pType) return E_POINTER;
        if (!GetPin(0)) return E_OUTOFMEMORY; // the pins are made on first use
        CAutoLock lock(&m_csFilter);
        if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
        return CopyMediaType(pType, &m_pInput->CurrentMediaType());
    }
    STDMETHODIMP SetBufferSamples(BOOL BufferThem) override {
        std::lock_guard guard(m_grabLock);
        m_bufferSamples = BufferThem != FALSE;
        if (!m_bufferSamples) {
            m_buffer.clear();
            m_buffered = false;
        }
        return S_OK;
    }
    // With a null buffer answers the size needed; else copies the last sample's bytes.
    STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override {
        if (!pBufferSize) return E_POINTER;
        std::lock_guard guard(m_grabLock);
        if (!m_bufferSamples) return E_INVALIDARG;
        if (!m_buffered) return VFW_E_WRONG_STATE;
        const LONG size = static_cast<LONG>(m_buffer.size());
        if (!pBuffer) {
            *pBufferSize = size;
            return S_OK;
        }
        if (*pBufferSize < size) return E_OUTOFMEMORY;
        std::memcpy(pBuffer, m_buffer.data(), m_buffer.size());
        *pBufferSize = size;
        return S_OK;
    }
    STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override {
        if (!ppSample) return E_POINTER;
        *ppSample = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override {
        if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
        if (pCallback) pCallback->AddRef();
        ISampleGrabberCB* old;
        {
            std::lock_guard guard(m_grabLock);
            old = m_callback;
            m_callback = pCallback;
            m_method = WhichMethodToCallback;
        }
        if (old) old->Release();
        return S_OK;
    }

private:
    std::mutex m_grabLock;                  // guards the fields below; never held while calling the callback
    CMediaType m_wanted;                    // GUID_NULL fields match anything
    ISampleGrabberCB* m_callback = nullptr; // referenced
    LONG m_method = 0;                      // 0 SampleCB, 1 BufferCB
    bool m_oneShot = false;
    bool m_shotTaken = false; // the one shot's sample went through since streaming started
    bool m_bufferSamples = false;
    bool m_buffered = false;
    std::vector<BYTE> m_buffer; // the last sample's bytes
};

} // namespace

HRESULT CreateSampleGrabber(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<SampleGrabber>(outer, riid, object);
}

} // namespace zt::dshow
