#include "shared/fastcopy.h"
#include "fastcopy_kernels.h"

#include <atomic>

#include <immintrin.h>

// The SSE2 and AVX bodies are one decomposition: 512-byte blocks, then at most one chunk of each
// power of two from 256 down to 16 as the bits of the remainder select them, and what is left below
// 16 bytes as one move that ends at the last byte (it rewrites bytes already copied with the same
// values). Copies take shortcuts where they are faster and give the same bytes: up to eight vectors
// are moved straight from both ends, bodies from 4 KiB to the streaming threshold use the processor's
// fast string move when it has one, and the AVX-512 copy moves groups of 64-byte vectors from the
// destination's cache line on. Which copies stream is always the plan's (ClassifyCopy). The bodies
// are written once with compiler vector types and inlined into SSE2, AVX and AVX-512 functions; the
// widest the processor offers is picked once, on first use. Copies of up to 64 bytes never come
// here: FastCopy moves them inline. This file is built with loop-pattern recognition off, so the
// loops below never turn back into calls to memcpy or memset.

namespace {

typedef long long Vec16 __attribute__((vector_size(16), may_alias));
typedef long long Vec16u __attribute__((vector_size(16), aligned(1), may_alias));
typedef long long Vec32 __attribute__((vector_size(32), may_alias));
typedef long long Vec32u __attribute__((vector_size(32), aligned(1), may_alias));
typedef long long Vec64u __attribute__((vector_size(64), aligned(1), may_alias));

#define ZT_INLINE [[gnu::always_inline]] inline

// One vector of W bytes (16, 32 or 64). The wider ones are used only inside the functions built for
// AVX and AVX-512, where each is a single ymm or zmm register; elsewhere W is 16. Passed by
// reference: a wide vector by value would change the calling convention of these helpers, which are
// compiled without AVX and only ever inlined into the functions built for it.
typedef long long Reg16 __attribute__((vector_size(16)));
typedef long long Reg32 __attribute__((vector_size(32)));
typedef long long Reg64 __attribute__((vector_size(64)));
template <size_t W> struct VecType { using T = Reg16; };
template <> struct VecType<32> { using T = Reg32; };
template <> struct VecType<64> { using T = Reg64; };
template <size_t W> using VecOf = typename VecType<W>::T;

// 64-byte moves always use the unaligned form: the plan aligns the destination to 32 bytes only,
// and on an address that happens to be aligned the unaligned form costs the same.
template <size_t W, bool Aligned> ZT_INLINE void Load(VecOf<W>& v, const char* s) {
    if constexpr (W == 64)
        v = *reinterpret_cast<const Vec64u*>(s);
    else if constexpr (W == 16 && Aligned)
        v = *reinterpret_cast<const Vec16*>(s);
    else if constexpr (W == 16)
        v = *reinterpret_cast<const Vec16u*>(s);
    else if constexpr (Aligned)
        v = *reinterpret_cast<const Vec32*>(s);
    else
        v = *reinterpret_cast<const Vec32u*>(s);
}

template <size_t W, bool Aligned> ZT_INLINE void Put(char* d, const VecOf<W>& v) {
    if constexpr (W == 64)
        *reinterpret_cast<Vec64u*>(d) = v;
    else if constexpr (W == 16 && Aligned)
        *reinterpret_cast<Vec16*>(d) = v;
    else if constexpr (W == 16)
        *reinterpret_cast<Vec16u*>(d) = v;
    else if constexpr (Aligned)
        *reinterpret_cast<Vec32*>(d) = v;
    else
        *reinterpret_cast<Vec32u*>(d) = v;
}

template <size_t W, bool Aligned> ZT_INLINE void Move(char* d, const char* s) {
    VecOf<W> v;
    Load<W, Aligned>(v, s);
    Put<W, Aligned>(d, v);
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

// A chunk of Bytes as vector moves of W bytes, or of Bytes when the chunk is smaller. Four vectors
// are loaded before they are stored: the compiler cannot reorder moves whose ranges it cannot tell
// apart, and a load issued behind a store to an address with the same low 12 bits waits for it.
template <size_t W, bool Aligned, size_t Bytes> ZT_INLINE void CopyChunk(char* d, const char* s) {
    constexpr size_t step = W < Bytes ? W : Bytes;
    constexpr size_t group = 4 * step < Bytes ? 4 * step : Bytes;
#pragma GCC unroll 32
    for (size_t g = 0; g < Bytes; g += group) {
        VecOf<step> v[group / step];
#pragma GCC unroll 4
        for (size_t k = 0; k < group / step; ++k)
            Load<step, Aligned>(v[k], s + g + k * step);
#pragma GCC unroll 4
        for (size_t k = 0; k < group / step; ++k)
            Put<step, Aligned>(d + g + k * step, v[k]);
    }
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

// n is at least 16: the bytes below 16 are one move ending at the end, over bytes already copied.
template <size_t W, bool Aligned> ZT_INLINE void CopyBody(char* d, const char* s, size_t n) {
    for (size_t blocks = n / 512; blocks != 0; --blocks, d += 512, s += 512)
        CopyChunk<W, Aligned, 512>(d, s);
    CopyStep<W, Aligned, 256>(d, s, n);
    CopyStep<W, Aligned, 128>(d, s, n);
    CopyStep<W, Aligned, 64>(d, s, n);
    CopyStep<W, Aligned, 32>(d, s, n);
    CopyStep<W, Aligned, 16>(d, s, n);
    if (const size_t rest = n & 15) Move<16, false>(d + rest - 16, s + rest - 16);
}

// The same bytes with fewer branches, for the widest moves: blocks of eight vectors, at most one
// group of four, then the last four vectors of the body ending at its end (over bytes already
// copied). n is more than 4W.
template <size_t W> ZT_INLINE void CopyBodyGroups(char* d, const char* s, size_t n) {
    char* const dEnd = d + n;
    const char* const sEnd = s + n;
    for (; n > 8 * W; n -= 8 * W, d += 8 * W, s += 8 * W)
        CopyChunk<W, false, 8 * W>(d, s);
    if (n > 4 * W) CopyChunk<W, false, 4 * W>(d, s);
    CopyChunk<W, false, 4 * W>(dEnd - 4 * W, sEnd - 4 * W);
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

// 64-byte non-temporal stores write whole cache lines at once. The destination is aligned to 32
// bytes; one 32-byte streamed move brings it to a cache line.
[[gnu::target("avx512f")]] void StreamCopy64(char* d, const char* s, size_t n) {
    if ((reinterpret_cast<uintptr_t>(d) & 32) != 0) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(s)));
        d += 32, s += 32, n -= 32;
    }
    for (size_t blocks = n / 256; blocks != 0; --blocks, d += 256, s += 256) {
        PrefetchBlock(s);
        __m512i v[4];
        for (size_t i = 0; i < 4; ++i)
            v[i] = _mm512_loadu_si512(s + 64 * i);
        for (size_t i = 0; i < 4; ++i)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64 * i), v[i]);
    }
    for (size_t bytes = 128; bytes >= 32; bytes /= 2) {
        if (n & bytes) {
            for (size_t i = 0; i < bytes; i += 32)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i),
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(s + i)));
            d += bytes, s += bytes;
        }
    }
    StreamCopyStep16<16>(d, s, n);
    _mm_sfence();
    CopyTail(d, s, n);
}

