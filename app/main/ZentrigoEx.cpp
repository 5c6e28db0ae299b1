// The program's entry: the one application object and the framework's main. Besides, what a run
// without a display needs: Ctrl+C (SIGINT) or SIGTERM closes the main frame through its normal
// close steps (one that comes during start-up lets the start-up finish first), and with
// ZT_SNAPSHOT_PNG set the main window is written to that file every ZT_SNAPSHOT_MS milliseconds
// (3000 by default); with ZT_SNAPSHOT_SCREEN=1 the whole screen is written instead (the main
// window with the overview and any other window of the program).
//
// Switches for the program's tests, read from the environment:
//   ZT_TEST_RECORD=<file>   appends this start's arguments, one line per start
//   ZT_TEST_CLOSE=<ms>      closes the main frame <ms> milliseconds after start-up has ended (1:
//                           at once), writing the snapshot (ZT_SNAPSHOT_PNG) once more first
//   ZT_TEST_CRASH=<ms>      once start-up has ended, counts the start as <ms> milliseconds ago and
//                           faults (a write into a page without access)
//   ZT_TEST_CRASH_ONCE=<file> with ZT_TEST_CRASH: faults only while <file> does not exist, and
//                           makes it first
//   ZT_TEST_CORES=<n>       once start-up has ended, puts n into the current core's number of
//                           cores as a settings row does; the restart question that follows is
//                           answered before ZT_TEST_CLOSE closes
//   ZT_TEST_COMMAND=<id>    once start-up has ended, gives the main frame that command (the
//                           About dialog's 41003 waits for the person on a display)
//   ZT_TEST_QUESTIONS=<file> appends the text of every message box the program shows, each
//                           followed by a line "--", and answers it as a real run does
#include "ZentrigoExApp.h"

#include <user/responder.h>
#include <user/snapshot.h>
#include <user/winuser.h>
#include <win/clock.h>
#include <win/thread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/mman.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Runs before every static initialiser, the libraries' too, and so before the application
// object, which may start threads and programs: from here on every thread leaves SIGINT and
// SIGTERM to the watcher started in main. Started through its launcher, the program has them
// blocked already while the loader maps its libraries; started as ZentrigoEx.bin, from here.
void BlockStopSignals(int, char**, char**) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const blockStopSignals)(int, char**,
                                                                             char**) = &BlockStopSignals;

} // namespace

CZentrigoExApp theApp;

namespace {

std::atomic<HWND> mainWindow{nullptr};  // once start-up has ended
std::atomic<bool> stopRequested{false}; // a signal came before that

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

HRESULT WriteSnapshot(HWND main, const char* png) {
    const char* screen = Env("ZT_SNAPSHOT_SCREEN");
    const bool whole = screen != nullptr && std::strcmp(screen, "0") != 0;
    const std::wstring path = std::filesystem::path(png).wstring();
    return zt::user::SaveSnapshotPng(whole ? nullptr : main, path.c_str());
}

// Runs on the UI thread every 100 ms.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    CWnd* main = theApp.m_pMainWnd;
    if (theApp.Started() == 0 || main == nullptr || main->m_hWnd == nullptr) return;
    mainWindow = main->m_hWnd;

