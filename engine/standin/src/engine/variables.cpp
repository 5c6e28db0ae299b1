/*
 * Keeps typed values in a map keyed by id, index and mode, filled from EngineDefaults() when the
 * store is built. Get converts a copy to the type asked for, and GetFloat, GetInt and GetText
 * build on it, giving zero or empty text where no value converts. Put tells its caller whether
 * anything changed. One lock guards the values and the texts that KeptText holds for callers that
 * receive bare pointers.
 */
#include "standin/variables.h"

#include "ZtEngineIds.h"
#include "standin/names.h"

namespace zt::standin {
namespace {

// A number that cannot become the declared type yields an empty variant, not a value of some other
// type.
COleVariant DefaultValue(const VarDefault& d) {
    if (d.vt == VT_BSTR) return COleVariant(d.text != nullptr ? d.text : L"");
    COleVariant value(d.number);
    if (FAILED(value.ChangeType(d.vt))) value.Clear();
    return value;
}

} // namespace

VariableStore::VariableStore() {
    for (const auto& d : EngineDefaults())
        values_.insert_or_assign(VarKey{d.id, 0, d.mode}, DefaultValue(d));
}

COleVariant VariableStore::Get(int id, int index, int mode, VARTYPE vt) const {
    COleVariant out;
    std::lock_guard hold(lock_);
    auto it = values_.find({id, index, mode});
    if (it == values_.end()) return out;
    // VT_EMPTY asks for the value in whatever type it is stored; a failed conversion gives the
    // same empty result as a missing key.
    if (vt == VT_EMPTY || it->second.vt == vt) {
        out = it->second;
    } else if (FAILED(VariantChangeType(&out, &it->second, 0, vt))) {
        out.Clear();
    }
    return out;
}

bool VariableStore::Has(int id, int index, int mode) const {
    std::lock_guard hold(lock_);
    return values_.contains({id, index, mode});
}

bool VariableStore::Put(int id, int index, int mode, const VARIANT& value) {
    std::lock_guard hold(lock_);
    auto [it, added] = values_.try_emplace({id, index, mode});
    // A new key counts as a change even when the value is empty; storing an equal value again does
    // not.
    if (!added && it->second == value) return false;
    it->second = value;
    return true;
}

void VariableStore::ResetEngineDefaults() {
    std::lock_guard hold(lock_);
    // Ids from ZT_ENGINE_VAR_END up keep their current values; below it, values that have no
    // default vanish too.
    std::erase_if(values_, [](const auto& entry) { return entry.first.id < ZT_ENGINE_VAR_END; });
    for (const auto& d : EngineDefaults())
        if (d.id < ZT_ENGINE_VAR_END) values_.insert_or_assign(VarKey{d.id, 0, d.mode}, DefaultValue(d));
}

std::vector<std::pair<VarKey, COleVariant>> VariableStore::Snapshot() const {
    std::lock_guard hold(lock_);
    return {values_.begin(), values_.end()};
}

float VariableStore::GetFloat(int id, int index, int mode) const {
    COleVariant v = Get(id, index, mode, VT_R4);
    return v.vt == VT_R4 ? v.fltVal : 0.0f;
}

int VariableStore::GetInt(int id, int index, int mode) const {
    COleVariant v = Get(id, index, mode, VT_I4);
    return v.vt == VT_I4 ? v.lVal : 0;
}

std::wstring VariableStore::GetText(int id, int index, int mode) const {
    COleVariant v = Get(id, index, mode, VT_BSTR);
    if (v.vt != VT_BSTR || v.bstrVal == nullptr) return {};
    return std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
}

const wchar_t* VariableStore::KeptText(int id) {
    // A text variable's own value, else the text of its second value (a verdict beside a number).
    std::lock_guard hold(lock_);
    std::wstring text;
    auto first = values_.find({id, 0, 1});
    if (first != values_.end() && first->second.vt == VT_BSTR && first->second.bstrVal != nullptr) {
        text.assign(first->second.bstrVal, SysStringLen(first->second.bstrVal));
    } else if (auto second = values_.find({id, 0, 2}); second != values_.end()) {
        COleVariant converted;
        if (SUCCEEDED(VariantChangeType(&converted, &second->second, 0, VT_BSTR)) &&
            converted.bstrVal != nullptr)
            text.assign(converted.bstrVal, SysStringLen(converted.bstrVal));
    }
    auto& texts = kept_[id];
    // Only the latest text is compared, so A, A, B, A adds three entries. The returned pointer
    // leads into this list and lasts until newer texts push its entry out.
    if (texts.empty() || texts.back() != text) {
        texts.push_back(std::move(text));
        if (texts.size() > kKeptTexts) texts.pop_front();
    }
    return texts.back().c_str();
}

size_t VariableStore::KeptTexts(int id) const {
    std::lock_guard hold(lock_);
    const auto it = kept_.find(id);
    return it == kept_.end() ? 0 : it->second.size();
}

} // namespace zt::standin
