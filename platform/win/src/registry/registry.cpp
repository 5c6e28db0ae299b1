// The registry functions: handles in a table, each naming a root and a key path that is
// looked up again on every use, so a key deleted meanwhile gives ERROR_KEY_DELETED.
#include "win/registry.h"

#include "registry_store.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

using zt::win::reg::Key;
using zt::win::reg::Root;
using zt::win::reg::Value;
using Path = std::vector<std::wstring>;

// Implements the registry calls on key trees reached through StoreFor. A handle stands for an
// OpenKey, a root plus the full path below it, and holds no pointer into the tree. A typical call
// resolves the handle, splits any subkey path, then does its work in a callback passed to the
// store's Read or Write, where KeyOf finds the key again. Write callbacks set changed to say
// whether they modified the tree. Key pointers are used inside the callback that obtained them and
// are not kept.
struct OpenKey {
    Root root;
    Path path;
};

// Maps handle values to keys. The values are plain numbers and not addresses, so a stale or
// invented handle is simply not found.
class HandleTable {
public:
    HKEY Add(OpenKey key) {
        std::lock_guard lock(mutex_);
        std::uintptr_t id = next_;
        next_ += 4;
        // From here on the upper half is non-zero, so PredefinedRoot does not mistake these values
        // for roots.
        if (next_ == 0x80000000u) next_ = std::uintptr_t{1} << 32; // keep clear of the predefined roots
        keys_.emplace(id, std::move(key));
        return reinterpret_cast<HKEY>(id);
    }
    // Returns a copy, so the result stays valid if another thread closes the handle right after.
    std::optional<OpenKey> Find(HKEY key) {
        std::lock_guard lock(mutex_);
        auto it = keys_.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(HKEY key) {
        std::lock_guard lock(mutex_);
        return keys_.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
    }

private:
    std::mutex mutex_; // guards keys_ and next_
    std::unordered_map<std::uintptr_t, OpenKey> keys_;
    std::uintptr_t next_ = 0x1000; // never reused
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// The predefined roots, whether sign-extended or not.
std::optional<Root> PredefinedRoot(HKEY key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    // 0x80000001 and 0xFFFFFFFF80000001 both give CurrentUser. Any other upper half is an ordinary
    // handle, even if its lower half looks like a root.
    const std::uint64_t high = static_cast<std::uint64_t>(v) >> 32;
    if (high != 0 && high != 0xFFFFFFFFu) return std::nullopt;
    switch (static_cast<std::uint32_t>(v)) {
    case 0x80000000u:
        return Root::ClassesRoot;
    case 0x80000001u:
        return Root::CurrentUser;
    default:
        return std::nullopt;
    }
}

// Gives a predefined root an empty path, so callers treat roots and opened keys alike.
DWORD Resolve(HKEY key, OpenKey& out) {
    if (auto root = PredefinedRoot(key)) {
        out = {*root, {}};
        return ERROR_SUCCESS;
    }
    auto found = Handles().Find(key);
    if (!found) return ERROR_INVALID_HANDLE;
    out = std::move(*found);
    return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names; a trailing backslash is allowed, other empty names are not.
DWORD SplitPath(LPCWSTR subKey, Path& out) {
    if (!subKey) return ERROR_SUCCESS;
    std::wstring_view s(subKey);
    // Removes one backslash only: "a\b\" gives a and b, but "a\b\\" still ends in an empty name
    // and fails. A lone "\" leaves nothing and counts as no subkey.
    if (!s.empty() && s.back() == L'\\') s.remove_suffix(1);
    if (s.empty()) return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find(L'\\', start);
        std::wstring_view name = s.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        out.emplace_back(name);
        if (end == std::wstring_view::npos) return ERROR_SUCCESS;
        start = end + 1;
    }
}

// The key a handle names, or the error for a handle whose key has gone.
DWORD KeyOf(const Key& root, const Path& path, Key*& key) {
    // Lookup goes by path, so a handle works again if its key is deleted and later recreated under
    // the same name.
    key = zt::win::reg::FindPath(root, path);
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Copies a value's data into the caller's buffer as RegQueryValueEx and RegEnumValue do.
LSTATUS CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (type) *type = v.type();
    // Without a size the caller learns the type alone. With a size but no buffer, the code further
    // down reports the needed size and succeeds.
    if (!size) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(v.size());
    if (data) {
        // Nothing is copied when the buffer is too small, but the type and the needed size are
        // already reported, so the caller can allocate and retry.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        v.CopyTo(data);
        // Unterminated text stays safe to read as a C string when there is room.
        const bool unterminated = needed < sizeof(wchar_t) ||
                                  std::memcmp(data + needed - sizeof(wchar_t), L"", sizeof(wchar_t)) != 0;
        // *size still holds the buffer's capacity here and is at least needed, so the subtraction
        // cannot wrap. The added terminator is not counted in the size reported below.
        if (zt::win::reg::IsStringType(v.type()) && unterminated && *size - needed >= sizeof(wchar_t))
            std::memset(data + needed, 0, sizeof(wchar_t));
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// On entry *chars counts room including the terminator, on return it excludes it: "Run" needs 4
// and reports 3. When the name does not fit, *chars is left alone.
LSTATUS CopyName(const std::wstring& name, LPWSTR out, LPDWORD chars) {
    if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey base;
    Path sub;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    if (DWORD r = SplitPath(subKey, sub); r != ERROR_SUCCESS) return r;
    // Both lookups happen in one Read. A missing base key gives ERROR_KEY_DELETED, a missing
    // subkey ERROR_FILE_NOT_FOUND.
    DWORD r = zt::win::reg::StoreFor(base.root)->Read([&](const Key& root) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        return zt::win::reg::FindPath(*k, sub) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (r != ERROR_SUCCESS) return r;
    // The new handle holds the path from the root, so it does not depend on the handle it was
    // opened from.
    base.path.insert(base.path.end(), sub.begin(), sub.end());
    *result = Handles().Add(std::move(base));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*,
                        HKEY* result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey base;
    Path sub;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    if (DWORD r = SplitPath(subKey, sub); r != ERROR_SUCCESS) return r;
    // All names and the total depth are checked before the store is touched, so a bad name late in
    // the path cannot leave half of it created.
    for (const auto& name : sub)
        if (!zt::win::reg::IsValidKeyName(name)) return ERROR_INVALID_PARAMETER;
    if (base.path.size() + sub.size() > zt::win::reg::kMaxDepth) return ERROR_INVALID_PARAMETER;

    auto store = zt::win::reg::StoreFor(base.root);
    // Most calls open a key that exists: answer those without taking the file lock.
    bool exists = false;
    DWORD r = store->Read([&](const Key& root) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        exists = zt::win::reg::FindPath(*k, sub) != nullptr;
        return ERROR_SUCCESS;
    });
    bool created = false;
    if (r == ERROR_SUCCESS && !exists) {
        // The tree may have changed between the Read and this Write, so the base key is looked up
        // again and existing subkeys are accepted. If another caller made the whole path
        // meanwhile, created stays false and the result is an opened key.
        r = store->Write([&](Key& root, bool& changed) {
            Key* k;
            if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
            for (const auto& name : sub) {
                bool made;
                k = &k->SubkeyFor(name, made);
                // One new level is enough: for "a\b\c" with a already present, b and c are made
                // and the call reports a new key.
                created = created || made;
            }
            changed = created;
            return ERROR_SUCCESS;
        });
    }
    if (r != ERROR_SUCCESS) return r;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    base.path.insert(base.path.end(), sub.begin(), sub.end());
    *result = Handles().Add(std::move(base));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    // Copied straight into the caller's buffer: a large value is not copied once more on the way.
    return zt::win::reg::StoreFor(base.root)->Read([&](const Key& root) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        // A null name means the value with the empty name, the key's default value.
        const Value* v = k->FindValue(name ? name : L"");
        if (!v) return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
        // CopyData returns LSTATUS, and the lambda's deduced return type needs the same type from
        // every return, hence the cast.
        return static_cast<DWORD>(CopyData(*v, type, data, size));
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    const std::wstring valueName = name ? name : L"";
    std::vector<BYTE> bytes;
    // Null data with size 0 is allowed and stores an empty value.
    if (size) bytes.assign(data, data + size);
    if (!zt::win::reg::IsValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    if (zt::win::reg::IsStringType(type) && !zt::win::reg::IsValidStringData(bytes))
        return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    return zt::win::reg::StoreFor(base.root)->Write([&](Key& root, bool& changed) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        if (Value* old = k->FindValue(valueName)) {
            // An unchanged value keeps its line for the next save.
            changed = old->type() != type || old->data() != bytes;
            if (changed) old->Set(type, std::move(bytes));
        } else {
            // New values go to the end, so the indexes of existing ones do not move during an
            // enumeration.
            k->values.emplace_back(valueName, type, std::move(bytes));
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    OpenKey base;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    const std::wstring_view wanted = name ? name : L"";
    return zt::win::reg::StoreFor(base.root)->Write([&](Key& root, bool& changed) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (zt::win::reg::NamesEqual(it->name, wanted)) {
                // Erasing invalidates the iterator, so the loop must be left at once. Later values
                // move down by one: after index 0 is deleted, the former index 1 is found at 0.
                k->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    OpenKey base;
    Path sub;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    if (DWORD r = SplitPath(subKey, sub); r != ERROR_SUCCESS) return r;
    // An empty path would mean the handle's own key, which cannot be deleted through this call.
    if (sub.empty()) return ERROR_INVALID_PARAMETER;
    // The last name is split off because removal goes through the parent: "a\b\c" looks up a\b and
    // removes c from it.
    const std::wstring last = sub.back();
    sub.pop_back();
    return zt::win::reg::StoreFor(base.root)->Write([&](Key& root, bool& changed) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        Key* parent = zt::win::reg::FindPath(*k, sub);
        Key* target = parent ? parent->FindSubkey(last) : nullptr;
        if (!target) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused and has to be emptied from the leaves up. Values do not
        // prevent deletion.
        if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // Open handles to the key stay in the table and answer ERROR_KEY_DELETED until they are
        // closed.
        parent->RemoveSubkey(last);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass,
                      LPDWORD classChars, FILETIME* lastWrite) {
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    std::wstring found;
    DWORD r = zt::win::reg::StoreFor(base.root)->Read([&](const Key& root) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        // Callers count up from 0 until this error; an index is a position at this moment and can
        // shift when keys are removed.
        if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        // The name is copied out, since the key may be gone once Read has returned.
        found = k->subkeys[index]->name;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    if (DWORD e = CopyName(found, name, nameChars); e != ERROR_SUCCESS) return e;
    // No class is kept for keys, so it is reported as empty, and the last write time below as
    // zero.
    if (keyClass && classChars && *classChars) keyClass[0] = L'\0';
    if (classChars) *classChars = 0;
    if (lastWrite) *lastWrite = {};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD size) {
    if (!name || !nameChars || (data && !size)) return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (DWORD r = Resolve(key, base); r != ERROR_SUCCESS) return r;
    // Copied straight into the caller's buffers, as a query is.
    return zt::win::reg::StoreFor(base.root)->Read([&](const Key& root) {
        Key* k;
        if (DWORD e = KeyOf(root, base.path, k); e != ERROR_SUCCESS) return e;
        if (index >= k->values.size()) return static_cast<DWORD>(ERROR_NO_MORE_ITEMS);
        const Value& value = k->values[index];
        // The name comes first, so a data buffer that is too small still leaves the name and its
        // length filled in.
        if (DWORD e = CopyName(value.name, name, nameChars); e != ERROR_SUCCESS) return e;
        return static_cast<DWORD>(CopyData(value, type, data, size));
    });
}

LSTATUS RegCloseKey(HKEY key) {
    // Roots are not in the table, so closing one succeeds without effect. Closing an opened key
    // twice fails the second time, because handle values are not reused.
    if (PredefinedRoot(key)) return ERROR_SUCCESS;
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
