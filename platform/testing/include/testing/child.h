// Runs a child process (a helper program, or the test binary itself with a filter) and waits for
// it with a bound, so a test can watch a crash, an exec or a second writer from outside.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zt::testing {

struct ChildResult {
    bool started = false;  // false: the program could not be started
    bool timedOut = false; // killed after the bound
    bool exited = false;   // ended by exit(); exitCode holds its status
    int exitCode = -1;
    int signal = 0; // the signal that ended it, when not exited
};

struct ChildOptions {
    std::vector<std::string> env; // "NAME=value" entries added to (or replacing in) this process's
    std::chrono::milliseconds bound{60000};
    // Sent to the child once (0: none), signalAfter after the child's first code blocked it:
    // counted from there, so that it lands in the program's own start-up and not while the
    // loader still maps its libraries (when no code of it can run yet). A child that never
    // blocks the signal gets it signalAfter after it started.
    int signal = 0;
    std::chrono::milliseconds signalAfter{0};
    // When set, signalAfter counts from the moment the child runs this program file (a launcher
    // exec'd it), blocked or not: for a signal while the loader still maps its libraries.
    std::filesystem::path signalOnceRunning;
    // How often the signal is sent, each repeat signalRepeatAfter after the one before and once
    // the program has taken that one (as a person presses Ctrl+C again).
    int signalCount = 1;
    std::chrono::milliseconds signalRepeatAfter{50};
    // Polled while the child runs: the signal waits until it holds as well (the child shows what
    // the signal is to interrupt).
    std::function<bool()> signalWhen;
    // Polled while the child runs: once it holds, the child is killed (SIGKILL), as a crash or
    // the user would end it.
    std::function<bool()> killWhen;
};

// Runs program with args (args[0] is not the program: it is added) and waits at most the bound.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {});
// What a shell command line printed on its standard output, and how it ended.
struct CommandOutput {
    std::string text;
    int status = -1; // the shell's exit status; -1 when it could not be run or did not exit
};
// Runs the command line through the shell and waits for it (no bound: for the independent
// readers of the tests' files, which end on their own).
CommandOutput RunCommand(const std::string& commandLine);

// ffprobe's view of each stream of a media file, in file order: key -> value of codec_type,
// codec_name, width, height, nb_read_packets (counted), sample_rate, channels and duration, as
// far as the stream has them. Empty when ffprobe cannot read the file.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& file);

// The running test binary, for re-executing it with --gtest_filter.
std::filesystem::path SelfPath();
// What a child wrote into a file; empty when there is no such file.
std::string ReadRecorded(const std::filesystem::path& file);

} // namespace zt::testing
