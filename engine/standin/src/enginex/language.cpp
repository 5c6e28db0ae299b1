#include "standin/language.h"

#include <iterator>
#include <string_view>

namespace zt::standin {
namespace {

struct Entry {
    const wchar_t* key;
    const wchar_t* text;
};

// The text id of a key is its position here.
constexpr Entry kEnglish[] = {
    {L"STR_FRAME_CAPTION", L"Zentrigo"},
    {L"BUTTON_YES", L"Yes"},
    {L"BUTTON_NO", L"No"},
    {L"BUTTON_OK", L"OK"},
    {L"MENU_HELP_ABOUT", L"About"},
    {L"MENU_VIEW_TOOLBARS", L"Toolbars"},
    {L"MENU_VIEW_MODE_SHOW", L"Show result"},
    {L"MENU_VIEW_MODE_AURA", L"Aura"},
    {L"MENU_VIEW_MODE_WHITEBG", L"White background"},
    {L"STR_UNITS_PSY", L"Level"},
    {L"STR_UNITS_EKKAL", L"Energy"},
    {L"ZT_INFO_PWD0", L"Password:"},
    {L"ZT_INFO_PWD1", L"New password:"},
    {L"ZT_INFO_PWD2", L"Retype password:"},
    {L"ZT_INFO_PWD_NEW", L"Change password"},
    {L"ZT_INFO_M_PROGRESS", L"Progress"},
    {L"ZT_INFO_USER_DB", L"Users"},
    {L"MENU_FILE", L"File"},
    {L"MENU_FILE_OPEN", L"Open..."},
    {L"MENU_FILE_CLOSE", L"Close"},
    {L"MENU_SETTINGS", L"Settings"},
    {L"MENU_SETTINGS_SAVE", L"Save configuration..."},
    {L"MENU_SETTINGS_LOAD", L"Load configuration..."},
    {L"MENU_SETTINGS_DEFAULTS", L"Factory defaults"},
    {L"MENU_SETTINGS_DEFAULTS_MICRO", L"Micro defaults"},
    {L"MENU_SETTINGS_DEFAULTS_MACRO", L"Macro defaults"},
    {L"MENU_SETTINGS_DEFAULTS_LD", L"LD defaults"},
    {L"MENU_VIDEO_SYNTHETIC", L"Synthetic camera"},
    {L"MENU_VIEW", L"View"},
    {L"MENU_VIEW_CUSTOMIZE", L"Customize..."},
    {L"MENU_VIEW_OVERVIEW", L"Overview"},
    {L"MENU_FILE_PAGE_SETUP", L"Page setup..."},
    {L"MENU_FILE_PRINT_SETUP", L"Print setup..."},
    {L"MENU_HELP", L"Help"},
    {L"MENU_LANGUAGE", L"Language"},
    {L"MENU_CORES", L"Cores"},
    {L"MENU_FILE_PRINT", L"Print..."},
    {L"MENU_VIDEO", L"Video"},
    {L"MENU_VIEW_LOOK", L"Look"},
    {L"MENU_LOOK_PLAIN", L"Plain"},
    {L"MENU_LOOK_FLAT", L"Flat"},
    {L"MENU_LOOK_SYSTEM", L"System"},
    {L"MENU_LOOK_SOFT", L"Soft"},
    {L"MENU_LOOK_TABBED", L"Tabbed"},
    {L"MENU_LOOK_TABBED_GRADIENT", L"Tabbed, gradient"},
    {L"MENU_LOOK_BLUE", L"Blue"},
    {L"MENU_LOOK_BLACK", L"Black"},
    {L"MENU_LOOK_SILVER", L"Silver"},
    {L"MENU_LOOK_AQUA", L"Aqua"},
    {L"MENU_LOOK_SYSTEM_LIGHT", L"System, light"},
    {L"MENU_VIEW_SIMPLE", L"Simple mode"},
    {L"MENU_VIEW_MODE", L"Result"},
    {L"MENU_SETTINGS_DEFAULT_SETS", L"Default sets"},
    {L"TOOLBAR_STANDARD", L"Standard"},
    {L"TOOLBAR_ZT", L"Zentrigo"},
    {L"MESSAGE_NEED_RESTART", L"The number of cores changed. Close the program now to start it again?"},
    {L"MESSAGE_SETTINGS_LOAD_FAILED", L"The configuration file could not be loaded; nothing was changed."},
};

constexpr const wchar_t* kLanguages[] = {L"English"};

int Find(std::wstring_view key) {
    for (size_t i = 0; i < std::size(kEnglish); ++i)
        if (key == kEnglish[i].key) return static_cast<int>(i);
    return -1;
}

} // namespace

int LanguageTable::LanguageCount() {
    return static_cast<int>(std::size(kLanguages));
}

const wchar_t* LanguageTable::GetText(int id, const wchar_t* defaultText) {
    if (id < 0 || id >= static_cast<int>(std::size(kEnglish))) return defaultText;
    return kEnglish[id].text;
}

const wchar_t* LanguageTable::GetTextByKey(const wchar_t* key, const wchar_t* defaultText) {
    const int id = key != nullptr ? Find(key) : -1;
    if (id >= 0) return kEnglish[id].text;
    return defaultText != nullptr ? defaultText : L"";
}

int LanguageTable::GetTextId(const wchar_t* key) {
    return key != nullptr ? Find(key) : -1;
}

const wchar_t* LanguageTable::GetLanguageName(int index) {
    return index >= 0 && index < LanguageCount() ? kLanguages[index] : L"";
}

const wchar_t* LanguageTable::TranslateText(const wchar_t* text) {
    // English is the only language, so a text is its own translation; the table keeps a copy so
    // the answer does not depend on the caller's buffer.
    if (text == nullptr) return L"";
    std::lock_guard hold(lock_);
    return kept_.insert(text).first->c_str();
}

bool LanguageTable::Select(int index) {
    if (index < 0 || index >= LanguageCount()) return false;
    current_ = index;
    return true;
}

} // namespace zt::standin
