// CMFCMenuBar: entries from a menu, drop-downs and the keyboard.
#include "afxmenubar.h"

#include "menu_tree.h"

#include <algorithm>
#include <string>
#include <vector>

// Shows a menu as a row of buttons that open popup menus, and steers them by mouse and keyboard.
// CreateFromMenu copies the given menu and makes one button per entry, each button owning a copy
// of its sub-menu; DropDownMenu opens a CMFCPopupMenu from it, and the popup reports back through
// OnPopupMenuClosed. The open popup, its entry, the hot entry and the keyboard mode are shared by
// the mouse and key handlers. CreateEx lists the bar for its thread, and the message loop must
// pass messages to PreTranslateMenuBars before dispatching them for the keyboard to work.
IMPLEMENT_DYNCREATE(CMFCToolBarMenuButton, CMFCToolBarButton)
IMPLEMENT_DYNCREATE(CMFCMenuBar, CMFCToolBar)

BEGIN_MESSAGE_MAP(CMFCMenuBar, CMFCToolBar)
ON_WM_DESTROY()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

namespace {

// One setting for the whole process, unlike the list of bars below, which is kept per thread.
BOOL g_showAllCommands = FALSE;
// The menu bars of the thread, for the message loop's keyboard step.
thread_local std::vector<CMFCMenuBar*> t_menuBars;

// The '&' marks stay in the text, because EntryForMnemonic looks for them in the button's text
// later.
std::wstring ItemText(HMENU menu, int index) {
    const int length = ::GetMenuStringW(menu, static_cast<UINT>(index), nullptr, 0, MF_BYPOSITION);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetMenuStringW(menu, static_cast<UINT>(index), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Two menus with the same entries (texts, ids, states and sub-menus), recursively.
bool SameMenu(HMENU a, HMENU b) {
    // Ordinary commands have no sub-menu on either side, so two nulls count as equal; this is also
    // where the recursion ends.
    if (a == nullptr || b == nullptr) return a == b;
    const int count = ::GetMenuItemCount(a);
    if (count != ::GetMenuItemCount(b)) return false;
    for (int i = 0; i < count; ++i) {
        const UINT position = static_cast<UINT>(i);
        // The raw state will do here: for a sub-menu its high byte holds the item count, and menus
        // with different counts differ anyway.
        if (::GetMenuState(a, position, MF_BYPOSITION) != ::GetMenuState(b, position, MF_BYPOSITION) ||
            ::GetMenuItemID(a, i) != ::GetMenuItemID(b, i) || ItemText(a, i) != ItemText(b, i) ||
            !SameMenu(::GetSubMenu(a, i), ::GetSubMenu(b, i)))
            return false;
    }
    return true;
}

} // namespace

// CMFCToolBarMenuButton

CMFCToolBarMenuButton::CMFCToolBarMenuButton() = default;

// The button keeps its own deep copy, so the caller may destroy its menu afterwards. A null menu
// leaves m_hMenu null, which makes the entry a plain command in DropDownMenu.
CMFCToolBarMenuButton::CMFCToolBarMenuButton(UINT id, HMENU menu, int image, LPCTSTR text, BOOL)
    : CMFCToolBarButton(id, image, text), m_hMenu(zt::mfc::CopyMenuTree(menu, true)) {}

CMFCToolBarMenuButton::~CMFCToolBarMenuButton() {
    if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
}

void CMFCToolBarMenuButton::CopyFrom(const CMFCToolBarButton& source) {
    CMFCToolBarButton::CopyFrom(source);
    // A source of another button class leaves this button's menu alone. The menu is copied rather
    // than shared because each destructor destroys its own.
    if (const auto* menuButton = dynamic_cast<const CMFCToolBarMenuButton*>(&source)) {
        if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
        m_hMenu = zt::mfc::CopyMenuTree(menuButton->m_hMenu, true);
    }
}

// CMFCMenuBar

CMFCMenuBar::CMFCMenuBar() {
    m_bLocked = FALSE;
}

CMFCMenuBar::~CMFCMenuBar() {
    // OnDestroy normally has removed the bar already, and a second erase finds nothing. Done here
    // too so that the list can't keep a pointer to a deleted bar.
    std::erase(t_menuBars, this);
    if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
    if (m_hDefaultMenu != nullptr) ::DestroyMenu(m_hDefaultMenu);
}

BOOL CMFCMenuBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, TBSTYLE_FLAT, style, CRect(1, 1, 1, 1), id);
}

