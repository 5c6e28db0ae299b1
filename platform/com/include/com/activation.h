// COM initialisation, class factories and object creation.
//
// Thread-safe. CoCreateInstance and CoGetClassObject look first in the built-in class table (the
// platform's own classes) and then in the registry under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value must be the absolute path of a
// shared library; the library is loaded once, stays loaded for the life of the process, and is asked
// through its exported DllGetClassObject. A relative or bare name is refused, so no search path can
// pick the code that runs. Creation does not require CoInitialize on the calling thread.
#pragma once

#include "com/unknown.h"

#include <functional>

inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// Counted per thread: S_OK for the first call on a thread, S_FALSE for each further one, each to
// be matched by a CoUninitialize. CoInitialize is the apartment-threaded form; asking a thread for
// the other threading model than it has gives RPC_E_CHANGED_MODE (not counted).
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Ends one CoInitialize of the calling thread; does nothing on a thread that has none left.
void CoUninitialize();

// Only the in-process contexts are served; any other context alone gives REGDB_E_CLASSNOTREG.
// A class in neither table gives REGDB_E_CLASSNOTREG; a registered library that cannot be used
// gives CO_E_DLLNOTFOUND (refused path, or not loadable) or CO_E_ERRORINDLL (no DllGetClassObject).
// The out-pointer is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object);

// The entry point that an in-process server library exports.
using LPFNGETCLASSOBJECT = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, LPVOID*);

namespace zt::com {

// Makes an instance of a built-in class. `outer` is the controlling unknown when the caller
// aggregates; a class that cannot be aggregated answers CLASS_E_NOAGGREGATION.
using ClassCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** object)>;

// Puts a class into the built-in table, enabled, replacing any creator of the same id.
void RegisterBuiltinClass(REFCLSID clsid, ClassCreator create);
void UnregisterBuiltinClass(REFCLSID clsid);
// Switches a built-in class off or on again, so that a test can run as on a system that lacks it.
// A switched-off class is looked up in the registry as any other.
void EnableBuiltinClass(REFCLSID clsid, bool enabled);

} // namespace zt::com
