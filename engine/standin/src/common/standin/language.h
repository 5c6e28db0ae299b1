// The language table: keys with text ids and texts per language. Texts stay the table's.
#pragma once

#include "ZtEngineEx.h"
#include "standin/api.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace zt::standin {

class ZT_STANDIN_API LanguageTable final : public CZtEngineExNS::CZtEngineExLangInterface {
public:
    const wchar_t* GetText(int id, const wchar_t* defaultText) override;
    const wchar_t* GetTextByKey(const wchar_t* key, const wchar_t* defaultText) override;
    int GetTextId(const wchar_t* key) override;
    const wchar_t* GetLanguageName(int index) override;
    const wchar_t* TranslateText(const wchar_t* text) override;

    // false for a language the table does not have.
    bool Select(int index);
    int Current() const { return current_; }
    static int LanguageCount();

private:
    std::atomic<int> current_{0};
    std::mutex lock_; // guards kept_
    std::set<std::wstring> kept_;
};

} // namespace zt::standin
