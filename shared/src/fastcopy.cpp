#include "shared/fastcopy.h"
#include "fastcopy_kernels.h"

#include <atomic>
#include <cstring>

#include <cpuid.h>
#include <immintrin.h>
#include <unistd.h>

// Copies go to the C library's copy wherever it is as fast as ours on this processor (see Copy);
// the few that our loop moves faster are one loop of vector groups with the destination aligned
// (CopyForward). Those that stream take 256-byte blocks, then at most one chunk of each power of
// two from 128 down to 16 as the bits of the remainder select them, with non-temporal stores, and
// ordinary stores below 16 bytes; fills that stream do the same, and every other fill is the
// library's (LongFill). Which copies and fills stream is always the plan's (ClassifyCopy,
// ClassifyFill). The bodies are written once with compiler vector types and inlined into SSE2, AVX
// and AVX-512 functions; the widest the processor offers is picked once, on first use, with our
// loop only where the processor has the fast short string move. FastCopy itself moves copies of up
// to 64 bytes inline and hands the library's sizes to memcpy, so only the loop's sizes and those
// that may stream come here from it.
// This file is built with loop-pattern recognition off, so the loops below never turn back into
// calls to memcpy or memset.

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

// Count vectors from an unaligned source to a destination aligned to W, loaded before they are
// stored: the compiler cannot reorder moves whose ranges it cannot tell apart, and a load issued
// behind a store to an address with the same low 12 bits waits for it.
template <size_t W, size_t Count> ZT_INLINE void MoveGroup(char* d, const char* s) {
    VecOf<W> v[Count];
#pragma GCC unroll 8
    for (size_t k = 0; k < Count; ++k)
        Load<W, false>(v[k], s + k * W);
#pragma GCC unroll 8
    for (size_t k = 0; k < Count; ++k)
        Put<W, W != 64>(d + k * W, v[k]);
}

// A copy of more than 8W bytes that does not stream: the first vector and the last four are loaded
// first, the destination is aligned to W from its next vector on, groups of eight vectors (then at
// most one of four) are moved with aligned stores while more than four remain, and the saved first
// and last vectors are stored at the end (over bytes already copied, with the same values). Every
// length takes the same loop and no step per power of two, and only the first and the last few
// stores may cross a vector boundary.
template <size_t W> ZT_INLINE void CopyVectors(char* d, const char* s, size_t n) {
    VecOf<W> head, tail[4];
    Load<W, false>(head, s);
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k)
        Load<W, false>(tail[k], s + n - (k + 1) * W);
    const size_t skip = W - (reinterpret_cast<uintptr_t>(d) & (W - 1)); // 1..W
    char* p = d + skip;
    const char* q = s + skip;
    size_t left = n - skip;
    for (; left > 8 * W; left -= 8 * W, p += 8 * W, q += 8 * W)
        MoveGroup<W, 8>(p, q);
    if (left > 4 * W) MoveGroup<W, 4>(p, q);
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; ++k)
        Put<W, false>(d + n - (k + 1) * W, tail[k]);
    Put<W, false>(d, head);
}

// Fewer than 4W bytes from a destination on a page's start: no store reaches back before it.
template <size_t W> ZT_INLINE void CopyFromPageStart(char* d, const char* s, size_t n) {
    if (n >= 2 * W) {
        VecOf<W> v[4];
        Load<W, false>(v[0], s);
        Load<W, false>(v[1], s + W);
        Load<W, false>(v[2], s + n - 2 * W);
        Load<W, false>(v[3], s + n - W);
        Put<W, true>(d, v[0]);
        Put<W, true>(d + W, v[1]);
        Put<W, false>(d + n - 2 * W, v[2]);
        Put<W, false>(d + n - W, v[3]);
    } else if (n >= W) {
        VecOf<W> a, b;
        Load<W, false>(a, s);
        Load<W, false>(b, s + n - W);
        Put<W, true>(d, a);
        Put<W, false>(d + n - W, b);
    } else {
        zt::detail::CopyShort(d, s, n);
    }
}

