// The value range of a curve: fixed, or following the values in its point ring.
// Guarded by the renderer's lock.
#pragma once

#include <map>

class CZtGraphAutoRange {
public:
    virtual ~CZtGraphAutoRange() = default;

    // Counts x in (or out of) the range; true when the automatic minimum or maximum
    // changed. While the automatic flag is off they only drop the counted values.
    bool Add(float x);
    bool Remove(float x);
    // Forgets every counted value; the automatic minimum and maximum become 0.
    void Clear();

    // The range a curve is drawn in: the automatic one while the flag is on.
    float Min() const { return m_auto ? m_autoMin : m_fixedMin; }
    float Max() const { return m_auto ? m_autoMax : m_fixedMax; }

    float m_autoMin = 0;
    float m_autoMax = 0;
    float m_fixedMin = 0;
    float m_fixedMax = 0;
    bool m_auto = false;
    bool m_hasValues = false;
    std::map<float, int> m_values; // value -> how often it lies in the point ring

private:
    bool Update();
};
