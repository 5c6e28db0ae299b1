// The application object: its life through AfxWinMain, the command line, the start-up calls
// and the profile in the registry.
#include <afxwinappex.h>

#include <testing/registry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace app_test {
namespace {

// Tests the application object by running AfxWinMain in the test process and checking what the
// hooks recorded, and tests the profile functions by writing through the application and reading
// the registry back directly. The small application classes return FALSE from InitInstance, so a
// run ends without a message loop. Registry tests reset the stores before and after themselves,
// and need an application name and a registry key before a value can be written. Workspace tests
// build on the same profile paths.
int RunMain(std::vector<std::string> args) {
    // The pointers refer to the strings in args, which was taken by value, so the characters are
    // writable and live until AfxWinMain returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return AfxWinMain(static_cast<int>(argv.size()), argv.data());
}

// Records the order of the calls; the exit code 7 differs from the usual 0 and from the -1
// returned without an application, so the test can tell where the result came from.
class FailingApp : public CWinApp {
public:
    BOOL InitInstance() override {
        calls += "init ";
        return FALSE;
    }
    int ExitInstance() override {
        calls += "exit";
        return 7;
    }
    std::string calls;
};

TEST(WinApp, FailedInitInstanceStillRunsExitInstanceWhoseResultIsTheExitCode) {
    FailingApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(RunMain({"prog"}), 7);
    EXPECT_EQ(app.calls, "init exit");
}

// Relies on the applications of other tests being locals that are gone by now; one with static
// lifetime would be found and run here.
TEST(WinApp, WithoutAnApplicationObjectThereIsNothingToRun) {
    EXPECT_EQ(RunMain({"prog"}), -1);
}

// Records every token as the program's own command line object does.
class TokenLine : public CCommandLineInfo {
public:
    void ParseParam(const TCHAR* param, BOOL flag, BOOL last) override {
        // Writes any switch with a slash, whichever character introduced it, and marks the final
        // token. The base class is not called, so only the tokens are recorded.
        tokens.push_back((flag ? CString(L"/") : CString()) + param + (last ? L"|last" : L""));
    }
    std::vector<CString> tokens;
};

class ParsingApp : public CWinApp {
public:
    ParsingApp() : CWinApp(L"Parser") {}
    BOOL InitInstance() override {
        ParseCommandLine(line);
        // The same command line is parsed a second time by the standard class, so both views of it
        // can be compared after one run.
        ParseCommandLine(standard);
        socketsOk = AfxSocketInit();
        oleOk = AfxOleInit();
        AfxEnableControlContainer();
        return FALSE;
    }
    TokenLine line;
    CCommandLineInfo standard;
    // BOOL is an int, so -1 can stand for "not called yet" and equals neither TRUE nor FALSE in
    // the checks.
    BOOL socketsOk = -1, oleOk = -1;
};

TEST(WinApp, CommandLineTokensReachTheParameterHookWithSwitchesStripped) {
    ParsingApp app;
    RunMain({"prog", "-R", "/delay", "2s", "file.xml"});
    // "-R" arrives as R with the flag set and is written back as "/R". "2s" is a token of its own
    // and not an argument of /delay, and only file.xml carries the last mark.
    const std::vector<CString> expected = {L"/R", L"/delay", L"2s", L"file.xml|last"};
    EXPECT_EQ(app.line.tokens, expected);
    EXPECT_EQ(app.standard.m_nShellCommand, CCommandLineInfo::FileOpen);
    // The standard class keeps the first token that is not a switch, so "2s" becomes the file name
    // and the later file.xml does not replace it.
    EXPECT_EQ(app.standard.m_strFileName, L"2s");
    // The program name is left out of m_lpCmdLine.
    EXPECT_STREQ(app.m_lpCmdLine, L"-R /delay 2s file.xml");
    EXPECT_STREQ(app.m_pszAppName, L"Parser");

    ParsingApp plain;
    // Without any parsing the command stays at its initial value, FileNew.
    EXPECT_EQ(plain.standard.m_nShellCommand, CCommandLineInfo::FileNew);
}

TEST(WinApp, StartUpCallsFailOnlyWhenATestAsks) {
    struct Case {
        // Each start-up call fails alone once, which shows that one failure does not affect the
        // other call.
        bool failSockets, failOle;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const Case& c : cases) {
        ParsingApp app;
        zt::mfc::SetInitFailures(c.failSockets, c.failOle);
        RunMain({"prog"});
        // The failures are switched off before the checks, so they do not carry over into later
        // tests.
        zt::mfc::SetInitFailures(false, false);
        EXPECT_EQ(app.socketsOk, c.failSockets ? FALSE : TRUE);
        EXPECT_EQ(app.oleOk, c.failOle ? FALSE : TRUE);
    }
}

// Reads a value straight from the registry, as another program would.
struct Stored {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool found = false;
};
// Asks for the size first and then reads that many bytes. A missing key or value leaves found
// false, and type keeps the registry's type for the tests to compare.
Stored ReadRegistry(const wchar_t* path, const wchar_t* name) {
    Stored s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
        s.data.resize(size);
        s.found = RegQueryValueExW(key, name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return s;
}

class Profile : public ::testing::Test {
protected:
    // Declared before app, so it is constructed first and destroyed last, and exists for the
    // application's whole life.
    zt::testing::TempRegistry registry;
    CWinAppEx app{FALSE};
    void SetUp() override {
        zt::win::ResetRegistryStores();
        app.m_pszAppName = L"ZentrigoEx"; // as a program of that name has it
        // The key and the name set above together give Software\Quelm\ZentrigoEx, the root of the
        // paths the tests read.
        app.SetRegistryKey(L"Quelm");
    }
    void TearDown() override { zt::win::ResetRegistryStores(); }
};

TEST_F(Profile, ValuesLandUnderSoftwareKeyAppSectionWithTheirTypes) {
    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"cores", 3));
    // The backslash in the section name creates a nested key, FTP below 1, as the direct read
    // further down confirms.
    ASSERT_TRUE(app.WriteProfileString(L"1\\FTP", L"ZT_FTP_STORAGE_PATH", L".\\ftp\\ftp.xml"));
    BYTE placement[44];
    for (int i = 0; i < 44; ++i)
        placement[i] = static_cast<BYTE>(i * 5);
    ASSERT_TRUE(app.WriteProfileBinary(L"Overview", L"WP", placement, sizeof(placement)));

