// The null renderer: a sink that drops every sample and reports the end of its stream to the
// graph once it is running.
#include "filters_internal.h"

namespace zt::dshow {

namespace {

class NullRenderer final : public SinkFilter {
public:
    NullRenderer(IUnknown* outer, HRESULT* phr)
        : SinkFilter(L"Null Renderer", outer, CLSID_NullRenderer, phr), m_pin(this, &m_stateLock, phr) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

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

    Pin m_pin;
};

} // namespace

HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<NullRenderer>(outer, riid, object);
}

} // namespace zt::dshow
