/*
 * Checks how the array template sizes, clears, copies and fails by putting a recording allocator
 * beneath it. The fixture installs that allocator before a test body runs and puts the earlier one
 * back afterwards. In between, tests compare the recorded storage class, byte size and number of
 * requests with what the array reports, or make allocation fail on demand. The request list and
 * the refusal flag are static, so one test would see another's state if the set-up did not reset
 * them. Arrays are locals of the test bodies, so they are destroyed while the recorder is still
 * installed.
 */
#include "shared/mmx_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace mmx_array_test {
namespace {

using zt::MmxStorage;

namespace {

// Forwards to the default allocator, remembers each request, scribbles over new heap blocks so that a
// missing clear shows, and refuses requests while `refuse` is set.
struct Recorder {
    // The size is the one the array asked for, after its own rounding, not count times element
    // size.
    struct Request {
        MmxStorage storage;
        size_t bytes;
    };
    static inline std::vector<Request> requests;
    static inline bool refuse = false;

    static void* Allocate(MmxStorage storage, size_t bytes) {
        // Recorded before the refusal check, so a refused request still counts.
        requests.push_back({storage, bytes});
        if (refuse) return nullptr;
        void* block = zt::DefaultMmxAllocator().allocate(storage, bytes);
        // Page blocks are not scribbled over, so a check for uncleared memory needs an array small
        // enough for the heap.
        if (block && storage == MmxStorage::Heap) std::memset(block, 0xCD, bytes);
        return block;
    }
    static void Free(MmxStorage storage, void* block) { zt::DefaultMmxAllocator().free(storage, block); }
};

// Lives as long as the program, so the pointer handed to SetMmxAllocator stays valid through each
// test.
constexpr zt::MmxAllocator kRecorder{Recorder::Allocate, Recorder::Free};

class MmxArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::requests.clear();
        Recorder::refuse = false;
        // The call returns the allocator it replaces, which TearDown needs.
        previous_ = zt::SetMmxAllocator(&kRecorder);
    }
    void TearDown() override { zt::SetMmxAllocator(previous_); }

    // Looks at count times element size, not at the rounded tail of the block. An empty array
    // passes, so callers also check the pointer or the count.
    template <class T> static bool AllBytes(const mmx_array<T>& a, unsigned char value) {
        const auto* p = reinterpret_cast<const unsigned char*>(a.data);
        for (size_t i = 0; i < a.count * sizeof(T); ++i)
            if (p[i] != value) return false;
        return true;
    }

private:
    const zt::MmxAllocator* previous_ = nullptr;
};

// The boundary cases below count on this: 43,690 x 3 is 131,070 bytes, just under the page limit
// of 131,072.
static_assert(sizeof(RGBTRIPLE) == 3);

// Makes one array and expects exactly one request for it. A failed ASSERT leaves only this helper,
// so the caller goes on to its next case, and the trace tells which count failed.
template <class T> void CheckStorage(uint64_t count, MmxStorage storage, size_t requested) {
    SCOPED_TRACE("count " + std::to_string(count) + " of " + std::to_string(sizeof(T)) + " bytes");
    // Calls within one test share the list, so each starts from an empty one.
    Recorder::requests.clear();
    mmx_array<T> a;
    a.resize(count, true);
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.count, count);
    // Must stop here on a mismatch, because the next lines index the first request.
    ASSERT_EQ(Recorder::requests.size(), 1u);
    EXPECT_EQ(Recorder::requests[0].storage, storage);
    EXPECT_EQ(Recorder::requests[0].bytes, requested);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % (storage == MmxStorage::Pages ? 4096 : 64), 0u);
    // The whole block is usable (AddressSanitizer checks the heap ones).
    std::memset(a.data, 0x11, count * sizeof(T));
}

// The byte size before rounding decides. 0x1FFFF bytes round up to 0x20000 and still come from the
// heap, while a true 0x20000 goes to pages. Heap sizes round up to a multiple of 64 (65 becomes
// 128); page sizes are passed on exactly, as 131,073 shows.
TEST_F(MmxArrayTest, StorageClassFollowsTheByteSize) {
    CheckStorage<unsigned char>(1, MmxStorage::Heap, 64);
    CheckStorage<unsigned char>(65, MmxStorage::Heap, 128);
    CheckStorage<unsigned char>(0x1FFFF, MmxStorage::Heap, 0x20000);
    CheckStorage<unsigned char>(0x20000, MmxStorage::Pages, 0x20000);
    CheckStorage<RGBTRIPLE>(43690, MmxStorage::Heap, 131072); // 131,070 bytes rounded up
    CheckStorage<RGBTRIPLE>(43691, MmxStorage::Pages, 131073);
    CheckStorage<float>(0x8000, MmxStorage::Pages, 0x20000);
}

TEST_F(MmxArrayTest, ResizeReallocatesOnlyOnANewCountAndClearsOnlyWhenAsked) {
    mmx_array<int> a;
    a.resize(100, false);
    ASSERT_NE(a.data, nullptr);
    EXPECT_TRUE(AllBytes(a, 0xCD)); // not cleared
    int* block = a.data;
    a.data[7] = 42;

    // Same count and no clearing: the 42 written above must survive and no request may be made.
    a.resize(100, false);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.data[7], 42);
    EXPECT_EQ(Recorder::requests.size(), 1u);

    a.resize(100, true);
    EXPECT_EQ(a.data, block);
    EXPECT_TRUE(AllBytes(a, 0));

    // 400 and 404 bytes both round up to 448, yet a second request is expected: the count decides,
    // not the block size.
    a.resize(101, true);
    EXPECT_EQ(a.count, 101u);
    EXPECT_EQ(Recorder::requests.size(), 2u);
    EXPECT_TRUE(AllBytes(a, 0));

    a.resize(0, true);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);
}

