/*
 * Converts paths between the designed backslash form and Linux UTF-8 paths, and builds the
 * current-folder, temp-folder, temp-file and short-path calls on that. Input goes through
 * NativePath before it reaches a system call, and folder results come back through DesignedPath.
 * Results are handed to the caller by CopyPathOut, which decides whether the text fits and what
 * length to report. Callers that need a fixed MAX_PATH buffer check the length before copying.
 */
#include "win/path.h"

#include "win/error.h"
#include "win/file.h"
#include "win/text.h"
#include "win/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zt::win {

// Changes separators and encoding, nothing else: relative paths stay relative and no drive letter
// is interpreted. Null gives an empty string, which the callers below use as their sign of a bad
// argument.
std::string NativePath(LPCWSTR path) {
    if (!path) return {};
    std::string out = WideToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::wstring DesignedPath(std::string_view nativePath) {
    std::wstring out = Utf8ToWide(nativePath);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

// The return value tells the cases apart: "abc" needs size 4 and then returns 3, without the
// terminator; with size 3 it returns 4, the size needed, and the buffer is left untouched.
DWORD CopyPathOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
    if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace zt::win

using zt::win::NativePath;

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    std::string cwd(4096, '\0');
    // ERANGE means the buffer was too short for the path, so it is doubled and the call repeated;
    // other errors end the call with 0.
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) {
            zt::win::FailWithErrno();
            return 0;
        }
        cwd.resize(cwd.size() * 2);
    }
    // getcwd wrote a C string into a larger buffer; cutting at the first zero drops the padding,
    // which would otherwise count as path text.
    cwd.resize(cwd.find('\0'));
    SetLastError(ERROR_SUCCESS);
    return zt::win::CopyPathOut(zt::win::DesignedPath(cwd), buffer, size);
}

// The working folder belongs to the whole process, so this changes how relative paths resolve on
// every thread.
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::string native = NativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(native.c_str()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            SetLastError(ERROR_PATH_NOT_FOUND); // the designed answer for a folder that is not there
            return FALSE;
        }
        return zt::win::FailWithErrno();
    }
    return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; unset, empty or relative values fall back
    // to /tmp.
    std::string folder = env && *env == '/' ? env : "/tmp";
    // The result ends in a separator so that a file name can be appended directly: "/var/tmp"
    // becomes "\var\tmp\".
    if (folder.back() != '/') folder += '/';
    SetLastError(ERROR_SUCCESS);
    return zt::win::CopyPathOut(zt::win::DesignedPath(folder), buffer, size);
}

namespace {

// Folder "/tmp", prefix "abcd" and number 0x1F give "\tmp\abc1F.TMP": three prefix characters at
// most, and hex digits without padding.
std::wstring TempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique) {
    std::wstring name = folder;
    if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
    if (prefix) name.append(prefix, std::min<std::size_t>(3, std::wcslen(prefix)));
    wchar_t hex[8];
    std::swprintf(hex, 8, L"%X", unique & 0xFFFFu);
    name += hex;
    name += L".TMP";
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    return name;
}

} // namespace

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The low 16 bits decide the branch, so 0x10000 counts as 0 and has a number chosen for it.
    unique &= 0xFFFFu;
    if (unique != 0) {
        std::wstring name = TempFileName(folder, prefix, unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // With a number given by the caller the name is only composed; no file is created and none
        // is looked for.
        zt::win::CopyPathOut(name, buffer, MAX_PATH);
        SetLastError(ERROR_SUCCESS);
        return unique;
    }
    // Start at a random number so that processes sharing the folder rarely collide; the file is
    // created exclusively, so a collision only costs another try.
    std::random_device seed;
    UINT start = seed() % 0xFFFFu + 1;
    for (UINT i = 0; i < 0xFFFFu; ++i) {
        // Runs through 1..65535 once from start and wraps past 0, which means failure to the
        // caller: start 65535 gives 65535, then 65535 % 65535 + 1 = 1.
        UINT number = (start + i - 1) % 0xFFFFu + 1;
        std::wstring name = TempFileName(folder, prefix, number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The empty file stays on disk and keeps the name taken until the caller uses it.
            CloseHandle(file);
            zt::win::CopyPathOut(name, buffer, MAX_PATH);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        // Only a name already in use is worth another number. Other failures, such as a missing
        // folder, would repeat for each one, so the error from CreateFileW is left for the caller.
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// No short names are made: an existing path comes back as it was given, and the stat call serves
// only to report a missing one.
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
    std::string native = NativePath(longPath);
    struct stat st {};
    if (native.empty() || stat(native.c_str(), &st) != 0) {
        SetLastError(native.empty() ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::wstring path = longPath; // copied first: the two buffers may be the same
    SetLastError(ERROR_SUCCESS);
    return zt::win::CopyPathOut(path, shortPath, size);
}
