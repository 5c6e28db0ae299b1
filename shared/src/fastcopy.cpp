#include "shared/fastcopy.h"
#include "fastcopy_kernels.h"

#include <atomic>

#include <immintrin.h>

// Every body here is one decomposition: 512-byte blocks, then at most one chunk of each power of two
// from 256 down to 1 as the bits of the remainder select them. Copies take two shortcuts where they
// are faster and give the same bytes: up to eight vectors are moved straight from both ends, and
// bodies from 4 KiB to the streaming threshold use the processor's fast string move when it has one. The
// bodies are written once with compiler vector types and inlined into SSE2 and AVX functions, which move 16
// and 32 bytes per instruction; AVX is picked on first use when the processor offers it. This file is built
// with loop-pattern recognition off, so the loops below never turn back into calls to memcpy or memset.

namespace {

typedef long long Vec16 __attribute__((vector_size(16), may_alias));
typedef long long Vec16u __attribute__((vector_size(16), aligned(1), may_alias));
typedef long long Vec32 __attribute__((vector_size(32), may_alias));
typedef long long Vec32u __attribute__((vector_size(32), aligned(1), may_alias));

#define ZT_INLINE [[gnu::always_inline]] inline

// One vector move of W bytes (16 or 32). The 32-byte one is used only inside the functions built
// for AVX, where it is a single ymm move; elsewhere W is 16.
template <size_t W, bool Aligned> ZT_INLINE void Move(char* d, const char* s) {
    if constexpr (W == 16 && Aligned)
        *reinterpret_cast<Vec16*>(d) = *reinterpret_cast<const Vec16*>(s);
    else if constexpr (W == 16)
        *reinterpret_cast<Vec16u*>(d) = *reinterpret_cast<const Vec16u*>(s);
    else if constexpr (Aligned)
        *reinterpret_cast<Vec32*>(d) = *reinterpret_cast<const Vec32*>(s);
    else
        *reinterpret_cast<Vec32u*>(d) = *reinterpret_cast<const Vec32u*>(s);
}

template <size_t W, bool Aligned> ZT_INLINE void Store(char* d, uint64_t p) {
    const auto q = static_cast<long long>(p);
    if constexpr (W == 16 && Aligned)
        *reinterpret_cast<Vec16*>(d) = Vec16{q, q};
    else if constexpr (W == 16)
        *reinterpret_cast<Vec16u*>(d) = Vec16u{q, q};
    else if constexpr (Aligned)
        *reinterpret_cast<Vec32*>(d) = Vec32{q, q, q, q};
    else
        *reinterpret_cast<Vec32u*>(d) = Vec32u{q, q, q, q};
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

// A chunk of Bytes as vector moves of W bytes, or of Bytes when the chunk is smaller.
template <size_t W, bool Aligned, size_t Bytes> ZT_INLINE void CopyChunk(char* d, const char* s) {
    constexpr size_t step = W < Bytes ? W : Bytes;
#pragma GCC unroll 32
    for (size_t i = 0; i < Bytes; i += step)
        Move<step, Aligned>(d + i, s + i);
}

template <size_t W, bool Aligned, size_t Bytes> ZT_INLINE void FillChunk(char* d, uint64_t p) {
    constexpr size_t step = W < Bytes ? W : Bytes;
#pragma GCC unroll 32
    for (size_t i = 0; i < Bytes; i += step)
        Store<step, Aligned>(d + i, p);
}

template <size_t W, bool Aligned, size_t Bytes> ZT_INLINE void CopyStep(char*& d, const char*& s, size_t n) {
    if (n & Bytes) {
        CopyChunk<W, Aligned, Bytes>(d, s);
        d += Bytes, s += Bytes;
    }
}

template <size_t W, bool Aligned, size_t Bytes> ZT_INLINE void FillStep(char*& d, uint64_t p, size_t n) {
    if (n & Bytes) {
        FillChunk<W, Aligned, Bytes>(d, p);
        d += Bytes;
    }
}

template <size_t W, bool Aligned> ZT_INLINE void CopyBody(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 512; blocks != 0; --blocks, d += 512, s += 512)
        CopyChunk<W, Aligned, 512>(d, s);
    CopyStep<W, Aligned, 256>(d, s, n);
    CopyStep<W, Aligned, 128>(d, s, n);
    CopyStep<W, Aligned, 64>(d, s, n);
    CopyStep<W, Aligned, 32>(d, s, n);
    CopyStep<W, Aligned, 16>(d, s, n);
    CopyTail(d, s, n);
}

template <size_t W, bool Aligned> ZT_INLINE void FillBody(char* d, uint64_t p, size_t n) {
    for (size_t blocks = n / 512; blocks != 0; --blocks, d += 512)
        FillChunk<W, Aligned, 512>(d, p);
    FillStep<W, Aligned, 256>(d, p, n);
    FillStep<W, Aligned, 128>(d, p, n);
    FillStep<W, Aligned, 64>(d, p, n);
    FillStep<W, Aligned, 32>(d, p, n);
    FillStep<W, Aligned, 16>(d, p, n);
    FillTail(d, p, n);
}

// Streaming: non-temporal stores of the kernel's widest vector on 32-byte aligned destinations,
// the source prefetched a few blocks ahead, and one store fence at the end, so the data is visible
// to other threads before FastCopy or FastFill returns. A fence per block or step would only stall
// the write-combining buffers; ordering against other threads needs just the last one.
constexpr size_t kPrefetchAhead = 1024;

ZT_INLINE void PrefetchBlock(const char* s) {
    for (size_t i = 0; i < 256; i += 64)
        _mm_prefetch(s + kPrefetchAhead + i, _MM_HINT_NTA);
}

// The chunks of a streamed remainder below 256 bytes: 128, 64, 32 and 16 as the bits select them.
template <size_t Bytes> ZT_INLINE void StreamCopyStep16(char*& d, const char*& s, size_t n) {
    if (n & Bytes) {
        for (size_t i = 0; i < Bytes; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(s + i)));
        d += Bytes, s += Bytes;
    }
}

