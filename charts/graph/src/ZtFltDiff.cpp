/*
 * Keeps a running sum beside the ring, so a new value is averaged without a pass over the window.
 */
#include "ZtFltDiff.h"

float CZtFltDiff::Apply(std::uint64_t t, float v) {
    if (!m_on) {
        if (!m_window.IsEmpty()) Reset();
        return v;
    }
    bool dropped = false;
    tagVPNT old{};
    if (m_window.Append({t, v}, &dropped, &old)) m_sum += v;
    if (dropped) m_sum -= old.value;
    const std::uint64_t newest = t;
    while (!m_window.IsEmpty() && newest - m_window.Oldest().time > m_period) {
        m_sum -= m_window.Oldest().value;
        m_window.DropOldest();
    }
    const std::uint64_t n = m_window.Count();
    // Empty only when Append got no storage, as a value just stored has age 0 and stops the loop;
    // v passes unfiltered.
    if (n == 0) {
        m_sum = 0;
        m_mean = 0;
        return v;
    }
    m_mean = static_cast<float>(m_sum / static_cast<double>(n));
    return v - m_mean;
}

void CZtFltDiff::Reset() {
    m_window.Clear();
    m_sum = 0;
    m_mean = 0;
}
