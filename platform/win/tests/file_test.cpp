/*
 * Checks the Windows file calls against real files in temporary folders: paths, opening modes,
 * reading and writing, moving, searching and temporary names. Nearly every step looks at both the
 * result and GetLastError, since callers tell failures apart by the code. Files are often prepared
 * or read back through the standard library, so a call is judged by what is on disk and not by its
 * own report. Paths are passed both with native slashes and with backslashes, and both must reach
 * the same file.
 */
#include "testing/program_folder.h"
#include "testing/tempdir.h"
#include "win/error.h"
#include "win/file.h"
#include "win/thread.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace file_test {
namespace {

using zt::testing::TempDir;

// Keeps the native slashes; Backslashed gives the Windows form of the same path.
std::wstring Wide(const std::filesystem::path& p) {
    return zt::win::Utf8ToWide(p.string());
}
std::wstring Backslashed(const std::filesystem::path& p) {
    return zt::win::DesignedPath(p.string());
}

void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Closes the handle at the end of the scope, also when a failed ASSERT returns early. It must not
// be copied, because each copy would close the same handle.
struct Closer {
    HANDLE h;
    ~Closer() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

TEST(FilePaths, BothSeparatorsReachTheSameFileAndPathsComeBackWithBackslashes) {
    zt::testing::ProgramFolder folder;
    WriteText(folder / "ipcam.xml", "<ipcam/>");

    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The returned length leaves out the NUL, so it can build the string directly.
    ASSERT_EQ(Backslashed(folder.program()), std::wstring(module, n));
    // What the system does: cut after the last '\' and append a name.
    std::wstring sibling = std::wstring(module, std::wstring(module).rfind(L'\\') + 1) + L"ipcam.xml";
    std::wstring slashed = Wide(folder / "ipcam.xml");
    for (const std::wstring& path : {sibling, slashed}) {
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << zt::win::WideToUtf8(path);
        Closer c{file};
        char buffer[16] = {};
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
        EXPECT_EQ("<ipcam/>", std::string(buffer, read));
    }

    // A cut name reports the buffer size and the designed error.
    wchar_t small[4];
    // Four characters hold three of the name and the NUL. The result is the buffer size, so a
    // caller sees the cut by comparing the two.
    EXPECT_EQ(4u, GetModuleFileNameW(nullptr, small, 4));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(L'\0', small[3]);

    wchar_t temp[MAX_PATH];
    DWORD len = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(len, 0u);
    EXPECT_EQ(L'\\', temp[len - 1]);
    // A call that fits returns the length without the NUL, while one that does not returns the
    // size needed with it, hence one more.
    EXPECT_EQ(len + 1, GetTempPathW(1, temp)) << "too small a buffer answers the size needed";
}

TEST(FilePaths, CurrentDirectoryTakesEitherSeparatorAndReportsBackslashes) {
    TempDir dir;
    wchar_t before[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(Backslashed(dir.path()).c_str()));
    wchar_t now[4096];
    DWORD n = GetCurrentDirectoryW(4096, now);
    // The system reports the resolved directory, so the expected path must be resolved too in case
    // the temporary folder is reached through a link.
    EXPECT_EQ(Backslashed(std::filesystem::canonical(dir.path())), std::wstring(now, n));
    EXPECT_FALSE(SetCurrentDirectoryW(Wide(dir / "missing").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_TRUE(SetCurrentDirectoryW(before));
}

// One row of the table below. A contentAfter of "-" means that no file exists after the call,
// which differs from an empty file.
struct DispositionCase {
    DWORD disposition;
    DWORD access;
    bool existsBefore;
    bool opens;
    DWORD error;              // GetLastError after the call
    std::string contentAfter; // the file had "old" when it existed
};

TEST(FileHandle, AWritePastTheFileSizeLimitFailsAsADiskFullWithoutEndingTheProcess) {
    TempDir dir;
    const std::wstring path = Wide(dir / "limited.bin");
    // The limit is set in a child because an ordinary process cannot raise its hard limit again,
    // and the test program would be stuck with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const std::vector<char> bytes(8192, 'x');
        DWORD n = 0;
        // Of the 8192 bytes only 4096 fit under the limit. The call must report that count
        // together with the failure, and the signal the system sends for crossing the limit must
        // not end the child.
        const BOOL ok = WriteFile(file, bytes.data(), 8192, &n, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(file);
        // The child answers only through its exit status. _exit skips the exit handlers and
        // buffered output copied from the test program.
        _exit(!ok && error == ERROR_DISK_FULL && n == 4096 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CreateFileDisposition, EachDispositionOpensOrFailsAsDesigned) {
    // CREATE_ALWAYS and OPEN_ALWAYS both succeed over an existing file and both report
    // ERROR_ALREADY_EXISTS; only the content shows whether it was emptied or kept.
    // TRUNCATE_EXISTING needs write access, and a refused call must leave "old" in place.
    const DispositionCase cases[] = {
        {CREATE_NEW, GENERIC_WRITE, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, GENERIC_WRITE, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, GENERIC_WRITE, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, GENERIC_READ, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, GENERIC_WRITE, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old"},
        {0, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "data.bin";
        if (c.existsBefore) WriteText(path, "old");
        // An arbitrary earlier error, so the rows expecting ERROR_SUCCESS prove that the call
        // clears it.
        SetLastError(12345);
        HANDLE file = CreateFileW(Wide(path).c_str(), c.access, 0, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // Taken at once, before another call can replace the error.
        DWORD error = GetLastError();
        // Declared after dir, so the handle is closed before dir is destroyed.
        Closer closer{file};
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                     (c.existsBefore ? " over a file" : " alone"));
        EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.contentAfter, std::filesystem::exists(path) ? ReadText(path) : "-");
    }
}

TEST(CreateFileDisposition, MissingFolderAndFolderTargetsGiveTheirOwnErrors) {
    TempDir dir;
    // A missing parent folder gives ERROR_PATH_NOT_FOUND, where a missing file in an existing
    // folder gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(Wide(dir / "no" / "x").c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileW(Wide(dir.path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST(FileHandle, WritesSeeksTruncatesAndAStaleHandleFails) {
    TempDir dir;
    auto path = dir / "f.bin";
    HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(10u, GetFileSize(file, nullptr));
    EXPECT_EQ(4u, SetFilePointer(file, 4, nullptr, FILE_BEGIN));
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(file, buf, 3, &n, nullptr));
    EXPECT_EQ("456", std::string(buf, n));
    // The seek to 4 and the read of 3 bytes leave the position at 7, and two back is 5.
    // SetEndOfFile cuts there, which leaves "01234".
    EXPECT_EQ(5u, SetFilePointer(file, -2, nullptr, FILE_CURRENT));
    ASSERT_TRUE(SetEndOfFile(file));
    // From the end at 5, going back 20 would land at -15, so the seek is refused.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -20, nullptr, FILE_END));
    EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
    LARGE_INTEGER far{}, at{};
    far.QuadPart = 0;
    // Moving by zero from the end is the way to ask for the length, here 5.
    ASSERT_TRUE(SetFilePointerEx(file, far, &at, FILE_END));
    EXPECT_EQ(5, at.QuadPart);
    ASSERT_TRUE(ReadFile(file, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(0u, n) << "reading at the end succeeds with nothing";
    ASSERT_TRUE(FlushFileBuffers(file));
    EXPECT_EQ("01234", ReadText(path));

    ASSERT_TRUE(CloseHandle(file));
    // The variable still holds the old handle value. Closing, writing and asking for the size must
    // each refuse it.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_FALSE(WriteFile(file, "x", 1, &n, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(file, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());

    HANDLE readOnly = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Closer c{readOnly};
    // The access asked for at opening is enforced on each write, and its error differs from that
    // of a dead handle.
    EXPECT_FALSE(WriteFile(readOnly, "x", 1, &n, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST(FileOperations, MoveCopyDeleteAndFoldersReportTheDesignedErrors) {
    TempDir dir;
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    // Without the replace flag an existing target stops the move. The source stays, as the next
    // move of the same file shows.
    EXPECT_FALSE(MoveFileExW(Wide(dir / "a").c_str(), Wide(dir / "b").c_str(), 0));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    ASSERT_TRUE(
        MoveFileExW(Wide(dir / "a").c_str(), Backslashed(dir / "b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("A", ReadText(dir / "b"));
    EXPECT_FALSE(MoveFileExW(Wide(dir / "a").c_str(), Wide(dir / "c").c_str(), 0));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    // The last argument asks to fail if the target exists, so the same copy works once and is then
    // refused.
    EXPECT_TRUE(CopyFileW(Wide(dir / "b").c_str(), Wide(dir / "c").c_str(), TRUE));
    EXPECT_EQ("A", ReadText(dir / "c"));
    EXPECT_FALSE(CopyFileW(Wide(dir / "b").c_str(), Wide(dir / "c").c_str(), TRUE));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());

    EXPECT_TRUE(DeleteFileW(Wide(dir / "c").c_str()));
    EXPECT_FALSE(DeleteFileW(Wide(dir / "c").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    auto sub = Backslashed(dir / "sub");
    EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    // Only the last folder of a path is created; the missing parent "x" is an error.
    EXPECT_FALSE(CreateDirectoryW(Wide(dir / "x" / "y").c_str(), nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesW(sub.c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesW(Wide(dir / "b").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Wide(dir / "none").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // Files and folders each have their own removal call, and using the wrong one fails with its
    // own error.
    EXPECT_FALSE(DeleteFileW(sub.c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    WriteText(dir / "sub" / "f", "");
    EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
    EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
    EXPECT_FALSE(RemoveDirectoryW(Wide(dir / "b").c_str()));
    EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
    // The folder has to be empty before RemoveDirectoryW accepts it.
    std::filesystem::remove(dir / "sub" / "f");
    EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
}

// Collects the matches of a pattern and hands back the error left by the first call, saved before
// later calls can change it. Folders get a trailing "/" so that the expected sets can tell them
// from files. A set is used because the order of results is not fixed. When something was found it
// also checks that the search ends with ERROR_NO_MORE_FILES and that its handle closes only once.
std::set<std::string> FindAll(const std::wstring& pattern, DWORD* error) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    *error = GetLastError();
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = zt::win::WideToUtf8(data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += "/";
        names.insert(name);
    } while (FindNextFileW(find, &data));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    return names;
}

TEST(FindFile, WildcardsMatchWithoutRegardToCase) {
    TempDir dir;
    // Each file is five bytes long, which the size check on "readme" below relies on.
    for (const char* name : {"a.txt", "B.TXT", "readme", "ab.xml", "a.txt.bak"})
        WriteText(dir / name, "12345");
    std::filesystem::create_directory(dir / "sub");
    // "*.*" also matches names without a dot, and so does "READ*.*" with "readme". A pattern must
    // cover the whole name, so "*.txt" leaves out "a.txt.bak". The entries "." and ".." appear
    // only where the pattern matches them.
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"*.txt", {"a.txt", "B.TXT"}},
        {"*.*", {"./", "../", "a.txt", "B.TXT", "readme", "ab.xml", "a.txt.bak", "sub/"}},
        {"?.TXT", {"a.txt", "B.TXT"}},
        {"a*", {"a.txt", "ab.xml", "a.txt.bak"}},
        {"READ*.*", {"readme"}},
        {"*b*", {"B.TXT", "ab.xml", "a.txt.bak", "sub/"}},
        {"ab.xml", {"ab.xml"}},
        {"AB.XML", {"ab.xml"}},
        {"nothing*", {}},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        std::wstring pattern = Backslashed(dir.path()) + L"\\" + zt::win::Utf8ToWide(c.pattern);
        EXPECT_EQ(c.names, FindAll(pattern, &error)) << c.pattern;
        if (c.names.empty()) {
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, error) << c.pattern;
        }
    }
    // A missing folder gives ERROR_PATH_NOT_FOUND, unlike a pattern that matches nothing in an
    // existing one.
    DWORD error = 0;
    EXPECT_TRUE(FindAll(Wide(dir / "missing" / "*.*"), &error).empty());
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, error);

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(dir / "readme").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_EQ(5u, data.nFileSizeLow);
    EXPECT_EQ(0u, data.nFileSizeHigh);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, data.dwFileAttributes);
    // The time counts 100 ns steps, and from 1601 the high half passed this bound in 2014. A count
    // from 1970 would be far below it.
    EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0x01D00000u) << "times count from 1601";
    FindClose(find);
}

TEST(TempFileName, NumberZeroCreatesDistinctFilesAndAGivenNumberOnlyNamesOne) {
    TempDir dir;
    std::wstring folder = Backslashed(dir.path());
    std::set<std::wstring> names;
    // Number 0 lets the call choose, and it creates the file to hold the name. The files are left
    // in place, so each new name must differ from all earlier ones.
    for (int i = 0; i < 50; ++i) {
        wchar_t name[MAX_PATH];
        UINT n = GetTempFileNameW(folder.c_str(), L"ZTSS", 0, name);
        ASSERT_NE(0u, n);
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_TRUE(std::filesystem::exists(zt::win::NativePath(name)));
    }
    // A given number only builds the name: checked in a folder of its own, where the random
    // numbers above cannot have made that file already.
    TempDir other;
    folder = Backslashed(other.path());
    wchar_t name[MAX_PATH];
    // The prefix is cut to three characters, so "ZTSS" becomes "ZTS", and a folder that already
    // ends in a backslash gets no second one. The number is returned and written in hex without
    // padding, as 0xABC gives QABC.TMP.
    EXPECT_EQ(1u, GetTempFileNameW((folder + L"\\").c_str(), L"ZTSS", 1, name));
    EXPECT_EQ(folder + L"\\ZTS1.TMP", name);
    EXPECT_FALSE(std::filesystem::exists(zt::win::NativePath(name)));
    EXPECT_EQ(0xABCu, GetTempFileNameW(folder.c_str(), L"Q", 0xABC, name));
    EXPECT_EQ(folder + L"\\QABC.TMP", name);
    // Number 0 has to create a file, so a missing folder makes the call fail and return 0.
    EXPECT_EQ(0u, GetTempFileNameW(Wide(dir / "missing").c_str(), L"ZT", 0, name));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());

    wchar_t shortName[MAX_PATH];
    std::wstring existing = *names.begin();
    // The short form of an existing path is the path itself, and the returned length leaves out
    // the NUL.
    EXPECT_EQ(existing.size(), GetShortPathNameW(existing.c_str(), shortName, MAX_PATH));
    EXPECT_EQ(existing, shortName);
    // A path with no file behind it gets 0.
    EXPECT_EQ(0u, GetShortPathNameW(name, shortName, MAX_PATH));
}

} // namespace
} // namespace file_test
