#include "testing/build_paths.h"
#include "testing/child.h"
#include "testing/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace crash_test {
namespace {

struct CrashCase {
    const char* how;
    const char* verdict;
    std::string marker; // what the filter recorded
    bool exited;        // true: exit status 1; false: ended by signal
    int signal;
};

TEST(CrashFilterIntegration, TheFilterRunsOnTheFaultingThreadAndItsVerdictEndsTheProcess) {
    const CrashCase cases[] = {
        {"segv", "execute", "C0000005 same\n", true, 0},
        {"segv", "continue", "C0000005 same\n", false, SIGSEGV},
        {"abort", "execute", "40000015 same\n", true, 0},
        {"terminate", "continue", "E06D7363 same\n", false, SIGABRT},
        // The filter replaces the crashed program; the new one crashes and its filter runs again.
        {"segv", "respawn", "C0000005 same\nC0000005 same\n", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.verdict);
        zt::testing::TempDir dir;
        auto result = zt::testing::RunChild(zt::testing::BuildPath("WIN_CHILD"),
                                            {"crash", c.how, c.verdict, (dir / "marker").string()});
        ASSERT_TRUE(result.started);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(c.marker, zt::testing::ReadRecorded(dir / "marker"));
        EXPECT_EQ(c.exited, result.exited);
        if (c.exited)
            EXPECT_EQ(1, result.exitCode);
        else
            EXPECT_EQ(c.signal, result.signal);
    }
}

} // namespace
} // namespace crash_test
