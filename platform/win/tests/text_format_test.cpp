/*
 * Checks printf-style formatting under Windows rules: which text width %s and %S take, a 32-bit
 * long, the I64 prefix and the form of %p. Format returns its result as a string, while _snwprintf
 * and wsprintfW write to the caller's buffer, so those are also tested for return value, cutting
 * and termination. A locale fixture shows that a decimal comma does not reach formatted or parsed
 * numbers.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <testing/locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>

namespace text_format_test {
namespace {

// Holds finished text, so the format calls have run by the time the table is built and the loop
// merely compares.
struct WideCase {
    std::wstring got;
    const wchar_t* expected;
};

// In a wide format %s takes wide text and %S narrow text. Short sizes keep the low bits: 70000 -
// 65536 = 4464 for %hd, and 300 - 256 = 44 for %hhd. The tie in 2.5 with %.0f goes to the even 2.
TEST(TextFormat, WideFormatRules) {
    const WideCase cases[] = {
        {zt::win::Format(L"%s|%S", L"wide\u00e9", "narrow\xc3\xa9"), L"wide\u00e9|narrow\u00e9"},
        {zt::win::Format(L"%hs|%ls|%ws", "h", L"l", L"w"), L"h|l|w"},
        {zt::win::Format(L"%c%C%lc%hc", L'\u00e9', 'a', L'\U0001F600', 'b'), L"\u00e9a\U0001F600b"},
        {zt::win::Format(L"%I64d %I64u %I64x", INT64_C(-5000000000), UINT64_C(18446744073709551615),
                         UINT64_C(0x123456789ab)),
         L"-5000000000 18446744073709551615 123456789ab"},
        {zt::win::Format(L"%lld|%llu", INT64_C(1) << 40, UINT64_C(1) << 63),
         L"1099511627776|9223372036854775808"},
        // long is 32-bit by design: %ld and %lu read an int, and the next argument still lines up.
        {zt::win::Format(L"%ld %lu %d", -7, 0xFFFFFFFFu, 42), L"-7 4294967295 42"},
        {zt::win::Format(L"%i %u %x %X %o", -3, 3000000000u, 0xbeef, 0xbeef, 8),
         L"-3 3000000000 beef BEEF 10"},
        {zt::win::Format(L"%08x|%#x|%+d|% d|%-5d|%5d|%05d", 0x1a2b, 255, 5, 5, 7, 7, -7),
         L"00001a2b|0xff|+5| 5|7    |    7|-0007"},
        {zt::win::Format(L"%*d|%-*d|%.*f", 4, 1, 4, 2, 2, 3.14159), L"   1|2   |3.14"},
        {zt::win::Format(L"%*d|", -4, 1), L"1   |"}, // negative width from * means left-justified
        {zt::win::Format(L"%f|%.2f|%e|%g|%g|%.0f", 1.5, 2.345, 1234.5, 0.0001, 1e20, 2.5),
         L"1.500000|2.35|1.234500e+03|0.0001|1e+20|2"},
        {zt::win::Format(L"%.3s|%6s|%-6s|%.1S", L"abcdef", L"ab", L"ab", "xyz"), L"abc|    ab|ab    |x"},
        {zt::win::Format(L"100%% %c", L'x'), L"100% x"},
        {zt::win::Format(L"%hd %hu %hhd", 70000, 70000, 300), L"4464 4464 44"},
        {zt::win::Format(L"%Iu %zu", static_cast<size_t>(1) << 40, static_cast<size_t>(7)),
         L"1099511627776 7"},
        {zt::win::Format(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
         L"(null)|(null)"},
        {zt::win::Format(L"%y and %"), L"%y and %"}, // unknown or cut conversions stay as written
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// In a narrow format the roles swap: %s takes UTF-8 and %S wide text, which comes out as UTF-8.
// With %.2s the second byte would be half of a two-byte character, so just the 'a' is kept.
TEST(TextFormat, NarrowFormatRules) {
    EXPECT_EQ(zt::win::Format("%s|%S", "n\xc3\xa9", L"w\u00e9\U0001F600"),
              "n\xc3\xa9|w\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(zt::win::Format("%c%C", 'a', L'\u00e9'), "a\xc3\xa9");
    EXPECT_EQ(zt::win::Format("%I64d|%ld|%d", INT64_C(-9000000000), -1, 3), "-9000000000|-1|3");
    // A precision never cuts a UTF-8 sequence in half.
    EXPECT_EQ(zt::win::Format("%.2s|", "a\xc3\xa9"), "a|");
}

// The value has three digits, so 13 zeros go before it, and there is no 0x prefix.
TEST(TextFormat, PointerIsSixteenUpperCaseHexDigits) {
    EXPECT_EQ(zt::win::Format(L"%p", reinterpret_cast<void*>(0xabc)), L"0000000000000ABC");
}

// LC_NUMERIC has a decimal comma.
class DecimalCommaLocale : public zt::testing::DecimalCommaLocale {};

// Conversions that follow the locale would print 1,25 here, and parsing would stop at the point
// and give 3.
TEST_F(DecimalCommaLocale, NumbersKeepThePoint) {
    EXPECT_EQ(zt::win::Format(L"%.2f %g %e", 1.25, 0.5, 1.5), L"1.25 0.5 1.500000e+00");
    EXPECT_EQ(zt::win::Format("%.1f", 2.5), "2.5");
    EXPECT_DOUBLE_EQ(_wtof(L"3.75"), 3.75);
}

TEST(TextFormat, SnwprintfBufferRules) {
    wchar_t buf[8];
    // The filler shows where the call wrote nothing, including a missing NUL.
    std::wmemset(buf, L'#', 8);
    EXPECT_EQ(_snwprintf(buf, 8, L"%d", 123), 3);
    EXPECT_STREQ(buf, L"123");

    // Exactly filling the buffer leaves it unterminated; overflowing gives -1.
    std::wmemset(buf, L'#', 8);
    EXPECT_EQ(_snwprintf(buf, 4, L"%s", L"abcd"), 4);
    // Takes five elements by count because no NUL ends the text; the '#' shows that nothing was
    // written past the size given.
    EXPECT_EQ(std::wstring(buf, 5), L"abcd#");
    EXPECT_EQ(_snwprintf(buf, 4, L"%s", L"abcdefgh"), -1);
    EXPECT_EQ(std::wstring(buf, 5), L"abcd#");

    // Without a buffer the call just measures: "10-20" is 5 characters, and this does not count as
    // overflow.
    EXPECT_EQ(_snwprintf(nullptr, 0, L"%d-%d", 10, 20), 5);
}

// The 1024 includes the NUL, so 1023 characters remain and are returned. wsprintfW is given no
// size, so a buffer must have room for that limit.
TEST(TextFormat, WvsprintfWCutsAt1024Characters) {
    std::wstring long_text(3000, L'x');
    wchar_t buf[2000];
    EXPECT_EQ(wsprintfW(buf, L"Error %x: %s", 0x80004005, long_text.c_str()), 1023);
    EXPECT_EQ(std::wstring(buf).size(), 1023u);
    EXPECT_EQ(std::wstring(buf, 16), L"Error 80004005: ");
    // The text before the number has 33 characters, and %08x adds 8.
    EXPECT_EQ(wsprintfW(buf, L"ERROR during capture, error code=%08x", 0x1f), 41);
    EXPECT_STREQ(buf, L"ERROR during capture, error code=0000001f");
}

// The width is capped at 65536, and the cap shortens the padding, not the number: the digit is
// still at the right end.
TEST(TextFormat, HugeFieldWidthsAreBounded) {
    std::wstring s = zt::win::Format(L"%999999999d", 1);
    EXPECT_EQ(s.size(), 65536u);
    EXPECT_EQ(s.back(), L'1');
}

} // namespace
} // namespace text_format_test
