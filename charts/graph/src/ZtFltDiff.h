// The differential (moving-average high-pass) filter of a curve: a pushed value minus the
// mean of the values of the last period. Guarded by the renderer's lock.
#pragma once

#include <cstdint>

#include "GraphRing.h"

class CZtFltDiff {
public:
    struct tagVPNT {
        std::uint64_t time;
        double value;
    };

    CZtFltDiff() : m_window(65536) {}
    virtual ~CZtFltDiff() = default;

    // The value to store for v at time t: v less the window's mean while the filter is
    // on, v itself (after emptying the window) while it is off.
    float Apply(std::uint64_t t, float v);
    // Empties the window (switching the filter on or off starts afresh).
    void Reset();

    bool m_on = false;
    std::uint64_t m_period = 5000000; // microseconds
    GraphRing<tagVPNT> m_window;
    double m_sum = 0;
    float m_mean = 0;
};
