// Thread placement for the benchmarks that compare two sides in one process: the cores of a
// machine are not equal (one may decode the same picture a third slower than another), so the
// threads that do a side's measured work run on the same core as the other side's, and the
// helpers (servers, receivers) on another one.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <vector>

// The cores the process may run on (taskset's), lowest first.
inline std::vector<int> AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

// Keeps the calling thread, and the threads it starts from now on, on one core.
inline bool PinThisThread(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The two cores the sides' work and their helpers run on: the first two allowed (one core for
// both when only one is allowed).
struct Placement {
    int work = 0, helpers = 0;
    bool pinned = false;
    static Placement Choose() {
        const std::vector<int> cores = AllowedCores();
        if (cores.empty()) return {};
        return {cores[0], cores.size() > 1 ? cores[1] : cores[0], true};
    }
};
