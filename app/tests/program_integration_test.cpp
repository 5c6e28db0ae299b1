// The program started as a child process, as a user starts it: against the stand-in engine, with
// a registry and an engine folder of the test's own. The children close themselves once start-up
// has ended, or fault, through the program's test switches.
#include "program_copy.h"

#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace program_integration_test {
namespace {

using zt::testing::ReadUserDword;
using zt::testing::UserKeyExists;
using zt::testing::WriteUserDword;

namespace fs = std::filesystem;
using zt::testing::ChildResult;
using zt::testing::RunChild;

constexpr wchar_t kProfile[] = L"Software\\Quelm\\ZentrigoEx";

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void WriteUserText(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

std::optional<std::wstring> ReadUserText(const std::wstring& key, const wchar_t* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t text[256] = {};
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    const LSTATUS status =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(text);
}

class ProgramIntegration : public ::testing::Test {
protected:
    ChildResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                    const fs::path& program = zt::testing::BuildPath("ZENTRIGOEX")) {
        env.push_back("ZT_ENGINE_DIR=" + (folder_ / "engine").string());
        env.push_back("ZT_TEST_RECORD=" + record().string());
        env.push_back("ZT_ENGINE_LIVE=1");
        zt::testing::ChildOptions options;
        options.env = env;
        // Only a hung program meets the bound: a loaded machine takes several times as long as
        // usual for a start, and the crash test's child starts twice with a delay between.
        options.bound = std::chrono::seconds(90);
        return RunChild(program, args, options);
    }
    fs::path record() const { return folder_ / "starts.txt"; }

    zt::testing::TempRegistry registry_;
    zt::testing::TempDir folder_;
};

TEST_F(ProgramIntegration, StartsItsCoresAndStopsInOrderOnClose) {
    WriteUserDword(std::wstring(kProfile) + L"\\Settings", L"cores", 2);
    const ChildResult first = Run({}, {"ZT_TEST_CLOSE=1"});
    ASSERT_TRUE(first.exited) << "signal " << first.signal << (first.timedOut ? " (timed out)" : "");
    EXPECT_EQ(first.exitCode, 0);
    const std::wstring settings = std::wstring(kProfile) + L"\\Settings";
    EXPECT_EQ(ReadUserDword(settings, L"bStartOK"), 2u);
    EXPECT_EQ(ReadUserDword(std::wstring(kProfile) + L"\\Start", L"nStart"), 2u);
    EXPECT_EQ(ReadUserDword(settings, L"cores"), 2u);

    const ChildResult second = Run({}, {"ZT_TEST_CLOSE=1"});
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(ReadUserDword(settings, L"bStartOK"), 2u);
    EXPECT_EQ(ReadUserDword(std::wstring(kProfile) + L"\\Start", L"nStart"), 3u);
}

TEST_F(ProgramIntegration, RegisterSwitchRegistersTheCaptureFiltersAndEndsWithoutAWindow) {
    for (const char* token : {"/r", "-R"}) {
        SCOPED_TRACE(token);
        const ChildResult result = Run({token});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        std::ifstream classes(registry_.file("HKEY_CLASSES_ROOT"));
        std::stringstream text;
        text << classes.rdbuf();
        EXPECT_NE(text.str().find("InprocServer32"), std::string::npos);
        // Start-up ended before the start guard: nothing of a run was written.
        EXPECT_FALSE(ReadUserDword(std::wstring(kProfile) + L"\\Settings", L"bStartOK").has_value());
        EXPECT_FALSE(fs::exists(folder_ / "engine" / "0"));
    }
}

TEST_F(ProgramIntegration, DelaySwitchWaitsBeforeTheProfileIsOpened) {
    const auto before = std::chrono::steady_clock::now();
    const ChildResult seconds = Run({"/delay", "3s"}, {"ZT_TEST_CLOSE=1"});
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(seconds.exited);
    EXPECT_EQ(seconds.exitCode, 0);
    EXPECT_GE(waited, std::chrono::seconds(3));

    const ChildResult hex = Run({"/DELAY", "0x10"}, {"ZT_TEST_CLOSE=1"});
    ASSERT_TRUE(hex.exited);
    EXPECT_EQ(hex.exitCode, 0);
    EXPECT_EQ(ReadUserDword(std::wstring(kProfile) + L"\\Settings", L"bStartOK"), 2u);
}

TEST_F(ProgramIntegration, CrashLongAfterStartRestartsOnceWithADelayBeforeTheOldArguments) {
    // Also after starts that did not end well: only a crash in the first seconds stays down.
    for (const std::optional<int> guard : {std::optional<int>{}, std::optional<int>{-1}}) {
        SCOPED_TRACE(guard ? "bStartOK below 0" : "a clean last stop");
        fs::remove(record());
        const fs::path once = folder_ / ("crashed" + std::to_string(guard.value_or(0)));
        if (guard) WriteUserDword(std::wstring(kProfile) + L"\\Settings", L"bStartOK", DWORD(*guard));
        const ChildResult result = Run(
            {"/x", "5"}, {"ZT_TEST_CRASH=6000", "ZT_TEST_CRASH_ONCE=" + once.string(), "ZT_TEST_CLOSE=1"});
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(fs::exists(once));
        const std::string program = zt::testing::BuildPath("ZENTRIGOEX").string();
        const std::vector<std::string> expected{program + "\t/x\t5", program + "\t/delay\t3s\t/x\t5"};
        EXPECT_EQ(Lines(record()), expected);
        // The restarted copy stopped cleanly.
        EXPECT_EQ(ReadUserDword(std::wstring(kProfile) + L"\\Settings", L"bStartOK"), 2u);
    }
}

TEST_F(ProgramIntegration, CrashSoonAfterStartOrWithNoRestartEndsTheProgram) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* age;
        std::optional<int> guard; // "bStartOK" before the start
    };
    const Case cases[] = {{"within five seconds", {}, "ZT_TEST_CRASH=0", {}},
                          {"/norestart", {"-norestart"}, "ZT_TEST_CRASH=6000", {}},
                          {"/norestart, bStartOK below 0", {"/norestart"}, "ZT_TEST_CRASH=6000", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record());
        if (c.guard) WriteUserDword(std::wstring(kProfile) + L"\\Settings", L"bStartOK", DWORD(*c.guard));
        // The fault must reach the program's own filter and then end the process, as without
        // the address checker of the test build.
        const ChildResult result = Run(c.args, {c.age, "ZT_TEST_CLOSE=1", "ASAN_OPTIONS=handle_segv=0"});
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGSEGV);
        EXPECT_EQ(Lines(record()).size(), 1u);
    }
}

