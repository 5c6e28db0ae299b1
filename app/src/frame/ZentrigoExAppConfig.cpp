// The configuration check: a fingerprint of the configuration folder's files, and the reset of
// the saved workspace when it changed.
#include "ZentrigoExApp.h"

#include <win/config_file.h>
#include <win/file.h>
#include <win/path.h>
#include <win/registry.h>

#include <win/crypt.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPathRoom = 520;
// Problems listed in the message; the rest are counted.
constexpr size_t kListedProblems = 20;

// Adds a file's whole content; a file that cannot be read adds nothing. Only a regular file of
// bounded size is read: a FIFO or a device in the folder must not hold the start.
void HashFile(HCRYPTHASH md5, const std::wstring& path) {
    std::string content;
    std::wstring reason;
    if (zt::win::ReadConfigFile(path.c_str(), content, reason) != zt::win::ConfigRead::Ok) return;
    // Each file's size goes in before its bytes, so that bytes moved from one file to the next
    // or an empty file added or removed change the fingerprint too. The name does not: a
    // rename that keeps every byte and the order keeps the user's layout.
    const std::uint64_t size = content.size();
    unsigned char sizeBytes[8];
    for (int i = 0; i < 8; ++i)
        sizeBytes[i] = static_cast<unsigned char>(size >> (8 * i));
    CryptHashData(md5, sizeBytes, sizeof(sizeBytes), 0);
    if (!content.empty())
        CryptHashData(md5, reinterpret_cast<const BYTE*>(content.data()), static_cast<DWORD>(content.size()),
                      0);
}

} // namespace

bool CZentrigoExApp::CheckConfigVersion() {
    CORE* core = CurrentCore();
    if (core == nullptr) return false;
    const CString folder = ProgramFolder() + core->engine.GetConfigBase() + L"\\";

    // Files directly in the folder, by upper-case name.
    std::map<std::wstring, std::wstring> files;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(folder + L"*.*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const CString name(found.cFileName);
            if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            CString upper = name;
            upper.MakeUpper();
            files[upper.GetString()] = (folder + name).GetString();
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }

    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, L"Zentrigo", nullptr, PROV_RSA_FULL, 0) &&
        (GetLastError() != NTE_BAD_KEYSET ||
         !CryptAcquireContextW(&provider, L"Zentrigo", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)))
        return false;
    HCRYPTHASH md5 = 0;
    if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &md5)) {
        CryptReleaseContext(provider, 0);
        return false;
    }
    for (const auto& [upper, path] : files)
        HashFile(md5, path);
    BYTE value[256];
    DWORD length = sizeof(value);
    const bool read = CryptGetHashParam(md5, HP_HASHVAL, value, &length, 0) && length > 0;
    CryptDestroyHash(md5);
    CryptReleaseContext(provider, 0);
    // Without a value there is nothing to compare: keep the stored one and reset nothing.
    if (!read) return false;
    CString fingerprint;
    for (DWORD i = 0; i < length; ++i)
        fingerprint.AppendFormat(L"%02X", value[i]);

    if (GetProfileString(L"Settings", L"configVer", L"") == fingerprint) return false;
    // Store the new value only once the old workspace is gone, so that a failed reset is tried
    // again at the next start.
    if (!ResetWorkspace(nullptr)) return false;
    WriteProfileString(L"Settings", L"configVer", fingerprint);
    return true;
}

bool CZentrigoExApp::ResetWorkspace(const wchar_t* name) {
    if (name == nullptr) {
        const bool workspace = ResetWorkspace(L"Workspace");
        const bool property = ResetWorkspace(L"Property");
        return ResetWorkspace(L"Docking") && workspace && property;
    }
    CString composed = L"SOFTWARE\\" + m_strRegKey + L"\\ZentrigoEx\\" + name;
    if (composed.GetLength() >= kPathRoom) return false;
    wchar_t path[kPathRoom] = {};
    wcsncpy(path, composed.GetString(), kPathRoom - 1);
    return DeleteRegTree(path);
}

bool CZentrigoExApp::DeleteRegTree(wchar_t* path) {
    if (RegDeleteKeyW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS) return true;
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        std::printf("Key not found.\n");
        return true;
    }
    if (opened != ERROR_SUCCESS) {
        std::printf("Error opening key.\n");
        return false;
    }
    const size_t base = wcslen(path);
    size_t childAt = base;
    if (childAt == 0 || path[childAt - 1] != L'\\') {
        if (childAt + 1 >= kPathRoom) {
            RegCloseKey(key);
            return false;
        }
        path[childAt++] = L'\\';
        path[childAt] = 0;
    }
    bool ok = true;
    std::wstring previous;
    for (;;) {
        wchar_t name[261] = {};
        DWORD chars = 261;
        if (RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // A child whose full path does not fit, or that is still there after its deletion,
        // cannot be deleted: stop instead of trying it forever.
        if (childAt + chars >= kPathRoom || previous == name) {
            ok = false;
            break;
        }
        previous = name;
        wcscpy(path + childAt, name);
        const bool deleted = DeleteRegTree(path);
        path[childAt] = 0;
        if (!deleted) {
            ok = false;
            break;
        }
    }
    path[base] = 0;
    RegCloseKey(key);
    return ok && RegDeleteKeyW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
}

bool CZentrigoExApp::ShowConfigProblems() {
    if (m_bTellingProblems) return false;
    size_t untold = 0;
    const std::vector<zt::win::ConfigProblem> problems = zt::win::TakeConfigProblems(&untold);
    if (problems.empty() && untold == 0) return false;
    CORE* core = CurrentCore();
    auto* lang = core != nullptr ? core->engine.GetLang() : nullptr;
    CString text = lang != nullptr ? CString(lang->GetTextByKey(L"MESSAGE_CONFIG_PROBLEMS",
                                                                L"These configuration files could not be "
                                                                L"used as they are:"))
                                   : CString(L"These configuration files could not be used as they are:");
    text += L"\n";
    for (size_t i = 0; i < problems.size() && i < kListedProblems; ++i)
        // The file as the person finds it on this system.
        text += L"\n" + CString(zt::win::Utf8ToWide(zt::win::NativePath(problems[i].file.c_str())).c_str()) +
                L": " + problems[i].reason.c_str();
    untold += problems.size() > kListedProblems ? problems.size() - kListedProblems : 0;
    if (untold != 0) {
        CString more;
        more.Format(L"\n... and %d more problems.", static_cast<int>(std::min<size_t>(untold, 1'000'000)));
        text += more;
    }
    m_bTellingProblems = true;
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    m_bTellingProblems = false;
    return true;
}
