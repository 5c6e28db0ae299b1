// The one printf-style formatter: parses each conversion the designed way and hands the number
// formatting of each conversion to snprintf under the C locale.
#include "text_locale.h"

#include "win/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Widths and precisions beyond this are clamped, so a hostile format cannot ask for gigabytes.
constexpr int kMaxField = 1 << 16;

// The parsed size modifier. LongLong stands for ll, L, j and q; Pointer stands for z, t and a bare
// I.
enum class Length { None, Char, Short, Long, LongLong, Int32, Int64, Pointer, Wide, Narrow };

// One parsed conversion. A precision of -1 means none was given, which differs from an explicit 0;
// a width of 0 means no padding.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    Length length = Length::None;
};

// Runs snprintf under the C locale so that '.' stays the decimal point.
template <typename... Args> std::string CFormat(const char* spec, Args... args) {
    // uselocale affects only the calling thread. Both snprintf calls must run before the previous
    // locale is put back, or the caller's decimal point could appear in the output.
    locale_t previous = uselocale(zt::win::detail::CLocale());
    char small[128];
    int n = std::snprintf(small, sizeof small, spec, args...);
    std::string result;
    // snprintf returns the full length even when it had to cut, so results up to 127 characters
    // are taken from the stack buffer and longer ones are formatted a second time at the exact
    // size.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        result.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        result.resize(static_cast<size_t>(n));
        // The extra one lets the terminator land on the string's own final null: for 200
        // characters the size passed is 201.
        std::snprintf(result.data(), result.size() + 1, spec, args...);
    }
    uselocale(previous);
    return result;
}

// Builds "%<flags><width>.<precision><length><conv>" for snprintf.
std::string NumberSpec(const Spec& s, const char* length, char conv) {
    // Left-aligned, width 8, precision 3, "ll" and 'd' give "%-8.3lld". The length comes from the
    // caller, not from s.length, because it must match the type really passed to snprintf.
    std::string spec = "%";
    if (s.left) spec += '-';
    if (s.plus) spec += '+';
    if (s.space) spec += ' ';
    if (s.alt) spec += '#';
    if (s.zero) spec += '0';
    if (s.width > 0) spec += std::to_string(s.width);
    if (s.precision >= 0) spec += '.' + std::to_string(s.precision);
    spec += length;
    spec += conv;
    return spec;
}

// Length of a UTF-8 prefix of s[0, n) that does not end inside a sequence.
size_t Utf8Boundary(const char* s, size_t n) {
    // Walks back to the last lead byte and checks that its whole sequence fits. For E2 82 with n =
    // 2 the lead at 0 needs three bytes, so the result is 0; with AC included and n = 3 it stays
    // 3.
    size_t lead = n;
    for (size_t back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        auto c = static_cast<unsigned char>(s[lead]);
        if ((c & 0xC0) != 0x80) {
            size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return lead + need <= n ? n : lead;
        }
    }
    // Reached for an empty prefix or four continuation bytes in a row; there is no sequence to
    // keep whole, so the length stands.
    return n;
}

