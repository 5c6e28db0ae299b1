// rundll32: runs an entry of a library the way the designed platform's launcher does, given
// "<library>,<entry>" and the entry's arguments. The one entry here is the splash screen:
//
//     rundll32 "<folder>\Prelumen.dll",ShowPrelumen "<handshake file>"
//
// shows the splash window until the handshake file is gone (the program that started it deletes
// the file when its start-up is over), or until the process whose id the file holds has ended.
// With ZT_SPLASH_SNAPSHOT set, the splash window's picture is written there as a PNG once it
// shows. With ZT_SPLASH_RECORD set, each splash appends a line to that file when it starts
// ("<pid> starts <handshake file>") and one when it ends ("<pid> ends: file gone" or "<pid> ends:
// owner ended"). Exit codes: 0 after a splash, 2 for an unknown entry or missing arguments.
#include <user/snapshot.h>
#include <user/winuser.h>
#include <win/path.h>
#include <win/text.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckMs = 100;

std::string g_handshake; // the Linux path of the handshake file

// One line in one write, so that the lines of splashes ending together do not mix.
void Record(const std::string& what) {
    const char* file = std::getenv("ZT_SPLASH_RECORD");
    if (file == nullptr || *file == 0) return;
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = std::to_string(getpid()) + " " + what + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

bool SplashShouldEnd() {
    std::ifstream in(g_handshake);
    if (!in) {
        Record("ends: file gone");
        return true;
    }
    unsigned long pid = 0;
    if (in >> pid && pid > 0 && kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
        Record("ends: owner ended");
        return true;
    }
    return false;
}

LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        HBRUSH back = CreateSolidBrush(RGB(24, 40, 72));
        FillRect(dc, &r, back);
        DeleteObject(back);
        RECT band{r.left, r.bottom - 12, r.right, r.bottom};
        HBRUSH accent = CreateSolidBrush(RGB(230, 150, 30));
        FillRect(dc, &band, accent);
        DeleteObject(accent);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT text{r.left, r.top, r.right, r.bottom - 12};
        DrawTextW(dc, L"Zentrigo is starting\u2026", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kCheckTimer && SplashShouldEnd()) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        KillTimer(window, kCheckTimer);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int ShowSplash(const std::wstring& handshake) {
    g_handshake = zt::win::NativePath(handshake.c_str());
    Record("starts " + g_handshake);
    if (SplashShouldEnd()) return 0; // already over
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = SplashProc;
    cls.lpszClassName = L"ZtSplash";
    RegisterClassExW(&cls);
    const int width = 420, height = 180;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
              y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"ZtSplash", L"Zentrigo", WS_POPUP | WS_VISIBLE, x,
                        y, width, height, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    UpdateWindow(window);
    if (const char* snapshot = std::getenv("ZT_SPLASH_SNAPSHOT"); snapshot && *snapshot) {
        // Written beside, then renamed, so a reader never sees half a file.
        const std::string part = std::string(snapshot) + ".part";
        if (SUCCEEDED(zt::user::SaveSnapshotPng(window, zt::win::Utf8ToWide(part).c_str())))
            std::rename(part.c_str(), snapshot);
    }
    SetTimer(window, kCheckTimer, kCheckMs, nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::wstring target = zt::win::Utf8ToWide(argv[1]);
    const size_t comma = target.rfind(L',');
    if (comma == std::wstring::npos) return 2;
    const std::wstring entry = target.substr(comma + 1);
    if (_wcsicmp(entry.c_str(), L"ShowPrelumen") == 0)
        return argc >= 3 ? ShowSplash(zt::win::Utf8ToWide(argv[2])) : 2;
    return 2;
}
