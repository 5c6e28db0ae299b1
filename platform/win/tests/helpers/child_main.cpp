// The child program of the process and crash tests. Each mode does one thing a test watches from
// outside and records what it saw in a file:
//   crash <segv|terminate|abort> <execute|continue|respawn> <marker>
//   exec <marker> <args...>      replaces itself with "record"
//   record <marker> <pid> <args...>
#include "win/crash.h"
#include "win/path.h"
#include "win/process.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the mode named by the first argument and reports through a text file that outlives the
// process. main fills the globals before it installs Filter, since the filter is handed nothing
// but the exception pointers. Crash stores the id of the thread about to fail, and Filter compares
// it with the thread it runs on. The exec mode passes its own process id on to the record mode,
// which tells from it whether the process stayed the same.
const char* g_marker = nullptr;
const char* g_verdict = nullptr;
const char* g_self = nullptr;
std::atomic<long> g_faultingThread{0};

void Append(const char* path, const char* text) {
    // Appending keeps what an earlier program image wrote, so after a respawn the second crash
    // adds its line below the first.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

LONG Filter(EXCEPTION_POINTERS* pointers) {
    char line[64];
    bool same = syscall(SYS_gettid) == g_faultingThread.load();
    std::snprintf(line, sizeof line, "%08X %s\n", pointers->ExceptionRecord->ExceptionCode,
                  same ? "same" : "other");
    Append(g_marker, line);
    if (std::strcmp(g_verdict, "respawn") == 0) {
        // The crashed program starts again in its place and crashes once more.
        std::wstring self = zt::win::Utf8ToWide(g_self), marker = zt::win::Utf8ToWide(g_marker);
        // The restarted program gets the verdict "execute" instead of "respawn", so the chain ends
        // after one restart.
        const wchar_t* argv[] = {self.c_str(), L"crash", L"segv", L"execute", marker.c_str(), nullptr};
        _wexecv(self.c_str(), argv);
        // _wexecv comes back only when it failed.
        Append(g_marker, "exec failed\n");
    }
    return std::strcmp(g_verdict, "continue") == 0 ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void Crash(const std::string& how) {
    if (how == "segv") {
        // The fault happens off the main thread, so "same" in the marker shows that the filter ran
        // on the faulting thread itself.
        std::thread([] {
            g_faultingThread = syscall(SYS_gettid);
            volatile int* invalid = reinterpret_cast<int*>(16);
            *invalid = 1;
        }).join();
    } else if (how == "terminate") {
        g_faultingThread = syscall(SYS_gettid);
        throw std::runtime_error("nobody catches this");
    } else {
        g_faultingThread = syscall(SYS_gettid);
        std::abort();
    }
    _exit(3);
}

} // namespace

int main(int argc, char** argv) {
    rlimit noCore{0, 0};
    // The deliberate crashes should leave no core files; the limit also holds after an exec.
    setrlimit(RLIMIT_CORE, &noCore);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash" && argc == 5) {
        g_verdict = argv[3];
        g_marker = argv[4];
        g_self = argv[0];
        SetUnhandledExceptionFilter(Filter);
        Crash(argv[2]);
    }
    if (mode == "exec" && argc >= 3) {
        std::vector<std::wstring> args{zt::win::Utf8ToWide(argv[0]), L"record", zt::win::Utf8ToWide(argv[2]),
                                       std::to_wstring(getpid())};
        for (int i = 3; i < argc; ++i)
            args.push_back(zt::win::Utf8ToWide(argv[i]));
        // The pointers are collected once args is complete, because a growing vector moves its
        // strings and would leave earlier pointers dangling.
        std::vector<const wchar_t*> pointers;
        for (auto& a : args)
            pointers.push_back(a.c_str());
        pointers.push_back(nullptr);
        _wexecv(zt::win::DesignedPath(argv[0]).c_str(), pointers.data());
        return 2;
    }
    if (mode == "record" && argc >= 4) {
        // A caller that passes 0 gets "new pid", as no process sees 0 as its own id.
        std::string text = std::string(std::to_string(getpid()) == argv[3] ? "same pid" : "new pid") + "\n";
        for (int i = 4; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        Append(argv[2], text.c_str());
        return 0;
    }
    return 64;
}