template <size_t Bytes> ZT_INLINE void StreamFillChunk(char* d, __m128i v) {
#pragma GCC unroll 16
    for (size_t i = 0; i < Bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), v);
}

template <size_t Bytes> ZT_INLINE void StreamFillStep(char*& d, __m128i v, size_t n) {
    if (n & Bytes) {
        StreamFillChunk<Bytes>(d, v);
        _mm_sfence();
        d += Bytes;
    }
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
template <size_t W, size_t Moves> ZT_INLINE void CopyEnds(char* d, const char* s, size_t n) {
    VecOf<W> head[Moves], tail[Moves];
#pragma GCC unroll 8
    for (size_t i = 0; i < Moves; ++i) {
        Load<W, false>(head[i], s + i * W);
        Load<W, false>(tail[i], s + n - (i + 1) * W);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < Moves; ++i) {
        Put<W, false>(d + i * W, head[i]);
        Put<W, false>(d + n - (i + 1) * W, tail[i]);
    }
}

// Fewer than W bytes: one move of half the width from each end, or the same again narrower.
template <size_t W> ZT_INLINE void CopyBelow(char* d, const char* s, size_t n) {
    if constexpr (W > 16) {
        if (n >= W / 2)
            CopyEnds<W / 2, 1>(d, s, n);
        else
            CopyBelow<W / 2>(d, s, n);
    } else if (n >= 8) {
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

template <size_t W> ZT_INLINE void CopySmall(char* d, const char* s, size_t n) {
    if (n > 4 * W)
        CopyEnds<W, 4>(d, s, n);
    else if (n > 2 * W)
        CopyEnds<W, 2>(d, s, n);
    else if (n >= W)
        CopyEnds<W, 1>(d, s, n);
    else
        CopyBelow<W>(d, s, n);
}

// Fast short string moves (ERMS). Read by PickKernels and by the functions that hand the kernels
// to tests, the only ways to reach a kernel, so a copy only loads the flag.
std::atomic<bool> fastStrings{false};

void DetectFastStrings() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
    fastStrings.store((b & (1u << 9)) != 0, std::memory_order_relaxed);
}

// Where a body goes to the processor's string move: from 4 KiB up to the streaming threshold it
// moves whole cache lines at a time on processors with fast string moves and beats any loop of
// vector moves on data that stays in the caches.
ZT_INLINE bool StringMove(char*& d, const char*& s, size_t n, size_t from) {
    if (n < from || !fastStrings.load(std::memory_order_relaxed)) return false;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return true;
}

// A copy of more than 8W bytes: the plan's head, then its body.
template <size_t W> ZT_INLINE void* CopyPlanned(void* dst, const void* src, size_t n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    const zt::MovePlan plan = zt::ClassifyCopy(dst, src, n);
    // The head (at most 32 bytes) as 32 bytes of moves: the body rewrites what they covered past
    // the head with the same bytes.
    if (plan.head == zt::MovePath::AnyAlign) {
        Move<16, false>(d, s);
        Move<16, false>(d + 16, s + 16);
    }
    d += plan.headBytes, s += plan.headBytes;
    if (plan.body != zt::MovePath::Stream && StringMove(d, s, plan.bodyBytes, 4096)) return dst;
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
        if constexpr (W == 16)
            StreamCopy16(d, s, plan.bodyBytes);
        else
            StreamCopy32(d, s, plan.bodyBytes);
        break;
    }
    return dst;
}

// The plan's choice of streaming with 64-byte moves otherwise: the first 64 bytes unless the
// destination starts a cache line, then groups of four from its next cache line, the last group
// ending at the end. The same bytes as
// the plan's head and body with fewer branches, and every store inside one cache line. With 64-byte
// moves the loop beats the string move while source and destination fit in the first-level cache
// together, so the string move starts higher.
template <size_t W> ZT_INLINE void* CopyPlannedWide(void* dst, const void* src, size_t n) {
    static_assert(W == 64);
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (zt::ClassifyCopy(dst, src, n).body == zt::MovePath::Stream) {
        StreamCopy64(d, s, n);
        return dst;
    }
    if (const size_t over = reinterpret_cast<uintptr_t>(d) & (W - 1)) {
        Move<W, false>(d, s);
        d += W - over, s += W - over, n -= W - over; // still more than 4W: n was more than 8W
    }
    if (StringMove(d, s, n, 16384 + 1)) return dst;
    CopyBodyGroups<W>(d, s, n);
    return dst;
}

// Up to 8W bytes straight from both ends (16W with 64-byte moves, which have the registers for it
// and so avoid cache-line aligning a short copy), more by the plan; a copy onto itself does nothing. The
// body of a planned copy is always more than 8W - 32 bytes, so at least the 16 CopyBody needs.
template <size_t W> ZT_INLINE void* Copy(void* dst, const void* src, size_t n) {
    if (dst == src) return dst;
    if constexpr (W == 64) {
        if (n > 16 * W) return CopyPlannedWide<W>(dst, src, n);
        if (n > 8 * W) {
            CopyEnds<W, 8>(static_cast<char*>(dst), static_cast<const char*>(src), n);
            return dst;
        }
    } else {
        if (n > 8 * W) return CopyPlanned<W>(dst, src, n);
    }
    CopySmall<W>(static_cast<char*>(dst), static_cast<const char*>(src), n);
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
[[gnu::target("avx512f")]] void* CopyAvx512(void* dst, const void* src, size_t n) {
    return Copy<64>(dst, src, n);
}

constexpr zt::detail::Kernels kSse2{CopySse2, FillSse2};
constexpr zt::detail::Kernels kAvx{CopyAvx, FillAvx};
// Fills stay on 32-byte stores: they already meet the library's fill where it matters.
constexpr zt::detail::Kernels kAvx512{CopyAvx512, FillAvx};

// libgcc's checks include the operating system's support for the ymm and zmm state.
bool HasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

// The kernels in use, picked by the first call. Constant-initialised to the picking functions, so
// FastCopy and FastFill work from any static constructor, and after the first call a copy or fill
// costs one indirect call and no test. Two threads racing on the first call pick the same kernels.
void* FirstCopy(void* dst, const void* src, size_t n);
void* FirstFill(void* dst, int value, size_t n);
std::atomic<decltype(zt::detail::Kernels::fill)> activeFill{FirstFill};

[[gnu::cold]] void PickKernels() {
    DetectFastStrings();
    const zt::detail::Kernels& picked = HasAvx512() ? kAvx512 : HasAvx() ? kAvx : kSse2;
    zt::detail::longCopy.store(picked.copy, std::memory_order_relaxed);
    activeFill.store(picked.fill, std::memory_order_relaxed);
}

[[gnu::cold]] void* FirstCopy(void* dst, const void* src, size_t n) {
    PickKernels();
    return zt::detail::longCopy.load(std::memory_order_relaxed)(dst, src, n);
}

[[gnu::cold]] void* FirstFill(void* dst, int value, size_t n) {
    PickKernels();
    return activeFill.load(std::memory_order_relaxed)(dst, value, n);
}

} // namespace

namespace zt::detail {

const Kernels& Sse2Kernels() {
    DetectFastStrings();
    return kSse2;
}

const Kernels* AvxKernels() {
    DetectFastStrings();
    return HasAvx() ? &kAvx : nullptr;
}

const Kernels* Avx512Kernels() {
    DetectFastStrings();
    return HasAvx512() ? &kAvx512 : nullptr;
}

std::atomic<CopyFunction> longCopy{FirstCopy};

} // namespace zt::detail

void* FastFill(void* dst, int value, size_t n) {
    return activeFill.load(std::memory_order_relaxed)(dst, value, n);
}
