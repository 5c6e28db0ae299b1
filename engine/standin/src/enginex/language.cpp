/*
 * Turns text keys into display texts in one of two languages, out of two constant tables. A key is
 * first resolved to a number that spans both tables, English entries first and German ones after
 * them, and the number is then turned into a text for the language chosen at that moment. The
 * choice is a single atomic index, so switching language changes what later lookups return without
 * touching the ids. Looking up a key needs no lock; the one locked path is the store of text
 * copies that TranslateText fills.
 */
#include "standin/language.h"

#include <iterator>
#include <string_view>

namespace zt::standin {
namespace {

// Both tables share this shape. In kEnglish the key is a symbolic name, while in kGerman it is
// either such a name or the English text itself.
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

// The second language: texts for some of the keys above and for texts of the shipped panes,
// which are keys of their own (their English text is the key itself). A key without a text here
// keeps its English one.
constexpr Entry kGerman[] = {
    {L"BUTTON_YES", L"Ja"},
    {L"BUTTON_NO", L"Nein"},
    {L"MENU_FILE", L"Datei"},
    {L"MENU_FILE_OPEN", L"\u00d6ffnen..."},
    {L"MENU_FILE_CLOSE", L"Schlie\u00dfen"},
    {L"MENU_SETTINGS", L"Einstellungen"},
    {L"MENU_SETTINGS_SAVE", L"Konfiguration speichern..."},
    {L"MENU_SETTINGS_LOAD", L"Konfiguration laden..."},
    {L"MENU_VIEW", L"Ansicht"},
    {L"MENU_VIEW_SIMPLE", L"Einfacher Modus"},
    {L"MENU_VIEW_OVERVIEW", L"\u00dcbersicht"},
    {L"MENU_HELP", L"Hilfe"},
    {L"MENU_HELP_ABOUT", L"Info"},
    {L"MENU_LANGUAGE", L"Sprache"},
    {L"MENU_CORES", L"Kerne"},
    {L"MENU_VIEW_LOOK", L"Aussehen"},
    {L"Measurement", L"Messung"},
    {L"Progress", L"Fortschritt"},
    {L"Quality", L"Qualit\u00e4t"},
    {L"Levels", L"Pegel"},
    {L"Level", L"Pegel"},
    {L"Frames", L"Bilder"},
    {L"Results", L"Ergebnisse"},
    {L"Captured", L"Aufgenommen"},
    {L"Threshold", L"Schwelle"},
    {L"Analysis", L"Analyse"},
    {L"Channels", L"Kan\u00e4le"},
    {L"Settings", L"Einstellungen"},
    {L"Windows", L"Fenster"},
};

constexpr const wchar_t* kLanguages[] = {L"English", L"Deutsch"};
// Has to stay the position of L"Deutsch" in kLanguages, because GetText compares the selected
// index with it to decide whether kGerman is searched.
constexpr int kGermanIndex = 1;
// Splits the id range: ids below it index kEnglish, and ids from it upward index kGerman after
// subtracting it. Adding an English entry therefore moves the id of each key that only kGerman
// has.
constexpr int kEnglishCount = static_cast<int>(std::size(kEnglish));

int FindIn(const Entry* table, size_t count, std::wstring_view key) {
    // A plain scan for an exact, case-sensitive match; the first hit wins, and -1 means no match
    // because 0 is a valid position.
    for (size_t i = 0; i < count; ++i)
        if (key == table[i].key) return static_cast<int>(i);
    return -1;
}

// The text id of a key: its place among the English keys, then among the keys only the second
// language has.
int Find(std::wstring_view key) {
    const int english = FindIn(kEnglish, std::size(kEnglish), key);
    // English goes first so that a key in both tables gets one id. MENU_FILE yields 17, its
    // English position, and its place 2 in kGerman is never used as an id.
    if (english >= 0) return english;
    const int german = FindIn(kGerman, std::size(kGerman), key);
    // With 57 English entries, "Measurement" at position 16 of kGerman gets id 57 + 16 = 73.
    return german >= 0 ? kEnglishCount + german : -1;
}

} // namespace

int LanguageTable::LanguageCount() {
    return static_cast<int>(std::size(kLanguages));
}

const wchar_t* LanguageTable::GetText(int id, const wchar_t* defaultText) {
    // Valid ids run from 0 to the sum of both table sizes minus one. Outside that range the
    // caller's default comes back as it is, even when it is null.
    if (id < 0 || id >= kEnglishCount + static_cast<int>(std::size(kGerman))) return defaultText;
    const Entry& entry = id < kEnglishCount ? kEnglish[id] : kGerman[id - kEnglishCount];
    // The German text is searched by key, not by id, since the two tables are ordered differently.
    // Id 17 gives the key MENU_FILE and so "Datei"; BUTTON_OK has no German entry and falls
    // through to "OK".
    if (current_.load() == kGermanIndex) {
        const int german = FindIn(kGerman, std::size(kGerman), entry.key);
        if (german >= 0) return kGerman[german].text;
    }
    // For a key that only kGerman has, the key doubles as the English text: id 73 gives
    // "Measurement" in English and "Messung" in German.
    return id < kEnglishCount ? entry.text : entry.key;
}

const wchar_t* LanguageTable::GetTextByKey(const wchar_t* key, const wchar_t* defaultText) {
    // A null key is treated like an unknown one. It must not reach Find, which would build a
    // string view from it.
    const int id = key != nullptr ? Find(key) : -1;
    if (id >= 0) return GetText(id, defaultText);
    // Unlike GetText, this never returns null: a missing default becomes an empty string.
    return defaultText != nullptr ? defaultText : L"";
}

int LanguageTable::GetTextId(const wchar_t* key) {
    return key != nullptr ? Find(key) : -1;
}

const wchar_t* LanguageTable::GetLanguageName(int index) {
    return index >= 0 && index < LanguageCount() ? kLanguages[index] : L"";
}

const wchar_t* LanguageTable::TranslateText(const wchar_t* text) {
    // Texts are written in English, the first language, so a text is its own translation; the
    // table keeps a copy so the answer does not depend on the caller's buffer.
    if (text == nullptr) return L"";
    // The lock covers the insertion, since several threads may ask at once. A text already kept is
    // not added again; insert then points at the existing copy.
    std::lock_guard hold(lock_);
    return kept_.insert(text).first->c_str();
}

bool LanguageTable::Select(int index) {
    // A refused index leaves the current language as it was, which keeps current_ within
    // kLanguages.
    if (index < 0 || index >= LanguageCount()) return false;
    current_ = index;
    return true;
}

} // namespace zt::standin
