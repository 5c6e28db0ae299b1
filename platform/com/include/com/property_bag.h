// Named properties of an object, read as VARIANTs (a device's "FriendlyName", for one).
#pragma once

#include "com/unknown.h"
#include "win/variant.h"

inline constexpr IID IID_IPropertyBag{
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IErrorLog; // accepted and not used: reads report through their result

struct IPropertyBag : IUnknown {
    // With var->vt VT_EMPTY the value comes in its stored type; any other vt asks for that type, and
    // the value is converted (or the conversion's error answered). var's old value is overwritten,
    // not cleared. A name the bag does not hold gives E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* var, IErrorLog* log) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* var) = 0;

protected:
    ~IPropertyBag() = default;
};
