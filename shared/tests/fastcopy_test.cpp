#include "shared/fastcopy.h"
#include "../src/fastcopy_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace fastcopy_test {
namespace {

using zt::MovePath;
using zt::MovePlan;
using zt::detail::Kernels;

namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kPage = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A page-aligned block with guard bytes around the span a test writes.
class Arena {
public:
    explicit Arena(size_t bytes)
        : size_(bytes), block_(static_cast<unsigned char*>(std::aligned_alloc(kPage, Round(bytes)))) {
        Reset();
    }
    void Reset() { std::memset(block_.get(), kGuard, size_); }
    unsigned char* at(size_t offset) { return block_.get() + offset; }
    // Index of the first byte outside [from, from + n) that lost its guard value, or -1.
    // Whether every byte outside [from, from + n) still holds its guard value.
    bool GuardsIntact(size_t from, size_t n) const {
        static const std::vector<unsigned char> guards(1 << 24, kGuard);
        const unsigned char* p = block_.get();
        return std::memcmp(p, guards.data(), from) == 0 &&
               std::memcmp(p + from + n, guards.data(), size_ - from - n) == 0;
    }

private:
    static size_t Round(size_t n) { return (n + kPage - 1) / kPage * kPage; }
    size_t size_;
    std::unique_ptr<unsigned char, FreeDeleter> block_;
};

std::vector<std::pair<std::string, const Kernels*>> KernelSets() {
    std::vector<std::pair<std::string, const Kernels*>> sets{{"sse2", &zt::detail::Sse2Kernels()}};
    if (const Kernels* avx = zt::detail::AvxKernels()) sets.emplace_back("avx", avx);
    if (const Kernels* avx512 = zt::detail::Avx512Kernels()) sets.emplace_back("avx512", avx512);
    return sets;
}

void* InlineCopy(void* dst, const void* src, size_t n) {
    return FastCopy(dst, src, n);
}

// FastCopy itself (its inline short path, then the kernel it picked) and every kernel.
std::vector<std::pair<std::string, void* (*)(void*, const void*, size_t)>> Copiers() {
    std::vector<std::pair<std::string, void* (*)(void*, const void*, size_t)>> copiers{
        {"FastCopy", InlineCopy}};
    for (const auto& [name, kernels] : KernelSets())
        copiers.emplace_back(name, kernels->copy);
    return copiers;
}

// Every length where a path or a move size changes: the inline moves up to 64 bytes (at 48 their
// middle moves meet exactly), memcpy up to kLibraryCopy, the straight moves up to eight vectors of
// each width, the planned copies' chunks and remainders.
const size_t kSizes[] = {0,   1,   2,   3,   4,   7,   8,    15,   16,   17,   31,      32,  33,
                         48,  63,  64,  65,  100, 127, 128,  129,  200,  255,  256,     257, 383,
                         384, 511, 512, 513, 767, 768, 1000, 1023, 1024, 1025, 4096 + 7};
constexpr size_t kPad = 64; // guard bytes before the offsets

std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> pattern(n);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 7 + 3 + i / 251);
    return pattern;
}

TEST(FastCopyTest, CopiesExactBytesAtEveryAlignment) {
    const size_t maxSize = 4096 + 7;
    const std::vector<unsigned char> pattern = Pattern(maxSize + 64);
    Arena src(kPad + 64 + maxSize + kPad);
    std::copy(pattern.begin(), pattern.end(), src.at(kPad));

    Arena dst(kPad + 64 + maxSize + kPad);
    for (const auto& [name, copy] : Copiers()) {
        for (size_t n : kSizes) {
            for (size_t dstOffset = 0; dstOffset < 64; ++dstOffset) {
                for (size_t srcOffset = 0; srcOffset < 64; ++srcOffset) {
                    dst.Reset();
                    unsigned char* d = dst.at(kPad + dstOffset);
                    const auto where = [&] {
                        return name + " n=" + std::to_string(n) + " dst+" + std::to_string(dstOffset) +
                               " src+" + std::to_string(srcOffset);
                    };
                    ASSERT_EQ(copy(d, src.at(kPad + srcOffset), n), d) << where();
                    ASSERT_EQ(std::memcmp(d, pattern.data() + srcOffset, n), 0) << where();
                    ASSERT_TRUE(dst.GuardsIntact(kPad + dstOffset, n)) << where();
                }
            }
        }
    }
    EXPECT_TRUE(src.GuardsIntact(kPad, pattern.size()));
}

