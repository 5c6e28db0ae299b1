// The filters that libraries registered in a filter category of HKEY_CLASSES_ROOT, as monikers
// of the system device enumerator.
#pragma once

#include "com/moniker.h"

#include <vector>

namespace zt::dshow {

// One moniker per instance of the category (its "FriendlyName" and "CLSID" readable through its
// property bag), binding by CoCreateInstance of the class; each referenced for the caller. An
// instance whose class id does not read is left out. Null entries where memory ran out.
std::vector<IMoniker*> RegisteredFilterMonikers(REFCLSID category);

} // namespace zt::dshow
