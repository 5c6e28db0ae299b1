// Copies of menu trees, for the menu bar's own menu and each popup's working menu.
#pragma once

#include <user/winuser.h>

namespace zt::mfc {
// A deep copy of `menu` (a popup menu when `popup`); NULL for NULL or a handle that is not a
// menu. The caller owns the copy.
HMENU CopyMenuTree(HMENU menu, bool popup);
// The mnemonic of an item's text: the character after a single '&', upper-cased; 0 without.
wchar_t MenuMnemonic(const wchar_t* text);
} // namespace zt::mfc
