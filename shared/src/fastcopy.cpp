#include "shared/fastcopy.h"
#include "fastcopy_kernels.h"

#include <immintrin.h>

// Every routine here is one decomposition: 512-byte blocks, then at most one chunk of each power of two
// from 256 down to 1 as the bits of the remainder select them. The bodies are written once with
// compiler vector types and inlined into an SSE2 and an AVX function; inside the AVX ones a 32-byte
// move is a single ymm move. This file is built with loop-pattern recognition off, so the loops below
// never turn back into calls to memcpy or memset.

namespace {

typedef long long Vec32 __attribute__((vector_size(32), may_alias));
typedef long long Vec32u __attribute__((vector_size(32), aligned(1), may_alias));
typedef long long Vec16 __attribute__((vector_size(16), may_alias));
typedef long long Vec16u __attribute__((vector_size(16), aligned(1), may_alias));

#define ZT_INLINE [[gnu::always_inline]] inline

template <bool Aligned> ZT_INLINE void Move16(char* d, const char* s) {
    if constexpr (Aligned)
        *reinterpret_cast<Vec16*>(d) = *reinterpret_cast<const Vec16*>(s);
    else
        *reinterpret_cast<Vec16u*>(d) = *reinterpret_cast<const Vec16u*>(s);
}

// Wide: one 32-byte move, used only inside the AVX functions; otherwise two 16-byte moves, which
// keeps the SSE2 code free of spills.
template <bool Wide, bool Aligned> ZT_INLINE void Move32(char* d, const char* s) {
    if constexpr (!Wide) {
        Move16<Aligned>(d, s);
        Move16<Aligned>(d + 16, s + 16);
    } else if constexpr (Aligned) {
        *reinterpret_cast<Vec32*>(d) = *reinterpret_cast<const Vec32*>(s);
    } else {
        *reinterpret_cast<Vec32u*>(d) = *reinterpret_cast<const Vec32u*>(s);
    }
}

template <bool Aligned> ZT_INLINE void Store16(char* d, uint64_t p) {
    if constexpr (Aligned)
        *reinterpret_cast<Vec16*>(d) = Vec16{(long long)p, (long long)p};
    else
        *reinterpret_cast<Vec16u*>(d) = Vec16u{(long long)p, (long long)p};
}

template <bool Wide, bool Aligned> ZT_INLINE void Store32(char* d, uint64_t p) {
    const auto q = static_cast<long long>(p);
    if constexpr (!Wide) {
        Store16<Aligned>(d, p);
        Store16<Aligned>(d + 16, p);
    } else if constexpr (Aligned) {
        *reinterpret_cast<Vec32*>(d) = Vec32{q, q, q, q};
    } else {
        *reinterpret_cast<Vec32u*>(d) = Vec32u{q, q, q, q};
    }
}

// The chunks below 16 bytes: ordinary 8-, 4-, 2- and 1-byte moves.
ZT_INLINE void CopyTail(char* d, const char* s, size_t n) {
    if (n & 8) {
        __builtin_memcpy(d, s, 8);
        d += 8, s += 8;
    }
    if (n & 4) {
        __builtin_memcpy(d, s, 4);
        d += 4, s += 4;
    }
    if (n & 2) {
        __builtin_memcpy(d, s, 2);
        d += 2, s += 2;
    }
    if (n & 1) *d = *s;
}

ZT_INLINE void FillTail(char* d, uint64_t p, size_t n) {
    if (n & 8) {
        __builtin_memcpy(d, &p, 8);
        d += 8;
    }
    if (n & 4) {
        __builtin_memcpy(d, &p, 4);
        d += 4;
    }
    if (n & 2) {
        __builtin_memcpy(d, &p, 2);
        d += 2;
    }
    if (n & 1) *d = static_cast<char>(p);
}

template <bool Wide, bool Aligned, size_t Bytes> ZT_INLINE void CopyChunk(char* d, const char* s) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 32)
        Move32<Wide, Aligned>(d + i, s + i);
}

template <bool Wide, bool Aligned, size_t Bytes> ZT_INLINE void FillChunk(char* d, uint64_t p) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 32)
        Store32<Wide, Aligned>(d + i, p);
}

template <bool Wide, bool Aligned, size_t Bytes> ZT_INLINE void CopyStep(char*& d, const char*& s, size_t n) {
    if (n & Bytes) {
        CopyChunk<Wide, Aligned, Bytes>(d, s);
        d += Bytes, s += Bytes;
    }
}

template <bool Wide, bool Aligned, size_t Bytes> ZT_INLINE void FillStep(char*& d, uint64_t p, size_t n) {
    if (n & Bytes) {
        FillChunk<Wide, Aligned, Bytes>(d, p);
        d += Bytes;
    }
}

template <bool Wide, bool Aligned> ZT_INLINE void CopyBody(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 512; blocks != 0; --blocks, d += 512, s += 512)
        CopyChunk<Wide, Aligned, 512>(d, s);
    CopyStep<Wide, Aligned, 256>(d, s, n);
    CopyStep<Wide, Aligned, 128>(d, s, n);
    CopyStep<Wide, Aligned, 64>(d, s, n);
    CopyStep<Wide, Aligned, 32>(d, s, n);
    if (n & 16) {
        Move16<Aligned>(d, s);
        d += 16, s += 16;
    }
    CopyTail(d, s, n);
}

template <bool Wide, bool Aligned> ZT_INLINE void FillBody(char* d, uint64_t p, size_t n) {
    for (size_t blocks = n / 512; blocks != 0; --blocks, d += 512)
        FillChunk<Wide, Aligned, 512>(d, p);
    FillStep<Wide, Aligned, 256>(d, p, n);
    FillStep<Wide, Aligned, 128>(d, p, n);
    FillStep<Wide, Aligned, 64>(d, p, n);
    FillStep<Wide, Aligned, 32>(d, p, n);
    if (n & 16) {
        Store16<Aligned>(d, p);
        d += 16;
    }
    FillTail(d, p, n);
}

