#include "testing/registry.h"

#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zt::testing {

TempRegistry::TempRegistry() {
    if (const char* old = std::getenv("ZT_REGISTRY_DIR")) previous_ = old;
    ::setenv("ZT_REGISTRY_DIR", dir_.path().c_str(), 1);
    zt::win::ResetRegistryStores();
}

TempRegistry::~TempRegistry() {
    if (previous_)
        ::setenv("ZT_REGISTRY_DIR", previous_->c_str(), 1);
    else
        ::unsetenv("ZT_REGISTRY_DIR");
    zt::win::ResetRegistryStores();
}

bool UserKeyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::optional<DWORD> ReadUserDword(const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0, size = sizeof(value), type = 0;
    const LSTATUS r =
        RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

void WriteUserDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    HKEY h = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
        ERROR_SUCCESS);
    RegCloseKey(h);
}

} // namespace zt::testing
