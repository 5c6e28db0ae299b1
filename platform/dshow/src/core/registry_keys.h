// What the filter registration and the registered-filter list share in the registry: a class id
// as key text and a key closed at the end of its scope.
#pragma once

#include <com/guid.h>
#include <win/registry.h>

#include <string>

namespace zt::dshow {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
inline std::wstring GuidText(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// A registry key held for a scope.
struct RegistryKey {
    HKEY handle = nullptr;
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (handle) RegCloseKey(handle);
    }
};

} // namespace zt::dshow
