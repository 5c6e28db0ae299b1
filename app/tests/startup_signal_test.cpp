// Ctrl+C (SIGINT) or SIGTERM early in the program's start-up, the program started as a child
// process: no thread of it may die of the signal; the start-up ends and the program closes in
// order, with exit code 0 and its settings saved whole. During the start delay it ends at once
// without starting; with a modal dialog waiting for the person on a display, the dialog closes
// as its close button would and the program closes after it.
#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <win/registry.h>
#include <ZtEngineIds.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace startup_signal_test {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kSettings[] = L"Software\\Quelm\\ZentrigoEx\\Settings";

struct StopCase {
    const char* what;
    int signal;
    std::chrono::milliseconds after;
    int count = 1;
    bool fromExec = false; // after counted from the launcher's exec of the program file
};

// Starts the program, sends the signal and expects the normal close: exit code 0, the start guard
// put back (the start counts as a clean one, and the file reads) and nothing left in the
// temporary folder (the splash's handshake file).
void ExpectClosedInOrder(const StopCase& c) {
    SCOPED_TRACE(c.what);
    zt::testing::TempRegistry registry;
    zt::testing::TempDir folder;
    zt::testing::TempDir temp;
    zt::testing::ChildOptions options;
    options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string(), "ZT_ENGINE_LIVE=1",
                   "TMPDIR=" + temp.path().string()};
    options.bound = 90s; // only a hung program meets it
    options.signal = c.signal;
    options.signalAfter = c.after;
    options.signalCount = c.count;
    if (c.fromExec) options.signalOnceRunning = zt::testing::BuildPath("ZENTRIGOEX").string() + ".bin";
    const zt::testing::ChildResult result =
        zt::testing::RunChild(zt::testing::BuildPath("ZENTRIGOEX"), {}, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(zt::testing::ReadUserDword(kSettings, L"bStartOK"), 2u);
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        ADD_FAILURE() << "left behind: " << entry.path().filename();
}

// A second Ctrl+C asks again and ends the program as the first does.
TEST(StartupSignal, AStopRequestDuringStartUpClosesTheProgramInOrder) {
    const StopCase cases[] = {
        {"Ctrl+C at 0.1 s", SIGINT, 100ms},
        {"SIGTERM at 0.1 s", SIGTERM, 100ms},
        {"Ctrl+C twice at 0.1 s", SIGINT, 100ms, 2},
    };
    for (const StopCase& c : cases)
        ExpectClosedInOrder(c);
}

// While the loader still maps and relocates the program's libraries, before any code of the
// program itself has run: from the first line of the launcher people start, and from the moment
// it has become the program.
TEST(StartupSignal, AStopRequestWhileTheProgramLoadsClosesItInOrder) {
    const StopCase cases[] = {
        {"Ctrl+C at the first line", SIGINT, 0ms},  {"SIGTERM as the program loads", SIGTERM, 0ms, 1, true},
        {"Ctrl+C at 5 ms", SIGINT, 5ms, 1, true},   {"SIGTERM at 20 ms", SIGTERM, 20ms, 1, true},
        {"Ctrl+C at 50 ms", SIGINT, 50ms, 1, true}, {"SIGTERM at 100 ms", SIGTERM, 100ms, 1, true},
    };
    for (const StopCase& c : cases)
        ExpectClosedInOrder(c);
}

TEST(StartupSignal, CtrlCDuringTheStartDelayEndsTheProgramWithoutStartingIt) {
    zt::testing::TempRegistry registry;
    zt::testing::TempDir folder;
    zt::testing::ChildOptions options;
    options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string()};
    options.bound = 120s; // past the delay: only a program that waits for it meets it
    options.signal = SIGINT;
    options.signalAfter = 500ms;
    const auto before = std::chrono::steady_clock::now();
    const zt::testing::ChildResult result =
        zt::testing::RunChild(zt::testing::BuildPath("ZENTRIGOEX"), {"/delay", "90s"}, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 90s) << "the delay ran to its end";
    // No core started and the start guard was not touched.
    EXPECT_FALSE(std::filesystem::exists(folder / "engine" / "0"));
    EXPECT_FALSE(zt::testing::ReadUserDword(kSettings, L"bStartOK").has_value());
}

