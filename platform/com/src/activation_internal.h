// The two places a class object can come from, tried in this order by activation.cpp.
#pragma once

#include "com/activation.h"

namespace zt::com::detail {

// REGDB_E_CLASSNOTREG when the class is not in the built-in table or is switched off.
HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** object);
// REGDB_E_CLASSNOTREG when HKEY_CLASSES_ROOT has no in-process server for the class.
HRESULT GetRegisteredClassObject(REFCLSID clsid, REFIID riid, void** object);

} // namespace zt::com::detail
