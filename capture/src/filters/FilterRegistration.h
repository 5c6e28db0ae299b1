// Registration of the library's own filters as an in-process COM server, and the check that they
// can be created. The static registration operations of the library's exported facade call these.
#pragma once

#include <objbase.h>

// Register or remove the library's filter classes and their filter entries, from the library's
// own file.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

// True when the grab filter's class object can be obtained in-process.
bool CheckRegisterFilters();

// Registers the library's filters unless (without force) they are registered already. An
// administrator registers them here; anyone else starts the process's own program elevated with
// "/r", waits 2000 ms and answers the check. False when elevation was cancelled or registration
// failed. Throws the system error code (DWORD) when group membership cannot be asked.
bool RegisterFilters(bool force);
