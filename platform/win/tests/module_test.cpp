/*
 * Checks loading a library by its full path, finding its exports, counting its loads and naming
 * it, along with the error code that each kind of failure leaves. The library under test comes
 * from the build, so its path is looked up through BuildPath and turned into the Windows form by
 * Designed.
 */
#include "testing/build_paths.h"
#include "testing/program_folder.h"
#include "testing/tempdir.h"
#include "win/error.h"
#include "win/module.h"
#include "win/path.h"

#include <gtest/gtest.h>

#include <fstream>

namespace module_test {
namespace {

std::wstring Designed(const std::string& path) {
    return zt::win::DesignedPath(path);
}

TEST(LoadLibraryTest, OnlyAFullPathLoadsAndItsExportsAreFound) {
    // None of these is a full path, so none may be searched for in the system's library folders,
    // not even the name of a common library.
    for (const wchar_t* name : {L"libz.so.1", L"platform_win_test_module.so", L".\\module.so", L""}) {
        EXPECT_EQ(nullptr, LoadLibraryW(name)) << zt::win::WideToUtf8(name);
        EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    }

    std::wstring path = Designed(zt::testing::BuildPath("WIN_TEST_MODULE").string());
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(module, LoadLibraryW(path.c_str())) << "a second load gives the same module";

    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "zt_test_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_EQ(nullptr, GetProcAddress(module, "zt_no_such_export"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());

    wchar_t name[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
    EXPECT_EQ(path, std::wstring(name, n));

    // Two loads need two frees. The third free finds the module gone, and from then on its handle
    // is refused by GetProcAddress too.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module)) << "the module is no longer loaded";
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(module, "zt_test_answer"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(LoadLibraryTest, AFileThatIsNoLibraryAndAMissingFileFailDifferently) {
    zt::testing::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load.
    std::ofstream(dir / "Fluvian64.ax") << "not a library";
    EXPECT_EQ(nullptr, LoadLibraryW(Designed((dir / "Fluvian64.ax").string()).c_str()));
    EXPECT_EQ(ERROR_BAD_EXE_FORMAT, GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryW(Designed((dir / "missing.ax").string()).c_str()));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(LoadLibraryTest, TheProgramModuleIsTheRunningProgram) {
    zt::testing::ProgramFolder folder("Host");
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(nullptr, self);
    wchar_t name[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, name, MAX_PATH);
    EXPECT_EQ(Designed(folder.program().string()), std::wstring(name, n));
}

} // namespace
} // namespace module_test
