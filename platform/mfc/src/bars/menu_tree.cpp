// Menu tree copies and mnemonics.
#include "menu_tree.h"

#include <cwctype>
#include <string>

namespace zt::mfc {

namespace {
// Asks for the length first, then reads into a buffer one character longer, because the count
// passed to GetMenuStringW includes the terminator. "File" gives 4, a buffer of 5, and a string
// cut back to 4. An item without text gives an empty string.
std::wstring ItemText(HMENU menu, UINT position) {
    const int length = ::GetMenuStringW(menu, position, nullptr, 0, MF_BYPOSITION);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetMenuStringW(menu, position, text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<size_t>(length));
    return text;
}
} // namespace

UINT ItemState(HMENU menu, int position) {
    const UINT state = ::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    // The failure value has every bit set, MF_POPUP included, so it must be caught before the
    // masking below would turn it into 0xFF.
    if (state == static_cast<UINT>(-1) || (state & MF_POPUP) == 0) return state;
    // A sub-menu with 8 items reads as 0x0810; the mask leaves 0x10, which is MF_POPUP alone.
    return (state & 0xFF) | MF_POPUP;
}

HMENU CopyMenuTree(HMENU menu, bool popup) {
    if (menu == nullptr || !::IsMenu(menu)) return nullptr;
    HMENU copy = popup ? ::CreatePopupMenu() : ::CreateMenu();
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT position = static_cast<UINT>(i);
        const UINT state = ItemState(menu, i);
        const UINT flags = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_MENUBREAK |
                                    MF_MENUBARBREAK | MF_DEFAULT);
        // Separators are finished here, before any text or id is asked for.
        if (state & MF_SEPARATOR) {
            ::AppendMenuW(copy, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring text = ItemText(menu, position);
        if (state & MF_POPUP) {
            // Once appended, the sub-menu belongs to the copy, so a single DestroyMenu on the
            // outermost copy frees the whole tree.
            HMENU sub = CopyMenuTree(::GetSubMenu(menu, i), true);
            ::AppendMenuW(copy, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            ::AppendMenuW(copy, flags | MF_STRING, ::GetMenuItemID(menu, i), text.c_str());
        }
    }
    return copy;
}

wchar_t MenuMnemonic(const wchar_t* text) {
    if (text == nullptr) return 0;
    for (const wchar_t* p = text; *p != 0; ++p) {
        if (*p != L'&') continue;
        if (p[1] == L'&') {
            ++p; // "&&" is a plain '&'
            continue;
        }
        // "&File" gives 'F', "A && &B" gives 'B', and a '&' at the very end gives 0.
        return p[1] != 0 ? static_cast<wchar_t>(std::towupper(p[1])) : 0;
    }
    return 0;
}

} // namespace zt::mfc
