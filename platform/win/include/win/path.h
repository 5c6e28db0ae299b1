// Paths as the designed platform spells them. The system's code builds paths with '\'; the layer
// accepts '\' and '/' and hands out '\' (so code that cuts after the last '\' works), and opens
// files with '/'. A Linux name that itself holds a '\' cannot be reached through this surface.
#pragma once

#include "win/text.h"
#include "win/types.h"

#include <string>
#include <string_view>

namespace zt::win {
// The Linux path of a designed path: every '\' becomes '/'. Null gives the empty text.
std::string NativePath(LPCWSTR path);
// The designed form of a Linux path: every '/' becomes '\'.
std::wstring DesignedPath(std::string_view nativePath);
// Copies text into a caller's buffer the designed way: the length without the terminator when
// it fits, else the size needed with the terminator (nothing copied).
DWORD CopyPathOut(const std::wstring& text, LPWSTR buffer, DWORD size);
} // namespace zt::win

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// The temporary folder ($TMPDIR or /tmp), with its final '\'.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// folder\ + up to three letters of the prefix + the number in hexadecimal + ".TMP". With number 0
// a fresh number is chosen and the empty file is created; otherwise the name is only built.
// buffer holds at least MAX_PATH characters. Answers the number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer);
// Linux has no short names: the path itself, when it exists.
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
#define GetTempPath GetTempPathW
#define GetTempFileName GetTempFileNameW
#define GetShortPathName GetShortPathNameW
