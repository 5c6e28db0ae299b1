// CObject, runtime classes, the module state and assertion failures.
#include "afx.h"

#include <cstdio>
#include <cstdlib>

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return AfxGetModuleState();
}

AFX_MODULE_STATE* AfxGetModuleState() {
    static AFX_MODULE_STATE state;
    return &state;
}

namespace zt::mfc {
void AssertFailed(const char* file, int line, const char* expression) {
    std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}
} // namespace zt::mfc