// Formats in one pass over the format string, appending to the caller's string. Arguments are
// taken strictly in order, a '*' width first, then a '*' precision, then the value, so each
// conversion must consume exactly its own or the later ones read wrong data.
template <typename CharT> class Formatter {
public:
    Formatter(std::basic_string<CharT>& out, va_list& args) : out_(out), args_(args) {}

    void Run(const CharT* f) {
        while (*f != 0) {
            if (*f != '%') {
                out_.push_back(*f++);
                continue;
            }
            // The position of the '%' is kept so that a conversion that is not understood can be
            // copied out unchanged.
            const CharT* start = f++;
            if (*f == '%') {
                out_.push_back(*f++);
                continue;
            }
            Spec spec;
            f = ParseSpec(f, spec);
            if (*f == 0) {
                Literal(start, f); // a format ending inside a conversion is kept as written
                break;
            }
            // An unknown conversion takes no value argument, though any '*' in it has already
            // taken its int.
            if (!Convert(static_cast<wchar_t>(*f), spec)) Literal(start, f + 1);
            ++f;
        }
    }

private:
    // Applied after each digit, so the next step is at most 65536 * 10 + 9 and cannot overflow an
    // int.
    static int Clamp(int v) { return v > kMaxField ? kMaxField : v; }

    const CharT* ParseSpec(const CharT* f, Spec& s) {
        // Flags may repeat and come in any order. A '0' here is a flag, so "%08d" gives zero
        // padding and a width of 8.
        for (;; ++f) {
            if (*f == '-')
                s.left = true;
            else if (*f == '+')
                s.plus = true;
            else if (*f == ' ')
                s.space = true;
            else if (*f == '#')
                s.alt = true;
            else if (*f == '0')
                s.zero = true;
            else
                break;
        }
        if (*f == '*') {
            int w = va_arg(args_, int);
            if (w < 0) {
                s.left = true;
                // A negative '*' width means left-aligned: -5 becomes width 5. INT32_MIN has no
                // positive counterpart in an int, so it is replaced before clamping.
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            s.width = Clamp(w);
            ++f;
        } else {
            for (; *f >= '0' && *f <= '9'; ++f)
                s.width = Clamp(s.width * 10 + (*f - '0'));
        }
        if (*f == '.') {
            ++f;
            // A lone '.' therefore means precision 0, while a negative '*' precision counts as
            // none given.
            s.precision = 0;
            if (*f == '*') {
                int p = va_arg(args_, int);
                s.precision = p < 0 ? -1 : Clamp(p);
                ++f;
            } else {
                for (; *f >= '0' && *f <= '9'; ++f)
                    s.precision = Clamp(s.precision * 10 + (*f - '0'));
            }
        }
        switch (*f) {
        case 'h':
            ++f;
            if (*f == 'h') {
                ++f;
                s.length = Length::Char;
            } else {
                s.length = Length::Short;
            }
            break;
        case 'l':
            ++f;
            if (*f == 'l') {
                ++f;
                s.length = Length::LongLong;
            } else {
                s.length = Length::Long;
            }
            break;
        case 'L':
        case 'j':
        case 'q':
            ++f;
            s.length = Length::LongLong;
            break;
        case 'z':
        case 't':
            ++f;
            s.length = Length::Pointer;
            break;
        case 'w':
            ++f;
            s.length = Length::Wide;
            break;
        case 'I':
            // The tests run left to right and stop at the first mismatch, so a format ending right
            // after 'I' is not read past its terminator.
            if (f[1] == '6' && f[2] == '4') {
                f += 3;
                s.length = Length::Int64;
            } else if (f[1] == '3' && f[2] == '2') {
                f += 3;
                s.length = Length::Int32;
            } else {
                ++f;
                s.length = Length::Pointer;
            }
            break;
        default:
            break;
        }
        return f;
    }

    bool Convert(wchar_t conv, Spec& s) {
        switch (conv) {
        case 'd':
        case 'i':
            Signed(s, static_cast<char>(conv));
            return true;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            Unsigned(s, static_cast<char>(conv));
            return true;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // The length modifier is not consulted: a double is read even after 'L'.
            Number(CFormat(NumberSpec(s, "", static_cast<char>(conv)).c_str(), va_arg(args_, double)));
            return true;
        case 'p':
            Pointer(s);
            return true;
        case 'c':
        case 'C':
            Char(s, IsWideArg(s, conv == 'c'));
            return true;
        case 's':
        case 'S':
            String(s, IsWideArg(s, conv == 's'));
            return true;
        // The pointer is still taken so that the arguments after it stay in step.
        case 'n':
            (void)va_arg(args_, void*);
            return true; // never written through
        default:
            return false;
        }
    }

    // Whether a %s/%c argument is wide: the modifier decides, else the lower-case conversion
    // takes the format's own width and the upper-case one the other.
    static bool IsWideArg(const Spec& s, bool native) {
        if (s.length == Length::Wide || s.length == Length::Long || s.length == Length::LongLong) return true;
        if (s.length == Length::Short || s.length == Length::Char) return false;
        constexpr bool wideFormat = sizeof(CharT) == sizeof(wchar_t);
        // In a wide format %s is wide and %S narrow; in a narrow format %s is narrow and %S wide.
        return native == wideFormat;
    }

    void Signed(const Spec& s, char conv) {
        long long v;
        switch (s.length) {
        case Length::Char:
            // Small integers arrive promoted to int, and the cast cuts them back to their size:
            // 300 with "hh" prints 44.
            v = static_cast<signed char>(va_arg(args_, int));
            break;
        case Length::Short:
            v = static_cast<short>(va_arg(args_, int));
            break;
        case Length::LongLong:
        case Length::Int64:
            v = va_arg(args_, long long);
            break;
        case Length::Pointer:
            v = static_cast<long long>(va_arg(args_, std::intptr_t));
            break;
        default:
            v = va_arg(args_, int);
            break; // long is 32-bit by design
        }
        // Every size has been widened to long long, so one "ll" specification fits them all and
        // snprintf does the padding.
        Number(CFormat(NumberSpec(s, "ll", conv).c_str(), v));
    }

    void Unsigned(const Spec& s, char conv) {
        unsigned long long v;
        switch (s.length) {
        case Length::Char:
            v = static_cast<unsigned char>(va_arg(args_, unsigned));
            break;
        case Length::Short:
            v = static_cast<unsigned short>(va_arg(args_, unsigned));
            break;
        case Length::LongLong:
        case Length::Int64:
            v = va_arg(args_, unsigned long long);
            break;
        case Length::Pointer:
            v = static_cast<unsigned long long>(va_arg(args_, std::uintptr_t));
            break;
        default:
            // Read as unsigned so that widening adds zeros: 0xFFFFFFFF prints as ffffffff with %x,
            // not as sixteen digits.
            v = va_arg(args_, unsigned);
            break;
        }
        Number(CFormat(NumberSpec(s, "ll", conv).c_str(), v));
    }

    void Pointer(const Spec& s) {
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(args_, void*));
        // Sixteen upper-case digits without a prefix: 0x1234 prints as 0000000000001234. The fixed
        // specification ignores precision, so only width, '-' and '0' apply, through Pad.
        std::string digits = CFormat("%016llX", static_cast<unsigned long long>(v));
        Pad(s, digits.size(), [&] { Number(digits); });
    }

    void Number(const std::string& ascii) {
        // Widening each byte is enough because this receives only number text from CFormat, not
        // user strings.
        for (char c : ascii)
            out_.push_back(static_cast<CharT>(static_cast<unsigned char>(c)));
    }

    void Char(const Spec& s, bool wide) {
        std::basic_string<CharT> text;
        if (wide) {
            auto c = static_cast<wchar_t>(va_arg(args_, int));
            if constexpr (sizeof(CharT) == sizeof(wchar_t))
                text.push_back(c);
            else
                text = zt::win::WideToUtf8(std::wstring_view(&c, 1));
        } else {
            // A single byte of 0x80 or more is not a whole UTF-8 character, so a wide format shows
            // U+FFFD for it.
            auto c = static_cast<char>(va_arg(args_, int));
            if constexpr (sizeof(CharT) == sizeof(char))
                text.push_back(c);
            else
                text.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'\xFFFD');
        }
        // Width counts output units: a character that takes two UTF-8 bytes gets three spaces in a
        // field of 5.
        Pad(s, text.size(), [&] { out_ += text; });
    }

    void String(const Spec& s, bool wide) {
        std::basic_string<CharT> converted;
        const CharT* text = nullptr;
        size_t n = 0;
        // Precision limits the source before conversion, counted in wchar_t for a wide argument
        // and in bytes for a narrow one.
        size_t limit = s.precision < 0 ? SIZE_MAX : static_cast<size_t>(s.precision);
        if (wide) {
            const wchar_t* w = va_arg(args_, const wchar_t*);
            if (w == nullptr) w = L"(null)";
            // The bounded length stops at the limit, so a string given with a precision need not
            // be terminated.
            size_t wn = wcsnlen(w, limit);
            if constexpr (sizeof(CharT) == sizeof(wchar_t)) {
                // When the widths match, text points straight at the argument and nothing is
                // copied until Pad appends it.
                text = w;
                n = wn;
            } else {
                converted = zt::win::WideToUtf8(std::wstring_view(w, wn));
            }
        } else {
            const char* a = va_arg(args_, const char*);
            if (a == nullptr) a = "(null)";
            size_t an = strnlen(a, limit);
            // Reaching the limit may have split a character, which would turn into U+FFFD when
            // converted, so the incomplete tail is dropped.
            if (an == limit) an = Utf8Boundary(a, an);
            if constexpr (sizeof(CharT) == sizeof(char)) {
                text = a;
                n = an;
            } else {
                converted = zt::win::Utf8ToWide(std::string_view(a, an));
            }
        }
        // A null text means the argument was converted, and the width is then measured on the
        // converted string.
        if (text == nullptr) {
            text = converted.data();
            n = converted.size();
        }
        Pad(s, n, [&] { out_.append(text, n); });
    }

    // Writes body padded to the field width: zeros with '0', spaces otherwise, left or right.
    template <typename Body> void Pad(const Spec& s, size_t n, Body&& body) {
        // Compared before subtracting, since the unsigned difference would wrap when the text is
        // wider than the field.
        size_t pad = static_cast<size_t>(s.width) > n ? static_cast<size_t>(s.width) - n : 0;
        if (!s.left) out_.append(pad, static_cast<CharT>(s.zero ? '0' : ' '));
        body();
        // Padding on the right uses spaces even with the '0' flag, because trailing zeros would
        // change how a value reads.
        if (s.left) out_.append(pad, static_cast<CharT>(' '));
    }

    void Literal(const CharT* from, const CharT* to) { out_.append(from, static_cast<size_t>(to - from)); }

    std::basic_string<CharT>& out_;
    // A reference, so that each va_arg in any method advances the same list.
    va_list& args_;
};

