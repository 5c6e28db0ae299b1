#include "text_locale.h"
#include "win/time_civil.h"

#include "win/text.h"

#include <vector>

namespace zt::win::detail {

std::wstring FormatTm(const wchar_t* format, const std::tm& tm) {
    if (!format || !*format) return {};
    const std::string narrow = WideToUtf8(format);
    // strftime answers 0 both for "too small" and for an empty result; a format that cannot
    // grow that large is taken as empty.
    std::vector<char> buffer(narrow.size() * 4 + 64);
    for (;;) {
        const size_t n = strftime_l(buffer.data(), buffer.size(), narrow.c_str(), &tm, CLocale());
        if (n > 0) return Utf8ToWide(std::string_view(buffer.data(), n));
        if (buffer.size() > narrow.size() * 64 + 4096) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace zt::win::detail