// CopyVectors, except where the destination ends within four vectors past a page's start, off a
// vector's bound: there the last vectors would be stored across the page's edge, which costs
// several ordinary stores (a copy of 4096 bytes a few bytes off the line's start took 5 % longer
// than the string move, where one of 4032 or 5120 bytes took 20 % less). The copy then ends at the
// page's start and the bytes past it are moved from there (4096 bytes: 23 % less than the string
// move).
template <size_t W> ZT_INLINE void CopyForward(char* d, const char* s, size_t n) {
    const size_t past = (reinterpret_cast<uintptr_t>(d) + n) & 4095;
    if (past < 4 * W && past % W != 0) [[unlikely]] {
        CopyVectors<W>(d, s, n - past);
        CopyFromPageStart<W>(d + n - past, s + n - past, past);
        return;
    }
    CopyVectors<W>(d, s, n);
}

// A copy of more than 3 MiB: streamed as the plan says, else the C library's.
template <size_t W> ZT_INLINE void* CopyHuge(void* dst, const void* src, size_t n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    const zt::MovePlan plan = zt::ClassifyCopy(dst, src, n);
    if (plan.body != zt::MovePath::Stream) return std::memcpy(dst, src, n);
    // Streaming plans have no head: both addresses are aligned.
    if constexpr (W == 16)
        StreamCopy16(d, s, plan.bodyBytes);
    else if constexpr (W == 32)
        StreamCopy32(d, s, plan.bodyBytes);
    else
        StreamCopy64(d, s, plan.bodyBytes);
    return dst;
}

// Our loop is used only where it beats the C library's copy on the processor the program runs on;
// everything else goes to the library. With the fast short string move (FSRM) the library hands
// every copy above kLibraryCopy bytes to the string move, whose start-up our loop beats up to
// kLoopCopy bytes at every alignment (measured here: 1.1 to 1.5 times up to 4 KiB, 1.1 on average
// up to 16 KiB; on the other processor of that kind measured, more). Above that the string move is
// as fast as our loop or faster (at 32 to 256 KiB with source and destination at different offsets
// in a line, our loop reached 0.93-0.95 of it), and above the second-level cache the two follow the
// memory's speed, our loop with the destination fetched ahead reading from 0.7 to 1.05 of the
// library with the machine's load: the library keeps all of those. Without FSRM the library copies
// the loop's sizes with a vector loop like ours, which ours cannot beat by more than its own
// dispatch costs, so the library keeps them too. Copies that may stream (more than
// kMinStreamThreshold bytes) always follow the plan, so that what streams is the plan's alone. A
// copy onto itself does nothing.
using zt::detail::CopyFunction;
template <size_t W, bool Loop>
ZT_INLINE void* Copy(void* dst, const void* src, size_t n, CopyFunction hugeCopy) {
    if (n > zt::kMinStreamThreshold) return hugeCopy(dst, src, n);
    if (dst == src) return dst;
    if (!Loop || n <= zt::detail::kLibraryCopy || n > zt::detail::kLoopCopy) return std::memcpy(dst, src, n);
    CopyForward<W>(static_cast<char*>(dst), static_cast<const char*>(src), n);
    return dst;
}

[[gnu::noinline]] void* CopyHugeSse2(void* dst, const void* src, size_t n) {
    return dst == src ? dst : CopyHuge<16>(dst, src, n);
}
void* CopySse2(void* dst, const void* src, size_t n) {
    return Copy<16, false>(dst, src, n, CopyHugeSse2);
}
[[gnu::target("avx"), gnu::noinline]] void* CopyHugeAvx(void* dst, const void* src, size_t n) {
    return dst == src ? dst : CopyHuge<32>(dst, src, n);
}
[[gnu::target("avx")]] void* CopyAvx(void* dst, const void* src, size_t n) {
    return Copy<32, false>(dst, src, n, CopyHugeAvx);
}
[[gnu::target("avx")]] void* CopyAvxLoop(void* dst, const void* src, size_t n) {
    return Copy<32, true>(dst, src, n, CopyHugeAvx);
}
[[gnu::target("avx512f"), gnu::noinline]] void* CopyHugeAvx512(void* dst, const void* src, size_t n) {
    return dst == src ? dst : CopyHuge<64>(dst, src, n);
}
[[gnu::target("avx512f")]] void* CopyAvx512(void* dst, const void* src, size_t n) {
    return Copy<64, false>(dst, src, n, CopyHugeAvx512);
}
[[gnu::target("avx512f")]] void* CopyAvx512Loop(void* dst, const void* src, size_t n) {
    return Copy<64, true>(dst, src, n, CopyHugeAvx512);
}

