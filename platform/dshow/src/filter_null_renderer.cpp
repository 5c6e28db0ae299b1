// The null renderer: a sink that drops every sample and reports the end of its stream to the
// graph once it is running.
#include "filters_internal.h"

namespace zt::dshow {

namespace {

class NullRenderer final : public CBaseFilter {
public:
    NullRenderer(IUnknown* outer, HRESULT* phr)
        : CBaseFilter(L"Null Renderer", outer, &m_stateLock, CLSID_NullRenderer, phr),
          m_pin(this, &m_stateLock, phr) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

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

    // From the input pin: complete now when running, else when the filter runs.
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

private:
    class Pin final : public CBaseInputPin {
    public:
        Pin(NullRenderer* filter, CCritSec* lock, HRESULT* phr)
            : CBaseInputPin(L"Null Renderer input", filter, lock, phr, L"In"), m_owner(filter) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        STDMETHODIMP Receive(IMediaSample* sample) override { return CBaseInputPin::Receive(sample); }
        STDMETHODIMP EndOfStream() override {
            if (CheckStreaming() != S_OK) return S_OK; // flushing or stopped: nothing ends
            m_owner->EndOfStream();
            return S_OK;
        }
        STDMETHODIMP BeginFlush() override {
            const HRESULT hr = CBaseInputPin::BeginFlush();
            m_owner->TakePendingEnd();
            return hr;
        }

    private:
        NullRenderer* m_owner;
    };

    CCritSec m_stateLock; // the filter's state lock; also guards m_endPending
    Pin m_pin;
    bool m_endPending = false; // the stream ended while paused
};

} // namespace

HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<NullRenderer>(outer, riid, object);
}

} // namespace zt::dshow
