// Replacing the running program.
#include "win/process.h"

#include "win/path.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

std::intptr_t _wexecv(const wchar_t* path, const wchar_t* const* argv) {
    if (!path || !argv) {
        errno = EINVAL;
        return -1;
    }
    std::string program = zt::win::NativePath(path);
    std::vector<std::string> args;
    for (const wchar_t* const* a = argv; *a; ++a)
        args.push_back(zt::win::WideToUtf8(*a));
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // The new program must not inherit a blocked signal (a crash filter calls this from a signal
    // handler, where the crash signal is blocked) nor an ignored SIGPIPE.
    sigset_t none, before;
    sigemptyset(&none);
    struct sigaction defaultPipe {
    }, oldPipe{};
    defaultPipe.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultPipe, &oldPipe);
    pthread_sigmask(SIG_SETMASK, &none, &before);
    execv(program.c_str(), pointers.data());
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    errno = err;
    return -1;
}