// The splash stand-in's record: for each splash, how it ended ("" while it runs).
std::map<std::string, std::string> Splashes(const fs::path& file) {
    std::map<std::string, std::string> ends;
    for (const std::string& line : Lines(file)) {
        const size_t blank = line.find(' ');
        const std::string pid = line.substr(0, blank), what = line.substr(blank + 1);
        if (what.rfind("starts ", 0) == 0)
            ends.try_emplace(pid, "");
        else
            ends[pid] = what;
    }
    return ends;
}

TEST_F(ProgramIntegration, ARestartForANewNumberOfCoresLeavesNoSplashOrHandshakeFileBehind) {
    const fs::path temp = folder_ / "temp", splashes = folder_ / "splashes.txt",
                   questions = folder_ / "questions.txt";
    fs::create_directories(temp);
    const ChildResult result =
        Run({}, {"ZT_TEST_CORES=2", "ZT_TEST_CLOSE=1", "TMPDIR=" + temp.string(),
                 "ZT_SPLASH_RECORD=" + splashes.string(), "ZT_TEST_QUESTIONS=" + questions.string()});
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    // The question was answered OK: the program started again, with two cores.
    EXPECT_NE(zt::testing::ReadRecorded(questions).find("The number of cores changed"), std::string::npos);
    const std::string program = zt::testing::BuildPath("ZENTRIGOEX").string();
    EXPECT_EQ(Lines(record()), (std::vector<std::string>{program, program + "\t/delay\t3s"}));
    EXPECT_EQ(ReadUserDword(std::wstring(kProfile) + L"\\Settings", L"cores"), 2u);

    // Each start and each close showed a splash; every one ended when its file went, none only
    // when the program was gone. A splash polls its file ten times a second.
    std::map<std::string, std::string> ends;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ends = Splashes(splashes);
        const bool running =
            std::any_of(ends.begin(), ends.end(), [](const auto& e) { return e.second.empty(); });
        if (!running || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // other processes: real time
    }
    EXPECT_GE(ends.size(), 4u);
    for (const auto& [pid, end] : ends)
        EXPECT_EQ(end, "ends: file gone") << "splash " << pid;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(ProgramIntegration, AChangedConfigurationFolderResetsTheSavedWorkspaceAtTheNextStart) {
    // A program folder of the test's own, with the program and its default content.
    const fs::path folder = folder_ / "program";
    fs::create_directories(folder);
    fs::copy(zt::testing::BuildPath("CONFIG_SOURCE"), folder, fs::copy_options::recursive);
    const fs::path program = app_test::CopyProgram(folder);
    const std::wstring marker = std::wstring(kProfile) + L"\\Workspace\\Marker";

    // An unchanged folder keeps the workspace (more of that in the configuration check's own
    // tests); here the first start has no fingerprint to compare yet.
    ASSERT_TRUE(Run({}, {"ZT_TEST_CLOSE=1"}, program).exited);
    WriteUserDword(marker, L"v", 1);

    std::ofstream(folder / "config" / "added.xml") << "<added/>";
    ASSERT_TRUE(Run({}, {"ZT_TEST_CLOSE=1"}, program).exited);
    EXPECT_FALSE(UserKeyExists(marker));
    // The closing program saved its layout again.
    EXPECT_TRUE(UserKeyExists(std::wstring(kProfile) + L"\\Workspace"));
}

// The frame.xml of the shipped set with further elements after its own.
void WriteFrameXml(const fs::path& config, const std::string& more) {
    std::ofstream(config / "frame.xml") << "<frame><include>panes_measure.xml</include>"
                                           "<include>panes_settings.xml</include>"
                                           "<include>panes_indicators.xml</include>"
                                           "<include>panes_windows.xml</include>"
                                        << more << "</frame>";
}

std::string Repeat(const std::string& piece, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += piece;
    return all;
}

TEST_F(ProgramIntegration, HostileConfigurationFilesStartTheProgramWithOneMessageNamingEach) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> make;
        std::vector<std::string> told; // each in the message
    };
    const Case cases[] = {
        {"FIFOs",
         [](const fs::path& folder) {
             WriteFrameXml(folder / "config", "<include>pipe.xml</include>");
             ASSERT_EQ(::mkfifo((folder / "config" / "pipe.xml").c_str(), 0600), 0);
             fs::remove(folder / "ftp" / "ftp.xml");
             ASSERT_EQ(::mkfifo((folder / "ftp" / "ftp.xml").c_str(), 0600), 0);
         },
         {"pipe.xml: is a FIFO", "ftp.xml: is a FIFO"}},
        {"devices",
         [](const fs::path& folder) {
             WriteFrameXml(folder / "config", "<include>zero.xml</include>");
             fs::create_symlink("/dev/zero", folder / "config" / "zero.xml");
             fs::remove(folder / "ftp" / "ftp.xml");
             fs::create_symlink("/dev/zero", folder / "ftp" / "ftp.xml");
         },
         {"zero.xml: is a device", "ftp.xml: is a device"}},
        {"folders",
         [](const fs::path& folder) {
             for (const char* file : {"menu.xml", "toolbar.xml", "toolbarZT.xml"}) {
                 fs::remove(folder / "config" / file);
                 fs::create_directory(folder / "config" / file);
             }
         },
         {"menu.xml: is a folder, not a file", "toolbar.xml: is a folder, not a file",
          "toolbarZT.xml: is a folder, not a file"}},
        // Ten files, each including the next eight times: 8^9 loads without a bound.
        {"includes that fan out",
         [](const fs::path& folder) {
             WriteFrameXml(folder / "config", Repeat("<include>f1.xml</include>", 8));
             for (int level = 1; level <= 9; ++level)
                 std::ofstream(folder / "config" / ("f" + std::to_string(level) + ".xml"))
                     << "<panes>"
                     << (level < 9 ? Repeat("<include>f" + std::to_string(level + 1) + ".xml</include>", 8)
                                   : "")
                     << "</panes>";
         },
         {"already took 1000 files"}},
        {"damaged files",
         [](const fs::path& folder) {
             WriteFrameXml(folder / "config", "<include>images</include>"
                                              "<property id=\"ZT_LEVEL\" size=\"2000000000,2000000000\" "
                                              "xscroll=\"inf\"/>");
             std::ofstream(folder / "config" / "menu.xml") << "\x01\x02 not XML";
             std::ofstream(folder / "config" / "toolbar.xml") << "<?xml version=\"1.0\"?><!-- no root -->";
         },
         {"config/images: is a folder, not a file", "menu.xml: is not well-formed XML",
          "toolbar.xml: is not well-formed XML (No document element",
          "outside 0 to 1920 by 1080 (the screen); 1920 by 1080 is used", "which is no finite number"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / c.name;
        fs::create_directories(folder);
        fs::copy(zt::testing::BuildPath("CONFIG_SOURCE"), folder, fs::copy_options::recursive);
        app_test::CopyProgram(folder);
        c.make(folder);
        const fs::path questions = folder / "questions.txt";
        const ChildResult result =
            Run({}, {"ZT_TEST_CLOSE=1", "ZT_TEST_QUESTIONS=" + questions.string()}, folder / "ZentrigoEx");
        ASSERT_FALSE(result.timedOut);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        const std::string told = zt::testing::ReadRecorded(questions);
        // One message for all of them.
        ASSERT_EQ(told.find("\n--\n"), told.size() - 4) << told;
        for (const std::string& text : c.told)
            EXPECT_NE(told.find(text), std::string::npos) << text << " in:\n" << told;
    }
}

// A second copy of the program (one core, "/copy 2") keeps its engine's settings beside the first
// copy's: each loads its own at start and writes all of them back at its stop.
TEST_F(ProgramIntegration, ASecondCopyKeepsItsEngineSettingsApartFromTheFirst) {
    const std::wstring first = std::wstring(kProfile) + L"\\0\\Engine";
    const std::wstring second = std::wstring(kProfile) + L"\\0\\copy_2\\Engine";
    // Not a first start, whose defaults would replace the values.
    WriteUserDword(std::wstring(kProfile) + L"\\Start", L"nStart", 5);
    WriteUserText(first, L"ZT_CHANNEL_MASK", L"3");
    WriteUserText(second, L"ZT_CHANNEL_MASK", L"5");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/copy", "2"}}) {
        const ChildResult run = Run(args, {"ZT_TEST_CLOSE=1"});
        ASSERT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_EQ(ReadUserText(first, L"ZT_CHANNEL_MASK"), L"3");
    EXPECT_EQ(ReadUserText(second, L"ZT_CHANNEL_MASK"), L"5");
    // Each stop wrote every kept value into its own copy's section, none into a shared one.
    EXPECT_TRUE(ReadUserText(first, L"ZT_LEVEL_THRESHOLD").has_value());
    EXPECT_TRUE(ReadUserText(second, L"ZT_LEVEL_THRESHOLD").has_value());
    EXPECT_FALSE(UserKeyExists(std::wstring(kProfile) + L"\\Engine"));
}

} // namespace
} // namespace program_integration_test