    const Stored cores = ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Settings", L"cores");
    ASSERT_TRUE(cores.found);
    EXPECT_EQ(cores.type, REG_DWORD);
    // A REG_DWORD is stored with its low byte first, so 3 reads as 3, 0, 0, 0.
    EXPECT_EQ(cores.data, (std::vector<BYTE>{3, 0, 0, 0}));
    const Stored path = ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\1\\FTP", L"ZT_FTP_STORAGE_PATH");
    ASSERT_TRUE(path.found);
    EXPECT_EQ(path.type, REG_SZ);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(path.data.data()), L".\\ftp\\ftp.xml");
    const Stored wp = ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Overview", L"WP");
    EXPECT_EQ(wp.type, REG_BINARY);
    EXPECT_EQ(wp.data, std::vector<BYTE>(placement, placement + 44));

    EXPECT_EQ(app.GetProfileInt(L"Settings", L"cores", 1), 3u);
    EXPECT_EQ(app.GetProfileString(L"1\\FTP", L"ZT_FTP_STORAGE_PATH"), L".\\ftp\\ftp.xml");
    LPBYTE data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(app.GetProfileBinary(L"Overview", L"WP", &data, &bytes));
    // GetProfileBinary allocates the buffer with new[] and leaves it to the caller, hence the
    // array form of unique_ptr.
    std::unique_ptr<BYTE[]> owned(data);
    EXPECT_EQ(std::vector<BYTE>(data, data + bytes), wp.data);
}

TEST_F(Profile, MissingOrMistypedValuesGiveTheDefault) {
    ASSERT_TRUE(app.WriteProfileString(L"Settings", L"bStartOK", L"not a number"));
    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"text", 5));
    // The value exists but is a string, so the default is returned instead of an attempt to parse
    // it. The reverse case below, a number read as a string, gives the default too.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(L"Settings", L"bStartOK", 2)), 2);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(L"Nowhere", L"x", -1)), -1);
    EXPECT_EQ(app.GetProfileString(L"Settings", L"text", L"dflt"), L"dflt");
    EXPECT_EQ(app.GetProfileString(L"Settings", L"absent"), L"");
    // Starts from values that cannot be a result, which proves that a failed read sets both to
    // null and zero rather than leaving them alone.
    LPBYTE data = reinterpret_cast<LPBYTE>(1);
    UINT bytes = 9;
    EXPECT_FALSE(app.GetProfileBinary(L"Settings", L"text", &data, &bytes));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);
    // A negative number survives the round trip through the unsigned registry value.
    ASSERT_TRUE(app.WriteProfileInt(L"Settings", L"bStartOK", -1));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(L"Settings", L"bStartOK", 2)), -1);
}

