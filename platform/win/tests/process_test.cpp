/*
 * Checks how programs are started, waited for and replaced. The ShellExecuteTest cases swap the
 * launcher for one that records, so they can compare the exact argument list without starting
 * anything. The ProcessIntegration cases run the real child program and read the marker file it
 * leaves. Between them stand the rules for splitting a parameter string and the test for
 * administrator membership, on which the choice to elevate depends.
 */
#include "testing/build_paths.h"
#include "testing/child.h"
#include "testing/program_folder.h"
#include "testing/tempdir.h"
#include "win/error.h"
#include "win/path.h"
#include "win/process.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace process_test {
namespace {

using zt::win::ShellLaunch;

// Records every start instead of running it, and restores the real launcher and facts after.
class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The launcher reports success, so the calling code goes on as after a real start.
        zt::win::SetShellLauncher([this](const ShellLaunch& launch) {
            launches.push_back(launch);
            return ERROR_SUCCESS;
        });
        // Both facts are fixed so that the results do not depend on the account or on the tools of
        // the machine running the tests.
        zt::win::SetAdministratorOverride(false);
        zt::win::SetElevatorOverride("/usr/bin/pkexec");
        program = folder / "rundll32";
        // An empty file is enough, since the recording launcher does not run it.
        std::ofstream(program).close();
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        // The launcher captured this fixture, so it must be gone before the fixture is destroyed;
        // the overrides would otherwise reach later tests.
        zt::win::SetShellLauncher(nullptr);
        zt::win::SetAdministratorOverride(std::nullopt);
        zt::win::SetElevatorOverride(std::nullopt);
    }
    zt::testing::ProgramFolder folder;
    std::filesystem::path program;
    std::vector<ShellLaunch> launches;
};

TEST_F(ShellExecuteTest, ABareNameRunsFromTheProgramFolderWithItsParametersSplit) {
    // The closing quote stands in the middle of the first parameter, so ",ShowPrelumen" stays
    // joined to the path and only the space after it splits.
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, L"rundll32",
                                     L"\"C:\\Prog Files\\Prelumen.dll\",ShowPrelumen \"C:\\Temp\\ZTS1.TMP\"",
                                     nullptr, 1 /* shown normally */);
    // ShellExecuteW returns a number above 32 for success and an error code for failure, here 2
    // for a file not found.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(result), 32);
    ASSERT_EQ(1u, launches.size());
    std::vector<std::string> expected{program.string(), "C:\\Prog Files\\Prelumen.dll,ShowPrelumen",
                                      "C:\\Temp\\ZTS1.TMP"};
    EXPECT_EQ(expected, launches[0].argv);

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, reinterpret_cast<std::intptr_t>(
                                        ShellExecuteW(nullptr, L"open", L"nothere", nullptr, nullptr, 1)));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(1u, launches.size()) << "nothing was searched for on PATH";
}

TEST_F(ShellExecuteTest, RunasGoesThroughTheElevatorAndIsCancelledWithoutOne) {
    std::wstring self = zt::win::DesignedPath(program.string());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = L"runas";
    info.lpFile = self.c_str();
    info.lpParameters = L"/r";
    info.nShow = 1;
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/pkexec", program.string(), "/r"}), launches[0].argv);
    EXPECT_EQ(L"runas", launches[0].verb);
    EXPECT_EQ(nullptr, info.hProcess) << "no process handle was asked for";

    // The same info is used for all three calls, and launches keeps growing: index 1 is this
    // start, without the elevator in front.
    zt::win::SetAdministratorOverride(true);
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ((std::vector<std::string>{program.string(), "/r"}), launches.at(1).argv) << "already elevated";

    zt::win::SetAdministratorOverride(false);
    zt::win::SetElevatorOverride("");
    // With neither administrator rights nor an elevator the call ends as if the user had declined,
    // and the count below stays at 2.
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(ERROR_CANCELLED, GetLastError());
    EXPECT_EQ(2u, launches.size());
}

// Quotes switch grouping on and off and are dropped, so "x"y" z" is the single argument xy z.
// Backslashes are plain unless a quote follows: a\\b keeps both, while \" gives a literal quote.
// Two backslashes before a quote give one backslash and leave the quote its meaning, so "dir\\"
// ends as dir\. A doubled quote inside quotes gives one literal quote.
TEST(ParameterSplitting, FollowsTheCommandLineRules) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"", {}},
        {L"  a  b\tc ", {L"a", L"b", L"c"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"\"x\"y\" z\"", {L"xy z"}},
        {L"a\\\\b \\\"q\\\"", {L"a\\\\b", L"\"q\""}},
        {L"\"dir\\\\\" next", {L"dir\\", L"next"}},
        {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.args, zt::win::SplitParameters(c.text)) << zt::win::WideToUtf8(c.text);
}

TEST(ElevationCheck, TheAdministratorsAliasIsAskedThroughItsSid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, other = nullptr;
    // The two SIDs differ in their last number alone, so the second shows that the answer depends
    // on the whole SID and not on its authority or domain part.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &admins));
    ASSERT_TRUE(
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, 0x221, 0, 0, 0, 0, 0, 0, &other));
    for (bool administrator : {false, true}) {
        zt::win::SetAdministratorOverride(administrator);
        BOOL member = -1;
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(administrator, member == TRUE);
        ASSERT_TRUE(CheckTokenMembership(nullptr, other, &member));
        EXPECT_FALSE(member);
    }
    // Without the override the real answer counts, which is whether the effective user is root.
    zt::win::SetAdministratorOverride(std::nullopt);
    BOOL member = -1;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(geteuid() == 0, member == TRUE);
    EXPECT_EQ(nullptr, FreeSid(admins));
    EXPECT_EQ(nullptr, FreeSid(other));
    EXPECT_FALSE(CheckTokenMembership(nullptr, admins, &member)) << "a freed SID is refused";
    EXPECT_EQ(ERROR_INVALID_SID, GetLastError());
}

TEST(ProcessIntegration, AStartedProgramGivesAWaitableHandle) {
    zt::testing::TempDir dir;
    std::wstring child = zt::win::DesignedPath(zt::testing::BuildPath("WIN_CHILD").string());
    std::wstring marker = zt::win::Utf8ToWide((dir / "marker").string());
    // The 0 stands where the child expects a process id, so it has to record "new pid"; the quoted
    // pair must arrive as one argument.
    std::wstring parameters = L"record \"" + marker + L"\" 0 \"two words\"";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = child.c_str();
    info.lpParameters = parameters.c_str();
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    ASSERT_NE(nullptr, info.hProcess);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 60000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 0)) << "stays signalled";
    EXPECT_EQ("new pid\ntwo words\n", zt::testing::ReadRecorded(dir / "marker"));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // CloseHandle gets the value and cannot clear the field, so the same stale handle serves the
    // checks that follow.
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(info.hProcess, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(ProcessIntegration, ExecReplacesTheProgramInTheSameProcess) {
    zt::testing::TempDir dir;
    auto result = zt::testing::RunChild(zt::testing::BuildPath("WIN_CHILD"),
                                        {"exec", (dir / "marker").string(), "/delay", "3s", "wörd"});
    ASSERT_TRUE(result.exited);
    // The 0 comes from the record mode; a failed exec would have returned 2.
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("same pid\n/delay\n3s\nwörd\n", zt::testing::ReadRecorded(dir / "marker"));
}

} // namespace
} // namespace process_test
