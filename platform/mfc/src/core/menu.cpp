// CMenu and the command-state pass of menus.
#include "afx/menu.h"
#include "afx/cmdui.h"
#include "afx/wnd.h"
#include "app_internal.h"
#include "temp_maps.h"

// Wraps menu handles and brings menu items up to date with the program's state. A CMenu destroys
// the menu it holds, except for the temporary wrappers from FromHandle, which borrow theirs.
// AfxUpdateMenuItems walks a popup with one CCmdUI, and DoUpdate sends each command to the target,
// whose handler calls back into Enable, SetCheck or SetText to change the item at the current
// index.
IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {
// Without its handle the temporary wrapper's destructor has no menu to destroy.
void ReleaseMenu(CMenu* m) {
    m->m_hMenu = nullptr;
}
thread_local zt::mfc::TempMap<CMenu, HMENU, &ReleaseMenu> tempMenus;
// A program with the framework shows its popup menus as the framework draws menus.
const bool menuWindows = (zt::mfc::RegisterMenuWindows(), true);
} // namespace

namespace zt::mfc {
void ClearMenuTemporaries() {
    tempMenus.Clear();
}
} // namespace zt::mfc

CMenu::~CMenu() {
    DestroyMenu();
}

CMenu* PASCAL CMenu::FromHandle(HMENU menu) {
    if (menu == nullptr) return nullptr;
    return tempMenus.Get(menu, [menu] {
        auto* m = new CMenu;
        m->m_hMenu = menu;
        return m;
    });
}

BOOL CMenu::Attach(HMENU menu) {
    // Refuses a second menu, so CreateMenu and CreatePopupMenu need an empty wrapper.
    if (menu == nullptr || m_hMenu != nullptr) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::CreateMenu() {
    return Attach(::CreateMenu());
}
BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu());
}
BOOL CMenu::DestroyMenu() {
    return m_hMenu != nullptr && ::DestroyMenu(Detach());
}

// With MF_POPUP the popup becomes part of this menu and is destroyed with it, so a CMenu that owns
// the popup must Detach it.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCTSTR text) {
    return ::AppendMenuW(m_hMenu, flags, idOrPopup, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCTSTR text) {
    return ::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCTSTR text) {
    return ::ModifyMenuW(m_hMenu, position, flags, idOrPopup, text);
}
// Unlike DeleteMenu, this leaves a submenu of the removed item alive, and its handle can be used
// again.
BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
    return ::RemoveMenu(m_hMenu, position, flags);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    return ::DeleteMenu(m_hMenu, position, flags);
}
UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    return ::CheckMenuItem(m_hMenu, item, check);
}
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    return ::EnableMenuItem(m_hMenu, item, enable);
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    return ::GetMenuState(m_hMenu, item, flags);
}
UINT CMenu::GetMenuItemCount() const {
    return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}
CMenu* CMenu::GetSubMenu(int position) const {
    return FromHandle(::GetSubMenu(m_hMenu, position));
}

int CMenu::GetMenuString(UINT item, LPTSTR text, int size, UINT flags) const {
    return ::GetMenuStringW(m_hMenu, item, text, size, flags);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    // The first call only measures. The length excludes the terminator, hence the extra character
    // in the buffer and in the size passed next.
    const int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    if (length <= 0) {
        text.Empty();
        return 0;
    }
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    ::GetMenuStringW(m_hMenu, item, buffer.data(), length + 1, flags);
    text = buffer.c_str();
    return text.GetLength();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr, rect);
}

// CCmdUI

void CCmdUI::Enable(BOOL on) {
    if (m_pMenu != nullptr) {
        // An item that opens a submenu is left as it is; m_nIndex is a position, not a command id.
        if (m_pSubMenu == nullptr)
            m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    } else if (m_pOther != nullptr) {
        m_pOther->EnableWindow(on);
    }
    // Set even when nothing was changed: it tells DoUpdate that a handler has decided, so the
    // automatic disabling is skipped.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
    if (m_pMenu != nullptr) {
        if (m_pSubMenu == nullptr)
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check != 0 ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther != nullptr) {
        m_pOther->SendMessage(0x00F1 /* BM_SETCHECK */, static_cast<WPARAM>(check), 0);
    }
}

void CCmdUI::SetRadio(BOOL on) {
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR text) {
    if (m_pMenu != nullptr) {
        if (m_pSubMenu != nullptr) return;
        // ModifyMenu replaces the item's flags along with its text, so the grayed, disabled and
        // checked bits are read first and passed back in.
        const UINT state =
            m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
    } else if (m_pOther != nullptr) {
        m_pOther->SetWindowText(text);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    if (m_nID == 0 || target == nullptr) return TRUE;
    m_bEnableChanged = FALSE;
    // The target's handler receives this object as pExtra and sets the item through it.
    const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        // A command no one handles is shown disabled.
        AFX_CMDHANDLERINFO info{};
        // Passing info turns the call into a lookup, so the command itself does not run. The item
        // is enabled if a command handler exists and grayed if none does.
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}

void AFXAPI AfxUpdateMenuItems(CMenu* popup, CCmdTarget* target, BOOL disableIfNoHandler) {
    if (popup == nullptr || popup->m_hMenu == nullptr) return;
    CCmdUI state;
    state.m_pMenu = popup;
    state.m_nIndexMax = popup->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = popup->GetMenuItemID(static_cast<int>(state.m_nIndex));
        if (state.m_nID == 0) continue; // a separator
        state.m_pSubMenu = nullptr;
        if (state.m_nID == static_cast<UINT>(-1)) {
            // A popup item: it takes the state of its first command.
            state.m_pSubMenu = popup->GetSubMenu(static_cast<int>(state.m_nIndex));
            if (state.m_pSubMenu == nullptr) continue;
            // The first command's id picks the handler, but with m_pSubMenu set, Enable, SetCheck
            // and SetText leave the popup item unchanged. A popup that starts with a separator or
            // another popup is skipped.
            state.m_nID = state.m_pSubMenu->GetMenuItemID(0);
            if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
            state.DoUpdate(target, FALSE);
        } else {
            state.m_pSubMenu = nullptr;
            state.DoUpdate(target, disableIfNoHandler);
        }
        // A handler that removed items shrinks the menu; step back so that the item that
        // moved into this place is not skipped.
        const UINT count = popup->GetMenuItemCount();
        // If a handler at index 2 of 5 items removes one, the index drops to 1 and the loop's
        // increment returns it to 2. When more items went than the index can give back, it becomes
        // the largest UINT, which the increment wraps to 0. The bound is not raised when a handler
        // adds items.
        if (count < state.m_nIndexMax) {
            const UINT removed = state.m_nIndexMax - count;
            state.m_nIndex = state.m_nIndex >= removed ? state.m_nIndex - removed : static_cast<UINT>(-1);
            state.m_nIndexMax = count;
        }
    }
}
