/*
 * Runs other programs for tests and reports how they ended. RunChild spawns a program directly and
 * polls it, sending signals at the chosen moments and killing it at a deadline; what it knows of
 * the child's state comes from /proc. RunCommand goes through the shell instead, waits without a
 * bound and collects standard output, and ProbeStreams builds on it to describe a media file's
 * streams.
 */
#include "testing/child.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zt::testing {

namespace {

// An inherited entry gives way to an extra one of the same name, compared up to the '='. Dropping
// it first matters, because with two entries of one name a lookup commonly finds the earlier.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged until the spawn. The closing null ends the array, as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

namespace {
// Whether the signal is in one of the masks of a process's status in /proc ("SigBlk:" the main
// thread's blocked ones, "ShdPnd:" those sent to the process and not yet taken).
bool InMask(pid_t pid, const char* mask, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const size_t length = std::strlen(mask);
    // The mask is hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a mask of
    // 4000 contains it. When the process is gone no line is read and the answer is false.
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, mask) == 0)
            return (std::stoull(line.substr(length), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}
// Whether the process runs that program file now.
bool Runs(pid_t pid, const std::filesystem::path& program) {
    std::error_code error;
    const std::filesystem::path running =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // Compares the files rather than the names, so a program reached through a symbolic link still
    // matches.
    return !error && std::filesystem::equivalent(running, program, error);
}
} // namespace

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
    ChildResult result;
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(options.env);
    auto argp = Pointers(argv), envp = Pointers(env);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, argp.data(), envp.data()) != 0) return result;
    result.started = true;
    auto started = std::chrono::steady_clock::now();
    auto deadline = started + options.bound;
    // Signal 0 asks for none, which counts as already signalled. Here blocked means the child is
    // ready for the signal: it blocks it, or it runs the program named in signalOnceRunning.
    bool signalled = options.signal == 0, blocked = false;
    int sent = 0;
    auto nextSignal = started;
    const auto giveUpWaitingForBlock = started + std::chrono::seconds(10);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        const auto now = std::chrono::steady_clock::now();
        if (!signalled && !blocked) {
            // After ten seconds the child counts as ready anyway, so one that never blocks the
            // signal is still sent it if the bound allows.
            blocked = now >= giveUpWaitingForBlock ||
                      (options.signalOnceRunning.empty() ? InMask(pid, "SigBlk:", options.signal)
                                                         : Runs(pid, options.signalOnceRunning));
            // Restarts the count for signalAfter at the moment of readiness, so the delay leaves
            // out the child's start-up. The deadline was fixed before and does not move.
            if (blocked) started = now;
        }
        // A repeat only once the program has taken the one before: two pending ones are one.
        if (!signalled && blocked && now >= started + options.signalAfter && now >= nextSignal &&
            (sent > 0 ? !InMask(pid, "ShdPnd:", options.signal)
                      : !options.signalWhen || options.signalWhen())) {
            // With signalCount 3 this is passed three times, at least signalRepeatAfter apart;
            // signalWhen is asked for the first one only.
            kill(pid, options.signal);
            nextSignal = now + options.signalRepeatAfter;
            signalled = ++sent >= options.signalCount;
        }
        // Does not leave the loop: a later waitpid collects the child, and the result then shows
        // SIGKILL as its signal.
        if (options.killWhen && options.killWhen()) kill(pid, SIGKILL);
        if (r < 0 && errno != EINTR) return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Waits without WNOHANG, since SIGKILL cannot be caught; this collects the child so
            // that no zombie stays behind.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::filesystem::path SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

CommandOutput RunCommand(const std::string& commandLine) {
    CommandOutput out;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.text.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command that did not exit by itself, or whose status could not be had, gives -1, which no
    // exit code (0 to 255) can equal.
    out.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& file) {
    const CommandOutput probe =
        RunCommand("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,"
                   "width,height,nb_read_packets,sample_rate,channels,duration -of default=nw=1 '" +
                   file.string() + "' 2>/dev/null");
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream text(probe.text);
    for (std::string line; std::getline(text, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // Each codec_name opens a new map and the keys after it go into that one. With no output,
        // as when ffprobe cannot run, the list stays empty.
        if (key == "codec_name") streams.emplace_back(); // the first entry of each stream
        if (!streams.empty()) streams.back()[key] = line.substr(eq + 1);
    }
    return streams;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadRecorded(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace zt::testing
