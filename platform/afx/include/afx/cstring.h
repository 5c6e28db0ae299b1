// CString (wide) and CStringA (narrow, UTF-8): value strings with the designed operations.
// Constructing one from the other kind of text converts (UTF-8 <-> wide). Positions and lengths
// are ints; positions out of range give -1 or an empty result, never a fault.
// Case mapping and CompareNoCase follow the C locale's towlower/towupper whatever the process
// locale is: ASCII letters only, so UTF-8 sequences in CStringA are never altered.
// Thread rule: a string is a value; share one between threads only for reading.
#pragma once

#include "win/text.h"

#include <compare>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

// Wraps one standard string, s_, and puts the int-based, null-tolerant interface over it. Public
// methods first turn null pointers, negative numbers and out-of-range positions into values the
// standard string accepts, then let it do the work. Results go back through a few private helpers:
// FromStd wraps a finished string, Joined concatenates, Position turns a failed search into -1.
// Conversion between the two text kinds goes through Convert. The buffer methods hand out s_'s own
// storage, so a caller that writes there must call ReleaseBuffer before relying on the length
// again.
template <typename CharT> class CStringT {
    // The helpers below choose with if constexpr between wchar_t and an else branch that assumes
    // char, so a third character type must not get in.
    static_assert(std::is_same_v<CharT, wchar_t> || std::is_same_v<CharT, char>);

public:
    using XCHAR = CharT;
    using PXSTR = CharT*;
    using PCXSTR = const CharT*;
    using YCHAR = std::conditional_t<std::is_same_v<CharT, wchar_t>, char, wchar_t>;
    using PCYSTR = const YCHAR*;
    using StringType = std::basic_string<CharT>;

    CStringT() = default;
    CStringT(PCXSTR text) : s_(text != nullptr ? StringType(text) : StringType()) {}
    // Takes exactly length characters without looking for a terminator, so text must have that
    // many and NULs among them are kept. A null text or a length of 0 or less gives an empty
    // string.
    CStringT(PCXSTR text, int length) {
        if (text != nullptr && length > 0) s_.assign(text, static_cast<size_t>(length));
    }
    CStringT(XCHAR ch, int repeat = 1) {
        if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
    }
    CStringT(PCYSTR text) {
        if (text != nullptr) s_ = Convert(text, Traits<YCHAR>::length(text));
    }
    // Passes the stored length rather than scanning for a terminator, so the converter is given
    // the whole text, including anything after an embedded NUL.
    CStringT(const CStringT<YCHAR>& other) : s_(Convert(other.GetString(), other.GetLength())) {}

    CStringT& operator=(PCXSTR text) {
        if (text == nullptr)
            s_.clear();
        else
            s_ = StringType(text); // through a copy: GCC 12 warns falsely on the assignment in place
        return *this;
    }
    CStringT& operator=(XCHAR ch) {
        s_.assign(1, ch);
        return *this;
    }
    // Builds a converted temporary and moves it in; a null text therefore ends as an empty string,
    // as in the constructor.
    CStringT& operator=(PCYSTR text) { return *this = CStringT(text); }
    CStringT& operator=(const CStringT<YCHAR>& other) { return *this = CStringT(other); }

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // The pointer refers to s_'s own storage and lasts only until the string is changed or
    // destroyed.
    operator PCXSTR() const { return s_.c_str(); }
    PCXSTR GetString() const { return s_.c_str(); }

    // The position just past the last character counts as out of range too, and gives NUL.
    XCHAR GetAt(int i) const { return InRange(i) ? s_[static_cast<size_t>(i)] : XCHAR(0); }
    XCHAR operator[](int i) const { return GetAt(i); }
    void SetAt(int i, XCHAR ch) {
        if (InRange(i)) s_[static_cast<size_t>(i)] = ch;
    }

    CStringT& operator+=(const CStringT& other) {
        s_ += other.s_;
        return *this;
    }
    CStringT& operator+=(PCXSTR text) {
        if (text != nullptr) s_ += text;
        return *this;
    }
    CStringT& operator+=(XCHAR ch) {
        s_ += ch;
        return *this;
    }

    // Being friends rather than members, these operators accept a plain pointer or a character on
    // the left side as well.
    friend CStringT operator+(const CStringT& a, const CStringT& b) { return Joined(a.s_, b.s_); }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return Joined(a.s_, Safe(b)); }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { return Joined(Safe(a), b.s_); }
    friend CStringT operator+(const CStringT& a, XCHAR b) { return Joined(a.s_, StringType(1, b)); }
    friend CStringT operator+(XCHAR a, const CStringT& b) { return Joined(StringType(1, a), b.s_); }

    // Compares the full stored lengths, embedded NULs included, while the pointer form below sees
    // its right side only up to the first NUL.
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) {
        return a.CompareView(b.s_) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) { return a.Compare(b) <=> 0; }

    // Ordinal comparison by code unit (bytes compare unsigned); NULL counts as empty.
    int Compare(PCXSTR text) const { return CompareView(Safe(text)); }
    int CompareNoCase(PCXSTR text) const {
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return _wcsicmp(s_.c_str(), Safe(text));
        else
            return _stricmp(s_.c_str(), Safe(text));
    }

    template <typename... Args> void Format(PCXSTR format, const Args&... args) {
        // The new text is complete before s_ is replaced, so the string may appear among its own
        // arguments.
        s_ = zt::win::Format(Safe(format), args...);
    }
    template <typename... Args> void AppendFormat(PCXSTR format, const Args&... args) {
        s_ += zt::win::Format(Safe(format), args...);
    }

    int Find(XCHAR ch, int start = 0) const {
        if (start < 0) return -1;
        return Position(s_.find(ch, static_cast<size_t>(start)));
    }
    int Find(PCXSTR sub, int start = 0) const {
        // A start equal to the length is allowed: an empty sub is found there, any other gives -1.
        if (sub == nullptr || start < 0 || start > GetLength()) return -1;
        return Position(s_.find(sub, static_cast<size_t>(start)));
    }
    int ReverseFind(XCHAR ch) const { return Position(s_.rfind(ch)); }
    int FindOneOf(PCXSTR chars) const { return chars == nullptr ? -1 : Position(s_.find_first_of(chars)); }

    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    // A negative first becomes 0 without shortening count: Mid(-2, 3) of "hello" gives "hel". A
    // count beyond the end is cut by substr, which is also how the one-argument form gets the
    // whole rest.
    CStringT Mid(int first, int count) const {
        if (first < 0) first = 0;
        if (count < 0) count = 0;
        if (first >= GetLength()) return CStringT();
        return FromStd(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
    }
    CStringT Left(int count) const { return Mid(0, count); }
    CStringT Right(int count) const {
        if (count <= 0) return CStringT();
        // This return also keeps the subtraction below from wrapping, since count is then less
        // than the size. Right(2) of "hello" starts at 5 - 2 = 3 and gives "lo".
        if (count >= GetLength()) return *this;
        return FromStd(s_.substr(s_.size() - static_cast<size_t>(count)));
    }

    // Replaces from left to right without overlap; returns the number of replacements.
    int Replace(XCHAR from, XCHAR to) {
        if (from == to) return 0;
        int count = 0;
        for (auto& c : s_)
            if (c == from) {
                c = to;
                ++count;
            }
        return count;
    }
    int Replace(PCXSTR from, PCXSTR to) {
        // An empty from would match at every position without moving pos forward, so the loop
        // below would not end.
        if (from == nullptr || *from == 0) return 0;
        std::basic_string_view<CharT> old(from), with(Safe(to));
        StringType result;
        int count = 0;
        size_t pos = 0;
        // pos moves past each match in the source, and inserted text is never searched again.
        // Replacing "aa" by "b" in "aaa" matches at 0, goes on at 2, finds no more and gives "ba"
        // with a count of 1. s_ stays unchanged until the end, so from and to may point into this
        // string.
        for (size_t hit; (hit = s_.find(old, pos)) != StringType::npos; pos = hit + old.size(), ++count) {
            result.append(s_, pos, hit - pos);
            result.append(with);
        }
        if (count == 0) return 0;
        result.append(s_, pos);
        s_ = std::move(result);
        return count;
    }
    int Remove(XCHAR ch) {
        size_t before = s_.size();
        std::erase(s_, ch);
        return static_cast<int>(before - s_.size());
    }
    int Insert(int index, XCHAR ch) { return Insert(index, StringType(1, ch).c_str()); }
    int Insert(int index, PCXSTR text) {
        // Out-of-range positions are clamped: a negative one inserts at the front, one past the
        // end appends.
        index = index < 0 ? 0 : (index > GetLength() ? GetLength() : index);
        if (text != nullptr) s_.insert(static_cast<size_t>(index), text);
        return GetLength();
    }
    int Delete(int index, int count = 1) {
        if (index < 0) index = 0;
        if (count > 0 && index < GetLength())
            s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
        return GetLength();
    }

    // The right end goes first so that the erase at the front has fewer characters to move.
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
    CStringT& Trim(PCXSTR chars) { return TrimRight(chars).TrimLeft(chars); }
    CStringT& TrimLeft() {
        return EraseFront([](XCHAR c) { return IsBlank(c); });
    }
    CStringT& TrimLeft(XCHAR ch) {
        return EraseFront([ch](XCHAR c) { return c == ch; });
    }
    CStringT& TrimLeft(PCXSTR chars) {
        return EraseFront([chars](XCHAR c) { return Contains(chars, c); });
    }
    CStringT& TrimRight() {
        return EraseBack([](XCHAR c) { return IsBlank(c); });
    }
    CStringT& TrimRight(XCHAR ch) {
        return EraseBack([ch](XCHAR c) { return c == ch; });
    }
    CStringT& TrimRight(PCXSTR chars) {
        return EraseBack([chars](XCHAR c) { return Contains(chars, c); });
    }

    CStringT& MakeLower() {
        for (auto& c : s_)
            c = Lower(c);
        return *this;
    }
    CStringT& MakeUpper() {
        for (auto& c : s_)
            c = Upper(c);
        return *this;
    }

    // Returns the next token at or after start, skipping leading delimiters, and moves start past
    // it; when no token is left it returns an empty string and sets start to -1.
    CStringT Tokenize(PCXSTR delimiters, int& start) const {
        // Ends the scan for a start of -1 and for the length + 1 that a token running to the end
        // leaves behind.
        if (start < 0 || start > GetLength()) {
            start = -1;
            return CStringT();
        }
        auto from = static_cast<size_t>(start);
        if (delimiters == nullptr || *delimiters == 0) {
            // No delimiters: the rest is one token, and the next call ends.
            if (from >= s_.size()) {
                start = -1;
                return CStringT();
            }
            start = GetLength();
            return FromStd(s_.substr(from));
        }
        size_t begin = s_.find_first_not_of(delimiters, from);
        if (begin == StringType::npos) {
            start = -1;
            return CStringT();
        }
        size_t end = s_.find_first_of(delimiters, begin);
        if (end == StringType::npos) end = s_.size();
        // Steps over the one delimiter that ended the token. With "a,b" and ",", start goes 0, 2,
        // 4; 4 is past the length 3, so the next call sets -1.
        start = static_cast<int>(end) + 1;
        return FromStd(s_.substr(begin, end - begin));
    }

    // The buffer holds at least minLength characters plus a NUL; ReleaseBuffer(-1) then takes the
    // text up to the first NUL, ReleaseBuffer(n) keeps n characters.
    PXSTR GetBuffer() { return s_.data(); }
    // Growing pads with NULs and raises GetLength until ReleaseBuffer cuts it back. For "ab",
    // GetBuffer(10) makes the length 10; after the caller writes "hello" and its NUL,
    // ReleaseBuffer() makes it 5. A smaller minLength never shortens the text.
    PXSTR GetBuffer(int minLength) {
        if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
        return s_.data();
    }
    PXSTR GetBufferSetLength(int length) {
        s_.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return s_.data();
    }
    void ReleaseBuffer(int newLength = -1) {
        if (newLength < 0) newLength = static_cast<int>(Traits<CharT>::length(s_.c_str()));
        // Only shortens: a newLength at or above the current length changes nothing.
        if (newLength < GetLength()) s_.resize(static_cast<size_t>(newLength));
    }

private:
    template <typename C> using Traits = std::char_traits<C>;

    // No public constructor takes a standard string; moving into s_ avoids a copy and keeps
    // embedded NULs, which a trip through a pointer would lose.
    static CStringT FromStd(StringType s) {
        CStringT r;
        r.s_ = std::move(s);
        return r;
    }
    // Views let strings, pointers and one-character temporaries share this code, and the reserve
    // limits it to one allocation at most.
    static CStringT Joined(std::basic_string_view<CharT> a, std::basic_string_view<CharT> b) {
        StringType s;
        s.reserve(a.size() + b.size());
        s.append(a);
        s.append(b);
        return FromStd(std::move(s));
    }
    // Building a view or searching from a null pointer is undefined, so null becomes an empty
    // literal here.
    static PCXSTR Safe(PCXSTR text) {
        if (text != nullptr) return text;
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return L"";
        else
            return "";
    }
    static StringType Convert(PCYSTR text, size_t length) {
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return zt::win::Utf8ToWide({text, length});
        else
            return zt::win::WideToUtf8({text, length});
    }
    static int Position(size_t pos) { return pos == StringType::npos ? -1 : static_cast<int>(pos); }
    bool InRange(int i) const { return i >= 0 && i < GetLength(); }
    // Reduces the standard result, whose size is unspecified, to exactly -1, 0 or 1.
    int CompareView(std::basic_string_view<CharT> text) const {
        int c = std::basic_string_view<CharT>(s_).compare(text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    static bool IsBlank(XCHAR c) { return zt::win::IsSpace(static_cast<wchar_t>(c)); }
    // A null set contains nothing, so trimming with it changes nothing; a NUL character is never a
    // member.
    static bool Contains(PCXSTR chars, XCHAR c) {
        return chars != nullptr && c != 0 &&
               Traits<CharT>::find(chars, Traits<CharT>::length(chars), c) != nullptr;
    }
    static XCHAR Lower(XCHAR c) {
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return zt::win::ToLower(c);
        else
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static XCHAR Upper(XCHAR c) {
        if constexpr (std::is_same_v<CharT, wchar_t>)
            return zt::win::ToUpper(c);
        else
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // Counts the matching characters first and erases them in one step, so the rest is moved once.
    // If all match, the string becomes empty.
    template <typename Pred> CStringT& EraseFront(Pred&& pred) {
        size_t n = 0;
        while (n < s_.size() && pred(s_[n]))
            ++n;
        s_.erase(0, n);
        return *this;
    }
    // n is the length to keep: for "ab" followed by two blanks it falls from 4 to 2.
    template <typename Pred> CStringT& EraseBack(Pred&& pred) {
        size_t n = s_.size();
        while (n > 0 && pred(s_[n - 1]))
            --n;
        s_.resize(n);
        return *this;
    }

    StringType s_;
};

namespace zt::win::detail {
// Strings go through the formatting entry points as their text pointers.
template <typename C> struct FormatArgOf<CStringT<C>> {
    // The pointer refers into value, so value must live and stay unchanged while the formatting
    // uses it.
    static const C* Get(const CStringT<C>& value) { return value.GetString(); }
};
} // namespace zt::win::detail

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;
