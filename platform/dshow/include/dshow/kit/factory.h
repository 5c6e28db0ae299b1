// The class table of a filter library and its registration.
//
// A filter library defines g_Templates and g_cTemplates and links platform::dshow_server, which
// exports DllGetClassObject and DllCanUnloadNow for it and gives it AMovieDllRegisterServer2.
#pragma once

#include "com/activation.h"
#include "dshow/kit/unknown.h"
#include "dshow/types.h"

#include <cstdint>
#include <utility>
#include <vector>

using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

// Registration records of a filter and its pins, as the filter category keeps them.
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};
struct REGFILTERPINS {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
using PAMOVIESETUP_FILTER = AMOVIESETUP_FILTER*;
using LPAMOVIESETUP_FILTER = const AMOVIESETUP_FILTER*;

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && *m_ClsID == rclsid; }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by the filter library.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
// The library's module instance, when its framework hands one over (DllEntryPoint); registration
// finds the library's file by itself.
extern HINSTANCE g_hInst;

#ifndef DLL_PROCESS_ATTACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#endif
// Takes the library's module instance on DLL_PROCESS_ATTACH; answers TRUE.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// The class factory of one template.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // An aggregating caller must ask for IID_IUnknown (E_NOINTERFACE otherwise).
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static LONG ServerLocks() { return s_cLocked.load(); }

private:
    const CFactoryTemplate* m_pTemplate; // an entry of the library's static table
    std::atomic<LONG> m_cRef{0};
    static std::atomic<LONG> s_cLocked;
};

// Registers (TRUE) or removes (FALSE) every class of g_Templates: HKEY_CLASSES_ROOT\CLSID\{clsid}
// with the template name, InprocServer32 = the library's absolute path with ThreadingModel
// "Both", and for templates with setup data the filter's entry in the filter category.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

namespace zt::dshow {

// What AMovieDllRegisterServer2 does, for a given table and library path.
HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, const wchar_t* libraryPath, bool reg);
// The class object of a template of the table, for DllGetClassObject.
HRESULT GetTemplateClassObject(const CFactoryTemplate* templates, int count, REFCLSID rClsID, REFIID riid,
                               void** pv);

// A filter's registered merit and pins, as the filter category keeps them ("FilterData").
struct RegisteredPin {
    std::uint32_t flags; // kPinRendered, kPinOutput, kPinZero, kPinMany
    std::vector<std::pair<GUID, GUID>> mediaTypes;
};
constexpr std::uint32_t kPinRendered = 1, kPinOutput = 2, kPinZero = 4, kPinMany = 8;
struct RegisteredFilter {
    DWORD merit = 0;
    std::vector<RegisteredPin> pins;
};
std::vector<BYTE> EncodeFilterData(const AMOVIESETUP_FILTER& filter);
// False for bytes that are not a whole filter record.
bool DecodeFilterData(const BYTE* data, size_t size, RegisteredFilter* out);

} // namespace zt::dshow
