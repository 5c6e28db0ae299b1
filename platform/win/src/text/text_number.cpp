// Number parsing and case-insensitive compares, independent of the process locale.
#include "text_locale.h"

#include "win/text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace {

// Decimal integer with saturation at [lo, hi].
std::int64_t ParseInteger(const wchar_t* s, std::int64_t lo, std::int64_t hi) {
    // Null reads as 0, and so does text without a digit after the optional blanks and sign.
    if (s == nullptr) return 0;
    while (zt::win::IsSpace(*s))
        ++s;
    bool negative = false;
    // One sign at most is taken, so "+-5" stops at the minus and gives 0.
    if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
    // Accumulate as a negative number so that the minimum is reachable.
    std::int64_t value = 0;
    bool saturated = false;
    for (; *s >= L'0' && *s <= L'9'; ++s) {
        int digit = *s - L'0';
        // Division truncates toward zero, so this is the exact limit below which value * 10 -
        // digit would overflow. With value at -922337203685477580, the digit 8 still fits and
        // gives INT64_MIN, while 9 saturates.
        if (value < (INT64_MIN + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        if (saturated || value < lo) return lo;
        return value;
    }
    // INT64_MIN is below -INT64_MAX, so "9223372036854775808" returns hi here and never reaches
    // the negation, which would overflow.
    if (saturated || value < -hi) return hi;
    return -value;
}

} // namespace

int _wtoi(const wchar_t* text) {
    return static_cast<int>(ParseInteger(text, INT32_MIN, INT32_MAX));
}

// The bounds are 32-bit even where long is wider: "3000000000" gives 2147483647.
long _wtol(const wchar_t* text) {
    return static_cast<long>(ParseInteger(text, INT32_MIN, INT32_MAX));
}

__int64 _wtoi64(const wchar_t* text) {
    return ParseInteger(text, INT64_MIN, INT64_MAX);
}

double _wtof(const wchar_t* text) {
    if (text == nullptr) return 0.0;
    return wcstod_l(text, nullptr, zt::win::detail::CLocale());
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

// A null sorts before any string and two nulls are equal, whatever the count. Folded characters
// are compared as unsigned values, and the result is exactly -1, 0 or 1.
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    for (size_t i = 0; i < count; ++i) {
        auto ca = static_cast<std::uint32_t>(zt::win::ToLower(a[i]));
        auto cb = static_cast<std::uint32_t>(zt::win::ToLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both strings end here, since the characters are equal; going on would read past the
        // terminators.
        if (ca == 0) break;
    }
    return 0;
}

namespace {
// Folds A to Z only; bytes above 0x7F compare as they are.
unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
} // namespace

int _stricmp(const char* a, const char* b) {
    return _strnicmp(a, b, SIZE_MAX);
}

int _strnicmp(const char* a, const char* b, size_t count) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    for (size_t i = 0; i < count; ++i) {
        unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
        unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    return 0;
}

namespace zt::win {

wchar_t ToLower(wchar_t c) {
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), detail::CLocale()));
}

wchar_t ToUpper(wchar_t c) {
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), detail::CLocale()));
}

bool IsSpace(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

} // namespace zt::win
