// The variable store of one core: values keyed by (id, index, mode), each kept in the type it
// was put with and converted to the asked type on the way out.
#pragma once

#include "standin/api.h"
#include "afx/olevariant.h"

#include <compare>
#include <map>
#include <mutex>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace zt::standin {

struct VarKey {
    int id;
    int index;
    int mode;
    auto operator<=>(const VarKey&) const = default;
};

class ZT_STANDIN_API VariableStore {
public:
    VariableStore(); // holds the engine's defaults

    // The value converted to `vt`; VT_EMPTY when the store has no value or it does not convert.
    COleVariant Get(int id, int index, int mode, VARTYPE vt) const;
    bool Has(int id, int index, int mode) const;
    // Stores a copy of `value`; true when the stored value changed.
    bool Put(int id, int index, int mode, const VARIANT& value);
    // Back to the defaults for the engine's own variables (below 10001).
    void ResetEngineDefaults();
    std::vector<std::pair<VarKey, COleVariant>> Snapshot() const;

    float GetFloat(int id, int index = 0, int mode = 1) const;
    int GetInt(int id, int index = 0, int mode = 1) const;
    std::wstring GetText(int id, int index = 0, int mode = 1) const;
    // The text of variable `id` as a pointer the store keeps: it stays valid until the variable
    // has been read with kKeptTexts other texts since, so a reader on another thread does not
    // see it freed while the value moves on, and a text that keeps changing costs bounded memory.
    static constexpr size_t kKeptTexts = 16;
    const wchar_t* KeptText(int id);
    size_t KeptTexts(int id) const;

private:
    mutable std::mutex lock_; // guards values_ and kept_
    std::map<VarKey, COleVariant> values_;
    std::map<int, std::deque<std::wstring>> kept_; // per variable, the newest last
};

} // namespace zt::standin
