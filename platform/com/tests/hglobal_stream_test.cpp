/*
 * Exercises a stream whose bytes live in a global memory block: writing, seeking, resizing,
 * reference counts and refused arguments. The first two tests compare the stream's answers with
 * the block's own bytes. The flag given at creation decides who frees the block, and those tests
 * check one side of it each after the last Release.
 */
#include "com/stream.h"
#include "win/error.h"
#include "win/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace hglobal_stream_test {
namespace {

LARGE_INTEGER Offset(LONGLONG v) {
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

ULONGLONG StreamSize(IStream* s) {
    STATSTG st{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    return st.cbSize.QuadPart;
}

// Copies the bytes out while the block is locked, since the address of a movable block holds only
// until the unlock. The block must have at least n bytes.
std::vector<BYTE> BlockBytes(HGLOBAL h, SIZE_T n) {
    auto* p = static_cast<const BYTE*>(GlobalLock(h));
    std::vector<BYTE> v(p, p + n);
    GlobalUnlock(h);
    return v;
}

TEST(HGlobalStream, WritesGrowANewBlockAndReadBack) {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &s), S_OK);
    std::vector<BYTE> expected;
    for (int i = 0; i < 5000; ++i) { // many small appends
        // The low and high byte of i make a lost or shifted chunk visible: i = 300 gives 2C 01 5A.
        BYTE chunk[3] = {BYTE(i), BYTE(i >> 8), 0x5A};
        ULONG written = 0;
        ASSERT_EQ(s->Write(chunk, 3, &written), S_OK);
        ASSERT_EQ(written, 3u);
        expected.insert(expected.end(), chunk, chunk + 3);
    }
    EXPECT_EQ(StreamSize(s), expected.size());

    // Taken before the last Release, because the stream allocated the block itself and is the only
    // way to reach its handle.
    HGLOBAL h = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s, &h), S_OK);
    // Not an exact match: the block may have spare room beyond the 15000 bytes written.
    EXPECT_GE(GlobalSize(h), expected.size());
    EXPECT_EQ(BlockBytes(h, expected.size()), expected);

    ULARGE_INTEGER pos{};
    // 15000 - 6 = 14994, which leaves two whole chunks for a read that asks for 16 bytes.
    ASSERT_EQ(s->Seek(Offset(-6), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, expected.size() - 6);
    BYTE tail[16] = {};
    ULONG read = 0;
    ASSERT_EQ(s->Read(tail, sizeof tail, &read), S_OK);
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::memcmp(tail, expected.data() + expected.size() - 6, 6), 0);
    ASSERT_EQ(s->Read(tail, sizeof tail, &read), S_OK); // at the end: nothing, and no error
    EXPECT_EQ(read, 0u);

    EXPECT_EQ(s->Release(), 0u);
    EXPECT_GE(GlobalSize(h), expected.size()); // not owned by the stream: still alive
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(HGlobalStream, ExistingBlockSeeksAndSizes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, &s), S_OK);
    EXPECT_EQ(StreamSize(s), 4u);

    // A write past the end fills the gap with zeros.
    ASSERT_EQ(s->Seek(Offset(8), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("Z", 1, nullptr), S_OK);
    EXPECT_EQ(StreamSize(s), 9u);
    EXPECT_EQ(BlockBytes(h, 9), (std::vector<BYTE>{'a', 'b', 'c', 'd', 0, 0, 0, 0, 'Z'}));

    EXPECT_EQ(s->Seek(Offset(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Offset(0), 7, nullptr), STG_E_INVALIDFUNCTION);

    ULARGE_INTEGER size{};
    size.QuadPart = 2;
    ASSERT_EQ(s->SetSize(size), S_OK);
    EXPECT_EQ(StreamSize(s), 2u);
    // Growing again must not bring back the old 'c' and 'd': bytes 2 to 5 have to read as zero.
    size.QuadPart = 6;
    ASSERT_EQ(s->SetSize(size), S_OK);
    EXPECT_EQ(BlockBytes(h, 6), (std::vector<BYTE>{'a', 'b', 0, 0, 0, 0}));
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);

    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(GlobalSize(h), 0u); // owned: freed with the stream
    // Read straight after GlobalSize, before another call can change the last error.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HGlobalStream, InterfacesAndMisuse) {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    void* p = nullptr;
    // Each successful query adds a reference that is not released on the spot, so the count
    // reaches 3 and the releases below answer 2, 1 and 0. The failed query adds none.
    EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(s));
    EXPECT_EQ(s->QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(s));
    EXPECT_EQ(s->QueryInterface(GUID{1, 2, 3, {}}, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s->Release(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);

    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, nullptr), E_INVALIDARG);
    HGLOBAL stale = GlobalAlloc(GMEM_MOVEABLE, 1);
    GlobalFree(stale);
    EXPECT_EQ(CreateStreamOnHGlobal(stale, FALSE, &s), E_INVALIDARG);
    // s still held the address of the destroyed stream, so null here shows that the failed call
    // cleared it.
    EXPECT_EQ(s, nullptr);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &h), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);

    // A fixed block cannot move under its owner, so it does not grow.
    HGLOBAL fixed = GlobalAlloc(GPTR, 2);
    ASSERT_EQ(CreateStreamOnHGlobal(fixed, FALSE, &s), S_OK);
    // Two bytes fill the fixed block exactly; the third has nowhere to go.
    EXPECT_EQ(s->Write("ab", 2, nullptr), S_OK);
    // Starts at 9 so that the 0 below must come from the failing call.
    ULONG written = 9;
    EXPECT_EQ(s->Write("c", 1, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    s->Release();
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

} // namespace
} // namespace hglobal_stream_test
