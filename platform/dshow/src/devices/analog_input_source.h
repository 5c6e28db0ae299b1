// A live device source that may have an analog input (a capture card's video or TV audio input):
// the input follows the output pins, and only a source with one tells its upstream devices.
#pragma once

#include "analog_pin.h"
#include "live_source.h"
#include "upstream.h"

#include <memory>

namespace zt::dshow {

class AnalogInputSource : public LiveSourceFilter, public IUpstreamDevices {
public:
    using LiveSourceFilter::LiveSourceFilter;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (m_analogIn && riid == IID_IZtUpstreamDevices)
            return GetInterface(static_cast<IUpstreamDevices*>(this), ppv);
        return LiveSourceFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // The output pins, then the analog input.
    int GetPinCount() override { return LiveSourceFilter::GetPinCount() + (m_analogIn ? 1 : 0); }
    CBasePin* GetPin(int n) override {
        const int outputs = LiveSourceFilter::GetPinCount();
        if (n < outputs) return LiveSourceFilter::GetPin(n);
        return n == outputs ? m_analogIn.get() : nullptr;
    }

protected:
    // Once, from the derived filter's constructor.
    void AddAnalogInput(LPCWSTR name, const GUID& majorType, const GUID* category = nullptr) {
        m_analogIn =
            std::make_unique<AnalogPin>(this, &m_cStateLock, name, PINDIR_INPUT, majorType, category);
    }
    AnalogPin* AnalogInput() const { return m_analogIn.get(); }

private:
    std::unique_ptr<AnalogPin> m_analogIn; // when the device has analog filters upstream
};

} // namespace zt::dshow
