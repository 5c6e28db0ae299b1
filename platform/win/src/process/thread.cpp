// Threads: each one a detached std::thread whose kernel object is signalled when it ends.
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/thread.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Implements the Win32 thread calls on top of std::thread. CreateThread registers a Thread object
// and starts a detached thread on its Run method, which waits out a suspended start, calls the
// routine and then publishes the exit code. Suspend count, exit code and end flag are shared
// between that thread and handle users under WaitLock.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

std::atomic<DWORD> g_lastThreadId{0};
thread_local DWORD t_threadId = 0;

DWORD NextThreadId() {
    return ++g_lastThreadId;
}

class Thread : public zt::win::KernelObject {
public:
    Thread(DWORD id, DWORD suspendCount) : id_(id), suspendCount_(suspendCount) {}
    bool SignalledLocked() const override { return ended_; }

    DWORD id() const { return id_; }

    // Runs on the new thread: waits while suspended, runs the routine, then signals the end.
    void Run(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
        t_threadId = id_;
        {
            std::unique_lock lock(zt::win::WaitLock());
            // A thread created suspended stays here until ResumeThread brings the count to 0; the
            // routine has not begun yet.
            zt::win::WaitSignalLocked(lock, zt::clock::kNever, [this] { return suspendCount_ == 0; });
        }
        DWORD code = start(parameter);
        // Exit code and end flag change together, so whoever sees the thread as ended also sees
        // its final code.
        zt::win::ChangeSignal([&] {
            exitCode_ = code;
            ended_ = true;
        });
    }

    DWORD Resume() {
        DWORD previous = 0;
        zt::win::ChangeSignal([&] {
            previous = suspendCount_;
            // The count stops at 0. For a thread created suspended, the first call returns 1 and
            // releases it, and later calls return 0.
            if (suspendCount_ > 0) --suspendCount_;
        });
        return previous;
    }

    DWORD ExitCode() {
        std::lock_guard hold(zt::win::WaitLock());
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }

private:
    const DWORD id_;
    // Guarded by WaitLock():
    DWORD suspendCount_;
    DWORD exitCode_ = STILL_ACTIVE;
    bool ended_ = false;
};

} // namespace

namespace zt::win {
// Saves the whole previous mask, so nested guards restore correctly if they end in reverse order
// on the same thread.
StopSignalsBlocked::StopSignalsBlocked() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
} // namespace zt::win

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>(NextThreadId(), (flags & CREATE_SUSPENDED) ? 1u : 0u);
    HANDLE handle = zt::win::RegisterHandle(thread);
    try {
        // The running thread holds its own reference, so closing the handle cannot end it.
        zt::win::StopSignalsBlocked blocked;
        std::thread([thread, start, parameter] { thread->Run(start, parameter); }).detach();
    } catch (const std::system_error&) {
        // The handle was registered before the start, so it has to be removed again. The last
        // error is set afterwards so that closing cannot overwrite it.
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = thread->id();
    return handle;
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = zt::win::LookupHandle<Thread>(handle);
    return thread ? thread->Resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = zt::win::LookupHandle<Thread>(handle);
    if (!thread) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = thread->ExitCode();
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int) {
    // The priority value is ignored; the call just reports whether the handle names a thread.
    return handle == kCurrentThread || zt::win::LookupHandle<Thread>(handle) ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() {
    // Threads not started by CreateThread, such as the main one, get their id on first use from
    // the same counter.
    if (t_threadId == 0) t_threadId = NextThreadId();
    return t_threadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}
