/*
 * Formats a plain decimal string with the radix character, thousands separator and grouping of the
 * current C locale. The digits are split and joined as text, so nothing is rounded and the length
 * is not bound by a numeric type. The LCID argument is ignored, while flags or a custom format are
 * refused. Failures return 0 with the last error set.
 */
#include "win/nls.h"

#include "win/error.h"
#include "win/text.h"

#include <langinfo.h>

#include <algorithm>
#include <string>

namespace {

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

struct NumericLocale {
    std::wstring decimal;
    std::wstring thousands;
    std::string grouping;
};

NumericLocale CurrentNumeric() {
    // nl_langinfo follows the thread's locale (uselocale) or else the process's.
    NumericLocale l;
    l.decimal = zt::win::Utf8ToWide(nl_langinfo(RADIXCHAR));
    l.thousands = zt::win::Utf8ToWide(nl_langinfo(THOUSEP));
    l.grouping = nl_langinfo(GROUPING);
    if (l.decimal.empty()) l.decimal = L".";
    return l;
}

// Digits of the integer part with separators inserted per the grouping rule: each byte is a
// group size counted from the right, the last repeating; 0 or CHAR_MAX ends the grouping.
std::wstring Group(const std::wstring& digits, const NumericLocale& l) {
    if (l.thousands.empty() || l.grouping.empty()) return digits;
    std::wstring out;
    size_t end = digits.size();
    size_t rule = 0;
    int size = static_cast<unsigned char>(l.grouping[0]);
    // With groups of 3, "1234567" yields ",567", then ",234", and stops at end 1 to give
    // "1,234,567". The strict comparison keeps "123" from getting a leading separator.
    while (size > 0 && size < 127 && end > static_cast<size_t>(size)) {
        out.insert(0, l.thousands + digits.substr(end - size, size));
        end -= size;
        if (rule + 1 < l.grouping.size()) size = static_cast<unsigned char>(l.grouping[++rule]);
    }
    return digits.substr(0, end) + out;
}

} // namespace

int GetNumberFormatW(LCID, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out, int cch) {
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    if (!value || format || cch < 0 || (cch > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
    const wchar_t* p = value;
    const bool negative = *p == L'-';
    if (negative) ++p;
    std::wstring whole, fraction;
    while (*p >= L'0' && *p <= L'9')
        whole += *p++;
    if (*p == L'.') {
        ++p;
        while (*p >= L'0' && *p <= L'9')
            fraction += *p++;
    }
    if (*p != L'\0' || (whole.empty() && fraction.empty())) return Fail(ERROR_INVALID_PARAMETER);
    // Drops leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes "0".
    whole.erase(0, std::min(whole.find_first_not_of(L'0'), whole.empty() ? 0 : whole.size() - 1));
    // A value such as ".5" is shown as "0.5".
    if (whole.empty()) whole = L"0";

    const NumericLocale l = CurrentNumeric();
    std::wstring text = Group(whole, l);
    if (!fraction.empty()) text += l.decimal + fraction;
    if (negative) text.insert(0, L"-");

    // The count includes the terminator. A cch of 0 asks for the size only, and out may then be
    // null.
    const int needed = static_cast<int>(text.size()) + 1;
    if (cch == 0) return needed;
    if (cch < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    text.copy(out, text.size());
    out[text.size()] = L'\0';
    return needed;
}
