/*
 * All callers share one static list behind one mutex; reporting, copying and clearing each hold
 * it, so a reader gets a copy that later reports cannot change.
 */
#include "ZtUploadLog.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

std::mutex s_lock;
std::deque<CString> s_lines;
constexpr size_t kKept = 200;

} // namespace

void CZtUploadLog::Report(const CString& line) {
    std::lock_guard hold(s_lock);
    std::fprintf(stderr, "ZentrigoEx upload: %s\n", CStringA(line).GetString());
    s_lines.push_back(line);
    // The 201st line pushes out the oldest.
    if (s_lines.size() > kKept) s_lines.pop_front();
}

std::vector<CString> CZtUploadLog::Lines() {
    std::lock_guard hold(s_lock);
    return {s_lines.begin(), s_lines.end()};
}

void CZtUploadLog::Clear() {
    std::lock_guard hold(s_lock);
    s_lines.clear();
}
