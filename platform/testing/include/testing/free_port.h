// Loopback ports for servers that tests and benchmarks start on fixed numbers.
#pragma once

namespace zt::testing {

// A port that was free a moment ago for both TCP and UDP on every interface, outside the system's
// ephemeral range and never the same twice in a process.
int FreePort();

} // namespace zt::testing
