#include "shared/SharedFont.h"

#include <afxmt.h>
#include <dwrite.h>

#include <string>
#include <vector>

namespace {

// The process-wide state of this deliverable's shared fonts.
struct FontState {
    CCriticalSection lock; // guards everything below and every instance's font
    int instances = 0;
    std::wstring path;       // the font file, empty when the program path was unknown
    bool registered = false; // the file was added as a private font
    LOGFONTW face{};         // the file's face; usable when its face name is not empty
};

FontState& State() {
    static FontState state; // never destroyed before the last instance: instances are not static
    return state;
}

// The folder of the program file (with its last separator) followed by the font's name; empty
// when the program path cannot be had whole.
std::wstring FontPath() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return {};
    std::wstring path(buffer.data(), length);
    const size_t slash = path.find_last_of(L"\\/");
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"ARIALUNI.TTF";
}

template <typename T> void Release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Describes the file's first TrueType face through DirectWrite; false when any step fails.
bool DescribeFace(const std::wstring& path, LOGFONTW* face) {
    IDWriteFactory* factory = nullptr;
    IDWriteGdiInterop* interop = nullptr;
    IDWriteFontFile* file = nullptr;
    IDWriteFontFace* fontFace = nullptr;
    HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory,
                                     reinterpret_cast<IUnknown**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->GetGdiInterop(&interop);
    if (SUCCEEDED(hr)) hr = factory->CreateFontFileReference(path.c_str(), nullptr, &file);
    if (SUCCEEDED(hr))
        hr = factory->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file, 0,
                                     DWRITE_FONT_SIMULATIONS_NONE, &fontFace);
    if (SUCCEEDED(hr)) hr = interop->ConvertFontFaceToLOGFONT(fontFace, face);
    Release(fontFace);
    Release(file);
    Release(interop);
    Release(factory);
    return SUCCEEDED(hr);
}

} // namespace

CSharedFont::CSharedFont() {
    FontState& state = State();
    CSingleLock guard(&state.lock, TRUE);
    if (++state.instances == 1) {
        state.face = LOGFONTW{};
        state.path = FontPath();
        if (!state.path.empty()) {
            state.registered = AddFontResourceExW(state.path.c_str(), FR_PRIVATE, nullptr) > 0;
            LOGFONTW face{};
            if (DescribeFace(state.path, &face)) state.face = face;
        }
    }
}

CSharedFont::~CSharedFont() {
    FontState& state = State();
    CSingleLock guard(&state.lock, TRUE);
    m_font.DeleteObject();
    if (--state.instances == 0 && state.registered) {
        RemoveFontResourceExW(state.path.c_str(), FR_PRIVATE, nullptr);
        state.registered = false;
    }
}

void CSharedFont::SetHeight(int height) {
    FontState& state = State();
    CSingleLock guard(&state.lock, TRUE);
    if (m_font.GetSafeHandle() != nullptr && height == m_height) return;
    m_font.DeleteObject();
    m_height = height;
    if (state.face.lfFaceName[0] != L'\0') {
        LOGFONTW font = state.face;
        font.lfHeight = height;
        font.lfWeight = FW_NORMAL;
        if (m_font.CreateFontIndirect(&font)) return;
    }
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy(font.lfFaceName, L"Arial Unicode MS");
    if (m_font.CreateFontIndirect(&font)) return;
    wcscpy(font.lfFaceName, L"Arial");
    m_font.CreateFontIndirect(&font);
}
