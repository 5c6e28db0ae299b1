// The library's own filter classes, served through COM and registered by the media kit from the
// library's own file.
#include "FilterRegistration.h"
#include "ZTGrabFilter.h"
#include "PushImageSource.h"
#include "RGB8Filter.h"

#include <afx.h>
#include <streams.h>

namespace {

constexpr DWORD kMerit = 0x200000;

const AMOVIESETUP_MEDIATYPE kPushVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB8},
                                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const AMOVIESETUP_MEDIATYPE kPushAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The flags run: rendered, output, may have no instances, may have many. The number before each
// type table is its length and must change with the table, because registration reads that many
// entries.
const AMOVIESETUP_PIN kPushPins[] = {
    {L"OutputVideo", TRUE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 4, kPushVideoTypes},
    {L"OutputAudio", TRUE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 1, kPushAudioTypes},
};
const AMOVIESETUP_FILTER kPushSetup = {&CLSID_PushImageSource, L"PushImage Source Filter", kMerit, 2,
                                       kPushPins};

const AMOVIESETUP_MEDIATYPE kRgb8InputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB8},
                                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
const AMOVIESETUP_MEDIATYPE kRgb8OutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB8}};
const AMOVIESETUP_PIN kRgb8Pins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 3, kRgb8InputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, kRgb8OutputTypes},
};
const AMOVIESETUP_FILTER kRgb8Setup = {&CLSID_RGB8Filter, L"Video RGB to RGB8", kMerit, 2, kRgb8Pins};

// With no pins listed, the count is 0 and the pin pointer null.
const AMOVIESETUP_FILTER kGrabSetup = {&CLSID_ZTGrabFilter, L"GrabFilter", kMerit, 0, nullptr};

} // namespace

// The DirectShow base classes look for g_Templates and g_cTemplates by these exact names, both to
// create objects and to register them. The name in a row goes to the COM class entry, while the
// setup record carries the filter's own name, so the two may differ.
CFactoryTemplate g_Templates[] = {
    {L"PushImage Source Filter", &CLSID_PushImageSource, CreatePushImageSource, nullptr, &kPushSetup},
    {L"ZT RGB to RGB8 Filter", &CLSID_RGB8Filter, CreateRGB8Filter, nullptr, &kRgb8Setup},
    {L"ZTGrabFilter", &CLSID_ZTGrabFilter, CreateGrabFilter, nullptr, &kGrabSetup},
};
// Taken from the array, so a new row is counted without another edit; three rows give 3.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() {
    // Makes this module's MFC state current until the function returns.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Walks g_Templates and writes both the COM class and the filter entries of each row.
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The same walk with FALSE removes the entries.
    return AMovieDllRegisterServer2(FALSE);
}
