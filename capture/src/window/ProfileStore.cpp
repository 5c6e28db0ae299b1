// The library's profile in the registry and the helpers on top of it.
#include "ProfileStore.h"
#include "ZTAMCapApp.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <vector>

namespace {

// Sizes of the read attempts in bytes: from the first, doubled while below the limit. A value
// that does not fit the last one reads as the default.
constexpr DWORD kFirstReadBytes = 1024;
constexpr DWORD kReadLimitBytes = 0x800000;

// "SOFTWARE\<profileKey>\<safe section>", and the entry's value name. An entry "head\name"
// reads the value name of the section "<section>\head" made safe: a sibling section, never a
// subkey.
CString ProfileKeyPath(const CString& profileKey, LPCTSTR section, LPCTSTR entry, CString& valueName) {
    CString fullSection = section;
    const CString entryText = entry;
    const int slash = entryText.ReverseFind(L'\\');
    if (slash >= 0) {
        fullSection += L"\\";
        fullSection += entryText.Left(slash);
        valueName = entryText.Mid(slash + 1);
    } else {
        valueName = entryText;
    }
    CString path = L"SOFTWARE\\";
    path += profileKey;
    path += L"\\";
    path += SanitizeKeyName(fullSection);
    return path;
}

CString Blanked(LPCWSTR text) {
    CString result = text != nullptr ? text : L"";
    result.Replace(L' ', L'_');
    return result;
}

} // namespace

CString SanitizeKeyName(LPCWSTR text) {
    CString result;
    if (text == nullptr) return result;
    for (; *text != L'\0'; ++text) {
        const wchar_t c = *text;
        const bool safe = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                          c == L'-' || c == L'_';
        result += safe ? c : L'_';
    }
    return result;
}

CString CZTAMCapApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    CString result = defaultValue != nullptr ? defaultValue : L"";
    if (section == nullptr || entry == nullptr) return result;
    CString valueName;
    const CString path = ProfileKeyPath(profileKey, section, entry, valueName);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return result;
    for (DWORD size = kFirstReadBytes; size < kReadLimitBytes; size *= 2) {
        // Zeroed, with a character beyond the declared size, so the text always ends.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD type = REG_NONE;
        DWORD bytes = size;
        const LSTATUS status =
            RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
        if (status == ERROR_SUCCESS && bytes < size - 1) {
            if (type == REG_SZ || type == REG_MULTI_SZ) result = buffer.data();
            break;
        }
        // Only data larger than the buffer is worth a larger one.
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    }
    RegCloseKey(key);
    return result;
}

BOOL CZTAMCapApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (profileKey.IsEmpty() || section == nullptr || entry == nullptr || value == nullptr) return FALSE;
    const size_t length = std::wcslen(value);
    if (length > std::numeric_limits<DWORD>::max() / sizeof(wchar_t)) return FALSE;
    CString valueName;
    const CString path = ProfileKeyPath(profileKey, section, entry, valueName);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // The text's characters alone, without a terminator: the layout stored profiles have.
    const LSTATUS status =
        RegSetValueExW(key, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(length * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

int ReadProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue, wchar_t* buffer) {
    CWinApp* app = AfxGetApp();
    const CString text = app != nullptr
                             ? app->GetProfileString(Blanked(section), Blanked(entry), defaultValue)
                             : CString(defaultValue != nullptr ? defaultValue : L"");
    const int length = std::min(text.GetLength(), kProfileTextChars - 1);
    if (buffer == nullptr) return 0;
    std::wmemcpy(buffer, text.GetString(), static_cast<size_t>(length));
    buffer[length] = L'\0';
    return length;
}

BOOL WriteProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->WriteProfileString(Blanked(section), Blanked(entry), value) : FALSE;
}

int ReadProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return defaultValue;
    CString fallback;
    fallback.Format(L"%i", defaultValue);
    return _wtoi(app->GetProfileString(Blanked(section), Blanked(entry), fallback));
}

BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
    CString text;
    text.Format(L"%i", value);
    return WriteProfileText(section, entry, text);
}

void StoreFormatRequest(LPCWSTR deviceName, int width, int height) {
    if (deviceName == nullptr || *deviceName == L'\0') return;
    WriteProfileInt(deviceName, L"dwLastW", width);
    WriteProfileInt(deviceName, L"dwLastH", height);
}
