// A seconds clock on the performance counter. No locks: one owner.
#pragma once

#include <windows.h>

class CZTTimer {
public:
    // Starts at construction.
    CZTTimer();
    virtual ~CZTTimer();

    // Puts the origin at the current counter.
    void Reset();
    // Seconds since the origin.
    double GetElapsed() const;

    double frequency = 0.0;      // counts per second
    double start = 0.0;          // seconds of the counter at the origin
    LONGLONG startCount = 0;     // counter at the origin
    LONGLONG frequencyCount = 0; // counts per second
};
