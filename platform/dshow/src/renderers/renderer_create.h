// Making a CUnknown-based renderer for the built-in class table, aggregated or not.
#pragma once

#include <streams.h>

namespace zt::dshow {

template <typename Filter> HRESULT CreateRenderer(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* filter = new Filter(outer);
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

} // namespace zt::dshow
