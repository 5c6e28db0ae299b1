/*
 * Runs a Python FTP server script as a child process for tests. The constructor hands the folders,
 * credentials and faults over as arguments and returns once the script has printed its port on a
 * pipe. From then on the log file tells what clients did, and signals to the process freeze,
 * resume or end it. The destructor stops the server and collects it.
 */
#include "testing/ftp_server.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zt::testing {

namespace {
// Debian's interpreter, where python3-pyftpdlib installs; not whichever python3 is first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

std::filesystem::path Script() {
    return std::filesystem::path(ZT_TESTING_SCRIPTS_DIR) / "ftp_server.py";
}

// Polls every 10 ms, so 3000 allows about 300 tries. True also when there is no such child left to
// collect (ECHILD); false leaves it uncollected.
bool WaitExit(pid_t pid, int boundMs) {
    for (int waited = 0; waited < boundMs; waited += 10) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        usleep(10000);
    }
    return false;
}
} // namespace

bool FtpServer::Available() {
    return access(kPython, X_OK) == 0 &&
           std::filesystem::exists("/usr/lib/python3/dist-packages/pyftpdlib/__init__.py");
}

FtpServer::FtpServer(Faults faults) : home_(dir_ / "home"), log_(dir_ / "logins.txt") {
    std::filesystem::create_directories(home_);
    int pipeFds[2];
    // Both pipe ends close on exec, but the copy that dup2 makes on standard output stays open, so
    // the child keeps just that one.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const std::string script = Script().string();
    const std::string home = home_.string();
    const std::string user = User();
    const std::string password = Password();
    const std::string readonly = ReadOnlyFolder();
    const std::string log = log_.string();
    const std::string rate = std::to_string(faults.uploadBytesPerSecond);
    const std::string cut = std::to_string(faults.cutFirstUploadAfter);
    const std::string renameOntoExisting = faults.renameOntoExistingRefused ? "refused" : "replaces";
    const std::string rights = faults.rightsUnstated ? "unstated" : "stated";
    // The array borrows from the strings above, which must live until posix_spawn returns. The -u
    // turns off Python's output buffering, so the port line reaches the pipe at once.
    const char* argv[] = {kPython,
                          "-u",
                          script.c_str(),
                          home.c_str(),
                          user.c_str(),
                          password.c_str(),
                          readonly.c_str(),
                          log.c_str(),
                          rate.c_str(),
                          cut.c_str(),
                          faults.permissions.c_str(),
                          renameOntoExisting.c_str(),
                          rights.c_str(),
                          nullptr};
    const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, read would never report the end of the pipe if the script died before
    // printing its port.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start the FTP server");
    }
    // The first line is the port; a bounded wait, as the interpreter can be slow to start.
    std::string line;
    // Only polls that bring nothing count towards the 20 seconds. The line may come in pieces, so
    // reading goes on until the newline.
    for (int waited = 0; waited < 20000 && line.find('\n') == std::string::npos;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char buffer[64];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
    // No digits give 0, which is no usable port. The child is ended here because a constructor
    // that throws gets no destructor call.
    if (port_ == 0) {
        kill(pid_, SIGKILL);
        WaitExit(pid_, 5000);
        throw std::runtime_error("the FTP server did not start");
    }
}

FtpServer::~FtpServer() {
    if (pid_ <= 0) return;
    // A frozen process would leave SIGTERM pending, so it is woken first; SIGKILL follows if it
    // has not gone after 3 seconds.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    if (!WaitExit(pid_, 3000)) {
        kill(pid_, SIGKILL);
        WaitExit(pid_, 3000);
    }
}

int FtpServer::Logins() const {
    std::ifstream in(log_);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind("login ", 0) == 0 ? 1 : 0;
    return count;
}

int FtpServer::Stores(const std::string& name) const {
    std::ifstream in(log_);
    int count = 0;
    // The whole line must match, so a store of "a.txt.part" does not count for "a.txt".
    for (std::string line; std::getline(in, line);)
        count += line == "stor " + name ? 1 : 0;
    return count;
}

} // namespace zt::testing

namespace zt::testing {

void FtpServer::Freeze() {
    // SIGSTOP cannot be caught, so the server goes silent while its connections stay open.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void FtpServer::Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void FtpServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    WaitExit(pid_, 5000);
    // Makes the destructor, Freeze and Resume do nothing, as the system may give the old process
    // number to another program.
    pid_ = -1;
}

} // namespace zt::testing
