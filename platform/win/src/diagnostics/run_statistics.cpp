/*
 * Appends lines to the file named by ZT_STATS_FILE; with the variable unset or empty nothing is
 * written, and failures are ignored.
 */
#include "win/run_statistics.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zt::win {
namespace {

std::string StatisticsFile() {
    const char* name = std::getenv("ZT_STATS_FILE");
    return name != nullptr ? name : "";
}

} // namespace

bool RunStatisticsWanted() {
    return !StatisticsFile().empty();
}

void AppendRunStatistic(const std::string& line) {
    const std::string file = StatisticsFile();
    if (file.empty()) return;
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Line and newline go out in one appending write, not two that another writer could split.
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace zt::win
