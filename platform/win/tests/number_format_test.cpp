/*
 * Checks GetNumberFormatW under the C locale and under one with a decimal comma. NumberFormat
 * turns a failed call into "<fail>", so one comparison covers both outcomes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <testing/locale.h>

#include <clocale>
#include <cwchar>
#include <string>

namespace number_format_test {
namespace {

std::wstring NumberFormat(const wchar_t* value) {
    wchar_t buf[64];
    const int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, nullptr, buf, 64);
    if (n == 0) return L"<fail>";
    // The returned count includes the terminator: "0.5" gives 4.
    EXPECT_EQ(static_cast<size_t>(n), std::wcslen(buf) + 1);
    return buf;
}

TEST(NumberFormat, CLocaleKeepsThePointAndChecksItsInput) {
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(NumberFormat(L"0.0"), L"0.0");
    EXPECT_EQ(NumberFormat(L"-1234567.25"), L"-1234567.25");
    EXPECT_EQ(NumberFormat(L".5"), L"0.5");
    EXPECT_EQ(NumberFormat(L"007"), L"7");
    for (const wchar_t* bad : {L"", L"-", L".", L"1,5", L"1.2.3", L"1e3", L" 1", L"+1"}) {
        // Cleared first, so that a code left by the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(NumberFormat(bad), L"<fail>") << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    // A null buffer of size 0 asks for the needed size, 3 characters and the terminator; the
    // buffer of 3 below is therefore one short.
    EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, L"0.0", nullptr, nullptr, 0), 4);
    wchar_t small[3];
    SetLastError(0);
    EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, L"0.0", nullptr, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The buffer is too small here as well, so this also shows that the flags are checked first.
    EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 1, L"0.0", nullptr, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// LC_NUMERIC has a decimal comma and '.' grouping.
class NumberFormatDecimalComma : public zt::testing::DecimalCommaLocale {};

TEST_F(NumberFormatDecimalComma, UsesTheLocalesSeparatorAndGrouping) {
    EXPECT_EQ(NumberFormat(L"0.0"), L"0,0");
    EXPECT_EQ(NumberFormat(L"1234567.5"), L"1.234.567,5");
    EXPECT_EQ(NumberFormat(L"-999"), L"-999");
    EXPECT_EQ(NumberFormat(L"1000"), L"1.000");
}

} // namespace
} // namespace number_format_test
