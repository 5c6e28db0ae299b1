/*
 * Checks date-times held as a day number with a fraction for the time of day, together with the
 * spans between them. The tests cover which fields are accepted, how values round and print, and
 * how arithmetic behaves around leap days, range ends and day 0. Most results are compared as text
 * to the second, which keeps tiny floating-point differences out of the checks. The current-time
 * test fixes both the time zone and the clock first, since its result depends on both.
 */
#include <windows.h>

#include <afx/ctime.h>
#include <afx/oledate.h>

#include <gtest/gtest.h>

#include <testing/clock.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace datetime_test {

namespace {

// Local time is UTC for the duration of a test, whatever the machine says.
class UtcZone {
public:
    UtcZone() {
        // The value is copied because setenv may invalidate the pointer that getenv gave.
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        setenv("TZ", "UTC", 1);
        // The C library caches the zone, so it has to be told to read TZ again after each change.
        tzset();
    }
    ~UtcZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    // Kept apart from the text because a TZ that is set but empty is not the same as one that is
    // unset.
    bool had_ = false;
};

CString Stamp(const COleDateTime& t) {
    return t.Format(L"%Y-%m-%d %H:%M:%S");
}

TEST(OleDateTime, SetDateTimeAcceptsOnlyRealMoments) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // The rows sit on both sides of each limit: 1900 is no leap year, being divisible by 100 but
    // not by 400, while 2000 is; years run from 100 to 9999.
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, true},  {2023, 2, 29, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, false},
        {2000, 2, 29, 0, 0, 0, true},  {2024, 4, 31, 0, 0, 0, false}, {2024, 12, 31, 23, 59, 59, true},
        {2024, 13, 1, 0, 0, 0, false}, {2024, 0, 1, 0, 0, 0, false},  {2024, 1, 0, 0, 0, 0, false},
        {2024, 1, 1, 24, 0, 0, false}, {2024, 1, 1, 0, 60, 0, false}, {2024, 1, 1, 0, 0, 60, false},
        {100, 1, 1, 0, 0, 0, true},    {99, 12, 31, 0, 0, 0, false},  {9999, 12, 31, 23, 59, 59, true},
        {10000, 1, 1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        COleDateTime t;
        const int result = t.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        SCOPED_TRACE(testing::Message()
                     << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
        EXPECT_EQ(result, c.valid ? 0 : 1);
        EXPECT_EQ(t.GetStatus(), c.valid ? COleDateTime::valid : COleDateTime::invalid);
        if (c.valid) {
            EXPECT_EQ(t.GetYear(), c.y);
            EXPECT_EQ(t.GetMonth(), c.mo);
            EXPECT_EQ(t.GetDay(), c.d);
            EXPECT_EQ(t.GetHour(), c.h);
            EXPECT_EQ(t.GetMinute(), c.mi);
            EXPECT_EQ(t.GetSecond(), c.s);
        } else {
            // A rejected date leaves no partial fields behind: they read as -1, and formatting
            // gives a fixed text instead of digits.
            EXPECT_EQ(t.GetYear(), -1);
            EXPECT_EQ(t.GetSecond(), -1);
            EXPECT_EQ(t.Format(L"%Y"), L"Invalid DateTime");
        }
    }
}

TEST(OleDateTime, DateValuesAndFormats) {
    // The DATE scale: day 0 is 1899-12-30; before it the fraction still runs forward in the day.
    EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 30, 0, 0, 0).m_dt, 0.0);
    EXPECT_DOUBLE_EQ(COleDateTime(2024, 1, 1, 0, 0, 0).m_dt, 45292.0);
    EXPECT_DOUBLE_EQ(COleDateTime(2024, 1, 1, 18, 0, 0).m_dt, 45292.75);
    // 06:00 is a quarter of a day, counted away from zero on the negative side: day -1 with
    // fraction 0.25 is stored as -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 29, 6, 0, 0).m_dt, -1.25);
    EXPECT_EQ(Stamp(COleDateTime(-1.25)), L"1899-12-29 06:00:00");
    EXPECT_EQ(Stamp(COleDateTime(45292.5 + 0.4 / 86400)), L"2024-01-01 12:00:00"); // nearest second
    EXPECT_EQ(Stamp(COleDateTime(45292.5 + 0.6 / 86400)), L"2024-01-01 12:00:01");
    // The last valid day, 9999-12-31, is number 2958465, so three million lies past the range.
    EXPECT_EQ(COleDateTime(3e6).GetStatus(), COleDateTime::invalid);

    const COleDateTime t(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(t.Format(L"%Y%m%d%H%M%S"), L"20240305070809");
    EXPECT_EQ(t.Format(L"%Y-%m-%d %H:%M:%S"), L"2024-03-05 07:08:09");
    // The day of the year is 31 + 29 + 5 = 65, padded to three digits. Text outside the % codes,
    // non-ASCII included, passes through.
    EXPECT_EQ(t.Format(L"%y|%j|%a %b|%I %p|%%|x\u00e9"), L"24|065|Tue Mar|07 AM|%|x\u00e9");
    EXPECT_EQ(t.GetDayOfWeek(), 3); // Sunday is 1
    EXPECT_EQ(t.Format(L""), L"");
    COleDateTime empty;
    // A null status prints as empty text, unlike an invalid one.
    empty.SetStatus(COleDateTime::null);
    EXPECT_EQ(empty.Format(L"%Y"), L"");

    SYSTEMTIME st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(st.wYear, 2024);
    // SYSTEMTIME counts Sunday as 0, so the same Tuesday is 2 here and 3 above.
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_EQ(COleDateTime(st), t);
}

