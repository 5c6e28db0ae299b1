// The root COM interface and the interface ids the platform answers to.
// Reference counts are atomic in every implementation; QueryInterface keeps identity.
#pragma once

#include "win/types.h"

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Objects go through Release, never through delete on the interface.
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