// Every length up to past the widest kernel's 16-vector copies, so that each count of vector
// groups and each tail length of the forward loop is met, and some long ones, at a few alignments.
TEST(FastCopyTest, CopiesEveryLengthExactly) {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 1200; ++n)
        sizes.push_back(n);
    for (size_t n : {2112, 2113, 4095, 4096, 4097, 16384 - 1, 16384, 16384 + 1, 16384 + 33, 65536 + 95})
        sizes.push_back(n);
    const size_t maxSize = 65536 + 95;
    const std::vector<unsigned char> pattern = Pattern(maxSize + 64);
    Arena src(kPad + 64 + maxSize + kPad), dst(kPad + 64 + maxSize + kPad);
    std::copy(pattern.begin(), pattern.end(), src.at(kPad));
    const std::pair<size_t, size_t> offsets[] = {{0, 0},  {1, 0},   {0, 1},  {31, 17},
                                                 {32, 0}, {33, 62}, {63, 63}};
    for (const auto& [name, copy] : Copiers()) {
        for (size_t n : sizes) {
            for (const auto& [dstOffset, srcOffset] : offsets) {
                unsigned char* d = dst.at(kPad + dstOffset);
                SCOPED_TRACE(name + " n=" + std::to_string(n) + " dst+" + std::to_string(dstOffset) +
                             " src+" + std::to_string(srcOffset));
                ASSERT_EQ(copy(d, src.at(kPad + srcOffset), n), d);
                ASSERT_EQ(std::memcmp(d, pattern.data() + srcOffset, n), 0);
                ASSERT_TRUE(dst.GuardsIntact(kPad + dstOffset, n));
                std::memset(d, kGuard, n); // the guards again, for the next case
            }
        }
    }
}

// Copies whose destination ends just past a page's start (where the long copy ends its vectors at
// the page's start and moves the rest from there), for every end up to past the widest kernel's
// four vectors, at line offsets alike, half a line apart and unrelated.
TEST(FastCopyTest, CopiesEndingJustPastAPageStartExactly) {
    const size_t maxSize = 3 * kPage;
    const std::vector<unsigned char> pattern = Pattern(maxSize + 64);
    Arena src(maxSize + 2 * kPage), dst(maxSize + 2 * kPage);
    std::copy(pattern.begin(), pattern.end(), src.at(0));
    for (const auto& [name, copy] : Copiers()) {
        for (size_t dstOffset : {0, 1, 5, 31, 32, 33, 63}) {
            for (size_t srcOffset : {dstOffset, dstOffset ^ 32, size_t{7}}) {
                for (size_t end = 1; end <= 260; ++end) {
                    for (size_t pages : {1, 2}) {
                        const size_t n = pages * kPage + end - dstOffset;
                        unsigned char* d = dst.at(kPage + dstOffset);
                        SCOPED_TRACE(name + " n=" + std::to_string(n) + " dst+" + std::to_string(dstOffset) +
                                     " src+" + std::to_string(srcOffset));
                        ASSERT_EQ(copy(d, src.at(srcOffset), n), d);
                        ASSERT_EQ(std::memcmp(d, pattern.data() + srcOffset, n), 0);
                        ASSERT_TRUE(dst.GuardsIntact(kPage + dstOffset, n));
                        std::memset(d, kGuard, n);
                    }
                }
            }
        }
    }
}

// Copies from just past our loop's sizes to just past 512 KiB, at one offset in a line, half a line
// apart and unrelated, with the destination at several distances from the source modulo the page
// (where a string move starts on the source's or the destination's line).
TEST(FastCopyTest, CopiesTheStringMoveSizesAtEveryPageDistance) {
    const size_t maxSize = (512 << 10) + 1;
    const std::vector<unsigned char> pattern = Pattern(maxSize + 64);
    Arena src(maxSize + 2 * kPage), dst(maxSize + 3 * kPage);
    std::copy(pattern.begin(), pattern.end(), src.at(0));
    const std::pair<size_t, size_t> offsets[] = {{0, 0}, {63, 63}, {5, 5}, {32, 0}, {17, 49}, {0, 1}};
    for (const auto& [name, copy] : Copiers()) {
        for (size_t n : {size_t{16384}, size_t{16385}, size_t{20000}, maxSize - 2, maxSize - 1, maxSize}) {
            for (size_t distance : {0, 64, 448, 512, 2048, 4032}) {
                for (const auto& [dstOffset, srcOffset] : offsets) {
                    const size_t at = kPage + distance + dstOffset;
                    unsigned char* d = dst.at(at);
                    SCOPED_TRACE(name + " n=" + std::to_string(n) + " distance " + std::to_string(distance) +
                                 " dst+" + std::to_string(dstOffset) + " src+" + std::to_string(srcOffset));
                    ASSERT_EQ(copy(d, src.at(srcOffset), n), d);
                    ASSERT_EQ(std::memcmp(d, pattern.data() + srcOffset, n), 0);
                    ASSERT_TRUE(dst.GuardsIntact(at, n));
                    std::memset(d, kGuard, n);
                }
            }
        }
    }
}

