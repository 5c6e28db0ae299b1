// A pin that carries an analog signal between device filters (a crossbar, a tuner, the analog
// input of a capture filter): it connects on its major type and moves no samples. When given a
// category it reports it through IKsPropertySet (AMPROPSETID_Pin).
#pragma once

#include "pin_category.h"

#include <streams.h>

namespace zt::dshow {

class AnalogPin final : public CBasePin, public PinCategoryProperty {
public:
    // The pin's references go to its filter, which owns it; lock is the filter's state lock.
    AnalogPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir, const GUID& majorType,
              const GUID* category = nullptr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    const GUID m_majorType;
    const bool m_hasCategory;
};

} // namespace zt::dshow
