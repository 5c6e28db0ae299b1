// The base of the renderers: one input pin, and each sample held until the graph's clock reaches
// its start time (late ones and untimed ones at once). A waiting sample gives up on Stop, on a
// flush, and while paused it waits for Run. End of stream waits for the last sample's stop time,
// then raises EC_COMPLETE.
//
// Locks: the filter's state lock (m_stateLock) guards the state, the clock and the fields below;
// the waits run without it, woken by m_wake, which every change of state or flush sets.
#pragma once

#include <streams.h>

#include <memory>

namespace zt::dshow {

class RendererBase : public CBaseFilter {
public:
    RendererBase(LPCWSTR name, LPUNKNOWN outer, REFCLSID clsid);
    ~RendererBase() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // The types the renderer takes, and the one agreed on.
    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    // Presents a sample whose time has come, on the streaming thread.
    virtual void DoRenderSample(IMediaSample* sample) = 0;
    // Called after the state changed (without the state lock).
    virtual void OnStateChanged(FILTER_STATE) {}

private:
    class InputPin;
    friend class InputPin;

    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();
    void Flush(bool begin);
    // Waits until stream time `at` (or only for Run when untimed). S_OK to go on; S_FALSE when
    // stopped or flushed meanwhile.
    HRESULT WaitForStreamTime(bool timed, REFERENCE_TIME at);
    void Wake();

    CCritSec m_stateLock;
    std::unique_ptr<InputPin> m_pin;
    HANDLE m_wake;   // auto-reset; set by Stop, Pause, Run and flushes
    HANDLE m_advise; // auto-reset; set by the clock when a wait is due
    bool m_flushing = false;
    bool m_stopping = false; // Stop is under way: waits give up before the pins go inactive
    bool m_haveLastStop = false;
    REFERENCE_TIME m_lastStop = 0; // of the last sample rendered in this run
};

} // namespace zt::dshow
