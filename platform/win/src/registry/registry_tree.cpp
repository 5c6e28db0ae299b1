/*
 * Holds keys and values in memory and finds them by names that ignore ASCII case. Subkeys stay
 * sorted under CompareNames, so finding, adding or removing one is a binary search plus an
 * equality check, while values are scanned in creation order. A value read as plain ASCII stays a
 * view into its source text until data() widens it or Set() replaces it. The validity checks
 * decide what the text form can hold.
 */
#include "registry_tree.h"

#include "win/registry.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zt::win::reg {

namespace {
wchar_t FoldAscii(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool IsScalar(std::uint32_t u) {
    return u <= 0x10FFFF;
}
} // namespace

bool NamesEqual(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Folds to upper case before comparing, so an underscore (0x5F) sorts after letters: "ab" comes
// before "a_" because B is 0x42. After a common prefix the shorter name comes first. The result is
// 0 exactly when NamesEqual is true, which the subkey searches rely on.
int CompareNames(std::wstring_view a, std::wstring_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<std::uint32_t>(FoldAscii(a[i]));
        auto cb = static_cast<std::uint32_t>(FoldAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
auto LowerBound(const std::vector<std::unique_ptr<Key>>& keys, std::wstring_view name) {
    return std::lower_bound(
        keys.begin(), keys.end(), name,
        [](const std::unique_ptr<Key>& k, std::wstring_view n) { return CompareNames(k->name, n) < 0; });
}
} // namespace

Value::Value(std::wstring name, std::shared_ptr<const std::string> owner, std::string_view line,
             std::string_view ascii)
    : name(std::move(name)), type_(REG_SZ), ascii_(ascii), widened_(false), lineOwner_(std::move(owner)),
      line_(line) {}

namespace {
// Writes ascii's units to out, then a terminator.
void WidenAscii(std::string_view ascii, BYTE* out) {
    for (const char c : ascii) {
        const auto unit = static_cast<wchar_t>(c);
        // Copied as bytes because out need not be aligned for wchar_t.
        std::memcpy(out, &unit, sizeof unit);
        out += sizeof unit;
    }
    std::memset(out, 0, sizeof(wchar_t));
}
} // namespace

// Text not yet widened counts one extra unit for the terminator: "ab" takes (2 + 1) * 4 = 12 bytes
// with a four-byte wchar_t.
std::size_t Value::size() const {
    return widened_ ? data_.size() : (ascii_.size() + 1) * sizeof(wchar_t);
}

void Value::CopyTo(BYTE* out) const {
    if (!widened_)
        WidenAscii(ascii_, out);
    else if (!data_.empty())
        std::memcpy(out, data_.data(), data_.size());
}

const std::vector<BYTE>& Value::data() const {
    if (!widened_) {
        // Must come before ascii_ is cleared, as the bytes are made from it. The kept line stays,
        // since widening does not change the value.
        data_ = AsciiSz(ascii_);
        ascii_ = {};
        widened_ = true;
    }
    return data_;
}

void Value::Set(DWORD type, std::vector<BYTE> data) {
    type_ = type;
    data_ = std::move(data);
    // ascii_ and line_ point into the text that lineOwner_ keeps alive, so all three are dropped
    // together.
    ascii_ = {};
    widened_ = true;
    lineOwner_.reset();
    line_ = {};
}

std::vector<BYTE> AsciiSz(std::string_view ascii) {
    std::vector<BYTE> data((ascii.size() + 1) * sizeof(wchar_t));
    WidenAscii(ascii, data.data());
    return data;
}

void Value::KeepLine(std::shared_ptr<const std::string> owner, std::string_view line) const {
    lineOwner_ = std::move(owner);
    line_ = line;
}

Key* Key::FindSubkey(std::wstring_view name) const {
    auto it = LowerBound(subkeys, name);
    return (it != subkeys.end() && NamesEqual((*it)->name, name)) ? it->get() : nullptr;
}

Key& Key::SubkeyFor(std::wstring_view name, bool& created) {
    auto it = LowerBound(subkeys, name);
    created = !(it != subkeys.end() && NamesEqual((*it)->name, name));
    if (created) {
        auto key = std::make_unique<Key>();
        key->name = name;
        // The search stopped at the first subkey not less than name, so inserting there keeps the
        // order. Pointers to other keys stay valid, as only their unique_ptrs move.
        it = subkeys.insert(it, std::move(key));
    }
    return **it;
}

bool Key::RemoveSubkey(std::wstring_view name) {
    auto it = LowerBound(subkeys, name);
    if (it == subkeys.end() || !NamesEqual((*it)->name, name)) return false;
    subkeys.erase(it);
    return true;
}

// The pointer refers into the values vector, so adding or removing values can invalidate it.
const Value* Key::FindValue(std::wstring_view name) const {
    for (const Value& v : values)
        if (NamesEqual(v.name, name)) return &v;
    return nullptr;
}

Value* Key::FindValue(std::wstring_view name) {
    return const_cast<Value*>(static_cast<const Key*>(this)->FindValue(name));
}

// An empty path gives root itself.
Key* FindPath(const Key& root, const std::vector<std::wstring>& path) {
    const Key* key = &root;
    for (const std::wstring& name : path) {
        key = key->FindSubkey(name);
        if (!key) return nullptr;
    }
    return const_cast<Key*>(key);
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool IsValidKeyName(std::wstring_view name) {
    if (name.empty() || name.size() > kMaxKeyNameChars) return false;
    for (wchar_t c : name) {
        auto u = static_cast<std::uint32_t>(c);
        if (u < 0x20 || c == L'\\' || !IsScalar(u) || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return true;
}

bool IsValidValueName(std::wstring_view name) {
    for (wchar_t c : name) {
        auto u = static_cast<std::uint32_t>(c);
        if (c == L'\r' || c == L'\n' || !IsScalar(u) || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return true;
}

// Unlike names, data may hold surrogates and line breaks; a partial unit or one above 0x10FFFF is
// refused. Empty data passes.
bool IsValidStringData(const std::vector<BYTE>& data) {
    if (data.size() % sizeof(wchar_t) != 0) return false;
    for (std::size_t i = 0; i < data.size(); i += sizeof(wchar_t)) {
        std::uint32_t u;
        std::memcpy(&u, data.data() + i, sizeof u);
        if (!IsScalar(u)) return false;
    }
    return true;
}

} // namespace zt::win::reg
