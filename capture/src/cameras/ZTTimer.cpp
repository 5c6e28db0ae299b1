/*
 * Converts the performance counter to seconds; the constructor must read the frequency before
 * calling Reset, which divides by it, and GetElapsed subtracts the origin Reset stored.
 */
#include "ZTTimer.h"

namespace {
LONGLONG Counter() {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}
} // namespace

CZTTimer::CZTTimer() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    frequencyCount = f.QuadPart;
    frequency = double(f.QuadPart);
    Reset();
}

CZTTimer::~CZTTimer() = default;

void CZTTimer::Reset() {
    startCount = Counter();
    start = double(startCount) / frequency;
}

double CZTTimer::GetElapsed() const {
    return double(Counter()) / frequency - start;
}
