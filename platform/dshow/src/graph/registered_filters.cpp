// Monikers of the registered filters of a category, read from the registry at each enumeration.
#include "registered_filters.h"
#include "registry_keys.h"

#include "com/activation.h"
#include "com/guid.h"
#include "win/registry.h"

#include <string>

namespace zt::dshow {

namespace {

// A REG_SZ value; empty when it is missing, of another type or too long for a name.
std::wstring ReadString(HKEY key, LPCWSTR name) {
    wchar_t text[512] = {};
    // One wchar_t of the zeroed array is held back, so at most 511 characters are read and a
    // terminator follows them even when the stored data has none.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // The size counts a stored terminator too: "abc" comes as 8 bytes, which is 4 characters, and
    // wcsnlen cuts that to 3.
    return std::wstring(text, wcsnlen(text, size / sizeof(wchar_t)));
}

} // namespace

std::vector<IMoniker*> RegisteredFilterMonikers(REFCLSID category) {
    std::vector<IMoniker*> monikers;
    const std::wstring categoryText = GuidText(category);
    const std::wstring instances = L"CLSID\\" + categoryText + L"\\Instance";
    RegistryKey root;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, instances.c_str(), 0, KEY_READ, &root.handle) != ERROR_SUCCESS)
        return monikers;
    // The index also moves on for instances skipped by continue. The loop ends at the first
    // enumeration error, which is also how the end of the list shows.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set again on each turn, because RegEnumKeyExW overwrites it with the length of the name
        // it found.
        DWORD chars = 256;
        if (RegEnumKeyExW(root.handle, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        RegistryKey instance;
        if (RegOpenKeyExW(root.handle, name, 0, KEY_READ, &instance.handle) != ERROR_SUCCESS) continue;
        std::wstring classText = ReadString(instance.handle, L"CLSID");
        // An instance without a readable CLSID value is taken to have its class id as its key
        // name.
        if (classText.empty()) classText = name;
        CLSID clsid{};
        if (FAILED(CLSIDFromString(classText.c_str(), &clsid))) continue;

        zt::com::MonikerSource source;
        source.displayName = L"@device:sw:" + categoryText + L"\\" + GuidText(clsid);
        // The class id is captured by value, because binding can happen after this turn's variable
        // is gone.
        source.bind = [clsid](REFIID riid, void** object) {
            return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
        };
        source.properties.emplace_back(L"FriendlyName",
                                       COleVariant(ReadString(instance.handle, L"FriendlyName").c_str()));
        source.properties.emplace_back(L"CLSID", COleVariant(GuidText(clsid).c_str()));
        IMoniker* moniker = nullptr;
        zt::com::CreateObjectMoniker(std::move(source), &moniker);
        monikers.push_back(moniker);
    }
    return monikers;
}

} // namespace zt::dshow