TEST(FastCopyTest, FillsExactBytesWithTheValueAtEveryAlignment) {
    const size_t maxSize = 4096 + 7;
    Arena dst(kPad + 64 + maxSize + kPad);
    for (int value : {0, 0x5A, 0x1FF}) { // only the low byte counts
        const std::vector<unsigned char> expected(maxSize, static_cast<unsigned char>(value));
        for (size_t n : kSizes) {
            for (size_t offset = 0; offset < 64; ++offset) {
                dst.Reset();
                unsigned char* d = dst.at(kPad + offset);
                const auto where = [&] {
                    return "value=" + std::to_string(value) + " n=" + std::to_string(n) + " dst+" +
                           std::to_string(offset);
                };
                ASSERT_EQ(FastFill(d, value, n), d) << where();
                ASSERT_EQ(std::memcmp(d, expected.data(), n), 0) << where();
                ASSERT_TRUE(dst.GuardsIntact(kPad + offset, n)) << where();
            }
        }
    }
}

// On a read-only page: any store, even of the same bytes, would fault.
TEST(FastCopyTest, CopyOntoItselfWritesNothing) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* p = static_cast<unsigned char*>(map);
    for (size_t i = 0; i < page; ++i)
        p[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(mprotect(map, page, PROT_READ), 0);
    for (const auto& [name, copy] : Copiers()) {
        for (size_t n :
             {size_t{0}, size_t{1}, size_t{40}, size_t{64}, size_t{200}, size_t{2000}, size_t{3000}}) {
            SCOPED_TRACE(name + " n=" + std::to_string(n));
            EXPECT_EQ(copy(p + 3, p + 3, n), p + 3);
        }
    }
    for (size_t i = 0; i < page; ++i)
        ASSERT_EQ(p[i], static_cast<unsigned char>(i));
    EXPECT_EQ(zt::ClassifyCopy(p + 3, p + 3, 200).body, MovePath::None);
    munmap(map, page);
}

void* At(uintptr_t address) {
    return reinterpret_cast<void*>(address);
}

struct PlanCase {
    const char* what;
    uintptr_t dst, src;
    size_t n;
    MovePlan plan;
};

// Streaming starts at three quarters of the largest cache, never below 3 MiB.
TEST(FastCopyTest, StreamThresholdFollowsTheCache) {
    const struct {
        size_t cache, threshold;
    } cases[] = {{0, 0x300000},        {1u << 20, 0x300000},   {4u << 20, 0x300000},
                 {5u << 20, 0x3C0000}, {32u << 20, 24u << 20}, {256u << 20, 192u << 20}};
    for (const auto& c : cases)
        EXPECT_EQ(zt::StreamThresholdFor(c.cache), c.threshold) << c.cache;
    EXPECT_EQ(zt::StreamThreshold(), zt::StreamThresholdFor(zt::detail::LastLevelCacheBytes()));
}

// Streams blocks a few MiB long while it lives, whatever this machine's caches.
class LowStreamThreshold {
public:
    LowStreamThreshold() { zt::detail::SetStreamThreshold(zt::kMinStreamThreshold); }
    ~LowStreamThreshold() { zt::detail::SetStreamThreshold(0); }
};

