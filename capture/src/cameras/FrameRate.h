// The frame-rate meter: a ring of the GetTickCount stamps of recent frames. Never allocates.
// No locks: the owner guards the ring.
#pragma once

#include <windows.h>

struct FrameRateRing {
    static constexpr int kSlots = 8192;
    DWORD ticks[kSlots]; // milliseconds
    int head;            // the newest stamp
    int tail;            // the oldest stamp still inside the window
};

// Adds a frame stamped now. The first frame (started false) fills every slot with now and sets
// started; later ones drop stamps older than windowMs from the tail.
void StampFrame(FrameRateRing& ring, bool& started, DWORD windowMs);
// Frames per second over the window. Reading stamps the newest slot with now, so the rate falls
// while no frames come.
float MeasureFrameRate(FrameRateRing& ring);
