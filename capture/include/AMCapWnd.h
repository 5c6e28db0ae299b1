// CAMCapWnd: the exported class through which a host uses the library's capture window.
// Thread rule: the static registration operations may be called from any thread; RegisterDLL
// blocks its caller for 2000 ms when it has to start the host elevated.
#pragma once

#define ZTCAPTURE_API __attribute__((visibility("default")))

class ZTCAPTURE_API CAMCapWnd {
public:
    // True when the library's grab filter can be created in-process.
    static bool CheckRegisterDLL();
    // Registers the library's filters unless (without force) they are registered already; see
    // RegisterFilters. Throws the system error code (DWORD) when group membership cannot be asked.
    static bool RegisterDLL(bool force);
};
