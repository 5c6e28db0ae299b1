/*
 * Reads the wall clock as whole seconds and formats times in local time.
 */
#include "afx/ctime.h"

#include "win/time_civil.h"

#include "win/clock.h"

CTime CTime::GetCurrentTime() {
    const std::int64_t ms = zt::clock::WallTimeMs();
    // Rounds down before 1970 too: -1 ms gives -1000 / 1000 = -1, not 0.
    return CTime(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

CString CTime::Format(LPCTSTR format) const {
    const std::time_t t = static_cast<std::time_t>(m_time);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return CString();
    return CString(zt::win::detail::FormatTm(format, tm).c_str());
}
