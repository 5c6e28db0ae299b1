// Linked into every test program: tests run headless even on a desktop, unless they open a
// display themselves, and see no real cameras or microphones unless they put in a driver of
// their own. Programs the tests start inherit both.
#include <cstdlib>

namespace {
const bool g_headless = [] {
    return setenv("ZT_HEADLESS", "1", 1) == 0 && setenv("ZT_NO_REAL_DEVICES", "1", 1) == 0;
}();
} // namespace
