// The splash handshake: a file of this process's own that holds its id, the splash program started
// with it, and the splash's end when the file goes.
#include "ZentrigoExApp.h"

#include <testing/program_folder.h>
#include <testing/registry.h>
#include <win/path.h>
#include <win/process.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace splash_test {
namespace {

namespace fs = std::filesystem;

std::string Content(const CString& file) {
    std::ifstream in(zt::win::NativePath(file));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Splash, HandshakeFileHoldsTheProcessIdAndEndsTheSplashWhenDeleted) {
    zt::testing::TempRegistry registry;
    zt::testing::ProgramFolder folder;
    std::vector<zt::win::ShellLaunch> launches;
    zt::win::SetProgramMapping(L"rundll32", "/bin/true");
    zt::win::SetShellLauncher([&launches](const zt::win::ShellLaunch& launch) {
        launches.push_back(launch);
        return DWORD{0};
    });
    {
        CZentrigoExApp app;
        const CString file = app.SplashFile();
        ASSERT_FALSE(file.IsEmpty());
        EXPECT_EQ(Content(file), std::to_string(GetCurrentProcessId()));
        ASSERT_EQ(launches.size(), 1u);
        const CString expected =
            L"\"" + CZentrigoExApp::ProgramFolder() + L"Prelumen.dll\",ShowPrelumen \"" + file + L"\"";
        EXPECT_EQ(CString(launches[0].parameters.c_str()), expected);

        // Shown already: nothing new.
        app.StartSplash();
        EXPECT_EQ(launches.size(), 1u);
        app.StopSplash();
        EXPECT_TRUE(app.SplashFile().IsEmpty());
        EXPECT_FALSE(fs::exists(zt::win::NativePath(file)));

        // Each start has a name of its own, so that one instance never ends another's splash.
        app.StartSplash();
        EXPECT_NE(app.SplashFile(), file);
        EXPECT_EQ(launches.size(), 2u);
        const CString second = app.SplashFile();
        app.StopSplash();
        EXPECT_FALSE(fs::exists(zt::win::NativePath(second)));
    }
    zt::win::SetShellLauncher(nullptr);
}

} // namespace
} // namespace splash_test
