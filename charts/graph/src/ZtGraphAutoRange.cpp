/*
 * Keeps a count per value in a sorted map, so the minimum and maximum are its first and last keys
 * and taking a value out needs no rescan.
 */
#include "ZtGraphAutoRange.h"

namespace {
// A NaN compares unequal, so it always counts as a change.
bool Differs(float a, float b) {
    return !(a == b);
}
} // namespace

bool CZtGraphAutoRange::Update() {
    const float oldMin = m_autoMin, oldMax = m_autoMax;
    if (m_values.empty()) {
        m_autoMin = m_autoMax = 0;
    } else {
        m_autoMin = m_values.begin()->first;
        m_autoMax = m_values.rbegin()->first;
    }
    return Differs(m_autoMin, oldMin) || Differs(m_autoMax, oldMax);
}

bool CZtGraphAutoRange::Add(float x) {
    if (!m_auto) {
        if (!m_values.empty()) m_values.clear();
        return false;
    }
    ++m_values[x];
    m_hasValues = true;
    return Update();
}

bool CZtGraphAutoRange::Remove(float x) {
    if (!m_auto) {
        if (!m_values.empty()) m_values.clear();
        return false;
    }
    auto it = m_values.find(x);
    // A value added three times stays in the range until its third removal; one that was never
    // counted is ignored.
    if (it != m_values.end() && --it->second <= 0) m_values.erase(it);
    return Update();
}

void CZtGraphAutoRange::Clear() {
    m_values.clear();
    m_autoMin = m_autoMax = 0;
}
