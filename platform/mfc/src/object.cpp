// CObject, runtime classes, the module state and assertion failures.
#include "afx.h"

#include <cstdio>
#include <cstdlib>

// Type tests at run time work by walking a chain of class records compared by address, from a
// class to its bases. This root record has no base, which ends the walk. Both module state
// accessors return one shared object, and a failed assertion prints its place and aborts.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr,
                                             nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

// A class counts as derived from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    if (base == nullptr) return FALSE;
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return AfxGetModuleState();
}

AFX_MODULE_STATE* AfxGetModuleState() {
    // Built on the first call.
    static AFX_MODULE_STATE state;
    return &state;
}

namespace zt::mfc {
void AssertFailed(const char* file, int line, const char* expression) {
    std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}
} // namespace zt::mfc
