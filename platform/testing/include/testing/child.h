// Runs a child process (a helper program, or the test binary itself with a filter) and waits for
// it with a bound, so a test can watch a crash, an exec or a second writer from outside.
#pragma once

#include <chrono>
#include <filesystem>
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
};

// Runs program with args (args[0] is not the program: it is added) and waits at most the bound.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {});
// The running test binary, for re-executing it with --gtest_filter.
std::filesystem::path SelfPath();
// What a child wrote into a file; empty when there is no such file.
std::string ReadRecorded(const std::filesystem::path& file);

} // namespace zt::testing
