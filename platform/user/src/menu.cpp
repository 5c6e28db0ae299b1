// Menus, and popup menus asked of the responder (and shown as windows where a framework draws them).
#include "state.h"

#include "user/responder.h"
#include "win/error.h"

#include <algorithm>
#include <atomic>

namespace zt::user {

namespace {

// MF_POPUP in flags tells which field counts: sub when it is set, id when it is not. The submenu
// is held as a handle and looked up again at each use, so one destroyed in the meantime is found
// missing instead of leaving a dangling pointer.
struct MenuItem {
    UINT flags = 0; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT...
    UINT_PTR id = 0;
    HMENU sub = nullptr;
    std::wstring text;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// One lock covers the whole table. It is a plain std::mutex, which must not be taken twice by one
// thread, so the functions ending in Locked expect it held and don't take it themselves.
struct MenuTable {
    std::mutex lock; // guards menus and next
    std::unordered_map<HMENU, Menu> menus;
    std::uint64_t next = 0;
};

MenuTable& Menus() {
    static MenuTable table;
    return table;
}

// Handles are made from a counter that only grows, so a destroyed menu's handle is not given out
// again. The first is 0x400000000008, the next 0x400000000010. Indexing the map with the new
// handle is what creates the entry.
HMENU NewMenu(bool popup) {
    auto& t = Menus();
    std::lock_guard hold(t.lock);
    t.next += 1;
    auto h = reinterpret_cast<HMENU>(0x4000'0000'0000ull + t.next * 8);
    t.menus[h].popup = popup;
    return h;
}

// Sets the last error when the handle is unknown, so callers can just return their failure value.
// The pointer is good only while the lock is held and the menu stays in the table; adding other
// menus does not move it.
Menu* FindMenuLocked(HMENU menu) {
    auto& menus = Menus().menus;
    auto it = menus.find(menu);
    if (it == menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

// The item at a position, or the item with a command id, looked for in submenus too.
MenuItem* FindItemLocked(HMENU menu, UINT item, UINT flags, Menu** owner = nullptr, size_t* index = nullptr) {
    // owner and index are written only on success and name the menu that really holds the item,
    // which may be a submenu of the one asked. The returned pointer dies with the next insert or
    // erase in that menu's items.
    Menu* m = FindMenuLocked(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (index) *index = item;
        return &m->items[item];
    }
    // By command the search goes depth first in item order, and the first match wins. Separators
    // and submenu items are never matched by id, so a separator with id 0 does not answer a search
    // for 0.
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = m;
            if (index) *index = i;
            return &it;
        }
        if (it.flags & MF_POPUP)
            if (MenuItem* found = FindItemLocked(it.sub, item, flags, owner, index)) return found;
    }
    return nullptr;
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuItem item;
    // The bits masked off tell the call what to do or how to read the position; the rest stay with
    // the item as its state.
    item.flags = flags & ~(MF_BYPOSITION | MF_INSERT | MF_CHANGE | MF_APPEND | MF_DELETE | MF_REMOVE);
    if (flags & MF_POPUP)
        item.sub = reinterpret_cast<HMENU>(idOrPopup);
    else
        item.id = idOrPopup;
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
    return item;
}

// The menu is moved out and erased before its submenus are visited. Recursion changes the same
// map, and a handle already gone ends it at once, so a submenu listed twice is destroyed only
// once. An unknown handle is ignored without an error.
void DestroyMenuLocked(HMENU menu) {
    auto& menus = Menus().menus;
    auto it = menus.find(menu);
    if (it == menus.end()) return;
    Menu m = std::move(it->second);
    menus.erase(it);
    for (auto& item : m.items)
        if (item.flags & MF_POPUP) DestroyMenuLocked(item.sub);
}

// Flattens the menu tree into the choices a user could make. popups receives each submenu met with
// its position in its parent, parents before their children. A disabled submenu is still listed
// there, but its items are left out because they cannot be reached.
void CollectChoicesLocked(HMENU menu, std::vector<Choice>& out, std::vector<std::pair<HMENU, int>>& popups) {
    Menu* m = FindMenuLocked(menu);
    if (!m) return;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.flags & MF_SEPARATOR) continue;
        const bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
        if (it.flags & MF_POPUP) {
            popups.emplace_back(it.sub, int(i));
            if (enabled) CollectChoicesLocked(it.sub, out, popups);
            continue;
        }
        out.push_back(Choice{int(it.id), it.text, enabled, (it.flags & MF_CHECKED) != 0});
    }
}

std::atomic<MenuWindows*> g_menuWindows{nullptr};

} // namespace

