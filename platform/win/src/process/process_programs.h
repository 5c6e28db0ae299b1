// The system programs the platform itself provides, by their designed names.
#pragma once

#include <string>

namespace zt::win::detail {
// The executable that stands in for a system program (lower-case name without ".exe"), or ""
// when the platform has none.
std::string BuiltInProgram(const std::wstring& lowerName);
} // namespace zt::win::detail
