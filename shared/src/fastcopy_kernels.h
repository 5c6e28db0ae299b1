// The vector kernels behind FastCopy, in an SSE2, an AVX and an AVX-512 variant.
// Internal to the library and its tests, which run every variant the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt::detail {

// FastCopy built for one instruction set.
struct Kernels {
    void* (*copy)(void* dst, const void* src, size_t n);
};

const Kernels& Sse2Kernels();
const Kernels* AvxKernels();    // null when the processor or the system lacks AVX
const Kernels* Avx512Kernels(); // null when the processor or the system lacks AVX-512

// The size of the largest cache the system reports, 0 when it reports none.
size_t LastLevelCacheBytes();
// Replaces the streaming threshold read from the caches (0: read it again on next use), so that
// the streaming paths can be run on blocks of a few MiB.
void SetStreamThreshold(size_t bytes);

} // namespace zt::detail