void StreamCopy16(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256, s += 256) {
        PrefetchBlock(s);
        for (size_t i = 0; i < 256; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(s + i)));
    }
    StreamCopyStep16<128>(d, s, n);
    StreamCopyStep16<64>(d, s, n);
    StreamCopyStep16<32>(d, s, n);
    StreamCopyStep16<16>(d, s, n);
    _mm_sfence();
    CopyTail(d, s, n);
}

[[gnu::target("avx")]] void StreamCopy32(char* d, const char* s, size_t n) {
#define ZT_STREAM32(to, from)                                                                                \
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to),                                                      \
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(from)))
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256, s += 256) {
        PrefetchBlock(s);
        for (size_t i = 0; i < 256; i += 32)
            ZT_STREAM32(d + i, s + i);
    }
    for (size_t bytes = 128; bytes >= 32; bytes /= 2) {
        if (n & bytes) {
            for (size_t i = 0; i < bytes; i += 32)
                ZT_STREAM32(d + i, s + i);
            d += bytes, s += bytes;
        }
    }
    StreamCopyStep16<16>(d, s, n);
    _mm_sfence();
    CopyTail(d, s, n);
}
#undef ZT_STREAM32

template <size_t Bytes> ZT_INLINE void StreamFillChunk(char* d, __m128i v) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), v);
}

