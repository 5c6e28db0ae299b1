/*
 * Finds the class object for a CLSID, asking the built-in table before the registry, and creates
 * single instances through the class factory it gets.
 */
#include "activation_internal.h"

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = zt::com::detail::GetBuiltinClassObject(clsid, riid, object);
    // Only REGDB_E_CLASSNOTREG moves on to the registry; a built-in class that fails otherwise,
    // say for an interface it lacks, ends the search.
    if (hr != REGDB_E_CLASSNOTREG) return hr;
    return zt::com::detail::GetRegisteredClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}
