// The calling thread's last error, and the one errno -> Win32 error table that files,
// the registry, processes and sockets share.
#pragma once

#include "win/types.h"

#include <cerrno>
#include <string>

DWORD GetLastError();
void SetLastError(DWORD error);

namespace zt::win {
// Maps an errno value to the Win32 error the designed platform reports for it.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno and returns FALSE, for the common failure path.
BOOL FailWithErrno();
// The system's text for an errno value; any thread.
std::string ErrnoText(int err);
// Retries a system call interrupted by a signal.
template <typename F> auto RetryEintr(F&& call) {
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}
} // namespace zt::win
