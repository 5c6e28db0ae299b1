// Block copy and fill for frame buffers: streaming stores (closed by a store fence) above
// StreamThreshold(), so that blocks larger than the caches do not evict them. Below it a copy is the
// C library's wherever that is as fast as ours on the processor the program runs on: copies of up
// to 64 bytes are moved inline, those of more than kLibraryCopy and up to kLoopCopy bytes by our
// vector loop where the processor has the fast short string move (the string move's start-up,
// which the library takes there, costs more than our loop), all others by memcpy. A fill below it
// is memset, which beats vector stores of ours at every size. Thread-safe: the only state is the
// kernel picked and the threshold read on first use; the caller guards the memory it hands in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zt {
// Streaming never starts below this many bytes, whatever the caches.
inline constexpr size_t kMinStreamThreshold = 0x300000;
} // namespace zt

namespace zt::detail {

using CopyFunction = void* (*)(void* dst, const void* src, size_t n);

// The copy for this processor, called for our loop's sizes and for those that may stream. It starts
// as a function that picks it, so FastCopy works from any static constructor; called through here,
// a copy costs one indirect call and no test.
extern std::atomic<CopyFunction> longCopy;

inline constexpr size_t kShortCopy = 64;
// Up to this many bytes memcpy is as fast as our kernels at every alignment; above it a C library
// on a processor with the fast short string move takes the string move.
inline constexpr size_t kLibraryCopy = 2112;
// Up to this many bytes our loop beats that string move at every alignment. Without the fast short
// string move, longCopy hands these sizes to memcpy too; above them it always does, unless the
// copy streams.
inline constexpr size_t kLoopCopy = size_t(16) << 10;

template <size_t N> [[gnu::always_inline]] inline void MoveBytes(char* d, const char* s) {
    __builtin_memcpy(d, s, N);
}

// Up to 64 bytes as at most four moves: the first and the last moves of one size overlap in the
// middle, so no length takes a loop or a branch per power of two. Inline because a call and a
// dispatch would cost more than the move itself (memcpy behind the call took 1.3 to 1.9 times as
// long as the four 16-byte moves). Above 64 bytes the library's 32-byte moves beat
// eight 16-byte ones, and the header stays free of instruction sets the caller was not built for.
[[gnu::always_inline]] inline void CopyShort(char* d, const char* s, size_t n) {
    if (n > 32) {
        typedef long long Move16 __attribute__((vector_size(16), aligned(1), may_alias));
        Move16 a = *reinterpret_cast<const Move16*>(s);
        Move16 b = *reinterpret_cast<const Move16*>(s + 16);
        Move16 e = *reinterpret_cast<const Move16*>(s + n - 16);
        // Every move loaded before the first store, and the stores in ascending order: left to
        // itself the compiler stored the second before the first, which measured up to a quarter
        // slower at some offsets. Up to 48 bytes the last move covers what a third would.
        if (n > 48) {
            Move16 c = *reinterpret_cast<const Move16*>(s + n - 32);
            __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(e));
            *reinterpret_cast<Move16*>(d) = a;
            *reinterpret_cast<Move16*>(d + 16) = b;
            *reinterpret_cast<Move16*>(d + n - 32) = c;
        } else {
            __asm__("" : "+x"(a), "+x"(b), "+x"(e));
            *reinterpret_cast<Move16*>(d) = a;
            *reinterpret_cast<Move16*>(d + 16) = b;
        }
        *reinterpret_cast<Move16*>(d + n - 16) = e;
    } else if (n >= 16) {
        MoveBytes<16>(d, s);
        MoveBytes<16>(d + n - 16, s + n - 16);
    } else if (n >= 8) {
        MoveBytes<8>(d, s);
        MoveBytes<8>(d + n - 8, s + n - 8);
    } else if (n >= 4) {
        MoveBytes<4>(d, s);
        MoveBytes<4>(d + n - 4, s + n - 4);
    } else if (n != 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

} // namespace zt::detail

// Copies n bytes and returns dst. The ranges must not overlap; a copy onto itself does nothing.
// A copy onto itself is taken as one of 0 bytes, so that no path needs a test of its own for it
// (by a mask: compilers turn a conditional back into that test). The sizes are tested against
// ascending bounds: with the library's range tested first, in one compare, copies of one size in a
// loop ran at 0.55 to 0.75 of memcpy's speed on one processor, a whole size class at a time, in 7
// runs of 10, though those sizes were memcpy's either way; in this order 2 runs of 16 had a single
// such case.
[[gnu::always_inline]] inline void* FastCopy(void* dst, const void* src, size_t n) {
    using zt::detail::kLibraryCopy, zt::detail::kShortCopy;
    const size_t m = n & (size_t{0} - static_cast<size_t>(dst != src));
    if (m <= kShortCopy) {
        zt::detail::CopyShort(static_cast<char*>(dst), static_cast<const char*>(src), m);
        return dst;
    }
    if (m <= kLibraryCopy) return std::memcpy(dst, src, m);
    return zt::detail::longCopy.load(std::memory_order_relaxed)(dst, src, m);
}

namespace zt::detail {
// A fill of more than kMinStreamThreshold bytes: streamed as the plan says, else memset.
void* LongFill(void* dst, int value, size_t n);
} // namespace zt::detail

// Fills n bytes with the low byte of value and returns dst.
[[gnu::always_inline]] inline void* FastFill(void* dst, int value, size_t n) {
    if (n <= zt::kMinStreamThreshold) return std::memset(dst, value, n);
    return zt::detail::LongFill(dst, value, n);
}

namespace zt {

// The streaming threshold for caches of `lastLevelCache` bytes: three quarters of the cache, as the
// C library's copy decides, so a block that fits the cache is copied through it (it is faster so,
// and its reader finds it there), and only one that would evict the cache anyway streams. Never
// below kMinStreamThreshold; a cache size of 0 (unknown) gives the minimum.
constexpr size_t StreamThresholdFor(size_t lastLevelCache) {
    const size_t fromCache = lastLevelCache / 4 * 3;
    return fromCache > kMinStreamThreshold ? fromCache : kMinStreamThreshold;
}

namespace detail {
extern std::atomic<size_t> streamThreshold; // 0 until first read
size_t ReadStreamThreshold();
} // namespace detail

// Above this many bytes an aligned block is written with streaming stores; exactly this many is not.
// Read from this processor's caches once.
inline size_t StreamThreshold() {
    const size_t t = detail::streamThreshold.load(std::memory_order_relaxed);
    return t != 0 ? t : detail::ReadStreamThreshold();
}
inline constexpr size_t kVectorAlign = 32;

enum class MovePath : uint8_t {
    None,     // nothing to move
    AnyAlign, // unaligned vector moves
    Aligned,  // aligned vector moves, destination (and source) on 32 bytes
    Stream,   // non-temporal stores, then a store fence
};

// How FastCopy or FastFill splits a request: a head that brings the destination to 32 bytes, then
// the body from there.
struct MovePlan {
    MovePath head = MovePath::None;
    size_t headBytes = 0;
    MovePath body = MovePath::None;
    size_t bodyBytes = 0;
};

// The plan FastCopy follows. A misaligned copy never streams: its body keeps the source misaligned.
inline MovePlan ClassifyCopy(const void* dst, const void* src, size_t n) {
    const auto d = reinterpret_cast<uintptr_t>(dst);
    const auto s = reinterpret_cast<uintptr_t>(src);
    if (d == s) return {};
    if (d % kVectorAlign == 0 && s % kVectorAlign == 0)
        return {MovePath::None, 0, n > StreamThreshold() ? MovePath::Stream : MovePath::Aligned, n};
    const size_t head =
        kVectorAlign - d % kVectorAlign; // 1..32: an aligned dst with a misaligned src takes 32
    if (n <= head) return {MovePath::AnyAlign, n, MovePath::None, 0};
    return {MovePath::AnyAlign, head, MovePath::AnyAlign, n - head};
}

// The plan FastFill follows. After a misaligned head the remainder is tested again for streaming.
inline MovePlan ClassifyFill(const void* dst, size_t n) {
    const auto d = reinterpret_cast<uintptr_t>(dst);
    if (d % kVectorAlign == 0)
        return {MovePath::None, 0, n > StreamThreshold() ? MovePath::Stream : MovePath::Aligned, n};
    const size_t head = kVectorAlign - d % kVectorAlign;
    if (n <= head) return {MovePath::AnyAlign, n, MovePath::None, 0};
    const size_t rest = n - head;
    return {MovePath::AnyAlign, head, rest > StreamThreshold() ? MovePath::Stream : MovePath::Aligned, rest};
}

} // namespace zt
