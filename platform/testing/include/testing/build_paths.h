// Where the build put what a test reads and runs: the source and output folders, the programs
// and libraries a test starts or loads. The build writes them beside each test program
// ("<program>.paths", one NAME=value a line) instead of compiling them in, so no test unit
// carries the path of its checkout and the compiler cache serves it in any clone.
#pragma once

#include <filesystem>
#include <string_view>

namespace zt::testing {

// The path the build gave NAME for this test program. Throws std::runtime_error naming the
// file and the name when the build wrote none, so the test fails with the reason.
std::filesystem::path BuildPath(std::string_view name);

} // namespace zt::testing
