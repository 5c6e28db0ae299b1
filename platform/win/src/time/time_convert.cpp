/*
 * Converts between calendar fields, 64-bit counts of 100 ns ticks since 1601-01-01, and packed DOS
 * date and time words. Calendar arithmetic goes through day numbers relative to 1970, shifted by a
 * fixed offset to 1601. Input is checked before any output is written; a failure returns FALSE
 * with ERROR_INVALID_PARAMETER set. No time zone is applied.
 */
#include "win/time_civil.h"

#include "win/clock.h"
#include "win/error.h"

namespace {

using zt::win::detail::CivilFromDays;
using zt::win::detail::DaysFromCivil;
using zt::win::detail::DaysInMonth;

// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134774;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;

BOOL Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    if (!st || !ft) return Fail();
    // The month is checked before DaysInMonth uses it. The day of the week is ignored, and years
    // from 1601 keep the tick count from going negative.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999)
        return Fail();
    const std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        days * kTicksPerDay +
        ((st->wHour * 3600 + st->wMinute * 60 + st->wSecond) * std::int64_t{1000} + st->wMilliseconds) *
            10'000);
    ft->dwLowDateTime = static_cast<DWORD>(ticks);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) return Fail();
    const std::uint64_t ticks = (std::uint64_t{ft->dwHighDateTime} << 32) | ft->dwLowDateTime;
    // Counts with the top bit set are refused, so the signed division and remainder below stay
    // non-negative.
    if (ticks >= 0x8000000000000000ULL) return Fail();
    const std::int64_t days = static_cast<std::int64_t>(ticks) / kTicksPerDay;
    const std::int64_t rest = static_cast<std::int64_t>(ticks) % kTicksPerDay;
    const auto civil = CivilFromDays(days - kDays1601To1970);
    st->wYear = static_cast<WORD>(civil.year);
    st->wMonth = static_cast<WORD>(civil.month);
    st->wDay = static_cast<WORD>(civil.day);
    st->wDayOfWeek = static_cast<WORD>(zt::win::detail::WeekdayFromDays(days - kDays1601To1970));
    // Ticks below a millisecond are dropped: a rest of 12'345'678 gives 1234 ms, that is 1 s and
    // 234 ms.
    const std::int64_t ms = rest / 10'000;
    st->wHour = static_cast<WORD>(ms / 3'600'000);
    st->wMinute = static_cast<WORD>(ms / 60'000 % 60);
    st->wSecond = static_cast<WORD>(ms / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(ms % 1000);
    return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* ft, LPWORD dosDate, LPWORD dosTime) {
    SYSTEMTIME st{};
    if (!dosDate || !dosTime || !FileTimeToSystemTime(ft, &st)) return Fail();
    // The year has seven bits counted from 1980, hence the limit of 2107. Seconds are stored
    // halved, so 59 is kept as 29 and reads back as 58.
    if (st.wYear < 1980 || st.wYear > 2107) return Fail();
    *dosDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *dosTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}