BOOL CMFCMenuBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders, UINT id) {
    // Only a bar whose window exists gets into the list, so TranslateMenuKey is not called for one
    // that failed to be created.
    if (!CMFCToolBar::CreateEx(parent, ctrlStyle, style, borders, id)) return FALSE;
    t_menuBars.push_back(this);
    return TRUE;
}

void CMFCMenuBar::OnDestroy() {
    if (CMFCPopupMenu* popup = GetDroppedDownMenu()) {
        // The link is cut before closing; otherwise the popup's OnDestroy would call
        // OnPopupMenuClosed on a bar that is itself going away. That is why m_hDropped is cleared
        // by hand below.
        popup->m_pParentBar = nullptr;
        popup->CloseMenu();
    }
    m_hDropped = nullptr;
    std::erase(t_menuBars, this);
    CMFCToolBar::OnDestroy();
}

void CMFCMenuBar::SetShowAllCommands(BOOL showAll) {
    g_showAllCommands = showAll;
}
BOOL CMFCMenuBar::IsShowAllCommands() {
    return g_showAllCommands;
}

// Replaces the bar's entries with those of menu, which stays the caller's. With defaultMenu set, a
// second copy is kept for RestoreOriginalState, and that happens even when the entries turn out to
// be unchanged.
void CMFCMenuBar::CreateFromMenu(HMENU menu, BOOL defaultMenu, BOOL forceUpdate) {
    // Null is allowed and empties the bar, while a handle that is no longer a menu changes
    // nothing.
    if (menu != nullptr && !::IsMenu(menu)) return;
    if (defaultMenu) {
        HMENU copy = zt::mfc::CopyMenuTree(menu, false);
        if (m_hDefaultMenu != nullptr) ::DestroyMenu(m_hDefaultMenu);
        m_hDefaultMenu = copy;
    }
    // An unchanged menu returns here, so an open popup stays open and OnDefaultMenuLoaded is not
    // called. forceUpdate rebuilds regardless.
    if (!forceUpdate && m_hMenu != nullptr && SameMenu(m_hMenu, menu)) return;
    // The popup and the menu mode refer to entries by index, so both end before the buttons are
    // replaced.
    if (CMFCPopupMenu* popup = GetDroppedDownMenu()) popup->CloseMenu();
    LeaveMenuMode();
    // Copied before the old menu is destroyed, so menu may be the bar's own m_hMenu.
    HMENU copy = zt::mfc::CopyMenuTree(menu, false);
    if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
    m_hMenu = copy;
    m_Buttons.clear();
    m_iHot = m_iPressed = -1;
    const int count = m_hMenu != nullptr ? ::GetMenuItemCount(m_hMenu) : 0;
    for (int i = 0; i < count; ++i) {
        const UINT state = zt::mfc::ItemState(m_hMenu, i);
        // Separators get no button, so a button's index can be lower than its menu position: with
        // File, a separator and Help, Help is position 2 but button 1.
        if (state & MF_SEPARATOR) continue;
        HMENU sub = (state & MF_POPUP) ? ::GetSubMenu(m_hMenu, i) : nullptr;
        // GetMenuItemID gives -1 for an item with a sub-menu; such an entry carries id 0 instead.
        const UINT id = sub != nullptr ? 0 : ::GetMenuItemID(m_hMenu, i);
        auto* button = new CMFCToolBarMenuButton(id, sub, -1, ItemText(m_hMenu, i).c_str());
        button->m_bText = TRUE;
        button->m_bImage = FALSE;
        if (state & (MF_GRAYED | MF_DISABLED)) button->m_nStyle |= TBBS_DISABLED;
        m_Buttons.emplace_back(button);
    }
    // Before the window exists only the buttons are made, as there is nothing to lay out.
    if (m_hWnd != nullptr) {
        AdjustLayout();
        if (CFrameWnd* frame = GetParentFrame()) frame->RecalcLayout();
    }
    if (defaultMenu) OnDefaultMenuLoaded(m_hMenu);
}

