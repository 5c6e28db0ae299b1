// The model part of a stat-hist frame: its series, the block vectors of finished measurements
// and the live vector of the time-window frame.
#pragma once

#include "HistBlocks.h"

#include <afxmt.h>

#include <atomic>
#include <memory>
#include <vector>

using HistVector = std::vector<tagHIST_BLOCK>;
// A finished vector is shared with the hand-out of its record, which reads it after the frame's
// lock is let go; only the best flag, which the record leaves out, changes after the finish.
using HistVectorPtr = std::shared_ptr<HistVector>;
using HistVectors = std::vector<HistVectorPtr>; // oldest first

inline HistVectorPtr MakeHistVector(HistVector blocks = {}) {
    return std::make_shared<HistVector>(std::move(blocks));
}

class CWndHistHelper {
public:
    virtual ~CWndHistHelper() = default;

    // Under lock: the vectors, the series and the measurement generation.
    HistVectors stored;
    HistVectors live; // the time-window frame's one live vector
    std::vector<tagHIST_SERIES> series;
    // Counted up by every start, so a live vector computed for an earlier measurement is dropped.
    unsigned generation = 0;

    std::atomic<bool> started{false};
    COleDateTime startTime; // local time of the start, whole seconds
    // Process-clock milliseconds of the start: duration and delay do not follow clock changes.
    ULONGLONG startTick = 0;
    std::atomic<double> duration{0}; // seconds; above 0 the frame finishes by itself
    std::atomic<double> interval{0}; // grouping interval of the time windows

    CCriticalSection lock;

    // Whole seconds since the start, on the process clock.
    ULONGLONG SecondsSinceStart() const { return (GetTickCount64() - startTick) / 1000; }
};
