// The exports of a filter library over its g_Templates. Compiled into each filter library (the
// library links platform::dshow_server), so that each answers for its own table and finds its
// own file.
#include "dshow/kit/factory.h"
#include "win/text.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

HINSTANCE g_hInst = nullptr;

namespace {

// An address inside this library that no other library can interpose.
void Anchor() {}

// The absolute path of the library this file is linked into; empty when it cannot be found.
std::wstring ThisLibraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    return zt::win::Utf8ToWide(resolved);
}

} // namespace

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
    if (ulReason == DLL_PROCESS_ATTACH) g_hInst = hInstance;
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, LPVOID* pv) {
    // The templates' init routines run once, when the library is first asked for a class.
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
    });
    return zt::dshow::GetTemplateClassObject(g_Templates, g_cTemplates, rClsID, riid, pv);
}

STDAPI DllCanUnloadNow() {
    return CClassFactory::ServerLocks() == 0 && CBaseObject::ObjectsActive() == 0 ? S_OK : S_FALSE;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
    const std::wstring path = ThisLibraryPath();
    if (bRegister && path.empty()) return E_FAIL;
    return zt::dshow::RegisterTemplates(g_Templates, g_cTemplates, path.c_str(), bRegister != FALSE);
}
