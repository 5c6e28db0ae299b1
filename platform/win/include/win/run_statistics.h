// Counters a run leaves for measuring it (frames made and taken, and the like). Off unless the
// environment variable ZT_STATS_FILE names a file; then each line is appended to that file in one
// write, so that several writers (threads or libraries) never mix their lines.
//
// Thread rule: any thread.
#pragma once

#include <string>

namespace zt::win {

// Whether ZT_STATS_FILE names a file.
bool RunStatisticsWanted();
// Appends `line` and a line end; does nothing when no file is named or it cannot be opened.
void AppendRunStatistic(const std::string& line);

} // namespace zt::win
