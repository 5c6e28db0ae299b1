// Writing media files: the AVI Mux (IConfigAviMux, IConfigInterleaving), the File Writer
// (IFileSinkFilter), the ASF writer (mux and sink in one, IFileSinkFilter) and the progress of
// ICaptureGraphBuilder2::CopyCaptureFile.
#pragma once

#include "dshow/graph.h"

#include <cstdint>
#include <functional>

DEFINE_GUID(CLSID_AviDest, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
DEFINE_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(CLSID_WMAsfWriter, 0x7C23220E, 0x55BB, 0x11D3, 0x8B, 0x16, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D);
DEFINE_GUID(IID_IConfigAviMux, 0x5ACD6AA0, 0xF482, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
DEFINE_GUID(IID_IConfigInterleaving, 0xBEE3D220, 0x157B, 0x11D0, 0xBD, 0x23, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
            0x86);
DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
DEFINE_GUID(IID_IAMCopyCaptureFileProgress, 0x670D1D20, 0xA068, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37,
            0x61, 0xC5);

constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = zt_hr(0x8004022F);

// The file a sink writes; the media type is optional and kept as given.
struct IFileSinkFilter : IUnknown {
    STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
    // The name in CoTaskMemAlloc'd memory (null before SetFileName).
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;

protected:
    ~IFileSinkFilter() = default;
};

// Which stream's clock decides the file's timing (-1 none), and whether an 'idx1' index is
// written besides the OpenDML one.
struct IConfigAviMux : IUnknown {
    STDMETHOD(SetMasterStream)(LONG iStream) PURE;
    STDMETHOD(GetMasterStream)(LONG* pStream) PURE;
    STDMETHOD(SetOutputCompatibilityIndex)(BOOL fOldIndex) PURE;
    STDMETHOD(GetOutputCompatibilityIndex)(BOOL* pfOldIndex) PURE;

protected:
    ~IConfigAviMux() = default;
};

enum InterleavingMode {
    INTERLEAVE_NONE = 0,          // chunks in the order they arrive
    INTERLEAVE_CAPTURE = 1,       // as they arrive (the default)
    INTERLEAVE_FULL = 2,          // ordered by time in blocks of the interleave span
    INTERLEAVE_NONE_BUFFERED = 3, // as they arrive, written in larger pieces
};

struct IConfigInterleaving : IUnknown {
    STDMETHOD(put_Mode)(InterleavingMode mode) PURE;
    STDMETHOD(get_Mode)(InterleavingMode* pMode) PURE;
    // The span of one interleave block and how far audio leads video, in 100 ns.
    STDMETHOD(put_Interleaving)(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) PURE;
    STDMETHOD(get_Interleaving)(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) PURE;

protected:
    ~IConfigInterleaving() = default;
};

// CopyCaptureFile reports its percentage here; an answer other than S_OK stops the copy.
struct IAMCopyCaptureFileProgress : IUnknown {
    STDMETHOD(Progress)(int iProgress) PURE;

protected:
    ~IAMCopyCaptureFileProgress() = default;
};

namespace zt::dshow {

// The largest size of one RIFF of an AVI file before the mux opens an 'AVIX' one (1 GiB); tests
// lower it so a small file splits. 0 restores the default. Applies to muxes that start later.
void SetAviRiffLimit(std::uint64_t bytes);

// The room on the File Writer's disk, as a file offset no write may pass (it fails there as a
// full disk does); tests set it to fill the disk at a chosen point. 0: no limit. Applies at once.
void SetFileWriterRoom(std::uint64_t bytes);

// Asked between the pieces of CopyCaptureFile when the caller allows an abort; true stops the
// copy. By default it asks whether Escape is down; null restores that.
void SetCopyCaptureAbortHook(std::function<bool()> hook);

} // namespace zt::dshow