// Unlike resize with clearing on, fit with an unchanged count leaves the contents alone.
TEST_F(MmxArrayTest, FitKeepsContentsAndClearsOnlyANewBlock) {
    mmx_array<unsigned char> a;
    a.fit(1000);
    ASSERT_NE(a.data, nullptr);
    EXPECT_TRUE(AllBytes(a, 0));
    std::memset(a.data, 0x77, 1000);
    unsigned char* block = a.data;

    a.fit(1000);
    EXPECT_EQ(a.data, block);
    EXPECT_TRUE(AllBytes(a, 0x77));
    EXPECT_EQ(Recorder::requests.size(), 1u);

    // The old bytes are not carried over: the 0x77 pattern is gone and the new block reads as
    // zeros.
    a.fit(2000);
    EXPECT_EQ(a.count, 2000u);
    EXPECT_TRUE(AllBytes(a, 0));
}

TEST_F(MmxArrayTest, AssignmentTakesTheOtherCountAndCopies) {
    mmx_array<float> src;
    src.resize(300, false);
    for (uint64_t i = 0; i < src.count; ++i)
        src.data[i] = static_cast<float>(i) * 0.5f;

    mmx_array<float> dst;
    // Starts with a different count, so the assignment has to replace the block.
    dst.resize(10, false);
    dst = src;
    ASSERT_EQ(dst.count, 300u);
    ASSERT_NE(dst.data, src.data);
    EXPECT_EQ(std::memcmp(dst.data, src.data, 300 * sizeof(float)), 0);

    // Same count: the block stays and only the contents change.
    float* block = dst.data;
    // Changes one element so that the second assignment has something visible to copy.
    src.data[299] = -1.0f;
    const size_t requests = Recorder::requests.size();
    dst = src;
    EXPECT_EQ(dst.data, block);
    EXPECT_EQ(dst.data[299], -1.0f);
    EXPECT_EQ(Recorder::requests.size(), requests);

    const mmx_array<float> copy(src); // its own block, so both can be destroyed
    ASSERT_NE(copy.data, src.data);
    EXPECT_EQ(std::memcmp(copy.data, src.data, 300 * sizeof(float)), 0);

    mmx_array<float> empty;
    dst = empty;
    EXPECT_EQ(dst.data, nullptr);
    EXPECT_EQ(dst.count, 0u);
}

TEST_F(MmxArrayTest, FailedAllocationLeavesTheArrayEmpty) {
    mmx_array<unsigned char> a, src;
    src.resize(64, true);
    // 0x30000 bytes are above the page limit, so the block lost in the next step is a page block.
    a.resize(0x30000, false);
    ASSERT_NE(a.data, nullptr);

    Recorder::refuse = true;
    // The old block is not kept when the new one is refused: pointer and count both go to empty.
    a.resize(0x40000, true);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);

    a.fit(16);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);

    a = src;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);

    // The failures leave the array usable: once requests are granted again, the same assignment
    // succeeds.
    Recorder::refuse = false;
    a = src;
    EXPECT_EQ(a.count, 64u);
}

TEST_F(MmxArrayTest, OverflowingCountFailsWithoutAllocating) {
    mmx_array<RGBTRIPLE> a;
    a.resize(16, false);
    // Drops the request made for the 16 elements, so the final check sees only what the huge count
    // causes.
    Recorder::requests.clear();
    // 3 x this count wraps to 2 bytes.
    const uint64_t wraps = std::numeric_limits<uint64_t>::max() / 3 + 1;
    // The count is 0x5555555555555556. Without an overflow check, the wrapped size would pass as a
    // tiny request behind an enormous count.
    a.resize(wraps, false);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);
    a.fit(wraps);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_TRUE(Recorder::requests.empty());
}

TEST_F(MmxArrayTest, ImageArrayCopiesItsShape) {
    mmx_array2<RGBTRIPLE> frame;
    frame.resize(640 * 480, true);
    frame.width = 640;
    frame.height = 480;
    // Marks the last pixel, so the check on the copy shows that the data was copied to its very
    // end.
    frame.data[640 * 480 - 1].rgbtRed = 200;

    mmx_array2<RGBTRIPLE> copy;
    copy = frame;
    EXPECT_EQ(copy.width, 640);
    EXPECT_EQ(copy.height, 480);
    ASSERT_EQ(copy.count, frame.count);
    EXPECT_EQ(copy.data[640 * 480 - 1].rgbtRed, 200);

    // A copy whose block cannot be had keeps neither data nor shape.
    mmx_array2<RGBTRIPLE> refused;
    // Set only now, because the frame and the first copy needed real blocks.
    Recorder::refuse = true;
    refused = frame;
    Recorder::refuse = false;
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.count, 0u);
    EXPECT_EQ(refused.width, 0);
    EXPECT_EQ(refused.height, 0);
}

} // namespace

} // namespace
} // namespace mmx_array_test
