// The DirectDraw stand-in's process state: the window source, the fault switches, the
// surfaces that exist and the video memory budget.
#include "ddraw_internal.h"

#include <atomic>
#include <set>

namespace zt::gdi {

namespace {

std::atomic<DirectDrawWindows*> g_windows{nullptr};
std::atomic<std::uint64_t> g_presents{0};

// The display's memory for surfaces asked for in video memory.
constexpr size_t kVideoMemoryBytes = size_t(256) << 20;

// Lock order: a surface's own lock may be taken under surfacesLock, and lock under a
// surface's lock; never the other way round.
struct Shared {
    std::mutex lock; // guards faults and videoUsed
    DirectDrawFaults faults;
    size_t videoUsed = 0;
    std::mutex surfacesLock; // guards surfaces
    std::set<ddraw::Surface*> surfaces;
};

Shared& State() {
    static Shared state;
    return state;
}

} // namespace

void SetDirectDrawWindows(DirectDrawWindows* source) {
    g_windows.store(source);
}

void SetDirectDrawFaults(const DirectDrawFaults& faults) {
    std::lock_guard hold(State().lock);
    State().faults = faults;
}

DirectDrawFaults GetDirectDrawFaults() {
    std::lock_guard hold(State().lock);
    return State().faults;
}

void LoseDirectDrawSurfaces() {
    // Surfaces unregister first thing in their destructor, so each one seen here is whole.
    std::lock_guard hold(State().surfacesLock);
    for (ddraw::Surface* s : State().surfaces)
        s->MarkLost();
}

std::uint64_t DirectDrawPresentCount() {
    return g_presents.load();
}

namespace ddraw {

DirectDrawWindows* Windows() {
    return g_windows.load();
}

DirectDrawFaults Faults() {
    return GetDirectDrawFaults();
}

void CountPresent() {
    g_presents.fetch_add(1);
}

void Register(Surface* surface) {
    std::lock_guard hold(State().surfacesLock);
    State().surfaces.insert(surface);
}

void Unregister(Surface* surface) {
    std::lock_guard hold(State().surfacesLock);
    State().surfaces.erase(surface);
}

bool TakeVideoMemory(size_t bytes) {
    std::lock_guard hold(State().lock);
    Shared& s = State();
    if (s.faults.videoMemoryFull || bytes > kVideoMemoryBytes - s.videoUsed) return false;
    s.videoUsed += bytes;
    return true;
}

void GiveVideoMemory(size_t bytes) {
    std::lock_guard hold(State().lock);
    State().videoUsed -= bytes;
}

} // namespace ddraw
} // namespace zt::gdi
