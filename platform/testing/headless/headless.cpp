// Linked into every test program: tests run headless even on a desktop, unless they open a
// display themselves. Programs the tests start inherit it.
#include <cstdlib>

namespace {
const bool g_headless = [] { return setenv("ZT_HEADLESS", "1", 1) == 0; }();
} // namespace
