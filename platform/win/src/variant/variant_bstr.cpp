// BSTR: [32-bit byte length][characters][NUL], the caller holding a pointer to the characters.
#include "win/variant.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

using Prefix = std::uint32_t;
static_assert(sizeof(Prefix) % alignof(OLECHAR) == 0, "characters must stay aligned after the prefix");

// Only valid for a pointer that SysAllocStringLen returned: it steps back over the prefix to the
// start of the malloc block.
Prefix* PrefixOf(BSTR text) {
    return reinterpret_cast<Prefix*>(text) - 1;
}

} // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // The byte length has to fit the 32-bit prefix.
    if (length > (UINT32_MAX - sizeof(Prefix) - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    void* block = std::malloc(sizeof(Prefix) + bytes + sizeof(OLECHAR));
    if (!block) return nullptr;
    auto* prefix = static_cast<Prefix*>(block);
    *prefix = static_cast<Prefix>(bytes);
    auto* chars = reinterpret_cast<OLECHAR*>(prefix + 1);
    // A null source is allowed and gives a zeroed string of the asked length.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    // The terminator lies outside the stored byte length, which is why the block has room for one
    // more character.
    chars[length] = L'\0';
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    const std::size_t length = std::wcslen(text);
    if (length > UINT32_MAX) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

// Reads the prefix instead of scanning, so embedded NULs count.
UINT SysStringLen(BSTR text) {
    return text ? *PrefixOf(text) / sizeof(OLECHAR) : 0;
}

void SysFreeString(BSTR text) {
    // free needs the address malloc gave, which is the prefix and not the characters.
    if (text) std::free(PrefixOf(text));
}
