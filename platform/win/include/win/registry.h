// The registry: a file-backed store per root key, shared safely between processes.
//
// Thread-safe. Every write blocks until the change is on disk. Each root lives in one
// file, <folder>/<root name>.reg, where the folder is $ZT_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/zentrigo/registry, else ~/.config/zentrigo/registry.
//
// The files are text in the registry export format ("Windows Registry Editor Version
// 5.00", [key] sections, "name"="text", @= for the default value, dword:, hex:, hex(N):),
// with one deviation: they are UTF-8, not UTF-16. String data inside hex(1), hex(2) and
// hex(7) stays UTF-16LE as the format has it.
//
// wchar_t is 4 bytes here, so string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is
// counted in bytes of 4-byte wchar_t: "abc" with its terminator is 16 bytes. The byte
// count of string data must be a whole number of wchar_t.
//
// A root whose file is damaged gives every key and value that could be read of it, fails
// every change with ERROR_REGISTRY_CORRUPT and is never overwritten, so nothing in it is
// lost; the damage is said once on stderr and queued once for the user (see
// TakeRegistryNotices), as is a change that could not be saved. Access rights are accepted
// and not enforced: the files belong to one user.
#pragma once

#include "win/types.h"

#include <string>
#include <vector>

using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

// Predefined roots, sign-extended as the designed platform defines them.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u))))

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Access rights.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_CREATED_NEW_KEY 0x0001u
#define REG_OPENED_EXISTING_KEY 0x0002u

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition);
// data NULL: *size receives the size. A buffer smaller than the data: ERROR_MORE_DATA with
// the needed size in *size. String data without a terminator gets one after it when the
// buffer has room (not counted in *size).
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Subkeys enumerate in case-insensitive name order, values in the order they were created.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classChars, FILETIME* lastWrite);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
LSTATUS RegCloseKey(HKEY key);

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteKey RegDeleteKeyW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW

namespace zt::win {
// Forgets the cached stores so that the next call finds its folder anew from the
// environment. For tests that point ZT_REGISTRY_DIR at a folder of their own.
void ResetRegistryStores();
// What the user should hear of the stores since the last call, one text each: a damaged
// file (read as far as it could be and kept) and a change that could not be saved. Also
// cleared by ResetRegistryStores.
std::vector<std::wstring> TakeRegistryNotices();
} // namespace zt::win