BOOL CMFCMenuBar::RestoreOriginalState() {
    if (m_hDefaultMenu == nullptr) return FALSE;
    // CreateFromMenu destroys m_hDefaultMenu before it reads its argument for the second time, so
    // passing m_hDefaultMenu itself would leave the bar empty. A temporary copy outlives both
    // steps.
    HMENU original = zt::mfc::CopyMenuTree(m_hDefaultMenu, false);
    CreateFromMenu(original, TRUE, TRUE);
    ::DestroyMenu(original);
    // Sent after the rebuild, so the target finds the restored entries when it handles the
    // message.
    if (CWnd* target = GetCommandTarget()) target->SendMessage(AFX_WM_RESETMENU, 0, 0);
    return TRUE;
}

CSize CMFCMenuBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    CSize size = CalcSize(!horz);
    // Docked along an edge the menu bar takes the whole row.
    if (stretch && horz && m_pDockSite != nullptr) {
        CRect client;
        m_pDockSite->GetClientRect(&client);
        // The row's width is a minimum: entries needing 240 in an 800 wide dock site give 800,
        // while entries needing 900 keep 900.
        size.cx = std::max<LONG>(size.cx, client.Width());
    }
    return size;
}

void CMFCMenuBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {
    // The entries open menus; their commands are updated when a menu opens.
}

// The bar keeps a window handle rather than a pointer because a popup deletes itself with its
// window. Each use checks the handle again, and null means that no menu is open.
CMFCPopupMenu* CMFCMenuBar::GetDroppedDownMenu() const {
    if (m_hDropped == nullptr || !::IsWindow(m_hDropped)) return nullptr;
    return DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(m_hDropped));
}

BOOL CMFCMenuBar::OnClickButton(int index) {
    // A second click on the open entry closes its menu instead of opening it again.
    if (index == m_iDropped && GetDroppedDownMenu() != nullptr) {
        GetDroppedDownMenu()->CloseMenu();
        return TRUE;
    }
    return DropDownMenu(index);
}

// Opens the menu of an entry, or runs the entry's command if it has no menu. TRUE from the menu
// path means that a popup is now open. A disabled entry is refused before anything is closed.
BOOL CMFCMenuBar::DropDownMenu(int index) {
    auto* entry = dynamic_cast<CMFCToolBarMenuButton*>(GetButton(index));
    if (entry == nullptr || (entry->m_nStyle & TBBS_DISABLED)) return FALSE;
    // Closing calls OnPopupMenuClosed, which resets the open entry, the hot entry and the keyboard
    // mode, so it has to come before those are set for the new menu.
    if (CMFCPopupMenu* open = GetDroppedDownMenu()) open->CloseMenu();
    if (entry->GetMenu() == nullptr) {
        LeaveMenuMode();
        return CMFCToolBar::OnClickButton(index);
    }
    // The menu hangs from the entry's lower left corner on a horizontal bar and opens from its
    // upper right corner on a vertical one.
    CPoint corner(entry->Rect().left, entry->Rect().bottom);
    if (!IsHorizontal()) corner = CPoint(entry->Rect().right, entry->Rect().top);
    ClientToScreen(&corner);
    auto* popup = new CMFCPopupMenu;
    popup->m_pParentBar = this;
    m_iDropped = index;
    m_iHot = index;
    CWnd* target = GetCommandTarget();
    // On failure the popup has already deleted itself, so it must not be used in the branch below.
    if (!popup->Create(target != nullptr ? target : this, corner.x, corner.y, entry->GetMenu())) {
        m_iDropped = -1;
        Invalidate();
        return FALSE;
    }
    m_hDropped = popup->m_hWnd;
    m_bKeyboardMode = TRUE;
    Invalidate();
    return TRUE;
}

void CMFCMenuBar::OnPopupMenuClosed(CMFCPopupMenu* popup) {
    // A report from a popup other than the recorded one is ignored, so it can't reset the state of
    // the current menu. While m_hDropped is still null the report is let through; that is the case
    // when a popup is destroyed within its own Create.
    if (popup != nullptr && popup->m_hWnd != m_hDropped && m_hDropped != nullptr) return;
    m_hDropped = nullptr;
    m_iDropped = -1;
    m_bKeyboardMode = FALSE;
    m_iHot = -1;
    if (m_hWnd != nullptr) Invalidate();
}

