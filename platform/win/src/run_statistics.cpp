/*
 * Appends lines of run statistics to the file named by ZT_STATS_FILE, and does nothing when that
 * variable is unset or empty.
 */
#include "win/run_statistics.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zt::win {
namespace {

const std::string& StatisticsFile() {
    // Read once, on first use; later changes to the environment have no effect in this process.
    static const std::string file = [] {
        const char* name = std::getenv("ZT_STATS_FILE");
        return std::string(name != nullptr ? name : "");
    }();
    return file;
}

} // namespace

bool RunStatisticsWanted() {
    return !StatisticsFile().empty();
}

void AppendRunStatistic(const std::string& line) {
    if (!RunStatisticsWanted()) return;
    const int fd = ::open(StatisticsFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace zt::win
