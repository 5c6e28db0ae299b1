#include "win/crash.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 256 * 1024; // the filter does real work: files, exec

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_inFilter{false}; // one crash is handled at a time; later ones wait for it to end us
std::atomic<UINT> g_errorMode{0};
std::once_flag g_installOnce;

DWORD CodeOf(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        return code == FPE_INTDIV   ? EXCEPTION_INT_DIVIDE_BY_ZERO
               : code == FPE_INTOVF ? EXCEPTION_INT_OVERFLOW
                                    : EXCEPTION_FLT_DIVIDE_BY_ZERO;
    default:
        return STATUS_FATAL_APP_EXIT;
    }
}

void RestoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Runs the filter once for the process; answers its verdict, or CONTINUE_SEARCH without one.
LONG RunFilter(EXCEPTION_RECORD& record, CONTEXT* context) {
    if (g_inFilter.exchange(true)) {
        // Another thread is in the filter and will end the process: wait for that.
        for (;;) {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (!filter) return EXCEPTION_CONTINUE_SEARCH;
    EXCEPTION_POINTERS pointers{&record, context};
    return filter(&pointers);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = CodeOf(signal, info ? info->si_code : 0);
    record.ExceptionAddress = info ? info->si_addr : nullptr;
    if (signal == SIGSEGV || signal == SIGBUS) {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = 0; // read or write is not known here
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
    }
    LONG verdict = RunFilter(record, static_cast<CONTEXT*>(context));
    if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(1);
    // Continue-search (and continue-execution, which would only fault again): the default action.
    // A fault re-raises itself when the instruction runs again; a sent signal is raised anew.
    RestoreDefault(signal);
    if (!info || info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

void OnTerminate() {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = std::current_exception() ? EXCEPTION_CPP : STATUS_FATAL_APP_EXIT;
    LONG verdict = RunFilter(record, nullptr);
    if (verdict == EXCEPTION_EXECUTE_HANDLER) _exit(1);
    RestoreDefault(SIGABRT); // the filter has had its say; abort ends the process plainly
    std::abort();
}

void InstallAltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackSize)
        return;
    // Never freed: the stack serves the thread for the rest of the process.
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
}

void Install() {
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
}

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    std::call_once(g_installOnce, Install);
    InstallAltStack();
    return g_filter.exchange(filter);
}

UINT SetErrorMode(UINT mode) {
    return g_errorMode.exchange(mode);
}
UINT GetErrorMode() {
    return g_errorMode.load();
}
