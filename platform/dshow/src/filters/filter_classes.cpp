// Registers the system filters as built-in classes, and the converters among them.
#include "filters_internal.h"

#include "com/activation.h"
#include "dshow/graph_classes.h"

namespace zt::dshow {

HRESULT CreateSampleGrabber(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateNullRenderer(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateSmartTee(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateColourConverter(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateMjpegDecompressor(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateAviDecompressor(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateAviMux(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateFileWriter(IUnknown* outer, REFIID riid, void** object);
HRESULT CreateAsfWriter(IUnknown* outer, REFIID riid, void** object);

namespace {

// The filters are there as soon as the library is loaded.
const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_SampleGrabber, CreateSampleGrabber);
    zt::com::RegisterBuiltinClass(CLSID_NullRenderer, CreateNullRenderer);
    zt::com::RegisterBuiltinClass(CLSID_SmartTee, CreateSmartTee);
    zt::com::RegisterBuiltinClass(CLSID_Colour, CreateColourConverter);
    zt::com::RegisterBuiltinClass(CLSID_MjpegDec, CreateMjpegDecompressor);
    zt::com::RegisterBuiltinClass(CLSID_AVIDec, CreateAviDecompressor);
    zt::com::RegisterBuiltinClass(CLSID_AviDest, CreateAviMux);
    zt::com::RegisterBuiltinClass(CLSID_FileWriter, CreateFileWriter);
    zt::com::RegisterBuiltinClass(CLSID_WMAsfWriter, CreateAsfWriter);
    // A decoder is tried before the converter, which takes only uncompressed video.
    RegisterConverter(CLSID_MjpegDec, MERIT_NORMAL, L"MJPEG Decompressor");
    RegisterConverter(CLSID_Colour, MERIT_UNLIKELY, L"Color Space Converter");
    return true;
}();

} // namespace

} // namespace zt::dshow
