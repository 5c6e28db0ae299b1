// What the built-in system filters share: their class creator.
#pragma once

#include "dshow/filters.h"

#include <streams.h>

#include <new>

namespace zt::dshow {

// Creates a T(outer, &hr) and answers its interface riid; a T may be aggregated.
template <class T> HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) T(outer, &hr);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

// Bytes of one row of an uncompressed bitmap: padded to 4 bytes.
inline LONG DibStride(LONG width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace zt::dshow
