/*
 * Starts an Xvfb server as a child process and reads from a pipe the display number it chose,
 * which becomes name_. When a step fails, the constructor returns with the reason in why_. The
 * destructor ends the child and reaps it.
 */
#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace zt::testing {

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the server; the copy made at descriptor 3 does
    // not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why_ = "no pipe";
        return;
    }
    // The server writes its display number into the pipe once it accepts connections.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    std::vector<std::string> args = {
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    // With this copy closed, a server that exits early ends the read with 0 instead of leaving the
    // loop to time out.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        why_ = "Xvfb is not installed (" + std::string(std::strerror(rc)) + ")";
        return;
    }
    // Set before waiting, so the destructor also stops a server that never reports a number.
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The ten seconds apply to each wait, not to the sum.
    while (poll(&p, 1, 10000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, std::size_t(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

} // namespace zt::testing
