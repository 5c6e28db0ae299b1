#include "testing/registry.h"

#include "win/registry.h"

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

} // namespace zt::testing
