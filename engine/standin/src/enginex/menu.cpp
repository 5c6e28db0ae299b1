/*
 * Keeps the state of menu commands in a map from command id to entry, filled once at construction
 * and changed later through a few small calls. Each of those calls takes the same lock, and
 * lookups hand out copies, so no caller holds on to an entry inside the map. A separate function
 * tells by number ranges whether a command is a placeholder.
 */
#include "standin/menu.h"

#include "ZtEngineIds.h"

namespace zt::standin {

bool IsPlaceholderCommand(int command) {
    // Both ends of each range belong to it.
    auto in = [command](int first, int last) { return command >= first && command <= last; };
    return in(ZT_CMD_VIDEO_SETTINGS_FIRST, 44034) || in(ZT_CMD_LANGUAGE_FIRST, ZT_CMD_LANGUAGE_LAST) ||
           in(ZT_CMD_DEFAULTS_FIRST, 44599) || in(ZT_CMD_AUDIO_SETTINGS_FIRST, 44634) ||
           in(ZT_CMD_AUDIO_TH_FIRST, 44735) || in(ZT_CMD_CORES_FIRST, ZT_CMD_CORES_LAST);
}

MenuModel::MenuModel() {
    entries_ = {
        {ZT_CMD_SAVE_CONFIG, {1, 0, L"MENU_SETTINGS_SAVE"}},
        {ZT_CMD_LOAD_CONFIG, {1, 0, L"MENU_SETTINGS_LOAD"}},
        {ZT_CMD_VIDEO_SETTINGS_FIRST, {1, 1, L"MENU_VIDEO_SYNTHETIC"}},
        {44036, {1, 0, L"MENU_FILE_OPEN"}},
        {ZT_CMD_DOC_CLOSE, {1, 0, L"MENU_FILE_CLOSE"}},
        {ZT_CMD_CUSTOMIZE, {1, 0, L"MENU_VIEW_CUSTOMIZE"}},
        {kViewModeFirst, {1, 1, L"MENU_VIEW_MODE_SHOW"}}, // the first window's shown
        {ZT_CMD_OVERVIEW, {1, 0, L"MENU_VIEW_OVERVIEW"}},
        {ZT_CMD_DEFAULTS_FIRST, {1, 0, L"MENU_SETTINGS_DEFAULTS_MICRO"}},
        {ZT_CMD_DEFAULTS_FIRST + 1, {1, 0, L"MENU_SETTINGS_DEFAULTS_MACRO"}},
        {ZT_CMD_DEFAULTS_FIRST + 2, {1, 0, L"MENU_SETTINGS_DEFAULTS_LD"}},
        {ZT_CMD_FIRST_START_DEFAULTS, {1, 0, L"MENU_SETTINGS_DEFAULTS"}},
        {ZT_CMD_PRINT_FIRST, {1, 0, L"MENU_FILE_PAGE_SETUP"}},
        {ZT_CMD_PRINT_FIRST + 1, {1, 0, L"MENU_FILE_PRINT_SETUP"}},
        {ZT_CMD_PRINT_FIRST + 2, {1, 0, L"MENU_FILE_PRINT"}},
    };
    // The result windows' view modes: one command each for four windows, then groups of three
    // (show, aura, white background); unchecked but the one above.
    static constexpr const wchar_t* kModes[] = {L"MENU_VIEW_MODE_SHOW", L"MENU_VIEW_MODE_AURA",
                                                L"MENU_VIEW_MODE_WHITEBG"};
    // try_emplace leaves entries from the list above alone, so the first command keeps its check
    // mark. Offsets 0 to 3 are "show"; from 4 on the three modes repeat, so offset 5 gives (5 - 4)
    // % 3 = 1, aura, and offset 7 is "show" again.
    for (int command = kViewModeFirst; command <= kViewModeLast; ++command)
        entries_.try_emplace(
            command,
            MenuEntry{1, 0,
                      command < kViewModeFirst + 4 ? kModes[0] : kModes[(command - kViewModeFirst - 4) % 3]});
}

std::optional<MenuEntry> MenuModel::Find(int command) const {
    std::lock_guard hold(lock_);
    auto it = entries_.find(command);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MenuModel::Set(int command, MenuEntry entry) {
    std::lock_guard hold(lock_);
    // Adds the command if it is unknown and replaces the whole entry otherwise, whereas SetFlags
    // and Toggle work only on commands already there.
    entries_.insert_or_assign(command, std::move(entry));
}

void MenuModel::SetFlags(int command, int flags) {
    std::lock_guard hold(lock_);
    auto it = entries_.find(command);
    if (it != entries_.end()) it->second.flags = flags;
}

bool MenuModel::Toggle(int command) {
    std::lock_guard hold(lock_);
    auto it = entries_.find(command);
    if (it == entries_.end()) return false;
    // Flips the lowest bit and keeps the others, so flags of 0 become 1 and a second call restores
    // 0.
    it->second.flags ^= 1;
    return true;
}

} // namespace zt::standin
