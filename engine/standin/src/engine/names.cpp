/*
 * Translates between tags and numeric ids and supplies the starting values of variables. Constant
 * arrays are indexed once, on first use, into two hash maps: one from tag to id for variables and
 * commands alike, one from id back to tag for variables only. Lookups then read those maps without
 * a lock, since nothing changes them after they are built. Decimal tags are parsed separately and
 * do not touch the tables, so a caller that accepts both forms has to try both.
 */
#include "standin/names.h"

#include "ZtEngineIds.h"

#include <charconv>
#include <string>
#include <unordered_map>

namespace zt::standin {
namespace {

// The tags are string literals, which live as long as the process; the maps below keep views and
// pointers to them, not copies.
constexpr NamedId kEngineVariables[] = {
    {ZT_VAR_RESULT_SIZE, L"ZT_RESULT_SIZE"},
    {ZT_VAR_CHANNEL_MASK, L"ZT_CHANNEL_MASK"},
    {ZT_VAR_HIST_PAIR, L"ZT_HIST_PAIR"},
    {ZT_VAR_BT_STEP, L"ZT_BT_STEP"},
    {ZT_VAR_NEW_RESULT, L"ZT_NEW_RESULT"},
    {ZT_VAR_NEW_RESULT2, L"ZT_NEW_RESULT2"},
    {ZT_VAR_NEW_CAPTURE, L"ZT_NEW_CAPTURE"},
    {ZT_VAR_CHQ_EVENT, L"ZT_CHQ_EVENT"},
    {ZT_VAR_PAUSE, L"ZT_PAUSE"},
    {ZT_VAR_LDR, L"ZT_LDR"},
    {ZT_VAR_HIST_AMP, L"ZT_HIST_AMP"},
    {ZT_VAR_HIST_AMP_B, L"ZT_HIST_AMP_B"},
    {ZT_VAR_HIST_FREQ, L"ZT_HIST_FREQ"},
    {ZT_VAR_HIST_FREQ_B, L"ZT_HIST_FREQ_B"},
    {ZT_VAR_HIST_AMP2, L"ZT_HIST_AMP2"},
    {ZT_VAR_HIST_FREQ2, L"ZT_HIST_FREQ2"},
    {ZT_VAR_SPECTRUM, L"ZT_SPECTRUM"},
    {ZT_VAR_LEVEL_THRESHOLD, L"ZT_LEVEL_THRESHOLD"},
    {ZT_VAR_LEVEL, L"ZT_LEVEL"},
    {ZT_VAR_NERVOUS, L"ZT_NERVOUS"},
    {ZT_VAR_PE_SUMMARY1, L"ZT_PE_SUMMARY1"},
    {ZT_VAR_PE_SUMMARY2, L"ZT_PE_SUMMARY2"},
    {ZT_VAR_PRESSURE, L"ZT_PRESSURE"},
    {ZT_VAR_AGGRESSIVE, L"ZT_AGGRESSIVE"},
    {ZT_VAR_HTTP_STORAGE_URL, L"ZT_HTTP_STORAGE_URL"},
};

// Commands the engine names; menu and toolbar files may also give any command as a number.
constexpr NamedId kCommands[] = {
    {ZT_CMD_SAVE_CONFIG, L"ID_SETTINGS_SAVE"},
    {ZT_CMD_LOAD_CONFIG, L"ID_SETTINGS_LOAD"},
    {44036, L"ID_FILE_OPEN"},
    {ZT_CMD_DOC_CLOSE, L"ID_FILE_CLOSE"},
    {ZT_CMD_CUSTOMIZE, L"ID_VIEW_CUSTOMIZE"},
    {ZT_CMD_OVERVIEW, L"ID_VIEW_OVERVIEW"},
    {ZT_CMD_FIRST_START_DEFAULTS, L"ID_SETTINGS_FACTORY_DEFAULTS"},
    {44301, L"ID_VIEW_MODE_SHOW"},
    {44318, L"ID_VIEW_MODE_AURA"},
    {44319, L"ID_VIEW_MODE_WHITEBG"},
    {ZT_CMD_PRINT_FIRST, L"ID_FILE_PAGE_SETUP"},
    {ZT_CMD_PRINT_FIRST + 1, L"ID_FILE_PRINT_SETUP"},
};

// Indexes the constant arrays in both directions. emplace keeps the entry that is already there,
// so the order of the loops decides a clash: engine variables win over information variables, and
// both win over commands.
struct Tables {
    std::unordered_map<std::wstring_view, int> byTag;
    std::unordered_map<int, const wchar_t*> variableTags;

