// The registry's in-memory tree and its text form (the export format, UTF-8).
// Not thread-safe: the store that owns a tree guards it.
#pragma once

#include "win/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A value and, once known, its line in the text form (without the line's end): kept from the
// file it was read from, or from the save that first wrote it, until the value changes, so that
// a save copies the lines of unchanged values rather than writing a large value out again.
// Plain ASCII text read from a file is widened into data only when the data is first asked
// for: a long setting nobody reads costs its bytes in the file's text, not four times as many.
// The store's lock guards what a const value fills in, as it guards the tree.
class Value {
public:
    Value() = default;
    Value(std::wstring name, DWORD type, std::vector<BYTE> data)
        : name(std::move(name)), type_(type), data_(std::move(data)) {}
    // A REG_SZ of plain ASCII text that stands in its line, which lives in owner and is
    // exactly what the serialiser writes for it.
    Value(std::wstring name, std::shared_ptr<const std::string> owner, std::string_view line,
          std::string_view ascii);

    std::wstring name; // empty: the key's default value; never changes once in a key

    DWORD type() const { return type_; }
    // As the caller set it; string types hold whole wchar_t units.
    const std::vector<BYTE>& data() const;
    // The data's size, and the data copied to out (room for that size), without widening
    // text that has not been yet.
    std::size_t size() const;
    void CopyTo(BYTE* out) const;
    // Replaces type and data, forgetting the kept line.
    void Set(DWORD type, std::vector<BYTE> data);

    // The kept line, empty when there is none. It stays valid while the value is unchanged.
    std::string_view Line() const { return line_; }
    // Keeps line, which lives in owner, as the value's text; the caller checked that it is
    // exactly what the serialiser writes for this value.
    void KeepLine(std::shared_ptr<const std::string> owner, std::string_view line) const;

private:
    DWORD type_ = 0;
    mutable std::vector<BYTE> data_;
    mutable std::string_view ascii_; // in the kept line; data_ is made of it when asked for
    mutable bool widened_ = true;    // data_ holds the data
    mutable std::shared_ptr<const std::string> lineOwner_;
    mutable std::string_view line_;
};

// The data of a REG_SZ holding plain ASCII text: its units and a terminator.
std::vector<BYTE> AsciiSz(std::string_view ascii);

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
// any input; on failure root's content is unspecified. Values keep their lines where the text
// holds them as the serialiser writes them, so text stays alive while they do.
bool Parse(std::shared_ptr<const std::string> text, std::wstring_view rootName, Key& root, ParseError& error);
// Gives the text form piece by piece, in order; each value's line is kept in the value for the
// next time.
void Serialize(const Key& root, const std::function<void(std::string_view piece)>& put);
std::string Serialize(const Key& root);

// Bytes of value lines the serialiser has built since the program started: a save builds the
// lines of values that changed since they were read or last saved. For tests.
std::uint64_t ValueTextBuilt();

} // namespace zt::win::reg
