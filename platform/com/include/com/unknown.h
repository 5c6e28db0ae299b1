// The root COM interface and the interface ids the platform answers to.
// Reference counts are atomic in every implementation; QueryInterface keeps identity.
#pragma once

#include "com/guid.h"
#include "win/types.h"

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};
inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Method declaration forms of the designed platform.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
// A library entry point that the platform looks up by name (DllGetClassObject and the like).
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT STDMETHODCALLTYPE
#define STDAPI_(type) extern "C" __attribute__((visibility("default"))) type STDMETHODCALLTYPE

// Result codes of activation, monikers and the running object table.
constexpr HRESULT RPC_E_CHANGED_MODE = zt_hr(0x80010106);
constexpr HRESULT MK_E_UNAVAILABLE = zt_hr(0x800401E3);
constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = zt_hr(0x000401E7);
constexpr HRESULT CO_E_CLASSSTRING = zt_hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = zt_hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = zt_hr(0x800401F9);

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Objects go through Release, never through delete on the interface.
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
