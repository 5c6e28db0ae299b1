// The C locale as an object, so text functions never depend on the process locale.
#pragma once

#include <locale.h>

namespace zt::win::detail {
// Created once, never freed; valid for *_l functions and uselocale on any thread.
locale_t CLocale();
} // namespace zt::win::detail
