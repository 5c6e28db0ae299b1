// The vector kernels behind FastCopy and FastFill, in an SSE2 and an AVX variant.
// Internal to the library and its tests, which run every variant the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt::detail {

struct Kernels {
    void (*copyAnyAlign)(char* d, const char* s, size_t n);
    void (*copyAligned)(char* d, const char* s, size_t n);
    void (*fillAnyAlign)(char* d, uint64_t pattern, size_t n);
    void (*fillAligned)(char* d, uint64_t pattern, size_t n);
};

const Kernels& Sse2Kernels();
const Kernels* AvxKernels(); // null when the processor or the system lacks AVX

void* CopyWith(const Kernels& kernels, void* dst, const void* src, size_t n);
void* FillWith(const Kernels& kernels, void* dst, int value, size_t n);

} // namespace zt::detail
