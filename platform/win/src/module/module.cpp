#include "win/module.h"

#include "win/error.h"
#include "win/path.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

std::mutex g_programMutex;     // guards g_programOverride
std::string g_programOverride; // empty: the running executable

std::mutex g_modulesMutex;                // guards g_modules
std::unordered_map<void*, int> g_modules; // dlopen handle -> LoadLibrary count

// The handle GetModuleHandle(NULL) gives: dlopen's handle of the program itself.
void* ProgramHandle() {
    static void* self = dlopen(nullptr, RTLD_NOW);
    return self;
}

// System modules the designed code names (e.g. "user32"), by the platform library that holds
// their functions. A handle is given only while that library is loaded.
void* SystemModule(LPCWSTR name) {
    if (!name) return nullptr;
    std::wstring key;
    for (const wchar_t* p = name; *p; ++p)
        key += (*p >= L'A' && *p <= L'Z') ? static_cast<wchar_t>(*p - L'A' + L'a') : *p;
    if (key.size() > 4 && key.ends_with(L".dll")) key.resize(key.size() - 4);
    const char* library = key == L"user32" ? "libztuser.so" : nullptr;
    if (!library) return nullptr;
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle); // only asked whether it is there; it stays loaded
    return handle;
}

bool IsSystemModule(void* handle) {
    return handle && handle == SystemModule(L"user32");
}

bool IsLoaded(void* handle) {
    {
        std::lock_guard lock(g_modulesMutex);
        if (g_modules.count(handle) != 0) return true;
    }
    return IsSystemModule(handle);
}

} // namespace

namespace zt::win {

void SetProgramPathOverride(const std::string& nativePath) {
    std::lock_guard lock(g_programMutex);
    g_programOverride = nativePath;
}

std::string ProgramPath() {
    {
        std::lock_guard lock(g_programMutex);
        if (!g_programOverride.empty()) return g_programOverride;
    }
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    // A program "<name>.bin" with its launcher "<name>" beside it is that launcher to the
    // system: a restart or a second copy goes through the launcher again, as the person's start did.
    static constexpr std::string_view kStarted = ".bin";
    if (path.ends_with(kStarted)) {
        std::string launcher = path.substr(0, path.size() - kStarted.size());
        if (access(launcher.c_str(), X_OK) == 0) return launcher;
    }
    return path;
}

} // namespace zt::win

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::string native;
    void* handle = module;
    if (!handle || handle == ProgramHandle()) {
        native = zt::win::ProgramPath();
    } else {
        link_map* map = nullptr;
        if (!IsLoaded(handle) || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        native = map->l_name;
    }
    if (native.empty() || !buffer || size == 0) {
        SetLastError(native.empty() ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wstring path = zt::win::DesignedPath(native);
    if (path.size() + 1 > size) {
        path.copy(buffer, size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (void* system = SystemModule(fileName)) {
        SetLastError(ERROR_SUCCESS);
        return static_cast<HMODULE>(system);
    }
    std::string path = zt::win::NativePath(fileName);
    if (path.empty() || path[0] != '/') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    std::lock_guard lock(g_modulesMutex);
    ++g_modules[handle];
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle = module ? static_cast<void*>(module) : ProgramHandle();
    if (handle != ProgramHandle() && !IsLoaded(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Lookups by ordinal (a number in place of the name) have no Linux counterpart.
    if (!procName || reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(handle, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    void* handle = module;
    {
        std::lock_guard lock(g_modulesMutex);
        auto it = g_modules.find(handle);
        if (it == g_modules.end() && IsSystemModule(handle)) return TRUE; // never unloaded
        if (it == g_modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0) g_modules.erase(it);
    }
    dlclose(handle);
    return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName) {
        if (void* system = SystemModule(moduleName)) return static_cast<HMODULE>(system);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(ProgramHandle());
}
