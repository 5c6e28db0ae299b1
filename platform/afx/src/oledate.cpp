/*
 * Calculates with OLE dates: a double that counts days from 1899-12-30, with the time of day as
 * its fraction. Below zero these doubles do not run in time order, so arithmetic and comparison go
 * through Linear, and results return through FromLinear. Fields are read through Split, which
 * rounds to whole seconds before it uses the calendar helpers. A status travels beside each value:
 * field getters answer -1 unless it is valid, and arithmetic marks its result invalid when an
 * operand is not valid.
 */
#include "afx/oledate.h"

#include "win/time_civil.h"

#include "win/clock.h"

#include <cmath>

namespace {

using namespace zt::win::detail;

// 1899-12-30 lies 25569 days before 1970-01-01.
constexpr std::int64_t kDays1899To1970 = 25569;
// 100-01-01 and 9999-12-31 23:59:59 as DATE.
constexpr double kMinDate = -657434.0;
// 0.99999 of a day is 86399.136 seconds, just past 23:59:59 (86399), so the last second of 9999 is
// still in range.
constexpr double kMaxDate = 2958465.99999;

// A DATE on a straight line of days: before day 0 the fraction of a DATE counts forward from
// midnight while the day counts back, so -1.25 is 6 a.m. on day -1, i.e. -0.75 on the line.
double Linear(DATE dt) {
    // trunc gives day 0 for both 0.25 and -0.25, so both mean 06:00 on 1899-12-30.
    const double day = std::trunc(dt);
    return day + std::fabs(dt - day);
}

// Undoes Linear: -0.75 has floor -1 and fraction 0.25, which gives back -1.25.
DATE FromLinear(double line) {
    if (line >= 0) return line;
    const double day = std::floor(line);
    const double fraction = line - day;
    return fraction == 0 ? day : day - fraction;
}

bool InRange(DATE dt) {
    // A NaN fails both comparisons and so is out of range.
    return dt >= kMinDate && dt <= kMaxDate;
}

// A DATE as whole seconds since 1899-12-30 00:00, to the nearest second.
std::int64_t Seconds(DATE dt) {
    // A time such as 10:20:30 has no exact binary fraction; without rounding it could come out a
    // second early.
    return std::llround(Linear(dt) * 86400.0);
}

// Rounds down where plain division rounds toward zero: -64800 / 86400 is 0, less 1 gives day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// weekday counts from 0 for Sunday, as in std::tm and SYSTEMTIME, while yearDay counts from 1.
struct Parts {
    int year, month, day, hour, minute, second, weekday, yearDay;
};

// For -1.25 the line value is -0.75, or -64800 seconds. That is day -1 with 21600 seconds left, so
// 1899-12-29 at 06:00.
Parts Split(DATE dt) {
    const std::int64_t seconds = Seconds(dt);
    // Day and time both come from the rounded total, so 23:59:59.7 carries into the next day
    // instead of showing second 60.
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t ofDay = seconds - days * 86400;
    const std::int64_t unixDays = days - kDays1899To1970;
    const Civil civil = CivilFromDays(unixDays);
    Parts p{};
    p.year = static_cast<int>(civil.year);
    p.month = civil.month;
    p.day = civil.day;
    p.hour = static_cast<int>(ofDay / 3600);
    p.minute = static_cast<int>(ofDay / 60 % 60);
    p.second = static_cast<int>(ofDay % 60);
    p.weekday = WeekdayFromDays(unixDays);
    p.yearDay = static_cast<int>(unixDays - DaysFromCivil(civil.year, 1, 1)) + 1;
    return p;
}

} // namespace

COleDateTimeSpan::COleDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
    SetDateTimeSpan(days, hours, minutes, seconds);
}

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
    // Parts may exceed their usual range: 36 hours gives 1.5 days. The double factors keep large
    // hour counts from overflowing int.
    m_span = days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
    m_status = valid;
}

