// The registry's in-memory tree and its text form (the export format, UTF-8).
// Not thread-safe: the store that owns a tree guards it.
#pragma once

#include "win/types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zt::win::reg {

// Deepest key below a root, as the designed platform limits it; it also bounds the
// recursion of every walk over a tree read from a file.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxKeyNameChars = 255;

// ASCII case-insensitive comparison of names, as keys and values compare.
bool NamesEqual(std::wstring_view a, std::wstring_view b);
int CompareNames(std::wstring_view a, std::wstring_view b);

struct Value {
    std::wstring name; // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data; // as the caller set it; string types hold whole wchar_t units
};

struct Key {
    std::wstring name;
    std::vector<Value> values;                 // in the order they were created
    std::vector<std::unique_ptr<Key>> subkeys; // sorted by CompareNames

    Key* FindSubkey(std::wstring_view name) const;
    // The subkey of that name, created when missing; created tells which.
    Key& SubkeyFor(std::wstring_view name, bool& created);
    // Removes the subkey; false when there is none.
    bool RemoveSubkey(std::wstring_view name);
    const Value* FindValue(std::wstring_view name) const;
    Value* FindValue(std::wstring_view name);
};

// Follows path from root; nullptr when a key on the way is missing.
Key* FindPath(const Key& root, const std::vector<std::wstring>& path);

bool IsStringType(DWORD type);
// Whether a key or value name can be stored in the text form (and, for keys, within the limits).
bool IsValidKeyName(std::wstring_view name);
bool IsValidValueName(std::wstring_view name);
// Whether string data (whole wchar_t units) can be stored in the text form.
bool IsValidStringData(const std::vector<BYTE>& data);

struct ParseError {
    std::size_t line = 0; // 1-based; 0 for the file as a whole
    std::string reason;
};

// Parses a file's text into root (which must be empty and named rootName). Bounded and safe on
// any input; on failure root's content is unspecified.
bool Parse(std::string_view text, std::wstring_view rootName, Key& root, ParseError& error);
std::string Serialize(const Key& root);

} // namespace zt::win::reg
