// UTF-8 <-> wide conversion behind MultiByteToWideChar/WideCharToMultiByte and the C++ helpers.
#include "win/text.h"

#include "win/error.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The default code pages count as UTF-8 too, so narrow text has one encoding here; both conversion
// functions refuse any other page.
bool IsUtf8CodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

// Decodes UTF-8, calling emit(code point) for each character, U+FFFD for each maximal invalid
// subsequence. Returns false on the first invalid sequence instead when strict.
template <typename Emit> bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, Emit&& emit) {
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            emit(static_cast<char32_t>(c));
            ++i;
            continue;
        }
        int need;
        char32_t cp;
        // Only the second byte ever has a narrower range, and it depends on the lead byte.
        // Checking it there rejects overlong forms, surrogates and values past U+10FFFF without
        // testing the finished code point.
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they
        // fall to the invalid branch below.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // past U+10FFFF
        } else {
            if (strict) return false;
            emit(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            // The zero only avoids reading past the end; the j >= n test is what rejects a
            // truncated sequence.
            unsigned b = j < n ? s[j] : 0;
            unsigned bl = k == 0 ? lo : 0x80, bh = k == 0 ? hi : 0xBF;
            if (j >= n || b < bl || b > bh) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and
            // ends as 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        // A broken sequence yields one replacement for the bytes accepted so far: E2 82 41 gives
        // U+FFFD and then 'A'. As j is at least i + 1, the loop still moves forward.
        if (!ok) {
            if (strict) return false;
            emit(kReplacement);
            i = j; // resume at the byte that broke the sequence
            continue;
        }
        emit(cp);
        i = j;
    }
    return true;
}

// Encodes wide units as UTF-8, joining surrogate pairs. onInvalid(out) handles a unit that is
// not a character (lone surrogate, beyond U+10FFFF) and returns false to stop.
template <typename Out, typename Invalid>
bool EncodeUtf8(const wchar_t* s, size_t n, Out&& out, Invalid&& onInvalid) {
    for (size_t i = 0; i < n; ++i) {
        auto cp = static_cast<char32_t>(s[i]);
        // A high surrogate in the last position has no partner to look at and is left for the
        // invalid check below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            auto low = static_cast<char32_t>(s[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment skips
                // the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Pairs are already joined, so a value still in the surrogate range is unpaired. A
        // negative wchar_t turns into a huge char32_t and is caught by the upper bound.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            if (!onInvalid(out)) return false;
            continue;
        }
        if (cp < 0x80) {
            out(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out(static_cast<char>(0xC0 | (cp >> 6)));
            out(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
            out(static_cast<char>(0xE0 | (cp >> 12)));
            out(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out(static_cast<char>(0xF0 | (cp >> 18)));
            out(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

void AppendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD";
}

// Zero is the failure result of both conversion functions; empty input is refused, so a successful
// call does not return it.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount) {
    if (!IsUtf8CodePage(codePage)) return Fail(ERROR_INVALID_PARAMETER);
    if (multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
        (wideCount > 0 && wide == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);

    // A count of -1 includes the terminator, so it is converted and counted in the result. With an
    // explicit count no terminator is added.
    size_t n = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    std::wstring result;
    // Each code point is stored as one wchar_t with no surrogate split, so wchar_t must be wide
    // enough to hold it.
    bool ok =
        DecodeUtf8(reinterpret_cast<const unsigned char*>(multiByte), n, (flags & MB_ERR_INVALID_CHARS) != 0,
                   [&](char32_t cp) { result.push_back(static_cast<wchar_t>(cp)); });
    if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // Checked before the cast because the result is reported as an int.
    if (result.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(result.size());
    // A zero size only asks for the needed length. A buffer that is too small is left untouched
    // rather than partly filled.
    if (wideCount == 0) return needed;
    if (needed > wideCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(wide, result.data(), result.size());
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!IsUtf8CodePage(codePage)) return Fail(ERROR_INVALID_PARAMETER);
    if (wide == nullptr || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && multiByte == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // With CP_UTF8 a caller may not choose a default character or ask whether one was used, so
    // invalid units there either fail or become U+FFFD.
    if (codePage == CP_UTF8) {
        if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
        if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
    }
    // The other code pages accept and ignore the fitting flags of the designed platform.

    size_t n = wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
    bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    bool usedDefault = false;
    std::string result;
    // Both callbacks append to the same string, so replacements land in order. Only the first byte
    // of defaultChar is used.
    bool ok = EncodeUtf8(
        wide, n, [&](char c) { result.push_back(c); },
        [&](auto&&) {
            if (strict) return false;
            if (defaultChar != nullptr)
                result.push_back(*defaultChar);
            else
                AppendReplacement(result);
            usedDefault = true;
            return true;
        });
    if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (result.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(result.size());
    // A length query skips the copy but still goes on to report usedDefaultChar; the failure
    // returns leave that flag unwritten.
    if (multiByteCount != 0) {
        if (needed > multiByteCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(multiByte, result.data(), result.size());
    }
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return needed;
}

namespace zt::win {

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    // Every emitted character consumes at least one byte, so this reservation is enough for the
    // whole result.
    out.reserve(text.size());
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false,
               [&](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    // Only a starting size: characters outside ASCII take more bytes than units, and the string
    // then grows.
    out.reserve(text.size());
    EncodeUtf8(
        text.data(), text.size(), [&](char c) { out.push_back(c); },
        [&](auto&&) {
            AppendReplacement(out);
            return true;
        });
    return out;
}

} // namespace zt::win
