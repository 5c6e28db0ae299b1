/*
 * Checks the Windows memory calls on global, page and aligned blocks: what a handle is, what a
 * fresh or grown block contains, and how a second release or a foreign handle is refused.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace memory_test {
namespace {

TEST(GlobalMemory, MovableBlockIsAHandleNotAnAddress) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0);
    std::memset(p, 0xAB, 100);
    EXPECT_EQ(GlobalHandle(p), h);
    // The unlock that brings the count to zero returns FALSE just as a failure does; ERROR_SUCCESS
    // tells the two apart.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // Growing keeps the old 100 bytes and zeroes the added ones, so byte 99 is still 0xAB and byte
    // 100 is 0.
    h = GlobalReAlloc(h, 200, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(h, nullptr);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(p[99], 0xAB);
    EXPECT_EQ(p[100], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, StaleAndForeignHandlesFailCleanly) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(h), 0u);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(h), h);
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr);
}

TEST(GlobalMemory, FixedBlockHandleIsItsAddress) {
    HGLOBAL h = GlobalAlloc(GPTR, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(LocalFree(LocalAlloc(LPTR, 4)), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(PageMemory, CommitsZeroedPagesAndReleasesThem) {
    const SIZE_T n = 0x20000;
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, n, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_EQ(p[0] | p[n - 1], 0);
    // A write to the last byte shows that the whole range is committed, not just its first page.
    p[n - 1] = 1;
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(AlignedMemory, HonoursAlignment) {
    for (SIZE_T align : {16u, 32u, 64u, 4096u}) {
        void* p = _aligned_malloc(100, align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        _aligned_free(p);
    }
}

} // namespace
} // namespace memory_test