    if (const char* crash = Env("ZT_TEST_CRASH")) {
        const char* once = Env("ZT_TEST_CRASH_ONCE");
        if (once == nullptr || !std::filesystem::exists(once)) {
            if (once != nullptr) std::ofstream(once) << "crashed\n";
            const std::uint64_t age = std::strtoull(crash, nullptr, 10);
            const std::uint64_t now = GetTickCount64();
            g_nStartTick = now > age ? now - age : 0;
            // A real access fault: a write into a page that allows no access.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
        }
    }
    if (const char* cores = Env("ZT_TEST_CORES")) {
        const int n = std::atoi(cores);
        CORE* core = theApp.CurrentCore();
        if (core != nullptr && core->engine.GetVar(ZT_INFO_CORE_USE, 0, VT_INT, 1).intVal != n)
            core->engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(n, VT_INT), 1);
    }
    static bool closing = false;
    static std::uint64_t startupEnded = 0;
    if (startupEnded == 0) startupEnded = GetTickCount64();
    if (static bool given = false; !given && Env("ZT_TEST_COMMAND") != nullptr) {
        given = true;
        main->PostMessage(WM_COMMAND, std::strtoul(Env("ZT_TEST_COMMAND"), nullptr, 10));
    }
    if (stopRequested && !closing) {
        closing = true;
        main->PostMessage(WM_CLOSE);
        return;
    }
    if (const char* close = Env("ZT_TEST_CLOSE");
        !closing && close != nullptr && theApp.m_nNeedRestart == 0) {
        const std::uint64_t after = std::strtoull(close, nullptr, 10);
        if (GetTickCount64() - startupEnded + 1 >= after) {
            closing = true;
            if (const char* png = Env("ZT_SNAPSHOT_PNG")) WriteSnapshot(main->m_hWnd, png);
            main->PostMessage(WM_CLOSE);
            return;
        }
    }
    if (const char* png = Env("ZT_SNAPSHOT_PNG")) {
        static std::uint64_t next = 0;
        static bool told = false;
        const char* every = Env("ZT_SNAPSHOT_MS");
        const std::uint64_t period = every != nullptr ? std::strtoull(every, nullptr, 10) : 3000;
        const std::uint64_t now = GetTickCount64();
        if (now >= next) {
            next = now + period;
            if (SUCCEEDED(WriteSnapshot(main->m_hWnd, png)) && !told) {
                told = true;
                std::printf(
                    "ZentrigoEx: the main window is written to %s every %llu ms; Ctrl+C ends the program.\n",
                    png, static_cast<unsigned long long>(period));
                std::fflush(stdout);
            }
        }
    }
}

// Waits for SIGINT or SIGTERM: each closes any modal window and the main frame as a user would
// (during start-up, once start-up has ended: the tick closes it then; during the start delay,
// the program ends without starting). A repeated one asks the same again and never cuts the
// close short: ended by the signal, the program would leave its files half done (the splash's
// handshake file, a settings save).
void WatchSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        stopRequested = true;
        // A modal wait (a dialog, a message box) and the start delay end as closing them would.
        zt::user::RequestStop();
        if (HWND window = mainWindow.load(); window != nullptr && ::IsWindow(window))
            ::PostMessage(window, WM_CLOSE, 0, 0);
    }
}

// Answers every question as a real run does, writing its text down first.
class RecordingResponder : public zt::user::Responder {
public:
    explicit RecordingResponder(std::string file) : file_(std::move(file)) {}
    std::optional<zt::user::Answer> Respond(const zt::user::Question& question, int attempt) override {
        if (attempt == 0 && question.kind == L"MessageBox")
            std::ofstream(file_, std::ios::app) << zt::win::WideToUtf8(question.text) << "\n--\n";
        return zt::user::Answer{question.defaultAnswer, {}};
    }

private:
    std::string file_;
};

void RecordStart(int argc, char** argv) {
    const char* file = Env("ZT_TEST_RECORD");
    if (file == nullptr) return;
    std::ofstream out(file, std::ios::app);
    for (int i = 0; i < argc; ++i)
        out << (i > 0 ? "\t" : "") << argv[i];
    out << "\n";
}

} // namespace

int main(int argc, char** argv) {
    RecordStart(argc, argv);
    if (const char* questions = Env("ZT_TEST_QUESTIONS"))
        zt::user::SetResponder(std::make_shared<RecordingResponder>(questions));
    // Blocked since the program was loaded (BlockStopSignals); this thread and every
    // one made from here on leave them to the watcher.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WatchSignals, signals).detach();
    ::SetTimer(nullptr, 0, 100, &Tick);
    return AfxWinMain(argc, argv);
}
