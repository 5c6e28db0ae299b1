// A filter library for the registration tests: one in-place filter that passes video through.
#include "test_filters.h"

#include <streams.h>

namespace {

// Builds a COM library around one in-place filter that hands video samples on unaltered. The base
// classes look a CLSID up in g_Templates and call its create function; DllRegisterServer and
// DllUnregisterServer walk the same table, taking pins, types and merit from kSetup.
class PassThrough final : public CTransInPlaceFilter {
public:
    // The closing false says the filter leaves the data alone, so read-only samples need no copy.
    explicit PassThrough(LPUNKNOWN outer, HRESULT* phr)
        : CTransInPlaceFilter(L"Pass-through", outer, CLSID_TestPassThrough, phr, false) {}
    HRESULT CheckInputType(const CMediaType* mt) override {
        return *mt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

CUnknown* WINAPI CreatePassThrough(LPUNKNOWN outer, HRESULT* phr) {
    return new PassThrough(outer, phr);
}

const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                             {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 2, kVideoTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, kVideoTypes},
};
// This merit keeps the filter out of automatic graph building; the 2 must match the length of
// kPins.
const AMOVIESETUP_FILTER kSetup = {&CLSID_TestPassThrough, L"Test Pass-through", MERIT_DO_NOT_USE, 2, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test Pass-through Filter", &CLSID_TestPassThrough, CreatePassThrough, nullptr, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