template <typename CharT> void Append(std::basic_string<CharT>& out, const CharT* format, va_list args) {
    if (format == nullptr) return;
    // Working on a copy leaves the caller's list where it was. It also gives Formatter a true
    // va_list to bind to, since a va_list parameter may have decayed to a pointer.
    va_list copy;
    va_copy(copy, args);
    Formatter<CharT>(out, copy).Run(format);
    va_end(copy);
}

} // namespace

namespace zt::win {

void AppendFormatV(std::wstring& out, const wchar_t* format, va_list args) {
    Append(out, format, args);
}
void AppendFormatV(std::string& out, const char* format, va_list args) {
    Append(out, format, args);
}

std::wstring FormatV(const wchar_t* format, va_list args) {
    std::wstring out;
    Append(out, format, args);
    return out;
}

std::string FormatV(const char* format, va_list args) {
    std::string out;
    Append(out, format, args);
    return out;
}

namespace detail {

std::wstring FormatRaw(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string FormatRaw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

} // namespace detail
} // namespace zt::win

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    // A null buffer is accepted only together with a count of 0, which is the length query handled
    // below.
    if (format == nullptr || (buffer == nullptr && count != 0)) return -1;
    std::wstring text = zt::win::FormatV(format, args);
    if (buffer == nullptr) return static_cast<int>(text.size()); // asks for the length
    // The terminator is written only when there is room. With count 5, "hello" fills the buffer
    // without one and returns 5, while "hello!" stores its first five characters and returns -1.
    if (text.size() > count) {
        std::wmemcpy(buffer, text.data(), count);
        return -1;
    }
    std::wmemcpy(buffer, text.data(), text.size());
    if (text.size() < count) buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

int zt::win::detail::SnwprintfRaw(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
    constexpr size_t kLimit = 1024;
    if (buffer == nullptr || format == nullptr) return 0;
    std::wstring text = zt::win::FormatV(format, args);
    // No buffer size is passed, so the caller must provide room for the longest result, 1023
    // characters and the terminator. The returned length is the one after the cut.
    if (text.size() > kLimit - 1) text.resize(kLimit - 1);
    std::wmemcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

int zt::win::detail::WsprintfWRaw(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(buffer, format, args);
    va_end(args);
    return n;
}
