// IKsPropertySet of a device pin: it tells the pin's category (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY) and has no other property. The pin's own IUnknown serves it.
#pragma once

#include "dshow/devices.h"

namespace zt::dshow {

class PinCategoryProperty : public IKsPropertySet {
public:
    explicit PinCategoryProperty(const GUID& category) : m_category(category) {}

    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

protected:
    ~PinCategoryProperty() = default;

private:
    const GUID m_category;
};

} // namespace zt::dshow
