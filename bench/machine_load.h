// The machine's load, printed beside a benchmark's figures: a shared machine moves them.
#pragma once

#include <cstdio>

// The load average over the last minute; 0 where it cannot be read.
inline double LoadAverage() {
    double one = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}
