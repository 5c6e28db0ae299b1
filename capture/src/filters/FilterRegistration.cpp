// Registering the library's filters on demand: directly for an administrator, else through an
// elevated start of the host program with "/r".
#include "FilterRegistration.h"
#include "ZTGrabFilter.h"

#include <afx.h>
#include <objbase.h>

#include <vector>

namespace {

// Whether the calling thread's token is in the local Administrators group; throws the system
// error code when that cannot be asked.
bool IsAdministratorsMember() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators))
        throw static_cast<DWORD>(GetLastError());
    BOOL member = FALSE;
    const BOOL asked = CheckTokenMembership(nullptr, administrators, &member);
    const DWORD error = GetLastError();
    FreeSid(administrators);
    if (!asked) throw error;
    return member != FALSE;
}

// The running program's own path; empty when it cannot be had.
std::wstring ProgramPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

} // namespace

bool CheckRegisterFilters() {
    IUnknown* classObject = nullptr;
    if (FAILED(CoGetClassObject(CLSID_ZTGrabFilter, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                IID_IUnknown, reinterpret_cast<void**>(&classObject))) ||
        !classObject)
        return false;
    classObject->Release();
    return true;
}

bool RegisterFilters(bool force) {
    if (!force && CheckRegisterFilters()) return true;
    if (IsAdministratorsMember()) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return SUCCEEDED(DllRegisterServer());
    }

    const std::wstring program = ProgramPath();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_DEFAULT;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = L"/r";
    info.nShow = SW_NORMAL;
    if (!ShellExecuteExW(&info) && GetLastError() == ERROR_CANCELLED) return false;
    // The elevated copy registers and ends by itself; nothing waits for it beyond this.
    Sleep(2000);
    return CheckRegisterFilters();
}
