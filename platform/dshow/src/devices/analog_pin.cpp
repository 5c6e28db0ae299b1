/*
 * Implements a pin that accepts a connection on the major type alone and proposes one media type,
 * built from that major type with FORMAT_None; other pin behavior is left to CBasePin.
 */
#include "analog_pin.h"

namespace zt::dshow {

AnalogPin::AnalogPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir,
                     const GUID& majorType, const GUID* category)
    : CBasePin(name, filter, lock, nullptr, name, dir), PinCategoryProperty(category ? *category : GUID_NULL),
      m_majorType(majorType), m_hasCategory(category) {}

STDMETHODIMP AnalogPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // A pin built without a category holds only GUID_NULL, so it does not offer the property set.
    if (m_hasCategory && riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AnalogPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return *pmt->Type() == m_majorType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AnalogPin::GetMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    CMediaType mt(&m_majorType);
    mt.SetFormatType(&FORMAT_None);
    return pmt->Set(mt);
}

} // namespace zt::dshow
