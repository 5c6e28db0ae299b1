// GUID definition, comparison, hashing and text forms.
// Thread-safe: the functions keep no state.
#pragma once

#include "win/types.h"
#include "win/variant.h"

#include <cstring>
#include <functional>

// Defines a GUID constant; every translation unit sees the same object.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    inline constexpr GUID name {                                                                             \
        l, w1, w2, {                                                                                         \
            b1, b2, b3, b4, b5, b6, b7, b8                                                                   \
        }                                                                                                    \
    }

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

using LPCLSID = CLSID*;

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and its terminator; answers the
// characters written including the terminator, or 0 when 39 do not fit in `chars`.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars);
// Reads the braced form that StringFromGUID2 writes, in either case. CO_E_CLASSSTRING for any
// other text (the class id is then GUID_NULL); E_INVALIDARG for a null argument.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);

template <> struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        std::uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const BYTE*>(&g) + 8, 8);
        return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