constexpr zt::detail::Kernels kSse2{CopySse2};
constexpr zt::detail::Kernels kAvx{CopyAvx};
constexpr zt::detail::Kernels kAvxLoop{CopyAvxLoop};
constexpr zt::detail::Kernels kAvx512{CopyAvx512};
constexpr zt::detail::Kernels kAvx512Loop{CopyAvx512Loop};

// libgcc's checks include the operating system's support for the ymm and zmm state.
bool HasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
// The fast short string move (FSRM: leaf 7, EDX bit 4), with which the C library takes the string
// move for every copy above kLibraryCopy bytes.
bool HasFastShortStrings() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (d & (1u << 4)) != 0;
}

// The copy in use, picked by the first call. Constant-initialised to the picking function, so
// FastCopy works from any static constructor, and after the first call a copy costs one indirect
// call and no test. Two threads racing on the first call pick the same copy.
void* FirstCopy(void* dst, const void* src, size_t n);

[[gnu::cold]] void PickKernels() {
    const zt::detail::Kernels* avx512 = zt::detail::Avx512Kernels();
    const zt::detail::Kernels* avx = zt::detail::AvxKernels();
    const zt::detail::Kernels& picked = avx512 ? *avx512 : avx ? *avx : kSse2;
    zt::detail::longCopy.store(picked.copy, std::memory_order_relaxed);
}

[[gnu::cold]] void* FirstCopy(void* dst, const void* src, size_t n) {
    PickKernels();
    return zt::detail::longCopy.load(std::memory_order_relaxed)(dst, src, n);
}

} // namespace

namespace zt::detail {

// 0 until first read, so it is right from any static constructor.
std::atomic<size_t> streamThreshold{0};

size_t LastLevelCacheBytes() {
    for (int level : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long bytes = sysconf(level);
        if (bytes > 0) return static_cast<size_t>(bytes);
    }
    return 0;
}

void SetStreamThreshold(size_t bytes) {
    streamThreshold.store(bytes, std::memory_order_relaxed);
}

const Kernels& Sse2Kernels() {
    return kSse2;
}

const Kernels* AvxKernels() {
    return !HasAvx() ? nullptr : HasFastShortStrings() ? &kAvxLoop : &kAvx;
}

const Kernels* Avx512Kernels() {
    return !HasAvx512() ? nullptr : HasFastShortStrings() ? &kAvx512Loop : &kAvx512;
}

std::atomic<CopyFunction> longCopy{FirstCopy};

} // namespace zt::detail

size_t zt::detail::ReadStreamThreshold() {
    const size_t t = StreamThresholdFor(LastLevelCacheBytes());
    streamThreshold.store(t, std::memory_order_relaxed);
    return t;
}

// A fill that streams follows the plan: the head that aligns the destination is the C library's,
// the body streamed. Every other fill is the library's: its string store beats our vector stores at
// every size on the processors measured (from 0.15 of its speed at a few bytes to 0.6 at 64 MiB).
void* zt::detail::LongFill(void* dst, int value, size_t n) {
    const MovePlan plan = ClassifyFill(dst, n);
    if (plan.body != MovePath::Stream) return std::memset(dst, value, n);
    char* d = static_cast<char*>(dst);
    std::memset(d, value, plan.headBytes);
    StreamFill(d + plan.headBytes, 0x0101010101010101ull * static_cast<unsigned char>(value), plan.bodyBytes);
    return dst;
}
