/*
 * Checks how profile settings are named, stored and read back, using a temporary registry in place
 * of the real one. The fixture points the global application object at a test key, and tests
 * switch that key when they need another location. Values written through the store are read back
 * both through it and by direct registry calls or from the backing file's text, so a mistake made
 * alike in writing and reading still shows. Hand-written raw values cover the data types the store
 * itself does not write. The name-cleaning test needs no registry, and its rules explain the key
 * paths expected elsewhere.
 */
#include "ProfileStore.h"
#include "ZTAMCapApp.h"

#include "testing/registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace profile_store_test {
namespace {

using zt::testing::UserKeyExists;

// Holds a value's type and its bytes exactly as stored, so a test can see whether a terminator is
// present.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Reads a value straight from the registry, past the store under test.
std::optional<RawValue> ReadRaw(const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RawValue v;
    DWORD size = 0;
    // With no data buffer this call yields only the type and size; the second call fills the
    // buffer once it has been sized.
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        v.bytes.resize(size);
        status = RegQueryValueExW(key, name, nullptr, &v.type, v.bytes.data(), &size);
    }
    // Closes the key before the status is checked, so a failed query releases it too.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return v;
}

// A failed ASSERT_EQ returns from this helper alone, before the unopened key is used; the calling
// test goes on.
void WriteRaw(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The size counts characters without the terminator, so comparing with this result also proves
// that none was stored.
std::vector<BYTE> TextBytes(const std::wstring& text) {
    std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Also checks on each call that the returned length matches the terminated text in the buffer. The
// unusual default lets a missing value be told from a stored empty one.
std::wstring ReadText(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue = L"<none>") {
    std::vector<wchar_t> buffer(kProfileTextChars); // exactly the designed size, so ASan sees an overrun
    const int length = ReadProfileText(section, entry, defaultValue, buffer.data());
    EXPECT_EQ(length, static_cast<int>(std::wcslen(buffer.data())));
    return buffer.data();
}

class ProfileStore : public ::testing::Test {
protected:
    // The old key is copied in the initialiser list, before the body overwrites it. The
    // application object is global, so without the restore in the destructor a test's key would
    // leak into later tests.
    ProfileStore() : savedKey_(theApp.profileKey) { theApp.profileKey = L"A"; }
    ~ProfileStore() override { theApp.profileKey = savedKey_; }

    // Reads in binary mode so that line ends and damaged content can be compared byte for byte.
    std::string RegistryText() const {
        std::ifstream in(registry_.file("HKEY_CURRENT_USER"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    zt::testing::TempRegistry registry_;

private:
    CString savedKey_;
};

TEST(ProfileKeyName, KeepsLettersDigitsDashAndUnderscoreOnly) {
    EXPECT_EQ(SanitizeKeyName(L"USB Camera (2)"), CString(L"USB_Camera__2_"));
    EXPECT_EQ(SanitizeKeyName(L"az-AZ_09"), CString(L"az-AZ_09"));
    // Characters outside ASCII are replaced as well: the backslash gives one underscore, then the
    // dot, the two letters and the emoji give four more.
    EXPECT_EQ(SanitizeKeyName(L"Cam\\sub.\u00e9\u4e2d\U0001F600"), CString(L"Cam_sub____"));
    EXPECT_EQ(SanitizeKeyName(L""), CString(L""));
    EXPECT_EQ(SanitizeKeyName(nullptr), CString(L""));
}

TEST_F(ProfileStore, SettingsLandInTheirSectionKeyAsUnterminatedMultiStrings) {
    struct Case {
        const wchar_t* profileKey;
        const wchar_t* section;
        const wchar_t* entry;
        const wchar_t* keyPath;   // where the value must land
        const wchar_t* valueName; // under which name
    };
    // The last backslash splits an entry. For "a b\c\the width" the head "a b\c" becomes "a_b_c"
    // and joins the section as "Cam_a_b_c", while the tail becomes the value name "the_width". An
    // entry ending in a backslash leaves an empty name, the key's default value. Backslashes in
    // the profile key itself do make subkeys.
    const Case cases[] = {
        {L"A", L"VideoUnknown", L"encoder", L"SOFTWARE\\A\\VideoUnknown", L"encoder"},
        {L"A\\G", L"USB Camera (2)", L"dwLastW", L"SOFTWARE\\A\\G\\USB_Camera__2_", L"dwLastW"},
        // The entry's head names a sibling section, not a subkey.
        {L"A", L"Cam", L"sub\\Width", L"SOFTWARE\\A\\Cam_sub", L"Width"},
        {L"A", L"Cam", L"a b\\c\\the width", L"SOFTWARE\\A\\Cam_a_b_c", L"the_width"},
        {L"A", L"Cam", L"tail\\", L"SOFTWARE\\A\\Cam_tail", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.keyPath).GetString());
        theApp.profileKey = c.profileKey;
        const std::wstring text = L"value of " + std::wstring(c.entry);
        EXPECT_TRUE(WriteProfileText(c.section, c.entry, text.c_str()));

        const std::optional<RawValue> raw = ReadRaw(c.keyPath, c.valueName);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->type, REG_MULTI_SZ);
        EXPECT_EQ(raw->bytes, TextBytes(text)); // no terminator
        EXPECT_EQ(ReadText(c.section, c.entry), text);
    }
    // Holds because no case above writes a plain entry to section "Cam" under key "A"; adding one
    // would create this key.
    EXPECT_FALSE(UserKeyExists(L"SOFTWARE\\A\\Cam"));
    EXPECT_FALSE(UserKeyExists(L"SOFTWARE\\A\\Cam\\sub"));
}

TEST_F(ProfileStore, StoredFileHoldsTheTextWithoutTerminator) {
    theApp.profileKey = L"A\\G";
    EXPECT_TRUE(WriteProfileInt(L"USB Camera (2)", L"dwLastW", 640));
    const std::string text = RegistryText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\A\\G\\USB_Camera__2_]\n"), std::string::npos) << text;
    // Type 7 is REG_MULTI_SZ. The digits 6, 4 and 0 are 0x36, 0x34 and 0x30, each followed by a
    // zero byte; the line end straight after them shows that no terminator was saved.
    EXPECT_NE(text.find("\"dwLastW\"=hex(7):36,00,34,00,30,00\n"), std::string::npos) << text;
}

TEST_F(ProfileStore, ReadsTextAndMultiStringAndDefaultsForOtherData) {
    const wchar_t* path = L"SOFTWARE\\A\\Cam";
    // Explicit lengths keep the embedded nulls, which a plain literal would lose: "first" and a
    // null, then "second" and two nulls, make 5 + 1 + 6 + 2 = 14.
    const std::wstring terminated(L"abc\0", 4), multi(L"first\0second\0\0", 14), bare = L"xyz";
    const DWORD number = 42;
    // Would read as the text "4" if the type were ignored, so getting the default proves that the
    // type decides.
    const BYTE binary[] = {'4', 0, 0, 0};
    WriteRaw(path, L"sz", REG_SZ, terminated.data(), terminated.size() * sizeof(wchar_t));
    WriteRaw(path, L"bareSz", REG_SZ, bare.data(), bare.size() * sizeof(wchar_t));
    WriteRaw(path, L"multi", REG_MULTI_SZ, multi.data(), multi.size() * sizeof(wchar_t));
    // A value that exists with no data must read as empty text, not as the default.
    WriteRaw(path, L"emptyMulti", REG_MULTI_SZ, nullptr, 0);
    WriteRaw(path, L"expand", REG_EXPAND_SZ, terminated.data(), terminated.size() * sizeof(wchar_t));
    WriteRaw(path, L"dword", REG_DWORD, &number, sizeof number);
    WriteRaw(path, L"binary", REG_BINARY, binary, sizeof binary);

    const struct {
        const wchar_t* section;
        const wchar_t* entry;
        const wchar_t* expected;
    } cases[] = {
        {L"Cam", L"sz", L"abc"},      {L"Cam", L"bareSz", L"xyz"},   {L"Cam", L"multi", L"first"},
        {L"Cam", L"emptyMulti", L""}, {L"Cam", L"expand", L"dflt"},  {L"Cam", L"dword", L"dflt"},
        {L"Cam", L"binary", L"dflt"}, {L"Cam", L"missing", L"dflt"}, {L"Other", L"sz", L"dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.entry).GetString());
        EXPECT_EQ(theApp.GetProfileString(c.section, c.entry, L"dflt"), CString(c.expected));
    }
    EXPECT_EQ(theApp.GetProfileString(L"Cam", L"missing", nullptr), CString());
    // Integers are stored as text, so even a genuine REG_DWORD of 42 yields the default.
    EXPECT_EQ(ReadProfileInt(L"Cam", L"dword", 7), 7);
}

TEST_F(ProfileStore, LongTextsReadBackWholeAndTheTextHelperCutsToItsBuffer) {
    for (int length : {255, 256, 600, 1023, 1024, 5000}) {
        SCOPED_TRACE(length);
        std::wstring text(static_cast<size_t>(length), L'x');
        // A distinct last character exposes a text that lost its end or was filled up with the
        // wrong part.
        text.back() = L'!';
        ASSERT_TRUE(WriteProfileText(L"Cam", L"long", text.c_str()));
        EXPECT_EQ(std::wstring(theApp.GetProfileString(L"Cam", L"long").GetString()), text);

        const std::wstring helper = ReadText(L"Cam", L"long");
        // substr stops at the end of shorter texts, so one check serves both the whole and the cut
        // case; the missing character is the terminator's place.
        EXPECT_EQ(helper, text.substr(0, kProfileTextChars - 1));
    }
}

TEST_F(ProfileStore, TextTooLargeForTheLastReadReadsAsDefault) {
    // 0x400000 bytes is the largest read; the data must stay below it by more than one byte.
    const size_t fits = 0x400000 / sizeof(wchar_t) - 1;
    const std::wstring text(fits, L'y');
    ASSERT_TRUE(WriteProfileText(L"Cam", L"fits", text.c_str()));
    EXPECT_EQ(theApp.GetProfileString(L"Cam", L"fits", L"dflt").GetLength(), static_cast<int>(fits));
    // The first text is one character short of 0x400000 bytes; two more characters take it one
    // past, and the result is the default rather than a cut text.
    ASSERT_TRUE(WriteProfileText(L"Cam", L"huge", (text + L"yy").c_str()));
    EXPECT_EQ(theApp.GetProfileString(L"Cam", L"huge", L"dflt"), CString(L"dflt"));
}

TEST_F(ProfileStore, IntegersAreDecimalTextParsedLeniently) {
    for (int value : {0, -1, 666667, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(WriteProfileInt(L"VideoUnknown", L"FrameRate2", value));
        EXPECT_EQ(ReadProfileInt(L"VideoUnknown", L"FrameRate2", 15), value);
    }
    // The default of 15 is for missing values. Stored text without leading digits, even empty
    // text, gives 0; parsing stops at the first other character, and too large a number is held at
    // INT_MAX.
    const struct {
        const wchar_t* stored;
        int expected;
    } texts[] = {{L"42abc", 42}, {L"abc", 0}, {L"", 0}, {L"  -7", -7}, {L"99999999999", INT_MAX}};
    for (const auto& t : texts) {
        SCOPED_TRACE(testing::Message() << CStringA(t.stored).GetString());
        ASSERT_TRUE(WriteProfileText(L"VideoUnknown", L"n", t.stored));
        EXPECT_EQ(ReadProfileInt(L"VideoUnknown", L"n", 15), t.expected);
    }
    EXPECT_EQ(ReadProfileInt(L"VideoUnknown", L"missing", -1), -1);
    EXPECT_EQ(ReadText(L"VideoUnknown", L"missing", L"Uncompressed (RGB)"), L"Uncompressed (RGB)");
}

TEST_F(ProfileStore, WritesAreRefusedUntilAKeyIsSet) {
    theApp.profileKey.Empty();
    EXPECT_FALSE(WriteProfileText(L"Cam", L"w", L"1"));
    EXPECT_FALSE(WriteProfileInt(L"Cam", L"w", 1));
    EXPECT_FALSE(theApp.WriteProfileString(L"Cam", L"w", L"1"));
    // Even the parent key must be absent, so a refused write leaves no partial path behind.
    EXPECT_FALSE(UserKeyExists(L"SOFTWARE"));
    EXPECT_EQ(ReadProfileInt(L"Cam", L"w", 5), 5);
}

TEST_F(ProfileStore, WriteThatTheStoreRefusesIsReportedAsFailure) {
    // A value name the store cannot hold, and a section name too long for a key.
    EXPECT_FALSE(WriteProfileText(L"Cam", L"line\nbreak", L"1"));
    // Registry key names are limited to 255 characters, so 300 cannot be created.
    EXPECT_FALSE(WriteProfileText(std::wstring(300, L's').c_str(), L"w", L"1"));
    EXPECT_EQ(ReadText(std::wstring(300, L's').c_str(), L"w"), L"<none>");
}

TEST_F(ProfileStore, FormatRequestGoesToTheDeviceSection) {
    StoreFormatRequest(L"USB Camera (2)", 640, 480);
    EXPECT_EQ(ReadProfileInt(L"USB Camera (2)", L"dwLastW", -1), 640);
    EXPECT_EQ(ReadProfileInt(L"USB Camera (2)", L"dwLastH", -1), 480);
    const std::optional<RawValue> raw = ReadRaw(L"SOFTWARE\\A\\USB_Camera__2_", L"dwLastH");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->bytes, TextBytes(L"480"));

    // A fresh key is needed here: "A" already holds the first request, whereas the absence of "B"
    // proves that an empty or null device name stores nothing.
    theApp.profileKey = L"B";
    StoreFormatRequest(L"", 1, 1);
    StoreFormatRequest(nullptr, 1, 1);
    EXPECT_FALSE(UserKeyExists(L"SOFTWARE\\B"));
}

TEST_F(ProfileStore, CorruptRegistryFileReadsDefaultsAndIsLeftAlone) {
    // The key line lacks its closing bracket and the data stops in the middle of a byte.
    const std::string garbage =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\A\\Cam\n\"x\"=hex(7):4";
    {
        // The enclosing block closes the stream, so the whole text is on disk before the stores
        // are reset.
        std::ofstream out(registry_.file("HKEY_CURRENT_USER"), std::ios::binary);
        out << garbage;
    }
    // Has to follow the file write, so that the reads below start from the damaged content.
    zt::win::ResetRegistryStores();
    EXPECT_EQ(ReadText(L"Cam", L"x", L"dflt"), L"dflt");
    EXPECT_EQ(ReadProfileInt(L"Cam", L"x", 3), 3);
    EXPECT_FALSE(WriteProfileText(L"Cam", L"x", L"1"));
    // The refused write must not replace the file, since that would destroy whatever could still
    // be recovered from it.
    EXPECT_EQ(RegistryText(), garbage);
}

} // namespace
} // namespace profile_store_test
