// The program's icon, from the icon file beside the program.
#include "afx/winapp.h"

#include <gdi/icon.h>

#include <map>
#include <mutex>
#include <string>

#include "app_internal.h"

HICON CWinApp::LoadIcon(UINT id) const {
    return id == 128 ? zt::mfc::ProgramIcon() : nullptr;
}

HICON zt::mfc::ProgramIcon() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path)) return nullptr;
    std::wstring file(path, n);
    const size_t slash = file.find_last_of(L"\\/");
    const size_t dot = file.rfind(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) file.resize(dot);
    file += L".ico";
    // One icon per file for the process, as the designed platform shares loaded icons.
    static std::mutex lock;
    static std::map<std::wstring, HICON> loaded;
    std::lock_guard hold(lock);
    auto it = loaded.find(file);
    if (it != loaded.end()) return it->second;
    auto icon = static_cast<HICON>(
        ::LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (icon != nullptr) loaded.emplace(file, icon);
    return icon;
}