    Tables() {
        for (const auto& v : kEngineVariables) {
            byTag.emplace(v.tag, v.id);
            variableTags.emplace(v.id, v.tag);
        }
        for (const auto& v : ztInfoNames) {
            byTag.emplace(v.tag, v.id);
            variableTags.emplace(v.id, v.tag);
        }
        // Commands go into byTag only, so a command's id does not lead back to its tag.
        for (const auto& c : kCommands)
            byTag.emplace(c.tag, c.id);
    }
};

// The language runs the initialisation of a local static once, even when several threads make the
// first call together. The object is const from then on.
const Tables& Names() {
    static const Tables tables;
    return tables;
}

} // namespace

// Gives 0 for an unknown tag. The match is exact, with case: ZT_LEVEL gives 145.
int KnownTagId(std::wstring_view tag) {
    const auto& names = Names().byTag;
    auto it = names.find(tag);
    return it == names.end() ? 0 : it->second;
}

// The pointer is the table's own; the caller must not free it.
const wchar_t* KnownVariableTag(int id) {
    const auto& tags = Names().variableTags;
    auto it = tags.find(id);
    return it == tags.end() ? nullptr : it->second;
}

// `id` is written only on success, so a caller's earlier value survives a refused text.
bool ParseDecimalTag(std::wstring_view tag, int& id) {
    // The longest int, -2147483648, has 11 characters, so the limit refuses only texts that are
    // out of range or padded with zeros.
    if (tag.empty() || tag.size() > 12) return false;
    std::string narrow;
    for (size_t i = 0; i < tag.size(); ++i) {
        wchar_t c = tag[i];
        // A minus counts as a sign only in first place with something after it, so a lone "-" is
        // refused, and so is a leading plus.
        bool sign = i == 0 && c == L'-' && tag.size() > 1;
        if (!sign && (c < L'0' || c > L'9')) return false;
        // Only digits and the minus get this far, so narrowing loses nothing. The copy is needed
        // because from_chars reads char, not wchar_t.
        narrow += static_cast<char>(c);
    }
    int value = 0;
    auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // from_chars reports a number outside int as an error: 2147483647 passes, 2147483648 does not.
    if (error != std::errc() || end != narrow.data() + narrow.size()) return false;
    id = value;
    return true;
}

// Each row gives id, mode, type, number and text. Numeric rows carry their value in `number` and a
// null text; VT_BSTR rows use `text`. A variable with several modes needs a row for each, as the
// result size does: AdvanceFrame reads width 320 from mode 1 and height 240 from mode 2. Not every
// engine variable has a row; ZT_VAR_SPECTRUM, for one, has none.
const std::vector<VarDefault>& EngineDefaults() {
    static const std::vector<VarDefault> defaults = {
        {ZT_VAR_RESULT_SIZE, 1, VT_I4, 320, nullptr},
        {ZT_VAR_RESULT_SIZE, 2, VT_I4, 240, nullptr},
        {ZT_VAR_CHANNEL_MASK, 1, VT_INT, 1, nullptr},
        {ZT_VAR_HIST_PAIR, 1, VT_INT, 0, nullptr},
        {ZT_VAR_BT_STEP, 1, VT_INT, 1, nullptr},
        {ZT_VAR_NEW_RESULT, 1, VT_INT, 0, nullptr},
        {ZT_VAR_NEW_RESULT2, 1, VT_INT, 0, nullptr},
        {ZT_VAR_NEW_CAPTURE, 1, VT_INT, 0, nullptr},
        {ZT_VAR_PAUSE, 1, VT_INT, 0, nullptr},
        {ZT_VAR_LDR, 1, VT_R4, 0, nullptr},
        {ZT_VAR_LDR, 2, VT_BSTR, 0, L""},
        {ZT_VAR_HIST_AMP, 1, VT_R4, 0, nullptr},
        {ZT_VAR_HIST_AMP_B, 1, VT_R4, 0, nullptr},
        {ZT_VAR_HIST_FREQ, 1, VT_R4, 0, nullptr},
        {ZT_VAR_HIST_FREQ_B, 1, VT_R4, 0, nullptr},
        {ZT_VAR_LEVEL_THRESHOLD, 1, VT_R4, 0.5, nullptr},
        {ZT_VAR_LEVEL, 1, VT_R4, 0, nullptr},
        {ZT_VAR_NERVOUS, 1, VT_R4, 0, nullptr},
        {ZT_VAR_PE_SUMMARY1, 1, VT_R4, 0, nullptr},
        {ZT_VAR_PE_SUMMARY2, 1, VT_R4, 0, nullptr},
        {ZT_VAR_PRESSURE, 1, VT_R4, 0, nullptr},
        {ZT_VAR_AGGRESSIVE, 1, VT_R4, 0, nullptr},
        {ZT_VAR_HTTP_STORAGE_URL, 1, VT_BSTR, 0, L""},
        {ZT_INFO_CORE_ID, 1, VT_INT, 0, nullptr},
        {ZT_INFO_CORE_MAX, 1, VT_INT, 8, nullptr},
        {ZT_INFO_CORE_USE, 1, VT_INT, 1, nullptr},
        {ZT_INFO_M_PROGRESS, 1, VT_R4, 0, nullptr},
        {ZT_INFO_TIME_VIDEO_LEN, 1, VT_R4, 0, nullptr},
        {ZT_INFO_TIME_VIDEO_POS, 1, VT_R4, 0, nullptr},
        {ZT_INFO_TIME_VIDEO_STATE, 1, VT_INT, 0, nullptr},
        {ZT_INFO_IMG_REPL, 1, VT_BOOL, 0, nullptr},
        {ZT_INFO_CHQ_TEST_VALUE, 1, VT_R4, 0, nullptr},
        {ZT_INFO_CHQ_TEST_TYPE, 1, VT_INT, 1, nullptr},
        {ZT_INFO_WND_HIST, 1, VT_BOOL, 1, nullptr},
        {ZT_INFO_WND_GRAPHS, 1, VT_BOOL, 1, nullptr},
        {ZT_INFO_WND_LDW, 1, VT_BOOL, 1, nullptr},
        {ZT_INFO_START_PWD_OK, 1, VT_INT, 1, nullptr},
    };
    return defaults;
}

} // namespace zt::standin
