// The engine's commands: their state, check flags and caption keys, and what the engine does
// when one runs.
#pragma once

#include "standin/api.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zt::standin {

// The result windows' view-mode commands, each a check that its command toggles.
inline constexpr int kViewModeFirst = 44301, kViewModeLast = 44334;

struct MenuEntry {
    int state = 1;        // -1 removed, 0 disabled, otherwise enabled
    int flags = 0;        // bit 0 checked, bit 1 checked as part of a group
    std::wstring caption; // a language key, or the caption itself
};

class ZT_STANDIN_API MenuModel {
public:
    MenuModel();
    std::optional<MenuEntry> Find(int command) const;
    void Set(int command, MenuEntry entry);
    void SetFlags(int command, int flags);
    // Toggles the check flag; false when the engine has no such command.
    bool Toggle(int command);

private:
    mutable std::mutex lock_; // guards entries_
    std::map<int, MenuEntry> entries_;
};

// Commands the engine fills placeholders of the menu with: without an entry of their own they
// are removed rather than left disabled.
ZT_STANDIN_API bool IsPlaceholderCommand(int command);

} // namespace zt::standin
