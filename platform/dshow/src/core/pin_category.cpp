/*
 * Answers property queries for one read-only value: Get and QuerySupported check the set first and
 * then the id, so a caller can tell an unknown set from an unknown property.
 */
#include "pin_category.h"

#include <cstring>

namespace zt::dshow {

STDMETHODIMP PinCategoryProperty::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                                      DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    // A larger buffer is accepted, but only sizeof(GUID) bytes are written and reported.
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &m_category, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

STDMETHODIMP PinCategoryProperty::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

} // namespace zt::dshow
