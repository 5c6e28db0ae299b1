// Configuration files (XML the system reads at start and on demand): read whole, only from a
// regular file of bounded size, and never on a path that can block (a FIFO, a device). What goes
// wrong with them is kept once per run, so that the program can tell the user in one message,
// and traced to stderr with a bound.
//
// Thread rule: any thread. Nothing here blocks but the read of a regular file.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zt::win {

// More than any configuration file the system ships; a larger one is refused, not read.
constexpr std::uint64_t kConfigFileMaxBytes = 16u * 1024 * 1024;

enum class ConfigRead {
    Ok,
    Missing,    // no such file (nor folder)
    NotRegular, // a folder, a FIFO, a device, a socket
    TooLarge,   // past the bound given
    Unreadable, // no access, or a read error
};

// Reads the designed path whole into text. Answers what went wrong, with reason set to an English
// phrase saying it ("is a folder, not a file", ...); text is empty then.
ConfigRead ReadConfigFile(LPCWSTR path, std::string& text, std::wstring& reason,
                          std::uint64_t maxBytes = kConfigFileMaxBytes);

struct ConfigProblem {
    std::wstring file;   // the designed path, as the reader named it
    std::wstring reason; // what is wrong with it and what was done
};

// Keeps a problem with a configuration file for the next TakeConfigProblems. The same file and
// reason are kept and traced once per run; past a bound further problems are only counted.
void ReportConfigProblem(const std::wstring& file, const std::wstring& reason);
// The problems reported since the last call, oldest first; `untold` receives how many more came
// past the bound since then.
std::vector<ConfigProblem> TakeConfigProblems(std::size_t* untold = nullptr);
// Forgets every problem, the ones already taken too (a new start of the program).
void ResetConfigProblems();

} // namespace zt::win