template <size_t W, size_t Bytes> ZT_INLINE void StreamCopyStep(char*& d, const char*& s, size_t n) {
    if (n & Bytes) {
        StreamCopyChunk<W, Bytes>(d, s);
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

template <size_t W> ZT_INLINE void StreamCopy(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256, s += 256) {
        _mm_prefetch(s + kPrefetchAhead, _MM_HINT_NTA);
        _mm_prefetch(s + kPrefetchAhead + 64, _MM_HINT_NTA);
        _mm_prefetch(s + kPrefetchAhead + 128, _MM_HINT_NTA);
        _mm_prefetch(s + kPrefetchAhead + 192, _MM_HINT_NTA);
        StreamCopyChunk<W, 256>(d, s);
    }
    StreamCopyStep<W, 128>(d, s, n);
    StreamCopyStep<W, 64>(d, s, n);
    StreamCopyStep<W, 32>(d, s, n);
    StreamCopyStep<16, 16>(d, s, n);
    _mm_sfence();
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

// The head is at most 32 bytes, so it is moved with 16-byte moves whatever the width.
ZT_INLINE void CopyHead(char* d, const char* s, size_t n) {
    if (n & 32) {
        Move<16, false>(d, s);
        Move<16, false>(d + 16, s + 16);
        d += 32, s += 32;
    }
    if (n & 16) {
        Move<16, false>(d, s);
        d += 16, s += 16;
    }
    CopyTail(d, s, n);
}

ZT_INLINE void FillHead(char* d, uint64_t p, size_t n) {
    if (n & 32) {
        Store<16, false>(d, p);
        Store<16, false>(d + 16, p);
        d += 32;
    }
    if (n & 16) {
        Store<16, false>(d, p);
        d += 16;
    }
    FillTail(d, p, n);
}

// Copies of at most 8W bytes go straight: the first and the last moves of each size overlap in
// the middle, so any length takes two to eight moves and no branch per power of two. The ranges
// never overlap, so the bytes written twice are written the same.
template <size_t W> ZT_INLINE void CopyEnds(char* d, const char* s, size_t n, size_t moves) {
    for (size_t i = 0; i < moves; ++i) {
        Move<W, false>(d + i * W, s + i * W);
        Move<W, false>(d + n - (i + 1) * W, s + n - (i + 1) * W);
    }
}

template <size_t W> ZT_INLINE void CopySmall(char* d, const char* s, size_t n) {
    if (n > 4 * W)
        CopyEnds<W>(d, s, n, 4);
    else if (n > 2 * W)
        CopyEnds<W>(d, s, n, 2);
    else if (n >= W)
        CopyEnds<W>(d, s, n, 1);
    else if (n >= 16)
        CopyEnds<16>(d, s, n, 1);
    else if (n >= 8) {
        __builtin_memcpy(d, s, 8);
        __builtin_memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        __builtin_memcpy(d, s, 4);
        __builtin_memcpy(d + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
        __builtin_memcpy(d, s, 2);
        __builtin_memcpy(d + n - 2, s + n - 2, 2);
    } else if (n == 1) {
        *d = *s;
    }
}

constexpr size_t kStringMoveFrom = 4096;

// Fast short string moves (ERMS), read once.
bool HasFastStrings() {
    static const bool fast = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
        return (b & (1u << 9)) != 0;
    }();
    return fast;
}

// A whole copy or fill in one function per instruction set, so a call costs one indirect jump.
template <size_t W> ZT_INLINE void* Copy(void* dst, const void* src, size_t n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (n <= 8 * W) {
        if (d != s) CopySmall<W>(d, s, n);
        return dst;
    }
    const zt::MovePlan plan = zt::ClassifyCopy(dst, src, n);
    // The head (at most 32 bytes) as one 32-byte move: the body rewrites what it covered past the
    // head with the same bytes.
    if (plan.head == zt::MovePath::AnyAlign) {
        if constexpr (W == 32)
            Move<32, false>(d, s);
        else
            CopyHead(d, s, 32);
    }
    d += plan.headBytes, s += plan.headBytes;
    // Bodies from 4 KiB up to the streaming threshold go to the processor's string move, which
    // moves whole cache lines at a time on processors with fast string moves and beats any loop of
    // vector moves on data that stays in the caches.
    if (plan.body != zt::MovePath::Stream && plan.bodyBytes >= kStringMoveFrom && HasFastStrings()) {
        size_t count = plan.bodyBytes;
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
        return dst;
    }
    switch (plan.body) {
    case zt::MovePath::None:
        break;
    case zt::MovePath::AnyAlign:
        CopyBody<W, false>(d, s, plan.bodyBytes);
        break;
    case zt::MovePath::Aligned:
        CopyBody<W, true>(d, s, plan.bodyBytes);
        break;
    case zt::MovePath::Stream:
        if constexpr (W == 32)
            StreamCopy32(d, s, plan.bodyBytes);
        else
            StreamCopy16(d, s, plan.bodyBytes);
        break;
    }
    return dst;
}

template <size_t W> ZT_INLINE void* Fill(void* dst, int value, size_t n) {
    const zt::MovePlan plan = zt::ClassifyFill(dst, n);
    const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(value);
    char* d = static_cast<char*>(dst);
    if (plan.head == zt::MovePath::AnyAlign) FillHead(d, pattern, plan.headBytes);
    d += plan.headBytes;
    switch (plan.body) {
    case zt::MovePath::None:
        break;
    case zt::MovePath::AnyAlign:
        FillBody<W, false>(d, pattern, plan.bodyBytes);
        break;
    case zt::MovePath::Aligned:
        FillBody<W, true>(d, pattern, plan.bodyBytes);
        break;
    case zt::MovePath::Stream:
        StreamFill(d, pattern, plan.bodyBytes);
        break;
    }
    return dst;
}

void* CopySse2(void* dst, const void* src, size_t n) {
    return Copy<16>(dst, src, n);
}
void* FillSse2(void* dst, int value, size_t n) {
    return Fill<16>(dst, value, n);
}
[[gnu::target("avx")]] void* CopyAvx(void* dst, const void* src, size_t n) {
    return Copy<32>(dst, src, n);
}
[[gnu::target("avx")]] void* FillAvx(void* dst, int value, size_t n) {
    return Fill<32>(dst, value, n);
}

constexpr zt::detail::Kernels kSse2{CopySse2, FillSse2};
constexpr zt::detail::Kernels kAvx{CopyAvx, FillAvx};

// libgcc's check includes the operating system's support for the ymm state.
bool HasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Chosen on first use; constant-initialised, so FastCopy works from any static constructor.
std::atomic<const zt::detail::Kernels*> active{nullptr};

[[gnu::noinline, gnu::cold]] const zt::detail::Kernels* PickKernels() {
    const zt::detail::Kernels* picked = HasAvx() ? &kAvx : &kSse2;
    active.store(picked, std::memory_order_relaxed);
    return picked;
}

ZT_INLINE const zt::detail::Kernels& Active() {
    const zt::detail::Kernels* k = active.load(std::memory_order_relaxed);
    return k ? *k : *PickKernels();
}

} // namespace

namespace zt::detail {

const Kernels& Sse2Kernels() {
    return kSse2;
}

const Kernels* AvxKernels() {
    return HasAvx() ? &kAvx : nullptr;
}

} // namespace zt::detail

void* FastCopy(void* dst, const void* src, size_t n) {
    return Active().copy(dst, src, n);
}

void* FastFill(void* dst, int value, size_t n) {
    return Active().fill(dst, value, n);
}