// Only the pointer is kept and nothing here deletes it, so the object must outlive its use. Null
// turns menu windows off.
void SetMenuWindows(MenuWindows* windows) {
    g_menuWindows = windows;
}

int TrackMenuWindow(HWND shown) {
    // The pointer is read once into a local, so the null test and the call see the same value even
    // if another thread changes it in between.
    MenuWindows* windows = g_menuWindows;
    return windows && IsWindow(shown) ? windows->Track(shown) : 0;
}

// Unlike DestroyMenu, this accepts a null or already destroyed handle silently and leaves the last
// error alone.
void DestroyMenusOfWindow(HMENU menu) {
    std::lock_guard hold(Menus().lock);
    DestroyMenuLocked(menu);
}

} // namespace zt::user

using namespace zt::user;

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard hold(Menus().lock);
    if (!FindMenuLocked(menu)) return FALSE;
    DestroyMenuLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard hold(Menus().lock);
    return Menus().menus.count(menu) != 0;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard hold(Menus().lock);
    Menu* m = FindMenuLocked(menu);
    if (!m) return FALSE;
    // A submenu must already exist when it is attached; otherwise nothing is inserted.
    if ((flags & MF_POPUP) && !FindMenuLocked(reinterpret_cast<HMENU>(idOrPopup))) return FALSE;
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        // A position past the end is cut to the end: with 3 items, position 7 inserts at 3.
        // Position -1 appends, whichever way flags asks for the position to be read.
        if (position != UINT(-1)) at = std::min<size_t>(position, m->items.size());
    } else if (position != UINT(-1)) {
        Menu* owner = nullptr;
        size_t index = 0;
        // By command, the new item goes just before the one found, in the menu that holds it,
        // which can be a submenu. If the id is not found, the item is appended to the menu that
        // was passed.
        if (FindItemLocked(menu, position, MF_BYCOMMAND, &owner, &index)) {
            owner->items.insert(owner->items.begin() + long(index), MakeItem(flags, idOrPopup, text));
            return TRUE;
        }
    }
    m->items.insert(m->items.begin() + long(at), MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    return InsertMenuW(menu, UINT(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard hold(Menus().lock);
    // The item is replaced whole, so a check mark or grayed state survives only if the new flags
    // carry it.
    MenuItem* item = FindItemLocked(menu, position, flags);
    if (!item) return FALSE;
    *item = MakeItem(flags, idOrPopup, text);
    return TRUE;
}

namespace {
BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
    std::lock_guard hold(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    MenuItem* item = FindItemLocked(menu, position, flags, &owner, &index);
    if (!item) return FALSE;
    // The submenu handle is copied out before the erase, since item points into the vector being
    // changed. With destroy false the submenu stays in the table and its handle can be attached
    // elsewhere.
    HMENU sub = (item->flags & MF_POPUP) ? item->sub : nullptr;
    owner->items.erase(owner->items.begin() + long(index));
    if (destroy && sub) DestroyMenuLocked(sub);
    return TRUE;
}
} // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return Remove(menu, position, flags, false);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return Remove(menu, position, flags, true);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard hold(Menus().lock);
    // check does two jobs: its MF_BYPOSITION bit steers the lookup and its MF_CHECKED bit is the
    // new state. The result is the old MF_CHECKED bit, or -1 when there is no such item.
    MenuItem* it = FindItemLocked(menu, item, check);
    if (!it) return DWORD(-1);
    const DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard hold(Menus().lock);
    MenuItem* it = FindItemLocked(menu, item, enable);
    if (!it) return -1;
    const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so MF_ENABLED, which is 0, clears them. The old pair is
    // returned, and 0 therefore means the item was enabled, not that the call failed; failure is
    // -1.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return BOOL(old);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard hold(Menus().lock);
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) return UINT(-1);
    // For a submenu item the item count goes above the low byte of flags: a grayed submenu of 3
    // items gives 0x300 | 0x01 | 0x10 = 0x311. If the submenu has been destroyed, the plain flags
    // are returned without MF_POPUP.
    UINT state = it->flags & ~MF_POPUP;
    if (it->flags & MF_POPUP)
        if (Menu* sub = FindMenuLocked(it->sub))
            state = (UINT(sub->items.size()) << 8) | (state & 0xFF) | MF_POPUP;
    return state;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard hold(Menus().lock);
    Menu* m = FindMenuLocked(menu);
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard hold(Menus().lock);
    Menu* m = FindMenuLocked(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
    const MenuItem& it = m->items[size_t(position)];
    if (it.flags & MF_POPUP) return UINT(-1);
    return (it.flags & MF_SEPARATOR) ? 0 : UINT(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard hold(Menus().lock);
    Menu* m = FindMenuLocked(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
    const MenuItem& it = m->items[size_t(position)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int size, UINT flags) {
    std::lock_guard hold(Menus().lock);
    MenuItem* it = FindItemLocked(menu, item, flags);
    if (!it) return 0;
    // Without a buffer the full length is returned, terminator not counted. With one, the text is
    // cut to leave room for the terminator: "Open" with size 3 stores "Op" and returns 2.
    if (!text || size <= 0) return int(it->text.size());
    const int count = std::min<int>(int(it->text.size()), size - 1);
    std::copy_n(it->text.begin(), count, text);
    text[count] = 0;
    return count;
}

HMENU GetMenu(HWND window) {
    auto w = Find(window);
    if (!w) return nullptr;
    std::lock_guard hold(State().lock);
    return (w->style & WS_CHILD) ? nullptr : w->menu;
}

BOOL SetMenu(HWND window, HMENU menu) {
    auto w = Find(window);
    if (!w) return FALSE;
    // IsMenu takes and releases the menu lock before the state lock is taken, so the two are not
    // nested here. A null menu is allowed and removes the bar.
    if (menu && !IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard hold(State().lock);
        if (w->style & WS_CHILD) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        w->menu = menu;
    }
    // Called after the state lock is released. SWP_FRAMECHANGED has the frame worked out again,
    // because a menu bar appearing or going changes the room left for the client area.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

BOOL DrawMenuBar(HWND window) {
    return RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!Find(owner)) return FALSE;
    // Sent with no lock held: the owner's handler commonly edits the menu, and those calls take
    // the menu lock themselves. It comes before the choices are collected so that they reflect the
    // edits.
    if (!(flags & TPM_NONOTIFY)) SendMessage(owner, WM_INITMENUPOPUP, WPARAM(menu), MAKELPARAM(0, FALSE));
    Question q;
    q.kind = L"PopupMenu";
    q.owner = owner;
    q.flags = flags;
    q.text = L"(" + std::to_wstring(x) + L", " + std::to_wstring(y) + L")";
    std::vector<std::pair<HMENU, int>> popups;
    {
        std::lock_guard hold(Menus().lock);
        CollectChoicesLocked(menu, q.choices, popups);
    }
    if (!(flags & TPM_NONOTIFY) && !popups.empty()) {
        // Submenus are opened as the choice reaches them; their owners update them first.
        for (auto& [sub, index] : popups)
            SendMessage(owner, WM_INITMENUPOPUP, WPARAM(sub), MAKELPARAM(index, FALSE));
        // The first pass served to find the submenus. Their handlers may have changed items, so
        // the choices are collected afresh, and the lock is released at the end of this block,
        // before Show and Ask.
        q.choices.clear();
        popups.clear();
        std::lock_guard hold(Menus().lock);
        CollectChoicesLocked(menu, q.choices, popups);
    }
    q.defaultAnswer = 0; // a real run closes the menu without a choice
    q.cancelAnswer = 0;
    if (MenuWindows* windows = g_menuWindows) q.window = windows->Show(menu, flags, POINT{x, y}, owner);
    const Answer a = Ask(q);
    // The window may already have been closed while the question was open, hence the check before
    // destroying it.
    if (q.window && IsWindow(q.window)) DestroyWindow(q.window);
    // An answer counts only if it is the nonzero id of an enabled choice; anything else becomes 0,
    // no choice. With TPM_RETURNCMD the id itself is returned, otherwise it is posted as
    // WM_COMMAND and the result is just TRUE.
    const bool valid = std::any_of(q.choices.begin(), q.choices.end(), [&](const Choice& c) {
        return c.id == a.result && c.enabled && a.result;
    });
    const int chosen = valid ? a.result : 0;
    if (flags & TPM_RETURNCMD) return chosen;
    if (!chosen) return FALSE;
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}
