// Text: UTF-8 <-> wide conversion, number parsing, case-insensitive compares and the
// printf family with the designed platform's format rules.
//
// wchar_t is 32-bit here, so wide text holds code points; a surrogate pair that reaches the
// converters in wide text is still joined into one character. Multibyte text is UTF-8 for every
// code page accepted (CP_ACP is UTF-8).
//
// Format rules (one formatter behind every entry point, CString::Format included):
// in a wide format %s takes a wide string and %S a narrow (UTF-8) one; in a narrow format %s is
// narrow and %S wide; %hs/%hc are always narrow, %ls/%ws/%lc always wide. %ld/%lu read a 32-bit
// value (long is 32-bit on the designed platform); %I64d/%I64u/%I64x and %lld read 64 bits;
// %Id/%Iu/%zu read pointer-sized values. %p prints the address as upper-case hex digits. %n writes
// nothing. Numbers are always formatted as in the C locale, whatever the process locale is.
//
// The C library's own swprintf/vswprintf keep the C library's rules; use _snwprintf, wsprintfW or
// CString::Format for text formatted the designed way.
//
// Thread rule: every function here is safe to call from any thread; nothing blocks.
#pragma once

#include "win/types.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

namespace zt::win::detail {
// Variadic arguments of the formatting entry points must be plain values (a std::string or other
// object passed through ... would be read as garbage). A string class whose objects go through as
// their text pointers, as the designed platform's strings do, specialises FormatArgOf.
template <typename T> struct FormatArgOf {
    static const T& Get(const T& value) {
        static_assert(std::is_trivially_copyable_v<std::decay_t<T>>, "pass text to a format as a pointer");
        return value;
    }
};
template <typename T> decltype(auto) FormatArg(const T& value) {
    return FormatArgOf<T>::Get(value);
}

int SnwprintfRaw(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int WsprintfWRaw(LPWSTR buffer, LPCWSTR format, ...);
std::wstring FormatRaw(const wchar_t* format, ...);
std::string FormatRaw(const char* format, ...);
} // namespace zt::win::detail

#ifndef _T
#define _T(x) L##x
#endif
#ifndef TEXT
#define TEXT(x) L##x
#endif

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// A length of -1 means the input is NUL-terminated and the NUL is converted and counted too.
// An output size of 0 asks for the size needed. A too-small output gives 0 and
// ERROR_INSUFFICIENT_BUFFER. Invalid input becomes U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION when the ERR_INVALID_CHARS flag is given.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount);
// CP_UTF8 requires defaultChar and usedDefaultChar to be NULL. With CP_ACP a unit that is no
// character (a lone surrogate) becomes the first byte of defaultChar, or U+FFFD without one, and
// usedDefaultChar tells whether that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Leading blanks, an optional sign, then decimal digits; out-of-range values saturate; NULL and
// text without a number give 0.
int _wtoi(const wchar_t* text);
long _wtol(const wchar_t* text); // saturates at the 32-bit range, as long is 32-bit by design
__int64 _wtoi64(const wchar_t* text);
double _wtof(const wchar_t* text); // '.' is the decimal point whatever the locale

// Case folding follows the C locale whatever the process locale is, so only ASCII letters fold,
// as in the designed platform's default locale; UTF-8 sequences are never altered.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);

// Writes at most count characters. Returns the length written; when the text fills the buffer
// exactly there is no terminating NUL, and when it does not fit the result is -1 (the buffer then
// holds the first count characters, unterminated).
template <typename... Args>
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, const Args&... args) {
    return zt::win::detail::SnwprintfRaw(buffer, count, format, zt::win::detail::FormatArg(args)...);
}
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
// The output buffer holds at most 1024 characters including the NUL; longer text is cut.
// Returns the number of characters stored, without the NUL.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
template <typename... Args> int wsprintfW(LPWSTR buffer, LPCWSTR format, const Args&... args) {
    return zt::win::detail::WsprintfWRaw(buffer, format, zt::win::detail::FormatArg(args)...);
}
#define wvsprintf wvsprintfW
#define wsprintf wsprintfW

namespace zt::win {

// Strict UTF-8 decoding: overlong forms, surrogates and values past U+10FFFF are invalid; each
// maximal invalid subsequence becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The formatter behind every printf-style entry point. Appends to out.
void AppendFormatV(std::wstring& out, const wchar_t* format, va_list args);
void AppendFormatV(std::string& out, const char* format, va_list args);
std::wstring FormatV(const wchar_t* format, va_list args);
std::string FormatV(const char* format, va_list args);
template <typename... Args> std::wstring Format(const wchar_t* format, const Args&... args) {
    return detail::FormatRaw(format, detail::FormatArg(args)...);
}
template <typename... Args> std::string Format(const char* format, const Args&... args) {
    return detail::FormatRaw(format, detail::FormatArg(args)...);
}

// Case mapping of one character under the C locale (ASCII letters only).
wchar_t ToLower(wchar_t c);
wchar_t ToUpper(wchar_t c);
bool IsSpace(wchar_t c); // the C locale's blanks: space, \t, \n, \v, \f, \r

} // namespace zt::win
