/*
 * Checks the text form of GUIDs in both directions, the refusal of malformed text, and the hash
 * behind unordered_set. The two constants serve as known values, and kPushSource is also the
 * filler that a failed parse must overwrite with the null id.
 */
#include "com/unknown.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace guid_test {
namespace {

constexpr GUID kPushSource{0xF9BFD177, 0x3AAB, 0x4BE3, {0x82, 0x12, 0x74, 0xC3, 0x79, 0x04, 0x31, 0x5D}};
constexpr GUID kGrabFilter{0x1996215B, 0x6243, 0x4650, {0x8E, 0x11, 0x21, 0xFD, 0x49, 0x55, 0x85, 0x11}};

TEST(Guid, TextFormRoundTripsInRegistryOrder) {
    wchar_t text[39];
    // The result counts the terminator: 38 characters and one more make 39.
    ASSERT_EQ(StringFromGUID2(kPushSource, text, 39), 39);
    EXPECT_STREQ(text, L"{F9BFD177-3AAB-4BE3-8212-74C37904315D}");
    EXPECT_EQ(StringFromGUID2(kPushSource, text, 38), 0); // no room for the terminator

    CLSID parsed{};
    // Lower-case digits must parse to the same value as the upper-case constant.
    ASSERT_EQ(CLSIDFromString(L"{1996215b-6243-4650-8e11-21fd49558511}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualCLSID(parsed, kGrabFilter));
    EXPECT_FALSE(IsEqualGUID(parsed, kPushSource));
}

TEST(Guid, MalformedTextIsRefusedAndLeavesNull) {
    const wchar_t* bad[] = {
        L"",
        L"F9BFD177-3AAB-4BE3-8212-74C37904315D",    // no braces
        L"{F9BFD177-3AAB-4BE3-8212-74C37904315D",   // unclosed
        L"{F9BFD177-3AAB-4BE3-8212-74C37904315DA}", // one digit too many
        L"{F9BFD177+3AAB-4BE3-8212-74C37904315D}",  // wrong separator
        L"{F9BFD177-3AAB-4BE3-8212-74C37904315G}",  // not a hex digit
        L"{F9BFD1773-AAB-4BE3-8212-74C37904315D}",  // separator misplaced
    };
    for (const wchar_t* text : bad) {
        CLSID out = kPushSource;
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING) << std::wstring(text).size();
        EXPECT_EQ(out, GUID_NULL);
    }
    CLSID out;
    EXPECT_EQ(CLSIDFromString(nullptr, &out), E_INVALIDARG);
}

TEST(Guid, HashKeepsDistinctIdsApart) {
    std::unordered_set<GUID> set{kPushSource, kGrabFilter, GUID_NULL, IID_IUnknown};
    EXPECT_EQ(set.size(), 4u);
    GUID almost = kGrabFilter;
    // Flips one bit of the last byte, 0x11 to 0x10, so equality has to look at the whole id to
    // tell the two apart.
    almost.Data4[7] ^= 1;
    EXPECT_EQ(set.count(almost), 0u);
    EXPECT_EQ(set.count(kGrabFilter), 1u);
}

} // namespace
} // namespace guid_test
