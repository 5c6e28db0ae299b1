/*
 * Keeps the command line as a flat list of tokens and answers questions about it by position.
 * ParseParam fills the list; Find is the search that the other lookups build on, and its limit
 * lets a caller demand that enough tokens follow the name. ParseNumber turns a token into a number
 * for DelayMs and for callers outside the class.
 */
#include "Cmdl.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

void CCmdl::ParseParam(const TCHAR* param, BOOL flag, BOOL) {
    m_tokens.push_back(flag ? CString(L"/") + param : CString(param));
}

int CCmdl::Find(const wchar_t* name, int limit) const {
    if (name == nullptr) return -1;
    // A limit above the count is cut down, and a zero or negative one finds nothing.
    limit = std::min(limit, Count());
    for (int i = 0; i < limit; ++i)
        if (m_tokens[i].CompareNoCase(name) == 0) return i;
    return -1;
}

bool CCmdl::HasArg(const wchar_t* name, int n) const {
    if (n > Count()) return false;
    // Positions 0 .. Count() - n; positions past the last token do not exist.
    return Find(name, n <= 0 ? Count() : Count() - n + 1) >= 0;
}

bool CCmdl::GetArg(const wchar_t* name, int offset, wchar_t* buffer, int length) const {
    if (!HasArg(name, offset)) return false;
    if (buffer == nullptr) return true;
    if (length < 1) return false;
    // A negative offset counts back from the name: the token that far before it.
    const int at = Find(name, offset <= 0 ? Count() : Count() - offset);
    CString value;
    // With the tokens "/a 5 /b", asking for offset 1 after "/b" passes HasArg, but at is -1 here,
    // so the buffer becomes empty and the result is true.
    if (at >= 0 && at + offset >= 0 && at + offset < Count()) value = m_tokens[at + offset];
    const int n = std::min(value.GetLength(), length - 1);
    wmemcpy(buffer, value.GetString(), n);
    buffer[n] = 0;
    return true;
}

std::int64_t CCmdl::ParseNumber(const CString& text, bool allowSuffixS, bool* seconds) {
    CString body = text;
    body.Trim();
    if (seconds != nullptr) *seconds = false;
    if (allowSuffixS && !body.IsEmpty() && (body.Right(1) == L"s" || body.Right(1) == L"S")) {
        body = body.Left(body.GetLength() - 1);
        if (seconds != nullptr) *seconds = true;
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal and gives 0. "0x1F"
    // gives 1 * 16 + 15 = 31, "12ab" gives 12, and "-5" gives 0 because the sign stops the loop.
    if (body.GetLength() > 2 && body[0] == L'0' && (body[1] == L'x' || body[1] == L'X')) {
        body = body.Mid(2);
        base = 16;
    }
    if (body.IsEmpty()) return 0;
    std::int64_t value = 0;
    for (int i = 0; i < body.GetLength(); ++i) {
        const wchar_t c = body[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && std::iswxdigit(c))
            digit = std::towlower(c) - L'a' + 10;
        else
            break; // as a C conversion reads: up to the first character that is no digit
        // Tested before multiplying, since signed overflow is undefined; a number too large
        // becomes INT64_MAX.
        if (value > (INT64_MAX - digit) / base) return INT64_MAX;
        value = value * base + digit;
    }
    return value;
}

std::uint64_t CCmdl::DelayMs() const {
    const int at = Find(L"/delay", Count());
    if (at < 0 || at + 1 >= Count()) return 0;
    bool seconds = false;
    const std::int64_t v = ParseNumber(m_tokens[at + 1], true, &seconds);
    if (v <= 0) return 0;
    // The seconds are compared with the cap before multiplying, so a huge count cannot overflow:
    // "3s" gives 3000, "700s" gives the cap of 600000.
    const std::uint64_t ms =
        seconds ? (static_cast<std::uint64_t>(v) > kMaxDelayMs / 1000 ? kMaxDelayMs : v * 1000)
                : static_cast<std::uint64_t>(v);
    return std::min(ms, kMaxDelayMs);
}

std::vector<CString> CCmdl::RespawnArgs(const CString& programPath) const {
    std::vector<CString> args{programPath};
    // An existing "/delay" keeps its own value. Otherwise "/copy 2" becomes the path, "/delay",
    // "3s", "/copy", "2".
    if (!Has(L"/delay")) {
        args.emplace_back(L"/delay");
        args.emplace_back(L"3s");
    }
    args.insert(args.end(), m_tokens.begin(), m_tokens.end());
    return args;
}