TEST(FastCopyTest, CopyPlanAtTheThresholds) {
    constexpr uintptr_t base = 0x10000;
    const size_t t = zt::StreamThreshold();
    const PlanCase cases[] = {
        {"aligned at the threshold", base, base + 64, t, {MovePath::None, 0, MovePath::Aligned, t}},
        {"aligned one past", base, base + 64, t + 1, {MovePath::None, 0, MovePath::Stream, t + 1}},
        {"aligned empty", base, base + 64, 0, {MovePath::None, 0, MovePath::Aligned, 0}},
        {"dst +1: 31-byte head", base + 1, base + 64, 100, {MovePath::AnyAlign, 31, MovePath::AnyAlign, 69}},
        {"dst aligned, src +1: 32-byte head",
         base,
         base + 65,
         100,
         {MovePath::AnyAlign, 32, MovePath::AnyAlign, 68}},
        {"fits in the head", base + 5, base, 27, {MovePath::AnyAlign, 27, MovePath::None, 0}},
        {"one past the head", base + 5, base, 28, {MovePath::AnyAlign, 27, MovePath::AnyAlign, 1}},
        {"misaligned 8 MiB never streams",
         base + 1,
         base + 64,
         8 << 20,
         {MovePath::AnyAlign, 31, MovePath::AnyAlign, (8 << 20) - 31}},
        {"src misaligned 8 MiB never streams",
         base,
         base + 8,
         8 << 20,
         {MovePath::AnyAlign, 32, MovePath::AnyAlign, (8 << 20) - 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MovePlan p = zt::ClassifyCopy(At(c.dst), At(c.src), c.n);
        EXPECT_EQ(p.head, c.plan.head);
        EXPECT_EQ(p.headBytes, c.plan.headBytes);
        EXPECT_EQ(p.body, c.plan.body);
        EXPECT_EQ(p.bodyBytes, c.plan.bodyBytes);
    }
}

TEST(FastCopyTest, FillPlanRetestsTheRemainder) {
    constexpr uintptr_t base = 0x10000;
    const size_t t = zt::StreamThreshold();
    const PlanCase cases[] = {
        {"aligned at the threshold", base, 0, t, {MovePath::None, 0, MovePath::Aligned, t}},
        {"aligned one past", base, 0, t + 1, {MovePath::None, 0, MovePath::Stream, t + 1}},
        {"head then streamed remainder",
         base + 1,
         0,
         t + 40,
         {MovePath::AnyAlign, 31, MovePath::Stream, t + 9}},
        {"remainder exactly at the threshold",
         base + 1,
         0,
         t + 31,
         {MovePath::AnyAlign, 31, MovePath::Aligned, t}},
        {"fits in the head", base + 31, 0, 1, {MovePath::AnyAlign, 1, MovePath::None, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MovePlan p = zt::ClassifyFill(At(c.dst), c.n);
        EXPECT_EQ(p.head, c.plan.head);
        EXPECT_EQ(p.headBytes, c.plan.headBytes);
        EXPECT_EQ(p.body, c.plan.body);
        EXPECT_EQ(p.bodyBytes, c.plan.bodyBytes);
    }
}

// The large paths on real memory: a streamed copy and fill whose remainders select every chunk size,
// and a misaligned 8 MiB copy.
TEST(FastCopyTest, LargeCopiesAndFillsAreExact) {
    const LowStreamThreshold low;
    struct Case {
        size_t dstOffset, srcOffset, n;
        MovePath body;
    };
    const Case cases[] = {
        {0, 0, zt::kMinStreamThreshold + 511, MovePath::Stream},
        {32, 32, zt::kMinStreamThreshold + 100, MovePath::Stream}, // off a cache line by 32
        {1, 3, 8 << 20, MovePath::AnyAlign},
    };
    std::vector<unsigned char> pattern((8 << 20) + 64);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<unsigned char>(i * 13 + i / 4099);
    for (const auto& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n));
        Arena src(kPad + 64 + c.n + kPad), dst(kPad + 64 + c.n + kPad);
        std::copy(pattern.begin(), pattern.begin() + c.n, src.at(kPad + c.srcOffset));
        unsigned char* d = dst.at(kPad + c.dstOffset);
        ASSERT_EQ(zt::ClassifyCopy(d, src.at(kPad + c.srcOffset), c.n).body, c.body);
        EXPECT_EQ(FastCopy(d, src.at(kPad + c.srcOffset), c.n), d);
        EXPECT_TRUE(std::equal(d, d + c.n, pattern.begin()));
        EXPECT_TRUE(dst.GuardsIntact(kPad + c.dstOffset, c.n));

        ASSERT_EQ(zt::ClassifyFill(d, c.n).body, MovePath::Stream);
        EXPECT_EQ(FastFill(d, 0x1A5, c.n), d); // only the low byte counts
        EXPECT_TRUE(std::all_of(d, d + c.n, [](unsigned char b) { return b == 0xA5; }));
        EXPECT_TRUE(dst.GuardsIntact(kPad + c.dstOffset, c.n));
    }
}

} // namespace

} // namespace
} // namespace fastcopy_test