double COleDateTimeSpan::GetTotalMinutes() const {
    return GetTotalSeconds() / 60.0;
}
double COleDateTimeSpan::GetTotalSeconds() const {
    return static_cast<double>(std::llround(m_span * 86400.0));
}
LONG COleDateTimeSpan::GetDays() const {
    // This and the getters below round to seconds, then cut toward zero, so each part carries the
    // sign: -1.5 days is -1 day and -12 hours.
    return static_cast<LONG>(std::llround(m_span * 86400.0) / 86400);
}
LONG COleDateTimeSpan::GetHours() const {
    return static_cast<LONG>(std::llround(m_span * 86400.0) / 3600 % 24);
}
LONG COleDateTimeSpan::GetMinutes() const {
    return static_cast<LONG>(std::llround(m_span * 86400.0) / 60 % 60);
}
LONG COleDateTimeSpan::GetSeconds() const {
    return static_cast<LONG>(std::llround(m_span * 86400.0) % 60);
}

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const {
    COleDateTimeSpan out(m_span + other.m_span);
    if (m_status != valid || other.m_status != valid) out.m_status = invalid;
    return out;
}
COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const {
    return *this + -other;
}
COleDateTimeSpan COleDateTimeSpan::operator-() const {
    COleDateTimeSpan out(-m_span);
    out.m_status = m_status;
    return out;
}

// An out-of-range value is kept in m_dt; only the status tells that it is invalid.
COleDateTime::COleDateTime(DATE dt) : m_dt(dt), m_status(InRange(dt) ? valid : invalid) {}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(const SYSTEMTIME& t) {
    SetDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

COleDateTime COleDateTime::GetCurrentTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return COleDateTime(now);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The month is tested before DaysInMonth, so that call gets only 1 to 12.
    const bool ok = year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                    day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                    minute <= 59 && second >= 0 && second <= 59;
    if (!ok) {
        // A refused date leaves day 0 behind. The constructors drop the returned 1, so their
        // callers must look at the status.
        m_dt = 0;
        m_status = invalid;
        return 1;
    }
    const std::int64_t days = DaysFromCivil(year, month, day) + kDays1899To1970;
    // 1900-01-01 06:00 is day 2: 172800 + 21600 = 194400 seconds, or 2.25. The 64-bit days matter,
    // as late years pass 32 bits.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    m_dt = FromLinear(static_cast<double>(seconds) / 86400.0);
    m_status = valid;
    return 0;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& t) const {
    if (m_status != valid) return false;
    const Parts p = Split(m_dt);
    // Filled by position: SYSTEMTIME has the weekday between month and day.
    t = SYSTEMTIME{static_cast<WORD>(p.year),    static_cast<WORD>(p.month),
                   static_cast<WORD>(p.weekday), static_cast<WORD>(p.day),
                   static_cast<WORD>(p.hour),    static_cast<WORD>(p.minute),
                   static_cast<WORD>(p.second),  0};
    return true;
}

int COleDateTime::GetYear() const {
    return m_status == valid ? Split(m_dt).year : -1;
}
int COleDateTime::GetMonth() const {
    return m_status == valid ? Split(m_dt).month : -1;
}
int COleDateTime::GetDay() const {
    return m_status == valid ? Split(m_dt).day : -1;
}
int COleDateTime::GetHour() const {
    return m_status == valid ? Split(m_dt).hour : -1;
}
int COleDateTime::GetMinute() const {
    return m_status == valid ? Split(m_dt).minute : -1;
}
int COleDateTime::GetSecond() const {
    return m_status == valid ? Split(m_dt).second : -1;
}
int COleDateTime::GetDayOfWeek() const {
    // Shifts to 1 for Sunday through 7 for Saturday.
    return m_status == valid ? Split(m_dt).weekday + 1 : -1;
}

CString COleDateTime::Format(LPCTSTR format) const {
    if (m_status == null) return CString();
    if (m_status != valid) return CString(L"Invalid DateTime");
    const Parts p = Split(m_dt);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_wday = p.weekday;
    tm.tm_yday = p.yearDay - 1;
    // A DATE does not record daylight saving, and -1 is the tm value for unknown.
    tm.tm_isdst = -1;
    return CString(FormatTm(format, tm).c_str());
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
    // From -1.25 to 1.0 is 1 - (-0.75) = 1.75 days; the raw doubles would give 2.25.
    COleDateTimeSpan span(Linear(m_dt) - Linear(other.m_dt));
    if (m_status != valid || other.m_status != valid) span.m_status = COleDateTimeSpan::invalid;
    return span;
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
    COleDateTime out;
    out.m_dt = FromLinear(Linear(m_dt) + span.m_span);
    // A sum that leaves the supported years is invalid even when both operands are valid.
    out.m_status =
        m_status == valid && span.m_status == COleDateTimeSpan::valid && InRange(out.m_dt) ? valid : invalid;
    return out;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const {
    return *this + -span;
}

bool COleDateTime::operator<(const COleDateTime& other) const {
    // 06:00 on day -1 is -1.25 and 18:00 is -1.75, so raw doubles would sort them backwards. The
    // status plays no part.
    return Linear(m_dt) < Linear(other.m_dt);
}
