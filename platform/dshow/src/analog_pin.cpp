/*
 * Lets a pin connect on its major type alone and report its category through IKsPropertySet. The
 * major type given at construction decides both the one type the pin offers and the types it
 * accepts. A pin built without a category does not hand out the property interface from its query.
 */
#include "analog_pin.h"

#include "dshow/devices.h"

#include <cstring>

namespace zt::dshow {

// The set is checked before the id and the id before the buffer, so a caller learns first whether
// the property exists at all. The returned count is optional and is written on success only.
HRESULT GetPinCategory(const GUID& category, REFGUID set, DWORD id, LPVOID data, DWORD size,
                       DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &category, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

AnalogPin::AnalogPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir,
                     const GUID& majorType, const GUID* category)
    : CBasePin(name, filter, lock, nullptr, name, dir), m_majorType(majorType), m_hasCategory(category),
      m_category(category ? *category : GUID_NULL) {}

STDMETHODIMP AnalogPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (m_hasCategory && riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AnalogPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt->Type() == m_majorType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Position 0 offers the major type with FORMAT_None; a negative position is an error and a later
// one ends the enumeration.
HRESULT AnalogPin::GetMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    CMediaType mt(&m_majorType);
    mt.SetFormatType(&FORMAT_None);
    return pmt->Set(mt);
}

STDMETHODIMP AnalogPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) {
    return GetPinCategory(m_category, set, id, data, size, returned);
}

STDMETHODIMP AnalogPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

} // namespace zt::dshow
