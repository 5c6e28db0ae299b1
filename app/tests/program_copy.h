// The program as a test puts it into a program folder of its own: the launcher people start and
// the program file it starts beside it.
#pragma once

#include <testing/build_paths.h>

#include <filesystem>

namespace app_test {

// Answers the copy's path, the one to start.
inline std::filesystem::path CopyProgram(const std::filesystem::path& folder) {
    const std::filesystem::path launcher = zt::testing::BuildPath("ZENTRIGOEX");
    std::filesystem::copy_file(launcher, folder / "ZentrigoEx");
    std::filesystem::copy_file(launcher.string() + ".bin", folder / "ZentrigoEx.bin");
    return folder / "ZentrigoEx";
}

} // namespace app_test
