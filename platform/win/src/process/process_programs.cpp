// Where the build put the platform's own system programs (see tools/).
#include "process_programs.h"

#ifndef ZT_RUNDLL32
#define ZT_RUNDLL32 ""
#endif

namespace zt::win::detail {

std::string BuiltInProgram(const std::wstring& lowerName) {
    if (lowerName == L"rundll32") return ZT_RUNDLL32;
    return {};
}

} // namespace zt::win::detail
