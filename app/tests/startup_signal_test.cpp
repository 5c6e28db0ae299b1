// Ctrl+C (SIGINT) or SIGTERM early in the program's start-up, the program started as a child
// process: no thread of it may die of the signal; the start-up ends and the program closes in
// order, with exit code 0 and its settings saved whole.
#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace startup_signal_test {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kSettings[] = L"Software\\Quelm\\ZentrigoEx\\Settings";

TEST(StartupSignal, AStopRequestDuringStartUpClosesTheProgramInOrder) {
    const struct {
        const char* what;
        int signal;
        std::chrono::milliseconds after;
        std::vector<std::string> args;
    } cases[] = {
        {"Ctrl+C at 0.1 s", SIGINT, 100ms, {}},
        {"SIGTERM at 0.1 s", SIGTERM, 100ms, {}},
        {"Ctrl+C in a slow start", SIGINT, 1000ms, {"/delay", "2s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::testing::TempRegistry registry;
        zt::testing::TempDir folder;
        zt::testing::ChildOptions options;
        options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string(), "ZT_ENGINE_LIVE=1"};
        options.bound = 90s; // only a hung program meets it
        options.signal = c.signal;
        options.signalAfter = c.after;
        const zt::testing::ChildResult result =
            zt::testing::RunChild(zt::testing::BuildPath("ZENTRIGOEX"), c.args, options);
        ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
        EXPECT_EQ(result.exitCode, 0);
        // The start guard was put back: the start counts as a clean one, and the file reads.
        EXPECT_EQ(zt::testing::ReadUserDword(kSettings, L"bStartOK"), 2u);
    }
}

} // namespace
} // namespace startup_signal_test
