// COleDateTime: a date and time as a DATE (days since 30 December 1899, the fraction being
// the time of day) with a validity status. Only what the system's records use: a value that
// is copied and compared. Thread rule: a value; share one between threads only for reading.
#pragma once

using DATE = double;

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2, error = -1 };

    COleDateTime() = default;
    explicit COleDateTime(DATE dt) : m_dt(dt) {}

    bool operator==(const COleDateTime& other) const {
        return m_dt == other.m_dt && m_status == other.m_status;
    }

    DATE m_dt = 0;
    DateTimeStatus m_status = valid;
};
