// COleDateTime: a date and time as a DATE (days since 30 December 1899, the fraction being
// the time of day; before that day the fraction still counts forward from midnight) with a
// validity status. COleDateTimeSpan: a signed length of time in days.
//
// Valid dates lie from 1 January 100 to 31 December 9999; an operation that leaves that range,
// or starts from an invalid value, gives an invalid result. Values resolve to whole seconds:
// the parts and Format round to the nearest second.
//
// Thread rule: values; share one between threads only for reading. GetCurrentTime reads the
// process wall clock (zt::clock), so tests set it through the manual clock.
#pragma once

#include "afx/cstring.h"
#include "win/types.h"

using DATE = double;

class COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() = default;
    COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(LONG days, int hours, int minutes, int seconds);

    void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    double GetTotalMinutes() const;
    // Whole seconds: days x 86400, rounded half away from zero.
    double GetTotalSeconds() const;
    // The parts of the span rounded to whole seconds; each carries the span's sign.
    LONG GetDays() const;
    LONG GetHours() const;
    LONG GetMinutes() const;
    LONG GetSeconds() const;

    COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
    COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
    COleDateTimeSpan operator-() const;
    COleDateTimeSpan& operator+=(const COleDateTimeSpan& other) { return *this = *this + other; }
    COleDateTimeSpan& operator-=(const COleDateTimeSpan& other) { return *this = *this - other; }
    bool operator==(const COleDateTimeSpan& o) const { return m_status == o.m_status && m_span == o.m_span; }
    bool operator!=(const COleDateTimeSpan& o) const { return !(*this == o); }
    bool operator<(const COleDateTimeSpan& o) const { return m_span < o.m_span; }
    bool operator>(const COleDateTimeSpan& o) const { return m_span > o.m_span; }
    bool operator<=(const COleDateTimeSpan& o) const { return m_span <= o.m_span; }
    bool operator>=(const COleDateTimeSpan& o) const { return m_span >= o.m_span; }

    double m_span = 0;
    DateTimeSpanStatus m_status = valid;
};

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2, error = -1 };

    COleDateTime() = default;
    explicit COleDateTime(DATE dt);
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    explicit COleDateTime(const SYSTEMTIME& time);

    // The local time now, whole seconds.
    static COleDateTime GetCurrentTime();

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }
    // 0 and a valid value when the parts name a real moment of the range; otherwise 1 and an
    // invalid value.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    bool GetAsSystemTime(SYSTEMTIME& time) const;

    // Each part of a value that is not valid is -1. Day of week: 1 = Sunday ... 7 = Saturday.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;

    // strftime's %-codes in the C locale (%Y %m %d %H %M %S %y %j %a %b %p %% ...). An invalid
    // value gives "Invalid DateTime", a null one an empty text.
    CString Format(LPCTSTR format) const;

    operator DATE() const { return m_dt; }

    COleDateTimeSpan operator-(const COleDateTime& other) const;
    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
    COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }

    bool operator==(const COleDateTime& other) const {
        return m_dt == other.m_dt && m_status == other.m_status;
    }
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    // Order by time, which for dates before 30 December 1899 is not the order of m_dt.
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const { return other < *this; }
    bool operator<=(const COleDateTime& other) const { return !(other < *this); }
    bool operator>=(const COleDateTime& other) const { return !(*this < other); }

    DATE m_dt = 0;
    DateTimeStatus m_status = valid;
};
