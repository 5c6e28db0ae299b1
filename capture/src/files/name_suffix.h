// Whether a name ends with a suffix, letters compared without case: for file-type checks.
#pragma once

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

namespace name_suffix_detail {

// Overload for wide characters; EndsWithNoCase picks between the two by its character type.
inline wint_t FoldCase(wchar_t c) {
    return std::towlower(static_cast<wint_t>(c));
}
inline int FoldCase(char c) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    return std::tolower(static_cast<unsigned char>(c));
}

template <typename Ch>
bool EndsWithNoCase(std::basic_string_view<Ch> text, std::basic_string_view<Ch> suffix) {
    // Keeps the subtraction below from wrapping. An empty suffix matches any text.
    if (text.size() < suffix.size()) return false;
    // For "clip.ZIP" and ".zip" this is 8 - 4 = 4.
    const size_t start = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (FoldCase(text[start + i]) != FoldCase(suffix[i])) return false;
    return true;
}

} // namespace name_suffix_detail

// Neither pointer may be null, as the views measure the strings.
inline bool EndsWithNoCase(const wchar_t* text, const wchar_t* suffix) {
    return name_suffix_detail::EndsWithNoCase<wchar_t>(text, suffix);
}

inline bool EndsWithNoCase(const std::string& text, const char* suffix) {
    return name_suffix_detail::EndsWithNoCase<char>(text, suffix);
}
