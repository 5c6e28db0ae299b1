/*
 * Provides a few DirectWrite interfaces that lead from a font file to a LOGFONT.
 * DWriteCreateFactory makes a Factory, which turns a path into a FontFile, and a FontFile into a
 * FontFace holding the font engine's description of the file; GdiInterop then fills a LOGFONT from
 * that description. The later steps recover these classes from interface pointers with
 * dynamic_cast, so objects of another implementation are refused as invalid arguments.
 */
#include "dwrite.h"

#include "com/object.h"
#include "font_engine.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <cwchar>
#include <sys/stat.h>

namespace {

using zt::com::Iface;
using zt::com::Object;

// Carries only the native path. The file is not held open, so it can disappear before
// CreateFontFace reads it.
class FontFile final : public Object<Iface<IDWriteFontFile, IID_IDWriteFontFile>> {
public:
    explicit FontFile(std::string path) : path(std::move(path)) {}
    const std::string path;
};

// Fixed once constructed: described is what the engine read from the file, while type, index and
// simulations are the caller's values, handed back as given.
class FontFace final : public Object<Iface<IDWriteFontFace, IID_IDWriteFontFace>> {
public:
    FontFace(DWRITE_FONT_FACE_TYPE type, UINT index, DWRITE_FONT_SIMULATIONS simulations,
             zt::gdi::font::FileFace described)
        : described(std::move(described)), type_(type), index_(index), simulations_(simulations) {}
    DWRITE_FONT_FACE_TYPE STDMETHODCALLTYPE GetType() override { return type_; }
    UINT STDMETHODCALLTYPE GetIndex() override { return index_; }
    DWRITE_FONT_SIMULATIONS STDMETHODCALLTYPE GetSimulations() override { return simulations_; }
    const zt::gdi::font::FileFace described;

private:
    const DWRITE_FONT_FACE_TYPE type_;
    const UINT index_;
    const DWRITE_FONT_SIMULATIONS simulations_;
};

class GdiInterop final : public Object<Iface<IDWriteGdiInterop, IID_IDWriteGdiInterop>> {
public:
    HRESULT STDMETHODCALLTYPE ConvertFontFaceToLOGFONT(IDWriteFontFace* face, LOGFONTW* logFont) override {
        // A null face also casts to null, so one test covers both cases.
        auto* ours = dynamic_cast<FontFace*>(face);
        if (!ours || !logFont) return E_INVALIDARG;
        const zt::gdi::font::FileFace& d = ours->described;
        LOGFONTW lf{};
        // Simulated bold overrides the file's own weight: a face of weight 400 then reports 700.
        lf.lfWeight = (ours->GetSimulations() & DWRITE_FONT_SIMULATIONS_BOLD) ? FW_BOLD : d.weight;
        lf.lfItalic = d.italic || (ours->GetSimulations() & DWRITE_FONT_SIMULATIONS_OBLIQUE);
        lf.lfCharSet = DEFAULT_CHARSET;
        const std::wstring family = zt::win::Utf8ToWide(d.family);
        // At most 31 characters are copied into the zeroed field, so the name stays terminated.
        std::wmemcpy(lf.lfFaceName, family.c_str(), std::min<size_t>(family.size(), LF_FACESIZE - 1));
        *logFont = lf;
        return S_OK;
    }
};

class Factory final : public Object<Iface<IDWriteFactory, IID_IDWriteFactory>> {
public:
    // The caller receives the new object's first reference and has to release it.
    HRESULT STDMETHODCALLTYPE GetGdiInterop(IDWriteGdiInterop** interop) override {
        if (!interop) return E_INVALIDARG;
        *interop = new GdiInterop();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateFontFileReference(const WCHAR* path, const FILETIME*,
                                                      IDWriteFontFile** file) override {
        if (!file) return E_INVALIDARG;
        *file = nullptr;
        if (!path) return E_INVALIDARG;
        std::string native = zt::win::NativePath(path);
        struct stat st {};
        // A directory or a device counts as not found, just like a missing path.
        if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DWRITE_E_FILENOTFOUND;
        *file = new FontFile(std::move(native));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateFontFace(DWRITE_FONT_FACE_TYPE type, UINT fileCount,
                                             IDWriteFontFile* const* files, UINT faceIndex,
                                             DWRITE_FONT_SIMULATIONS simulations,
                                             IDWriteFontFace** face) override {
        if (!face) return E_INVALIDARG;
        *face = nullptr;
        auto* file = fileCount == 1 && files ? dynamic_cast<FontFile*>(files[0]) : nullptr;
        // FreeType reads the upper 16 bits of a face index as a variation instance, so a larger
        // number would not name a plain face.
        if (!file || faceIndex > 0xFFFF) return E_INVALIDARG;
        zt::gdi::font::FileFace described;
        if (!zt::gdi::font::DescribeFile(file->path, int(faceIndex), described)) return DWRITE_E_FILEFORMAT;
        const bool collection = type == DWRITE_FONT_FACE_TYPE_TRUETYPE_COLLECTION;
        const bool single = type == DWRITE_FONT_FACE_TYPE_TRUETYPE || type == DWRITE_FONT_FACE_TYPE_CFF;
        // The declared type must agree with the file: a collection opened as TRUETYPE fails, and
        // so does a single font opened as a collection. TRUETYPE and CFF are not told apart, and
        // other types are refused.
        if (!(collection && described.collection) && !(single && !described.collection))
            return DWRITE_E_FILEFORMAT;
        *face = new FontFace(type, faceIndex, simulations, std::move(described));
        return S_OK;
    }
};

} // namespace

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, REFIID iid, IUnknown** factory) {
    if (!factory) return E_INVALIDARG;
    *factory = nullptr;
    if (type != DWRITE_FACTORY_TYPE_SHARED && type != DWRITE_FACTORY_TYPE_ISOLATED) return E_INVALIDARG;
    auto* made = new Factory();
    // QueryInterface takes a reference of its own. Releasing the first one leaves the caller as
    // sole owner, or destroys the factory when iid is not supported.
    const HRESULT hr = made->QueryInterface(iid, reinterpret_cast<void**>(factory));
    made->Release();
    return hr;
}