// Clears only the bar's marks and flags. An open popup is not closed here, so callers that need it
// gone close it first.
void CMFCMenuBar::LeaveMenuMode() {
    m_bKeyboardMode = FALSE;
    m_bAltAlone = FALSE;
    m_iHot = -1;
    if (m_hWnd != nullptr) Invalidate();
}

void CMFCMenuBar::OnMouseMove(UINT flags, CPoint point) {
    // While a menu is open, moving onto another entry opens that one.
    const int hit = HitTest(point);
    // Moving within the entry already open must not reopen its menu on each mouse message, hence
    // the comparison with m_iDropped.
    if (GetDroppedDownMenu() != nullptr && hit >= 0 && hit != m_iDropped) {
        DropDownMenu(hit);
        return;
    }
    // In keyboard mode the base class is not told of the move, so the mouse does not take the hot
    // mark from the entry chosen by key.
    if (!m_bKeyboardMode) CMFCToolBar::OnMouseMove(flags, point);
}

LRESULT CMFCMenuBar::OnMouseLeave(WPARAM wParam, LPARAM lParam) {
    // The keyboard's entry and the open menu's entry stay marked.
    if (m_bKeyboardMode || GetDroppedDownMenu() != nullptr) return 0;
    return CMFCToolBar::OnMouseLeave(wParam, lParam);
}

void CMFCMenuBar::DrawButton(CDC* dc, CMFCToolBarButton* button, int index, BOOL hot) {
    // The open entry and the keyboard's entry show as hot; the '&' letters are underlined.
    CMFCToolBar::DrawButton(dc, button, index, hot || index == m_iDropped);
}

// The first enabled entry with the letter wins. For letters and digits the virtual key equals the
// upper-case character, which is the form MenuMnemonic returns.
int CMFCMenuBar::EntryForMnemonic(UINT key) const {
    for (int i = 0; i < GetCount(); ++i) {
        const CMFCToolBarButton* b = GetButton(i);
        if (!(b->m_nStyle & TBBS_DISABLED) &&
            zt::mfc::MenuMnemonic(b->m_strText) == static_cast<wchar_t>(key))
            return i;
    }
    return -1;
}

BOOL CMFCMenuBar::OwnsMessage(const MSG* msg) const {
    if (m_hWnd == nullptr || msg->hwnd == nullptr || !IsWindowVisible()) return FALSE;
    // Popups are not child windows of the frame, so their root is the popup itself and the
    // comparison goes on to its owner. Sub-menus are created with the same owner as the first
    // popup, so one step is enough for them too.
    HWND mine = ::GetAncestor(m_hWnd, GA_ROOT);
    HWND theirs = ::GetAncestor(msg->hwnd, GA_ROOT);
    if (mine == theirs) return TRUE;
    // A popup of this bar (owned by the frame).
    return ::GetWindow(theirs, GW_OWNER) == mine;
}

