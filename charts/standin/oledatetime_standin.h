// Temporary stand-in until the platform's COleDateTime lands; removed then.
#pragma once

class COleDateTime {
public:
    COleDateTime() = default;
    explicit COleDateTime(double dt) : m_dt(dt) {}
    bool operator==(const COleDateTime& o) const { return m_dt == o.m_dt && m_status == o.m_status; }

    double m_dt = 0;
    int m_status = 0;
};
