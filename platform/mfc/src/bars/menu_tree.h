// Copies of menu trees, for the menu bar's own menu and each popup's working menu.
#pragma once

#include <user/winuser.h>

namespace zt::mfc {
// A deep copy of `menu` (a popup menu when `popup`); NULL for NULL or a handle that is not a
// menu. The caller owns the copy.
HMENU CopyMenuTree(HMENU menu, bool popup);
// The state of an item by position, for a sub-menu without the item count the system puts in
// its high byte (a count of 8 would otherwise read as MF_SEPARATOR).
UINT ItemState(HMENU menu, int position);
// The mnemonic of an item's text: the character after a single '&', upper-cased; 0 without.
wchar_t MenuMnemonic(const wchar_t* text);
} // namespace zt::mfc
