#include "FrameRate.h"

namespace {
int Next(int i) {
    return (i + 1) % FrameRateRing::kSlots;
}
} // namespace

void StampFrame(FrameRateRing& ring, bool& started, DWORD windowMs) {
    const DWORD now = GetTickCount();
    if (!started) {
        for (DWORD& t : ring.ticks)
            t = now;
        ring.head = ring.tail = 0;
        started = true;
        return;
    }
    ring.head = Next(ring.head);
    ring.ticks[ring.head] = now;
    // A full ring keeps its newest 8191 stamps rather than reading as empty.
    if (ring.head == ring.tail) ring.tail = Next(ring.tail);
    // Unsigned differences stay right across the tick counter's wrap.
    while (ring.tail != ring.head && now - ring.ticks[ring.tail] > windowMs)
        ring.tail = Next(ring.tail);
}

float MeasureFrameRate(FrameRateRing& ring) {
    if (ring.head == ring.tail) return 0.0f;
    const int n =
        ring.head > ring.tail ? ring.head - ring.tail : ring.head - ring.tail + FrameRateRing::kSlots;
    ring.ticks[ring.head] = GetTickCount();
    const DWORD d = ring.ticks[ring.head] - ring.ticks[ring.tail];
    if (d == 0) return 0.0f;
    return float(double(n) * 1000.0 / double(d));
}