// Gives the bar first look at a message; TRUE means it was used and must not be dispatched. Mouse
// presses are looked at only to close menus. Keys go to the open popup first, then to moving
// between entries, then to Alt with a letter.
BOOL CMFCMenuBar::TranslateMenuKey(const MSG* msg) {
    const UINT message = msg->message;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
        message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK) {
        // A click outside the open menus and the bar closes them; the click goes on.
        CMFCPopupMenu* open = GetDroppedDownMenu();
        CWnd* target = CWnd::FromHandlePermanent(msg->hwnd);
        const bool inMenu = target != nullptr && target->IsKindOf(RUNTIME_CLASS(CMFCPopupMenu));
        // A press on the bar is left out: closing here would make OnClickButton find no open menu
        // and open it again at once.
        if (open != nullptr && msg->hwnd != m_hWnd && !inMenu) open->CloseMenu();
        if (open == nullptr && m_bKeyboardMode) LeaveMenuMode();
        return FALSE;
    }
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN && message != WM_KEYUP && message != WM_SYSKEYUP &&
        message != WM_CHAR && message != WM_SYSCHAR)
        return FALSE;
    // Comes after the mouse part on purpose: a press in an unrelated window still closes the menu,
    // but keys meant for such a window are left alone.
    if (!OwnsMessage(msg)) return FALSE;
    const UINT key = static_cast<UINT>(msg->wParam);
    CMFCPopupMenu* open = GetDroppedDownMenu();
    const bool menuMode = open != nullptr || m_bKeyboardMode;

    if (message == WM_CHAR || message == WM_SYSCHAR) return menuMode; // letters were keys already
    if (key == VK_MENU) {
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
            // Each press of Alt sets the flag and another key pressed before the release clears
            // it. For Alt, F, then Alt released, the F clears it and the release does not start
            // menu mode.
            m_bAltAlone = TRUE;
            return TRUE;
        }
        // Alt released with no key between: into menu mode, or out of it.
        const BOOL alone = m_bAltAlone;
        m_bAltAlone = FALSE;
        if (!alone) return FALSE;
        if (menuMode) {
            if (open != nullptr) open->CloseMenu();
            LeaveMenuMode();
        } else if (GetCount() > 0) {
            m_bKeyboardMode = TRUE;
            m_iHot = 0;
            Invalidate();
        }
        return TRUE;
    }
    // A release is swallowed in menu mode just as the press was, so the focused window doesn't see
    // half of a keystroke.
    if (message == WM_KEYUP || message == WM_SYSKEYUP) return menuMode;
    m_bAltAlone = FALSE;

    if (open != nullptr) {
        CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu();
        // The innermost menu chooses first. It returns FALSE for Left when it has no parent menu
        // and for Right when the item has no sub-menu, and then the bar moves to a neighbouring
        // entry.
        if (active != nullptr && active->ProcessKey(key)) return TRUE;
        if ((key == VK_LEFT || key == VK_RIGHT) && GetCount() > 0) {
            const int step = key == VK_RIGHT ? 1 : -1;
            // Wraps at both ends: with 4 entries, Left from 0 gives (0 - 1 + 4) % 4 = 3, and Right
            // from 3 gives 0. Adding the count keeps the left side of % from going negative.
            DropDownMenu((m_iDropped + step + GetCount()) % GetCount());
        }
        return TRUE;
    }
    const bool altHeld = ::GetKeyState(VK_MENU) < 0;
    // Without menu mode only Alt with a key concerns the bar; everything else is ordinary typing.
    if (!m_bKeyboardMode && !altHeld) return FALSE;
    const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (letter) {
        const int entry = EntryForMnemonic(key);
        if (entry >= 0) {
            DropDownMenu(entry);
            return TRUE;
        }
        return m_bKeyboardMode; // Alt with a letter no entry names is the frame's
    }
    if (!m_bKeyboardMode) return FALSE;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
        if (GetCount() > 0) {
            m_iHot = (m_iHot + (key == VK_RIGHT ? 1 : -1) + GetCount()) % GetCount();
            Invalidate();
        }
        break;
    case VK_DOWN:
    case VK_RETURN:
        // An entry without a menu runs its command here, through DropDownMenu.
        if (m_iHot >= 0) DropDownMenu(m_iHot);
        break;
    case VK_ESCAPE:
        LeaveMenuMode();
        break;
    default:
        break;
    }
    // In keyboard mode the remaining keys are swallowed as well, so they don't reach the window
    // that has the focus.
    return TRUE;
}

namespace zt::mfc {
BOOL PreTranslateMenuBars(MSG* msg) {
    if (msg == nullptr) return FALSE;
    // The loop runs over a copy because OnDestroy erases from t_menuBars. Each bar is looked up in
    // the live list before it is called, which keeps pointers to destroyed bars from being used.
    const std::vector<CMFCMenuBar*> bars = t_menuBars; // a handler may destroy a bar
    for (CMFCMenuBar* bar : bars)
        if (std::find(t_menuBars.begin(), t_menuBars.end(), bar) != t_menuBars.end() &&
            bar->TranslateMenuKey(msg))
            return TRUE;
    return FALSE;
}
} // namespace zt::mfc
