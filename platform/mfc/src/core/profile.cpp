// The application profile in the registry:
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>\<entry>.
#include "afx/winapp.h"

#include <memory>

namespace {

// Stores an application's settings and recent file list as registry values under the current user.
// SetRegistryKey has to come first: until then section lookups yield no key, so reads return their
// defaults and writes return FALSE. Each call opens its section through SectionKey and closes it
// again through UniqueKey. The recent file list is kept in memory and goes through the same string
// calls.
struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// With registry key "Acme" and profile name "Editor" the result is "Software\Acme\Editor". The
// caller makes sure that neither pointer is null.
CString AppKeyPath(const CWinApp& app) {
    CString path = L"Software\\";
    path += app.m_pszRegistryKey;
    path += L"\\";
    path += app.m_pszProfileName;
    return path;
}

// The section's key: opened for reading, or created for writing. Reads never create keys.
UniqueKey SectionKey(const CWinApp& app, LPCTSTR section, bool create) {
    // Every section lookup passes this test, so a missing registry key counts as a missing
    // section.
    if (app.m_pszRegistryKey == nullptr || section == nullptr) return nullptr;
    const CString path = AppKeyPath(app) + L"\\" + section;
    HKEY key = nullptr;
    const LSTATUS status = create
                               ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_WRITE | KEY_READ, nullptr, &key, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return UniqueKey(status == ERROR_SUCCESS ? key : nullptr);
}

} // namespace

void CWinApp::SetRegistryKey(LPCTSTR key) {
    if (key == nullptr) return;
    registryKey_ = key;
    // Points into the member string, so the caller's buffer need not outlive the call, but
    // registryKey_ must not change without setting this pointer again.
    m_pszRegistryKey = registryKey_;
    profileName_ = m_pszAppName;
    m_pszProfileName = profileName_;
}

// Creates the key if it is missing, even for a caller that only reads. The caller owns the handle
// and closes it with RegCloseKey.
HKEY CWinApp::GetAppRegistryKey() {
    if (m_pszRegistryKey == nullptr) return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, AppKeyPath(*this), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    UniqueKey key = SectionKey(*this, section, false);
    if (!key) return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof(value);
    // A value of another type or size counts as absent. A stored negative number comes back as its
    // unsigned bits, so -1 reads as 0xFFFFFFFF.
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    UniqueKey key = SectionKey(*this, section, true);
    if (!key || entry == nullptr) return FALSE;
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data)) == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    const CString fallback = defaultValue != nullptr ? CString(defaultValue) : CString();
    UniqueKey key = SectionKey(*this, section, false);
    if (!key) return fallback;
    DWORD type = 0, size = 0;
    // This call fetches only the type and the size in bytes. Text of type REG_EXPAND_SZ is
    // returned as stored, with its variables not expanded.
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    // Room for the data and a terminator, whatever the stored size says.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    // The buffer starts zeroed and has one character more than the size reported, so data stored
    // without a terminator still ends properly. If the value has outgrown it since, the second
    // query fails and the fallback is returned.
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &bytes) !=
        ERROR_SUCCESS)
        return fallback;
    return CString(text.c_str());
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (m_pszRegistryKey == nullptr || section == nullptr) return FALSE;
    // A null entry removes the whole section, whatever value holds. RegDeleteKeyW refuses a key
    // that has subkeys, and the result is then FALSE.
    if (entry == nullptr) {
        UniqueKey app(GetAppRegistryKey());
        return app && RegDeleteKeyW(app.get(), section) == ERROR_SUCCESS;
    }
    UniqueKey key = SectionKey(*this, section, true);
    if (!key) return FALSE;
    // A null value removes just this entry.
    if (value == nullptr) return RegDeleteValueW(key.get(), entry) == ERROR_SUCCESS;
    // The size includes the terminator, so "abc" counts as four characters.
    const DWORD bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) ==
           ERROR_SUCCESS;
}

BOOL CWinApp::GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes) {
    if (data == nullptr || bytes == nullptr) return FALSE;
    *data = nullptr;
    *bytes = 0;
    UniqueKey key = SectionKey(*this, section, false);
    if (!key) return FALSE;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return FALSE;
    // At least one byte is allocated, so an empty value still gives the caller a pointer to
    // release. The outputs stay null and 0 on every failure.
    auto block = std::make_unique<BYTE[]>(size > 0 ? size : 1);
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, block.get(), &size) != ERROR_SUCCESS) return FALSE;
    *data = block.release(); // the caller's, released with delete[]
    *bytes = size;
    return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes) {
    UniqueKey key = SectionKey(*this, section, true);
    // Null data is accepted only with a length of 0, which stores an empty value.
    if (!key || entry == nullptr || (data == nullptr && bytes != 0)) return FALSE;
    return RegSetValueExW(key.get(), entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU) {
    m_nMaxMRU = maxMRU;
    m_recentFiles.clear();
    for (UINT i = 1; i <= maxMRU; ++i) {
        CString entry;
        entry.Format(L"File%u", i);
        const CString name = GetProfileString(L"Recent File List", entry);
        // Gaps close up: if File2 is missing, File3 becomes the second name in the list.
        if (!name.IsEmpty()) m_recentFiles.push_back(name);
    }
}

void CWinApp::AddToRecentFileList(LPCTSTR pathName) {
    if (pathName == nullptr || m_nMaxMRU == 0) return;
    // Copied first because pathName may point into a string of the list that the next step erases.
    const CString name(pathName);
    // Case is ignored, so adding "b.txt" to "A.txt", "B.txt" gives "b.txt", "A.txt" rather than a
    // duplicate.
    std::erase_if(m_recentFiles, [&](const CString& f) { return f.CompareNoCase(name) == 0; });
    m_recentFiles.insert(m_recentFiles.begin(), name);
    if (m_recentFiles.size() > m_nMaxMRU) m_recentFiles.resize(m_nMaxMRU);
    // Every entry is written again, since an insertion at the front shifts the numbers; File1 is
    // the newest.
    for (size_t i = 0; i < m_recentFiles.size(); ++i) {
        CString entry;
        entry.Format(L"File%u", static_cast<unsigned>(i + 1));
        WriteProfileString(L"Recent File List", entry, m_recentFiles[i]);
    }
}
