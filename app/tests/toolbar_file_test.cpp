// A toolbar file of tens of thousands of buttons: the program, started as a child process, loads
// it and closes within a bound that only a hang meets.
#include "program_copy.h"

#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/registry.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace toolbar_file_test {
namespace {

namespace fs = std::filesystem;

TEST(ToolbarFile, TwentyThousandButtonsLoadAndTheProgramStartsAndCloses) {
    zt::testing::TempRegistry registry;
    zt::testing::TempDir folder;
    const fs::path program = folder / "program";
    fs::create_directories(program);
    fs::copy(zt::testing::BuildPath("CONFIG_SOURCE"), program, fs::copy_options::recursive);
    const fs::path launcher = app_test::CopyProgram(program);
    {
        std::ofstream toolbar(program / "config" / "toolbar.xml");
        toolbar << "<toolbar w=\"24\" h=\"24\">\n";
        for (int i = 0; i < 20000; ++i)
            toolbar << (i % 50 == 49
                            ? "<separator/>\n"
                            : "<button id=\"ID_FILE_OPEN\" name=\"MENU_FILE_OPEN\" img=\"open\"/>\n");
        toolbar << "</toolbar>\n";
    }
    zt::testing::ChildOptions options;
    options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string(), "ZT_ENGINE_LIVE=1", "ZT_TEST_CLOSE=1"};
    options.bound = std::chrono::seconds(120); // the cubic load took hours
    const auto result = zt::testing::RunChild(launcher, {}, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
} // namespace toolbar_file_test
