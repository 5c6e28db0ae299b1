/*
 * Checks conversion between UTF-8 and wide text, the reading of numbers from wide text, and
 * comparison that ignores case. The expected sizes rest on a wchar_t that holds a whole code
 * point, so a character outside the basic plane takes one element. The conversion tests move from
 * valid round trips through argument errors to malformed input, which either fails under a strict
 * flag or turns into replacement characters.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace text_convert_test {
namespace {

// One character of each UTF-8 length, the last one outside the basic plane.
const char kUtf8[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
// The same text as kUtf8: 1 + 2 + 3 + 4 = 10 bytes there, four elements here, before the NUL.
const wchar_t kWide[] = L"a\u00e9\u20ac\U0001F600";

TEST(TextConvert, RoundTripWithSizeQueries) {
    // Both code pages must give the same results, so CP_ACP has to mean UTF-8 here.
    for (UINT cp : {CP_UTF8, CP_ACP}) {
        // Length -1 means the text up to and including its NUL, and a null buffer of size 0 asks
        // for the size needed.
        int need = MultiByteToWideChar(cp, 0, kUtf8, -1, nullptr, 0);
        ASSERT_EQ(need, 5); // four characters and the NUL
        wchar_t wide[5];
        ASSERT_EQ(MultiByteToWideChar(cp, 0, kUtf8, -1, wide, need), 5);
        EXPECT_STREQ(wide, kWide);

        int bytes = WideCharToMultiByte(cp, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(bytes, 11);
        char back[11];
        ASSERT_EQ(WideCharToMultiByte(cp, 0, wide, -1, back, bytes, nullptr, nullptr), 11);
        EXPECT_STREQ(back, kUtf8);
    }
    // An explicit length converts exactly that much and adds no NUL.
    wchar_t two[2];
    // Three bytes are the one-byte 'a' and a two-byte character, so the two results fill the
    // buffer and a NUL would not fit.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, 3, two, 2), 2);
    EXPECT_EQ(two[1], L'\u00e9');
}

// Although wide text needs no surrogates here, a pair is still joined: 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600, which is four UTF-8 bytes, or five with the NUL.
TEST(TextConvert, SurrogatePairsInWideTextBecomeOneCharacter) {
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    char out[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, pair, -1, out, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(out, "\xf0\x9f\x98\x80");
}

TEST(TextConvert, ArgumentAndBufferErrors) {
    wchar_t w[4];
    char a[4];
    BOOL used = FALSE;
    struct Case {
        int result;
        DWORD error;
    };
    // Reads the error straight after the call, before another call can replace it.
    auto run = [](auto call) {
        SetLastError(ERROR_SUCCESS);
        int r = call();
        return Case{r, GetLastError()};
    };
    // The first two overflow a buffer of 4: "abcdef" with its NUL needs 7 elements, and two euro
    // signs with theirs need 2 * 3 + 1 = 7 bytes.
    const Case cases[] = {
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, w, 4); }),
        run([&] { return WideCharToMultiByte(CP_UTF8, 0, L"\u20ac\u20ac", -1, a, 4, nullptr, nullptr); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, w, 4); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, w, 4); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -2, w, 4); }),
        run([&] { return MultiByteToWideChar(1252 + 1000, 0, "abc", -1, w, 4); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, 0x1, "abc", -1, w, 4); }),
        run([&] { return WideCharToMultiByte(CP_UTF8, 0, L"x", -1, a, 4, "?", nullptr); }),
        run([&] { return WideCharToMultiByte(CP_UTF8, 0, L"x", -1, a, 4, nullptr, &used); }),
        run([&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", -1, w, 4); }),
        run([&] {
            const wchar_t lone[] = {0xD800, 0};
            return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, a, 4, nullptr, nullptr);
        }),
    };
    // Matched to the cases by position, so a case added above needs its code at the same place
    // here.
    const DWORD expected[] = {
        ERROR_INSUFFICIENT_BUFFER,    ERROR_INSUFFICIENT_BUFFER,   ERROR_INVALID_PARAMETER,
        ERROR_INVALID_PARAMETER,      ERROR_INVALID_PARAMETER,     ERROR_INVALID_PARAMETER,
        ERROR_INVALID_FLAGS,          ERROR_INVALID_PARAMETER,     ERROR_INVALID_PARAMETER,
        ERROR_NO_UNICODE_TRANSLATION, ERROR_NO_UNICODE_TRANSLATION};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result, 0) << i;
        EXPECT_EQ(cases[i].error, expected[i]) << i;
    }
}

TEST(TextConvert, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::wstring out;
    };
    // A byte that fits no valid sequence gives one replacement, so F4 90 80 80 gives four. A valid
    // beginning that is cut short gives one for all its bytes, as E2 82 before 'x' does.
    const Case cases[] = {
        {"a\xff"
         "b",
         L"a\uFFFDb"},
        {"\xc0\xaf", L"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xe2\x82"
         "x",
         L"\uFFFDx"},                // truncated sequence is one replacement
        {"\xf0\x9f\x98", L"\uFFFD"}, // truncated at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(zt::win::Utf8ToWide(c.in), c.out) << c.in;

    // A lone low surrogate and a value past U+10FFFF have no UTF-8 form; each becomes U+FFFD,
    // encoded as EF BF BD.
    const wchar_t lone[] = {L'x', 0xDC00, 0x110000, 0};
    EXPECT_EQ(zt::win::WideToUtf8(lone), "x\xef\xbf\xbd\xef\xbf\xbd");
    char out[8] = {};
    BOOL used = FALSE;
    // CP_ACP accepts a default character and the used flag, which CP_UTF8 refuses in the test
    // above. The 4 counts 'x', two question marks and the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, 8, "?", &used), 4);
    EXPECT_STREQ(out, "x??");
    EXPECT_TRUE(used);
}

// Parsing skips leading spaces, takes a sign and stops at the first character that is no digit.
// Values out of range are clamped, not wrapped: 5000000000 fits 64 bits but gives INT_MAX in 32.
// Null or text without digits gives 0.
TEST(TextNumbers, ParseLeadingNumbers) {
    struct Case {
        const wchar_t* text;
        long long i64;
        int i32;
    };
    const Case cases[] = {
        {L"  42abc", 42, 42},
        {L"-17", -17, -17},
        {L"+8", 8, 8},
        {L"abc", 0, 0},
        {L"", 0, 0},
        {L"1500.9", 1500, 1500},
        {L"5000000000", 5000000000LL, INT_MAX},
        {L"-5000000000", -5000000000LL, INT_MIN},
        {L"99999999999999999999", LLONG_MAX, INT_MAX},
        {L"-9223372036854775808", LLONG_MIN, INT_MIN},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_wtoi64(c.text), c.i64) << (c.text ? c.text : L"(null)");
        EXPECT_EQ(_wtoi(c.text), c.i32);
        // A long counts as 32 bits here, so _wtol has to clamp just as _wtoi does.
        EXPECT_EQ(_wtol(c.text), c.i32);
    }
    EXPECT_DOUBLE_EQ(_wtof(L" -2.5e3x"), -2500.0);
    EXPECT_DOUBLE_EQ(_wtof(L"x"), 0.0);
    EXPECT_DOUBLE_EQ(_wtof(nullptr), 0.0);
}

TEST(TextCompare, CaseInsensitive) {
    EXPECT_EQ(_wcsicmp(L"/Copy", L"/COPY"), 0);
    EXPECT_NE(_wcsicmp(L"\u00c9", L"\u00e9"), 0); // the C locale folds ASCII only
    // Unfolded, 'a' (97) against 'A' (65) would already make the left side greater; folded, 'c'
    // against 'd' decides.
    EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
    EXPECT_GT(_wcsicmp(L"abcd", L"ABC"), 0);
    // The limit of 16 covers "content-length: " with its space and leaves the 5 out.
    EXPECT_EQ(_wcsnicmp(L"Content-Length: 5", L"content-length: ", 16), 0);
    EXPECT_EQ(_stricmp("Content-Type", "content-type"), 0);
    EXPECT_NE(_stricmp("\xc3\xa9", "\xc3\x89"), 0); // narrow folds ASCII only
    // '[' is 0x5B, below 'a' (0x61) but above 'A' (0x41), so this holds only if letters fold to
    // lower case.
    EXPECT_LT(_stricmp("[", "a"), 0);               // '[' sorts before letters once folded
    EXPECT_EQ(_strnicmp("IMAGE/JPEG;x", "image/jpeg", 10), 0);
}

} // namespace
} // namespace text_convert_test
