// CTime: a moment as seconds since 1970 (UTC), shown in local time.
// Thread rule: a value; GetCurrentTime reads the process wall clock (zt::clock).
#pragma once

#include "afx/cstring.h"
#include "win/types.h"

#include <cstdint>

using __time64_t = std::int64_t;

class CTime {
public:
    CTime() = default;
    CTime(__time64_t time) : m_time(time) {}

    static CTime GetCurrentTime();
    __time64_t GetTime() const { return m_time; }
    // strftime's %-codes over the local time, in the C locale.
    CString Format(LPCTSTR format) const;

    bool operator==(const CTime& other) const { return m_time == other.m_time; }
    bool operator!=(const CTime& other) const { return m_time != other.m_time; }
    bool operator<(const CTime& other) const { return m_time < other.m_time; }

private:
    __time64_t m_time = 0;
};
