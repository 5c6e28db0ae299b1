/*
 * Finds a folder's icon files and loads each one only when its index is first asked for. ScanIcons
 * records paths and sizes without reading pictures, and ImageIndex later loads the file and adds
 * it to the toolbar's list. Both work under m_lock, and the map owns the icon handles until a new
 * scan or ClearIcons destroys them.
 */
#include "ZTImages.h"

#include <win/path.h>
#include <win/text.h>

#include <filesystem>

namespace fs = std::filesystem;

CZTImages::CZTImages(CMFCToolBarImages* images, const CString& folder)
    : m_pImages(images), m_folder(folder) {}

CZTImages::~CZTImages() {
    ClearIcons(true);
}

int CZTImages::ScanIcons(int w, int h) {
    CSingleLock hold(&m_lock, TRUE);
    // A new size empties the image list: the indexes of the old pictures are gone with it.
    for (auto& [name, entry] : m_icons) {
        if (entry.icon != nullptr) ::DestroyIcon(entry.icon);
        entry.icon = nullptr;
        entry.index = -1;
    }
    m_w = w;
    m_h = h;
    if (m_pImages != nullptr) m_pImages->SetImageSize(CSize(w, h));
    std::error_code error;
    const fs::path folder = zt::win::NativePath(m_folder);
    // A missing folder sets the error and ends the loop at once. Entries of an earlier scan stay
    // in the map and count in the result.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        // Widened as UTF-8: the locale's conversion throws on a name it cannot read.
        const CString name(zt::win::Utf8ToWide(it->path().filename().string()).c_str());
        CString file = name;
        file.MakeLower();
        const int dot = file.ReverseFind(L'.');
        if (dot < 0 || file.Mid(dot + 1) != L"ico") continue;
        // The key is the lower-case name without its last extension: "Save.As.ICO" becomes
        // "save.as". Names that give the same key share one entry, and the last one found wins.
        ICON& entry = m_icons[file.Left(dot)];
        entry = ICON{-1, w, h, m_folder + L"\\" + name, file.Left(dot), nullptr};
    }
    return static_cast<int>(m_icons.size());
}

void CZTImages::ClearIcons(bool lock) {
    // With lock false the mutex is not taken here, so the caller has to keep other threads out of
    // the map.
    CSingleLock hold(&m_lock, lock ? TRUE : FALSE);
    for (auto& [name, entry] : m_icons)
        if (entry.icon != nullptr) ::DestroyIcon(entry.icon);
    m_icons.clear();
}

int CZTImages::ImageIndex(const CString& name) {
    CSingleLock hold(&m_lock, TRUE);
    CString key = name;
    key.MakeLower();
    auto it = m_icons.find(key);
    if (it == m_icons.end()) return -1;
    ICON& entry = it->second;
    // A file that fails to load leaves both fields unset and is tried again at the next call; a
    // loaded icon is not loaded twice.
    if (entry.icon == nullptr && entry.index < 0) {
        entry.icon =
            static_cast<HICON>(::LoadImageW(nullptr, entry.path, IMAGE_ICON, entry.w, entry.h,
                                            LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS));
        if (entry.icon != nullptr && m_pImages != nullptr) entry.index = m_pImages->AddIcon(entry.icon, TRUE);
    }
    return entry.index;
}
