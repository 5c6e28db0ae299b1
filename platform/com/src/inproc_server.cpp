// Classes registered in HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
#include "activation_internal.h"
#include "win/registry.h"
#include "win/text.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Longest library path taken from the registry, in characters.
constexpr DWORD kMaxPathChars = 4096;

struct Modules {
    std::mutex lock; // guards loaded
    // Libraries loaded for a class, by path; never unloaded, as class objects and instances
    // handed out may still run their code.
    std::unordered_map<std::string, void*> loaded;
};

Modules& TheModules() {
    static Modules modules;
    return modules;
}

// The registered library path of a class: S_OK with the path, REGDB_E_CLASSNOTREG without an
// entry, CO_E_DLLNOTFOUND for an entry that is not an absolute path.
HRESULT ReadServerPath(REFCLSID clsid, std::string* path) {
    wchar_t guid[40];
    StringFromGUID2(clsid, guid, 40);
    const std::wstring keyName = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    std::wstring text;
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
        bytes <= kMaxPathChars * sizeof(wchar_t)) {
        text.resize(bytes / sizeof(wchar_t) + 1);
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(status == ERROR_SUCCESS ? size / sizeof(wchar_t) : 0);
    } else if (status == ERROR_SUCCESS) {
        status = ERROR_BAD_FORMAT;
    }
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG; // a key without its default value
    if (status != ERROR_SUCCESS) return CO_E_DLLNOTFOUND;
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    if (text.find(L'\0') != std::wstring::npos) return CO_E_DLLNOTFOUND;
    for (wchar_t& c : text)
        if (c == L'\\') c = L'/';
    // Only an absolute path: a bare or relative name would let the loader's search path or the
    // current folder choose the library.
    if (text.empty() || text.front() != L'/') return CO_E_DLLNOTFOUND;
    *path = zt::win::WideToUtf8(text);
    return S_OK;
}

// The library at path, loaded on first use; null when it cannot be loaded.
void* LoadServer(const std::string& path) {
    Modules& m = TheModules();
    {
        std::lock_guard guard(m.lock);
        if (auto it = m.loaded.find(path); it != m.loaded.end()) return it->second;
    }
    // Loading runs the library's initialisers, which may create objects themselves: no lock here.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "com: cannot load %s: %s\n", path.c_str(), why ? why : "unknown error");
        return nullptr;
    }
    std::lock_guard guard(m.lock);
    auto [it, inserted] = m.loaded.emplace(path, handle);
    if (!inserted && it->second != handle) dlclose(handle); // another thread won the race
    return it->second;
}

} // namespace

namespace zt::com::detail {

HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID riid, void** object) {
    std::string path;
    if (HRESULT hr = ReadServerPath(clsid, &path); FAILED(hr)) return hr;
    void* library = LoadServer(path);
    if (!library) return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
    if (!entry) return CO_E_ERRORINDLL;
    const HRESULT hr = entry(clsid, riid, object);
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

} // namespace zt::com::detail