// Streaming: 16-byte non-temporal stores on 32-byte aligned destinations, a store fence after every
// step, so the data is visible to other threads before FastCopy or FastFill returns.
template <size_t Bytes> ZT_INLINE void StreamCopyChunk(char* d, const char* s) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(s + i)));
}

template <size_t Bytes> ZT_INLINE void StreamFillChunk(char* d, __m128i v) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), v);
}

template <size_t Bytes> ZT_INLINE void StreamCopyStep(char*& d, const char*& s, size_t n) {
    if (n & Bytes) {
        StreamCopyChunk<Bytes>(d, s);
        _mm_sfence();
        d += Bytes, s += Bytes;
    }
}

template <size_t Bytes> ZT_INLINE void StreamFillStep(char*& d, __m128i v, size_t n) {
    if (n & Bytes) {
        StreamFillChunk<Bytes>(d, v);
        _mm_sfence();
        d += Bytes;
    }
}

void StreamCopy(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256, s += 256)
        StreamCopyChunk<256>(d, s);
    _mm_sfence();
    StreamCopyStep<128>(d, s, n);
    StreamCopyStep<64>(d, s, n);
    StreamCopyStep<32>(d, s, n);
    StreamCopyStep<16>(d, s, n);
    CopyTail(d, s, n);
}

void StreamFill(char* d, uint64_t p, size_t n) {
    const __m128i v = _mm_set1_epi64x(static_cast<long long>(p));
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256)
        StreamFillChunk<256>(d, v);
    _mm_sfence();
    StreamFillStep<128>(d, v, n);
    StreamFillStep<64>(d, v, n);
    StreamFillStep<32>(d, v, n);
    StreamFillStep<16>(d, v, n);
    FillTail(d, p, n);
}

void CopyAnyAlignSse2(char* d, const char* s, size_t n) {
    CopyBody<false, false>(d, s, n);
}
void CopyAlignedSse2(char* d, const char* s, size_t n) {
    CopyBody<false, true>(d, s, n);
}
void FillAnyAlignSse2(char* d, uint64_t p, size_t n) {
    FillBody<false, false>(d, p, n);
}
void FillAlignedSse2(char* d, uint64_t p, size_t n) {
    FillBody<false, true>(d, p, n);
}

[[gnu::target("avx")]] void CopyAnyAlignAvx(char* d, const char* s, size_t n) {
    CopyBody<true, false>(d, s, n);
}
[[gnu::target("avx")]] void CopyAlignedAvx(char* d, const char* s, size_t n) {
    CopyBody<true, true>(d, s, n);
}
[[gnu::target("avx")]] void FillAnyAlignAvx(char* d, uint64_t p, size_t n) {
    FillBody<true, false>(d, p, n);
}
[[gnu::target("avx")]] void FillAlignedAvx(char* d, uint64_t p, size_t n) {
    FillBody<true, true>(d, p, n);
}

constexpr zt::detail::Kernels kSse2{CopyAnyAlignSse2, CopyAlignedSse2, FillAnyAlignSse2, FillAlignedSse2};
constexpr zt::detail::Kernels kAvx{CopyAnyAlignAvx, CopyAlignedAvx, FillAnyAlignAvx, FillAlignedAvx};

bool HasAvx() {
    // libgcc's check includes the operating system's support for the ymm state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

} // namespace

namespace zt::detail {

const Kernels& Sse2Kernels() {
    return kSse2;
}

const Kernels* AvxKernels() {
    static const bool avx = HasAvx();
    return avx ? &kAvx : nullptr;
}

const Kernels& ActiveKernels() {
    static const Kernels& active = AvxKernels() ? kAvx : kSse2;
    return active;
}

void* CopyWith(const Kernels& kernels, void* dst, const void* src, size_t n) {
    const MovePlan plan = ClassifyCopy(dst, src, n);
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (plan.head == MovePath::AnyAlign) kernels.copyAnyAlign(d, s, plan.headBytes);
    d += plan.headBytes, s += plan.headBytes;
    switch (plan.body) {
    case MovePath::None:
        break;
    case MovePath::AnyAlign:
        kernels.copyAnyAlign(d, s, plan.bodyBytes);
        break;
    case MovePath::Aligned:
        kernels.copyAligned(d, s, plan.bodyBytes);
        break;
    case MovePath::Stream:
        StreamCopy(d, s, plan.bodyBytes);
        break;
    }
    return dst;
}

void* FillWith(const Kernels& kernels, void* dst, int value, size_t n) {
    const MovePlan plan = ClassifyFill(dst, n);
    const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(value);
    char* d = static_cast<char*>(dst);
    if (plan.head == MovePath::AnyAlign) kernels.fillAnyAlign(d, pattern, plan.headBytes);
    d += plan.headBytes;
    switch (plan.body) {
    case MovePath::None:
        break;
    case MovePath::AnyAlign:
        kernels.fillAnyAlign(d, pattern, plan.bodyBytes);
        break;
    case MovePath::Aligned:
        kernels.fillAligned(d, pattern, plan.bodyBytes);
        break;
    case MovePath::Stream:
        StreamFill(d, pattern, plan.bodyBytes);
        break;
    }
    return dst;
}

} // namespace zt::detail

void* FastCopy(void* dst, const void* src, size_t n) {
    return zt::detail::CopyWith(zt::detail::ActiveKernels(), dst, src, n);
}

void* FastFill(void* dst, int value, size_t n) {
    return zt::detail::FillWith(zt::detail::ActiveKernels(), dst, value, n);
}
