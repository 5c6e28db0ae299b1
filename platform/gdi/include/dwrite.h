// The font-file side of DirectWrite that the system uses: a factory, font file references, font
// faces from one file, and the GDI interop that describes a face as a LOGFONT. Faces are read by
// FreeType; nothing is rendered through this interface.
#pragma once

#include "com/unknown.h"
#include "gdi/logfont.h"

enum DWRITE_FACTORY_TYPE { DWRITE_FACTORY_TYPE_SHARED, DWRITE_FACTORY_TYPE_ISOLATED };
enum DWRITE_FONT_FACE_TYPE {
    DWRITE_FONT_FACE_TYPE_CFF,
    DWRITE_FONT_FACE_TYPE_TRUETYPE,
    DWRITE_FONT_FACE_TYPE_TRUETYPE_COLLECTION,
    DWRITE_FONT_FACE_TYPE_TYPE1,
    DWRITE_FONT_FACE_TYPE_VECTOR,
    DWRITE_FONT_FACE_TYPE_BITMAP,
    DWRITE_FONT_FACE_TYPE_UNKNOWN,
    DWRITE_FONT_FACE_TYPE_RAW_CFF,
};
enum DWRITE_FONT_SIMULATIONS {
    DWRITE_FONT_SIMULATIONS_NONE = 0,
    DWRITE_FONT_SIMULATIONS_BOLD = 1,
    DWRITE_FONT_SIMULATIONS_OBLIQUE = 2,
};

constexpr HRESULT DWRITE_E_FILEFORMAT = zt_hr(0x88985000);
constexpr HRESULT DWRITE_E_FILENOTFOUND = zt_hr(0x88985003);

DEFINE_GUID(IID_IDWriteFactory, 0xb859ee5a, 0xd838, 0x4b5b, 0xa2, 0xe8, 0x1a, 0xdc, 0x7d, 0x93, 0xdb, 0x48);
DEFINE_GUID(IID_IDWriteGdiInterop, 0x1edd9491, 0x9853, 0x4299, 0x89, 0x8f, 0x64, 0x32, 0x98, 0x3b, 0x6f,
            0x3a);
DEFINE_GUID(IID_IDWriteFontFile, 0x739d886a, 0xcef5, 0x47dc, 0x87, 0x69, 0x1a, 0x8b, 0x41, 0xbe, 0xbb, 0xb0);
DEFINE_GUID(IID_IDWriteFontFace, 0x5f49804d, 0x7024, 0x4d43, 0xbf, 0xa9, 0xd2, 0x59, 0x84, 0xf5, 0x38, 0x49);

struct IDWriteFontFile : IUnknown {};

struct IDWriteFontFace : IUnknown {
    STDMETHOD_(DWRITE_FONT_FACE_TYPE, GetType)() PURE;
    STDMETHOD_(UINT, GetIndex)() PURE;
    STDMETHOD_(DWRITE_FONT_SIMULATIONS, GetSimulations)() PURE;
};

struct IDWriteGdiInterop : IUnknown {
    // The face's family, weight and style as a LOGFONT (height 0).
    STDMETHOD(ConvertFontFaceToLOGFONT)(IDWriteFontFace* face, LOGFONTW* logFont) PURE;
};

struct IDWriteFactory : IUnknown {
    STDMETHOD(GetGdiInterop)(IDWriteGdiInterop** interop) PURE;
    // DWRITE_E_FILENOTFOUND when the file is not there.
    STDMETHOD(CreateFontFileReference)
    (const WCHAR* path, const FILETIME* lastWriteTime, IDWriteFontFile** file) PURE;
    // One file; DWRITE_E_FILEFORMAT when it holds no such face or not of that type.
    STDMETHOD(CreateFontFace)
    (DWRITE_FONT_FACE_TYPE type, UINT fileCount, IDWriteFontFile* const* files, UINT faceIndex,
     DWRITE_FONT_SIMULATIONS simulations, IDWriteFontFace** face) PURE;
};

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, REFIID iid, IUnknown** factory);