TEST(OleDateTime, ArithmeticCrossesMonthEndsAndLeapDays) {
    const COleDateTimeSpan second(0, 0, 0, 1);
    const COleDateTimeSpan day(1, 0, 0, 0);
    struct Case {
        COleDateTime from;
        COleDateTimeSpan by;
        const wchar_t* expected;
    };
    // The rows around day 0 fail if the span is simply added to the raw value: 0 minus 18 hours
    // would give -0.75, which reads as 18:00 on 1899-12-30, while the right result is stored as
    // -1.25.
    const Case cases[] = {
        {COleDateTime(2024, 1, 31, 23, 59, 59), second, L"2024-02-01 00:00:00"},
        {COleDateTime(2024, 2, 28, 12, 0, 0), day, L"2024-02-29 12:00:00"},
        {COleDateTime(2023, 2, 28, 12, 0, 0), day, L"2023-03-01 12:00:00"},
        {COleDateTime(2023, 12, 31, 23, 59, 59), second, L"2024-01-01 00:00:00"},
        {COleDateTime(2024, 3, 1, 0, 0, 0), -second, L"2024-02-29 23:59:59"},
        {COleDateTime(1899, 12, 30, 0, 0, 0), -COleDateTimeSpan(0, 18, 0, 0), L"1899-12-29 06:00:00"},
        {COleDateTime(1899, 12, 29, 23, 0, 0), COleDateTimeSpan(0, 2, 0, 0), L"1899-12-30 01:00:00"},
        {COleDateTime(2024, 1, 1, 0, 0, 0), COleDateTimeSpan(366, 0, 0, 0), L"2025-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Stamp(c.from + c.by), c.expected);
        EXPECT_EQ(Stamp(c.from + c.by - c.by), Stamp(c.from));
        EXPECT_DOUBLE_EQ(((c.from + c.by) - c.from).GetTotalSeconds(), c.by.GetTotalSeconds());
    }

    // Differences across day 0 and ordering by time, not by the raw value.
    const COleDateTime before(1899, 12, 29, 6, 0, 0), after(1899, 12, 30, 6, 0, 0);
    // The raw values are 0.25 and -1.25, which are 1.5 apart, yet only one day has passed.
    EXPECT_DOUBLE_EQ((after - before).GetTotalSeconds(), 86400.0);
    // 01:00 is stored as about -1.04, a larger number than -1.25 although it is the earlier time.
    EXPECT_LT(COleDateTime(1899, 12, 29, 1, 0, 0), before);
    EXPECT_GT(after, before);
    EXPECT_LE(before, before);

    // Leaving the range or starting from an invalid value gives an invalid result.
    EXPECT_EQ((COleDateTime(9999, 12, 31, 23, 59, 59) + second).GetStatus(), COleDateTime::invalid);
    COleDateTime bad;
    bad.SetDateTime(2023, 2, 29, 0, 0, 0);
    EXPECT_EQ((bad + second).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((bad - after).GetStatus(), COleDateTimeSpan::invalid);
}

TEST(OleDateTimeSpan, TotalSecondsRoundHalfAwayFromZero) {
    struct Case {
        double days;
        double seconds;
    };
    const Case cases[] = {{0.5 / 86400, 1},    {0.49 / 86400, 0}, {-0.5 / 86400, -1},
                          {-1.49 / 86400, -1}, {1.0, 86400},      {-2.5, -216000}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(COleDateTimeSpan(c.days).GetTotalSeconds(), c.seconds) << c.days;

    const COleDateTimeSpan s(2, 3, 4, 5);
    EXPECT_EQ(s.GetDays(), 2);
    EXPECT_EQ(s.GetHours(), 3);
    EXPECT_EQ(s.GetMinutes(), 4);
    EXPECT_EQ(s.GetSeconds(), 5);
    // Negating a span negates its parts too, rather than borrowing from the days.
    EXPECT_EQ((-s).GetHours(), -3);
    EXPECT_DOUBLE_EQ(COleDateTimeSpan(0, 1, 30, 0).GetTotalMinutes(), 90.0);
}

TEST(OleDateTime, CurrentTimeIsTheLocalWallClockInWholeSeconds) {
    UtcZone utc;
    zt::testing::ManualClock clock(1000, 1'704'067'200'000 + 45'678); // 2024-01-01 00:00:45.678
    EXPECT_EQ(Stamp(COleDateTime::GetCurrentTime()), L"2024-01-01 00:00:45");
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1'704'067'245);
    // The fraction is cut off, not rounded: 45.678 gave 45 above, and the extra 0.4 makes 46.078,
    // which gives 46.
    clock.Advance(2 * 86400 * 1000 + 400);
    EXPECT_EQ(Stamp(COleDateTime::GetCurrentTime()), L"2024-01-03 00:00:46");
    EXPECT_EQ(CTime::GetCurrentTime().Format(L"%Y%m%d%H%M%S.png"), L"20240103000046.png");
}

} // namespace

} // namespace datetime_test