TEST_F(Profile, NullEntryDeletesTheSectionAndNullValueTheEntry) {
    ASSERT_TRUE(app.WriteProfileString(L"Start", L"a", L"1"));
    ASSERT_TRUE(app.WriteProfileString(L"Start", L"b", L"2"));
    // Removes only this entry; b must survive in the same section.
    EXPECT_TRUE(app.WriteProfileString(L"Start", L"a", nullptr));
    EXPECT_FALSE(ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Start", L"a").found);
    EXPECT_TRUE(ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Start", L"b").found);
    // The section still holds b, so the key is removed together with its remaining values.
    EXPECT_TRUE(app.WriteProfileString(L"Start", nullptr, nullptr));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quelm\\ZentrigoEx\\Start", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// SetRegistryKey is never called here, so there is no place to store values: writes report failure
// and reads return the caller's default.
TEST(ProfileWithoutKey, ReadsGiveDefaultsAndWritesFail) {
    zt::testing::TempRegistry registry;
    zt::win::ResetRegistryStores();
    CWinApp app(L"NoKey");
    EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"cores", 3));
    EXPECT_FALSE(app.WriteProfileString(L"Settings", L"s", L"v"));
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"cores", 4), 4u);
    EXPECT_EQ(app.GetAppRegistryKey(), nullptr);
    zt::win::ResetRegistryStores();
}

// Logs the hooks in call order and passes one value from the save hook to the load hook. The
// default of -1 in GetInt would reveal a load that looked in the wrong section.
class StateApp : public CWinAppEx {
public:
    void PreSaveState() override { log += "preSave "; }
    void SaveCustomState() override {
        log += "saveCustom ";
        WriteInt(L"custom", 11);
    }
    void PreLoadState() override { log += "preLoad "; }
    void LoadCustomState() override {
        log += "loadCustom ";
        loaded = GetInt(L"custom", -1);
    }
    std::string log;
    int loaded = 0;
};

TEST_F(Profile, WorkspaceSectionLiesBelowTheApplicationsProfile) {
    EXPECT_EQ(app.GetRegSectionPath(), L"Software\\Quelm\\ZentrigoEx\\Workspace\\");
    EXPECT_EQ(app.GetRegSectionPath(L"Docking"), L"Software\\Quelm\\ZentrigoEx\\Workspace\\Docking\\");
    ASSERT_TRUE(app.WriteInt(L"ApplicationLook", 44075));
    ASSERT_TRUE(app.WriteString(L"name", L"value"));
    EXPECT_EQ(ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Workspace", L"ApplicationLook").data,
              (std::vector<BYTE>{0x2B, 0xAC, 0, 0}));
    EXPECT_EQ(app.GetInt(L"ApplicationLook"), 44075);
    EXPECT_EQ(app.GetString(L"name"), L"value");
    EXPECT_EQ(app.GetInt(L"bSimple", 5), 5);

    EXPECT_TRUE(app.CleanState());
    EXPECT_FALSE(ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Workspace", L"ApplicationLook").found);
    // After CleanState a read falls back to its default, so the value is gone for the application
    // as well as in the registry.
    EXPECT_EQ(app.GetInt(L"ApplicationLook", 1), 1);
}

TEST(Workspace, SaveAndLoadStateRunTheirHooksInTheNamedSection) {
    zt::testing::TempRegistry registry;
    zt::win::ResetRegistryStores();
    StateApp app;
    app.m_pszAppName = L"ZentrigoEx";
    app.SetRegistryKey(L"Quelm");
    // The name given to SaveState replaces Workspace, so the values land directly below the
    // application's key. GetRegSectionPath(L"Docking") differs: it gives a path inside Workspace.
    EXPECT_TRUE(app.SaveState(L"Docking"));
    EXPECT_TRUE(ReadRegistry(L"Software\\Quelm\\ZentrigoEx\\Docking", L"custom").found);
    // Called without a section, yet it loads the 11 saved under Docking, so the name from
    // SaveState stays in effect.
    EXPECT_TRUE(app.LoadState());
    EXPECT_EQ(app.log, "preSave saveCustom preLoad loadCustom ");
    EXPECT_EQ(app.loaded, 11);
    zt::win::ResetRegistryStores();
}

TEST_F(Profile, WindowPlacementRoundTripsAndAForeignValueIsIgnored) {
    EXPECT_TRUE(app.StoreWindowPlacement(CRect(10, 20, 300, 400), 2, 3));
    CRect r;
    int flags = 0, show = 0;
    ASSERT_TRUE(app.LoadWindowPlacement(r, flags, show));
    EXPECT_EQ(r, CRect(10, 20, 300, 400));
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(show, 3);
    BYTE shortValue[3] = {1, 2, 3};
    // Overwrites the stored placement with three bytes, too few for a rectangle, flags and a show
    // command; loading must then report failure.
    app.WriteProfileBinary(L"Workspace\\WindowPlacement", L"MainWindowRect", shortValue, 3);
    EXPECT_FALSE(app.LoadWindowPlacement(r, flags, show));
}

} // namespace
} // namespace app_test