TEST(StartupSignal, CtrlCWithTheAboutDialogOpenOnADisplayClosesItAndThenTheProgram) {
    zt::testing::VirtualDisplay xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << xvfb.Why();
    xcb_connection_t* x = xcb_connect(xvfb.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    zt::testing::TempRegistry registry;
    zt::testing::TempDir folder;
    zt::testing::ChildOptions options;
    // Still images: the debug build could not draw live ones on the display and keep its timers.
    options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string(), "DISPLAY=" + xvfb.Name(),
                   "ZT_TEST_COMMAND=41003", "ZT_ENGINE_LIVE=0", "ZT_HEADLESS=0"};
    options.bound = 90s; // only a program that waits for the person meets it
    options.signal = SIGINT;
    bool seen = false;
    options.signalWhen = [&] {
        return seen = seen || zt::testing::FindWindowNamed(x, root, "About", true) != 0;
    };
    const zt::testing::ChildResult result =
        zt::testing::RunChild(zt::testing::BuildPath("ZENTRIGOEX"), {}, options);
    xcb_disconnect(x);
    ASSERT_TRUE(seen) << "the About dialog was not shown";
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(zt::testing::ReadUserDword(kSettings, L"bStartOK"), 2u);
}

// The screen is the display's: the main window and the overview's first opening lie on a
// 1600x1000 display, whose picture is written to be looked at.
TEST(StartupSignal, TheWindowsOpenOnTheDisplaysScreen) {
    zt::testing::VirtualDisplay xvfb(1600, 1000);
    if (!xvfb.Running()) GTEST_SKIP() << xvfb.Why();
    xcb_connection_t* x = xcb_connect(xvfb.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    zt::testing::TempRegistry registry;
    // Two cores: the overview shows them.
    zt::testing::WriteUserDword(kSettings, L"cores", 2);
    zt::testing::TempDir folder;
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const std::filesystem::path picture = std::filesystem::absolute(
        std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / "screen-1600x1000.png");
    std::filesystem::create_directories(picture.parent_path());
    std::filesystem::remove(picture);
    zt::testing::ChildOptions options;
    options.env = {"ZT_ENGINE_DIR=" + (folder / "engine").string(),
                   "DISPLAY=" + xvfb.Name(),
                   "ZT_TEST_COMMAND=" + std::to_string(ZT_CMD_OVERVIEW),
                   "ZT_ENGINE_LIVE=0",
                   "ZT_HEADLESS=0",
                   "ZT_SNAPSHOT_PNG=" + picture.string(),
                   "ZT_SNAPSHOT_SCREEN=1",
                   "ZT_SNAPSHOT_MS=200"};
    options.bound = 90s;
    options.signal = SIGINT;
    std::vector<xcb_rectangle_t> shown;
    bool bothShown = false;
    // Both windows shown, and the screen written with them.
    options.signalWhen = [&] {
        shown.clear();
        auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
        if (tree == nullptr) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* a = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
            auto* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, children[i]), nullptr);
            if (a != nullptr && g != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                !a->override_redirect)
                shown.push_back(xcb_rectangle_t{g->x, g->y, g->width, g->height});
            std::free(a);
            std::free(g);
        }
        std::free(tree);
        if (shown.size() < 2) return false;
        // A picture written after both were shown.
        if (!bothShown) std::filesystem::remove(picture);
        bothShown = true;
        return std::filesystem::exists(picture);
    };
    const zt::testing::ChildResult result =
        zt::testing::RunChild(zt::testing::BuildPath("ZENTRIGOEX"), {}, options);
    xcb_disconnect(x);
    ASSERT_TRUE(result.exited) << (result.timedOut ? "timed out" : "killed");
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_GE(shown.size(), 2u) << "the main window and the overview";
    EXPECT_TRUE(std::filesystem::exists(picture));
    for (const xcb_rectangle_t& r : shown) {
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, 1600);
        EXPECT_LE(r.y + r.height, 1000);
    }
}

} // namespace
} // namespace startup_signal_test
