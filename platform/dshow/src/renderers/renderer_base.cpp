// RendererBase: scheduling samples and the end of stream against the graph's clock.
#include "renderer_base.h"

#include "com/ptr.h"
#include "dshow/events.h"
#include "win/thread.h"

namespace zt::dshow {

using zt::com::ComPtr;

// Holds samples and the end of stream on the streaming thread until the graph's clock says they
// are due. The input pin runs the base class checks and then hands each call to the renderer,
// where Receive and EndOfStream both block in WaitForStreamTime. Stop, Pause, Run and Flush may
// come on other threads: they change the state first and set m_wake afterwards, so that the
// waiting loop reads the new state when it wakes. Receive leaves the last sample's stop time
// behind for EndOfStream to wait on.
class RendererBase::InputPin final : public CBaseInputPin {
public:
    InputPin(RendererBase* filter, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(L"Renderer input", filter, lock, phr, L"In"), m_renderer(filter) {}

    HRESULT CheckMediaType(const CMediaType* mt) override { return m_renderer->CheckMediaType(mt); }
    HRESULT SetMediaType(const CMediaType* mt) override {
        if (HRESULT hr = CBaseInputPin::SetMediaType(mt); FAILED(hr)) return hr;
        return m_renderer->SetMediaType(mt);
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        const HRESULT hr = CBaseInputPin::Receive(sample);
        // The base class returns S_FALSE while the pin is flushing, so anything but S_OK ends here
        // and the sample never starts a wait.
        if (hr != S_OK) return hr;
        return m_renderer->Receive(sample);
    }
    STDMETHODIMP EndOfStream() override {
        if (HRESULT hr = CheckStreaming(); hr != S_OK) return hr;
        return m_renderer->EndOfStream();
    }
    STDMETHODIMP BeginFlush() override {
        // The pin refuses new samples first and the waiting one is released second, so none slips
        // in behind it. EndFlush goes the other way round: the renderer is ready before the pin
        // accepts samples again.
        CBaseInputPin::BeginFlush();
        m_renderer->Flush(true);
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        m_renderer->Flush(false);
        return CBaseInputPin::EndFlush();
    }

private:
    RendererBase* m_renderer;
};

RendererBase::RendererBase(LPCWSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_stateLock, clsid), m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_advise(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    HRESULT hr = S_OK;
    m_pin = std::make_unique<InputPin>(this, &m_stateLock, &hr);
}

RendererBase::~RendererBase() {
    m_pin.reset();
    CloseHandle(m_wake);
    CloseHandle(m_advise);
}

CBasePin* RendererBase::GetPin(int n) {
    return n == 0 ? m_pin.get() : nullptr;
}

void RendererBase::Wake() {
    SetEvent(m_wake);
}

HRESULT STDMETHODCALLTYPE RendererBase::Stop() {
    std::lock_guard transition(m_transition);
    {
        CAutoLock guard(&m_stateLock);
        m_haveLastStop = false;
        m_stopping = true;
    }
    // A waiting sample lets go before the pins go inactive.
    Wake();
    HRESULT hr = CBaseFilter::Stop();
    {
        CAutoLock guard(&m_stateLock);
        m_stopping = false;
    }
    OnStateChanged(State_Stopped);
    return hr;
}

HRESULT STDMETHODCALLTYPE RendererBase::Pause() {
    std::lock_guard transition(m_transition);
    const HRESULT hr = CBaseFilter::Pause();
    Wake();
    if (SUCCEEDED(hr)) OnStateChanged(State_Paused);
    return hr;
}

HRESULT STDMETHODCALLTYPE RendererBase::Run(REFERENCE_TIME tStart) {
    std::lock_guard transition(m_transition);
    const HRESULT hr = CBaseFilter::Run(tStart);
    Wake();
    if (SUCCEEDED(hr)) OnStateChanged(State_Running);
    return hr;
}

void RendererBase::Flush(bool begin) {
    {
        CAutoLock guard(&m_stateLock);
        m_flushing = begin;
        if (begin) m_haveLastStop = false;
    }
    Wake();
}

HRESULT RendererBase::WaitForStreamTime(bool timed, REFERENCE_TIME at) {
    for (;;) {
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME base = 0;
        {
            CAutoLock guard(&m_stateLock);
            if (m_State == State_Stopped || m_flushing || m_stopping) return S_FALSE;
            if (m_State == State_Running) {
                // Running with no start time or no clock leaves nothing to wait for. While paused,
                // clock stays null and only m_wake can end the wait below.
                if (!timed || !m_pClock) return S_OK;
                clock = m_pClock;
                base = m_tStart;
            }
        }
        DWORD_PTR cookie = 0;
        if (clock) {
            REFERENCE_TIME now = 0;
            clock->GetTime(&now);
            // With base 1,000,000 and at 400,000 the sample is due at clock time 1,400,000.
            if (now >= base + at) return S_OK; // late: at once
            ResetEvent(m_advise);
            // Without an advise nothing would set m_advise, so a refusal lets the sample through
            // instead of holding it until the next wake.
            if (FAILED(clock->AdviseTime(base, at, m_advise, &cookie))) return S_OK;
        }
        const HANDLE events[] = {m_wake, m_advise};
        WaitForMultipleObjects(clock ? 2 : 1, events, FALSE, INFINITE);
        // Withdraws the advise if m_wake ended the wait. The loop then checks state and time
        // afresh, so waking early only costs another turn.
        if (clock) clock->Unadvise(cookie);
    }
}

HRESULT RendererBase::Receive(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT times = sample->GetTime(&start, &stop);
    const bool timed = SUCCEEDED(times);
    if (WaitForStreamTime(timed, start) != S_OK) return S_FALSE;
    DoRenderSample(sample);
    CAutoLock guard(&m_stateLock);
    if (timed) {
        // GetTime can succeed with a start time alone (VFW_S_NO_STOP_TIME); stop means nothing
        // then, and start is used.
        m_lastStop = times == S_OK ? stop : start;
        m_haveLastStop = true;
    }
    return S_OK;
}

HRESULT RendererBase::EndOfStream() {
    bool timed;
    REFERENCE_TIME at;
    {
        CAutoLock guard(&m_stateLock);
        timed = m_haveLastStop;
        at = m_lastStop;
    }
    // The stream ends when its last sample has been shown for its whole time.
    if (WaitForStreamTime(timed, at) != S_OK) return S_OK;
    // Reached only when the wait ran to its end: after a stop or a flush the method has already
    // returned S_OK without the event.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

} // namespace zt::dshow
