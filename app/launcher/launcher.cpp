// The program's launcher, the file people start as ZentrigoEx: it blocks SIGINT and SIGTERM and
// then becomes the program, ZentrigoEx.bin beside it. The program loads a long list of shared
// libraries before any code of its own runs; the blocked mask and any signal that comes meanwhile
// survive the exec, so that Ctrl+C in those first moments waits for the program's watcher and
// closes it in order instead of ending it by the signal. Linked statically and against the C
// library only, it gets to the block within microseconds of its start.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <unistd.h>

int main(int, char** argv) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    static constexpr char kSuffix[] = ".bin";
    char program[PATH_MAX + sizeof kSuffix];
    const ssize_t length = readlink("/proc/self/exe", program, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX) {
        std::fprintf(stderr, "ZentrigoEx: cannot find the program's own file: %s\n",
                     length < 0 ? std::strerror(errno) : "the path is too long");
        return 127;
    }
    std::memcpy(program + length, kSuffix, sizeof kSuffix);
    // The arguments as given, the first too: the program sees the command line it was started with.
    execv(program, argv);
    std::fprintf(stderr, "ZentrigoEx: cannot start %s: %s\n", program, std::strerror(errno));
    return 127;
}
