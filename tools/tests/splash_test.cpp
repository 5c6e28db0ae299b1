// The splash stand-in, started the way the workstation program starts it.
#include <windows.h>
#include <user/winuser.h>

#include <testing/png_read.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace splash_test {
namespace {

// The launcher turns the handshake argument back with NativePath before it opens the file.
std::wstring Designed(const std::filesystem::path& path) {
    return zt::win::DesignedPath(path.string());
}

// Starts "rundll32" by its designed name with the parameter string the program builds.
HANDLE StartRundll32(const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without this flag no process handle comes back. The caller owns the handle and closes it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = L"rundll32";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // A failure here does not stop the test; the zeroed structure then yields a null handle, which
    // the callers assert on.
    EXPECT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    return info.hProcess;
}

// Existence is enough to know the picture is complete, since the launcher writes it under another
// name and renames it. Gives up after 20 seconds.
bool WaitForFile(const std::filesystem::path& file) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // another process: real time
    }
    return true;
}

TEST(Splash, ShowsItsWindowUntilTheHandshakeFileIsGone) {
    zt::testing::TempDir dir;
    const auto handshake = dir / "ZTS1.TMP";
    // The launcher also ends when the process named in the file is gone. The id of this running
    // test rules that out, so only the removal below can end the splash. The temporary stream
    // closes at the end of the statement, so the id is written before the launch.
    std::ofstream(handshake) << getpid();
    const auto snapshot = dir / "splash.png";
    setenv("ZT_SPLASH_SNAPSHOT", snapshot.c_str(), 1);
    const std::wstring parameters =
        L"\"" + Designed(dir / "Prelumen.dll") + L"\",ShowPrelumen \"" + Designed(handshake) + L"\"";
    HANDLE process = StartRundll32(parameters);
    // Removed straight after the start, so processes started later do not inherit it.
    unsetenv("ZT_SPLASH_SNAPSHOT");
    ASSERT_NE(process, nullptr);

    ASSERT_TRUE(WaitForFile(snapshot)) << "the splash never showed";
    const auto png = zt::testing::ReadPngFile(snapshot, PNG_FORMAT_RGB);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 420);
    ASSERT_EQ(png->height, 180);
    const std::vector<png_byte>& rgb = png->bytes;
    // Three bytes per pixel in rows of 420: pixel (5, 175) starts at byte (175 x 420 + 5) x 3 =
    // 220,515.
    const auto at = [&](int x, int y) {
        return std::vector<BYTE>(&rgb[(y * 420 + x) * 3], &rgb[(y * 420 + x) * 3 + 3]);
    };
    EXPECT_EQ(at(5, 5), (std::vector<BYTE>{24, 40, 72}));
    // The accent band is the bottom 12 rows, 168 to 179.
    EXPECT_EQ(at(5, 175), (std::vector<BYTE>{230, 150, 30}));
    bool text = false; // the white caption in the middle
    // The caption is centred in the 168 rows above the band, so its middle is near row 84. Two
    // rows are scanned because one may miss a fully white pixel.
    for (int x = 100; x < 320 && !text; ++x)
        text = at(x, 84) == std::vector<BYTE>{255, 255, 255} || at(x, 88) == std::vector<BYTE>{255, 255, 255};
    EXPECT_TRUE(text);

    // A zero timeout only asks for the state and does not wait.
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT) << "it stays while the file is there";
    std::filesystem::remove(handshake);
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// The first two cases end with the launcher's code for bad arguments; the third finds no handshake
// file and returns before a window is made. Only the ending is checked, not the exit code.
TEST(Splash, UnknownEntriesAndAFinishedHandshakeEndAtOnce) {
    zt::testing::TempDir dir;
    const std::wstring library = L"\"" + Designed(dir / "Prelumen.dll") + L"\",";
    for (const std::wstring& parameters :
         {library + L"ShowSomethingElse \"x\"", library + L"ShowPrelumen",
          library + L"ShowPrelumen \"" + Designed(dir / "gone.TMP") + L"\""}) {
        HANDLE process = StartRundll32(parameters);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0) << parameters;
        CloseHandle(process);
    }
}

} // namespace
} // namespace splash_test
