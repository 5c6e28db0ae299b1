// Number formatting for the user: the decimal separator and digit grouping of the process
// locale's LC_NUMERIC (set with setlocale; a program that follows the user's environment calls
// setlocale(LC_ALL, "") at start). The designed locale identifiers all mean that one locale.
//
// Thread rule: callable from any thread; a concurrent setlocale is the caller's race.
#pragma once

#include "win/types.h"

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

struct NUMBERFMTW;

// `value`: an optional '-', decimal digits and an optional '.' with more digits. Writes it with
// the locale's separator and grouping, keeping the value's own number of decimals and a leading
// zero. Returns the characters written with the terminating NUL; with cch 0 the size needed.
// Fails with 0: ERROR_INVALID_PARAMETER (bad value, or a NUMBERFMTW, which nothing here passes),
// ERROR_INVALID_FLAGS (flags), ERROR_INSUFFICIENT_BUFFER.
int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out, int cch);
