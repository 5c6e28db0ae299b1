// CMFCPopupMenu: a menu window drawn from its working copy of a menu.
#include "afxpopupmenu.h"

#include "afxmenubar.h"
#include "menu_tree.h"

#include <user/responder.h>

#include <algorithm>
#include <string>

// Shows a menu in a window of its own, for menu bars and for TrackPopupMenu, and turns clicks and
// keys into commands. Create copies the menu, lets the owner update the copy, then measures,
// places and shows the window; ActivateItem opens a sub-menu as another popup or sends the
// command. Open popups form a chain from the thread's root popup through m_hSubMenu, and
// destroying one destroys those below it. Each object deletes itself with its window, so it must
// be made with new and not touched after closing. Track runs a message loop for tracked menus and
// returns the chosen id.
IMPLEMENT_DYNAMIC(CMFCPopupMenu, CWnd)

BEGIN_MESSAGE_MAP(CMFCPopupMenu, CWnd)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// Heights in pixels. Layout adds them up into m_rowTops, and painting and hit testing read the
// result from there.
constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kGutter = 26;      // the check mark column
constexpr int kArrowColumn = 18; // the sub-menu arrow column
constexpr COLORREF kBackground = RGB(250, 250, 250);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kDisabledText = RGB(160, 160, 160);

// Decides whether an untracked popup takes the focus when it opens; shared by all threads.
BOOL g_forceMenuFocus = TRUE;
// The outermost open popup of the thread; its open sub-menus hang below it.
thread_local HWND t_rootPopup = nullptr;

// Returned with its '&' marks, which DrawTextW needs for underlining and MenuMnemonic for matching
// keys.
std::wstring ItemText(HMENU menu, int index) {
    const int length = ::GetMenuStringW(menu, static_cast<UINT>(index), nullptr, 0, MF_BYPOSITION);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetMenuStringW(menu, static_cast<UINT>(index), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The text as it shows, without its '&' marks.
std::wstring Visible(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and keeps the character after it: "Cu&t" becomes "Cut" and "A && B"
        // becomes "A & B". A '&' at the very end has nothing to mark and stays.
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

} // namespace

CMFCPopupMenu::CMFCPopupMenu() = default;

CMFCPopupMenu::~CMFCPopupMenu() {
    if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
}

void CMFCPopupMenu::SetForceMenuFocus(BOOL force) {
    g_forceMenuFocus = force;
}

CMFCPopupMenu* CMFCPopupMenu::GetActiveMenu() {
    // Starts at the root and follows the open sub-menus to the innermost one, which is the one
    // that gets the keys. Null if the thread has no open popup.
    auto* menu = DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(t_rootPopup));
    while (menu != nullptr && menu->GetActiveSubMenu() != nullptr)
        menu = menu->GetActiveSubMenu();
    return menu;
}

CMFCPopupMenu* CMFCPopupMenu::GetActiveSubMenu() const {
    // The handle is checked on each call since the sub-menu object goes with its window.
    if (m_hSubMenu == nullptr || !::IsWindow(m_hSubMenu)) return nullptr;
    return DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(m_hSubMenu));
}

int CMFCPopupMenu::GetMenuItemCount() const {
    return m_hMenu != nullptr ? ::GetMenuItemCount(m_hMenu) : 0;
}

// On FALSE the object has already been deleted, whichever step failed, so the caller must drop its
// pointer. The members that describe the parent menu, the bar and tracking have to be set before
// the call, because they are read here.
BOOL CMFCPopupMenu::Create(CWnd* parent, int x, int y, HMENU menu, BOOL, BOOL) {
    CFrameWnd* frame = nullptr;
    // A bar's popup sends its messages to the frame, while a tracked one sends them to the very
    // window that asked for it.
    if (parent != nullptr && !m_bTracked)
        frame = parent->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(parent)
                                                           : parent->GetTopLevelFrame();
    m_pMessageWnd = frame != nullptr ? frame : parent;
    // Updates made while the menu opens change this copy only, not the menu passed in.
    m_hMenu = zt::mfc::CopyMenuTree(menu, true);
    if (m_pMessageWnd == nullptr || m_hMenu == nullptr) {
        delete this;
        return FALSE;
    }
    static LPCTSTR className = AfxRegisterWndClass(CS_DBLCLKS);
    // The 10 by 10 size is provisional and the window starts hidden; Place gives the real size
    // once Layout has measured the items.
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, className, L"", WS_POPUP, x, y, 10, 10,
                  m_pMessageWnd->m_hWnd, nullptr)) {
        return FALSE; // PostNcDestroy has deleted the object
    }
    // The commands' states first, then the docking frame's last word on the menu (on
    // TrackPopupMenu's as well: they are these windows). TrackPopupMenu has updated its menu
    // before it came here, and its owner may have asked for no update at all.
    HWND self = m_hWnd;
    const bool trackedRoot = m_bTracked && m_pParentMenu == nullptr;
    if (!trackedRoot && !(m_nTrackFlags & TPM_NONOTIFY))
        m_pMessageWnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), MAKELPARAM(0, FALSE));
    BOOL show = ::IsWindow(self);
    if (show) {
        // Only a CFrameWndEx can refuse the menu; with any other owner it is shown.
        if (auto* frameEx = DYNAMIC_DOWNCAST(CFrameWndEx, m_pMessageWnd))
            show = frameEx->OnShowPopupMenu(this);
    }
    if (!::IsWindow(self)) return FALSE;
    // Counted after the updates, since a handler may have removed items from the copy.
    if (!show || GetMenuItemCount() <= 0) {
        DestroyWindow();
        return FALSE;
    }
    // A thread has one root popup at a time, so opening another destroys the previous one along
    // with its sub-menus. A sub-menu doesn't replace the root.
    if (m_pParentMenu == nullptr) {
        if (t_rootPopup != nullptr && ::IsWindow(t_rootPopup) && t_rootPopup != self)
            ::DestroyWindow(t_rootPopup);
        t_rootPopup = self;
    }
    // Must come before Place, which takes the window's size from m_nWidth and the last row top.
    Layout();
    Place(x, y);
    ShowWindow(SW_SHOWNOACTIVATE);
    // A tracked menu takes the keys while it is open, wherever the focus is.
    if (g_forceMenuFocus && !m_bTracked) SetFocus();
    return TRUE;
}

void CMFCPopupMenu::Place(int x, int y) {
    // The last row top is the end of the final row, and the extra pixel is the lower border. Three
    // items and a separator end at 1 + 3 * 22 + 7 = 74, so the height is 75.
    const int width = m_nWidth, height = m_rowTops.back() + 1;
    // The alignment flags apply to the outermost tracked menu only. Sub-menus inherit the flags
    // but open beside their parent item.
    if (m_bTracked && m_pParentMenu == nullptr) {
        if (m_nTrackFlags & TPM_RIGHTALIGN)
            x -= width;
        else if (m_nTrackFlags & TPM_CENTERALIGN)
            x -= width / 2;
        if (m_nTrackFlags & TPM_BOTTOMALIGN)
            y -= height;
        else if (m_nTrackFlags & TPM_VCENTERALIGN)
            y -= height / 2;
    }
    // Kept on the screen: a menu that would pass the right or bottom edge opens the other way
    // from its point (a sub-menu to the left of its parent), then moves in as far as it must.
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    // With a right edge of 1920, a 200 wide root menu at x = 1800 flips to 1600. A sub-menu goes
    // to the parent's left side instead, overlapping it by 2 pixels as it does on the right.
    if (x + width > screen.right) {
        CRect parentRect;
        if (m_pParentMenu != nullptr) m_pParentMenu->GetWindowRect(&parentRect);
        x = m_pParentMenu != nullptr ? parentRect.left - width + 2 : x - width;
    }
    // A root menu flips above its point; a sub-menu only slides up until it ends at the bottom
    // edge.
    if (y + height > screen.bottom) y = m_pParentMenu != nullptr ? screen.bottom - height : y - height;
    // The lower bound is applied last, so a menu larger than the work area shows its left and top
    // parts.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - width));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - height));
    SetWindowPos(&wndTopMost, x, y, width, height, SWP_NOACTIVATE);
}

// Measures the texts and records where each row starts. It must use the same font as OnPaint, or
// the texts won't fit the computed width.
void CMFCPopupMenu::Layout() {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    int textWidth = 60;
    m_rowTops.clear();
    int top = 1;
    const int count = GetMenuItemCount();
    for (int i = 0; i < count; ++i) {
        // Separators get a row as well, so a row's index is always the item's menu position.
        m_rowTops.push_back(top);
        const UINT state = zt::mfc::ItemState(m_hMenu, i);
        if (state & MF_SEPARATOR) {
            top += kSeparatorHeight;
            continue;
        }
        const std::wstring text = Visible(ItemText(m_hMenu, i));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        textWidth = std::max<int>(textWidth, size.cx);
        top += kItemHeight;
    }
    // One more entry than there are items, marking the end of the last row. Item, separator, item
    // gives 1, 23, 30, 52, and GetItemRect takes the next entry as a row's bottom.
    m_rowTops.push_back(top);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // Border, gutter, gap, text, gap, arrow column, border; at the minimum text width this is 1 +
    // 26 + 6 + 60 + 12 + 18 + 1 = 124. The first gap of 6 must match the text rectangle in
    // OnPaint.
    m_nWidth = 1 + kGutter + 6 + textWidth + 12 + kArrowColumn + 1;
}

CRect CMFCPopupMenu::GetItemRect(int index) const {
    // Also covers a popup that has not been laid out yet: without rows, every index gives an empty
    // rectangle.
    if (index < 0 || index + 1 >= static_cast<int>(m_rowTops.size())) return CRect(0, 0, 0, 0);
    return CRect(1, m_rowTops[static_cast<size_t>(index)], m_nWidth - 1,
                 m_rowTops[static_cast<size_t>(index) + 1]);
}

int CMFCPopupMenu::HitTestItem(CPoint point) const {
    // PtInRect leaves out the bottom edge, so a point on the line between two rows belongs to the
    // lower one.
    for (int i = 0; i + 1 < static_cast<int>(m_rowTops.size()); ++i)
        if (GetItemRect(i).PtInRect(point)) return i;
    return -1;
}

void CMFCPopupMenu::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // The look gives the gutter, the border and the highlight; the item area stays light.
    CMFCVisualManager* looks = CMFCVisualManager::GetInstance();
    const zt::mfc::LookPalette& palette = looks->GetPalette();
    dc.FillSolidRect(&client, kBackground);
    dc.FillSolidRect(1, 1, kGutter, client.Height() - 2, palette.barFace);
    CBrush border(palette.barBorder);
    dc.FrameRect(&client, &border);
    HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    // Takes the smaller count so that an item added after Layout, which has no row, isn't drawn.
    const int count = std::min<int>(GetMenuItemCount(), static_cast<int>(m_rowTops.size()) - 1);
    for (int i = 0; i < count; ++i) {
        const CRect row = GetItemRect(i);
        const UINT state = zt::mfc::ItemState(m_hMenu, i);
        if (state & MF_SEPARATOR) {
            dc.FillSolidRect(row.left + kGutter + 4, row.top + row.Height() / 2, row.Width() - kGutter - 8, 1,
                             RGB(200, 200, 205));
            continue;
        }
        const bool disabled = (state & (MF_GRAYED | MF_DISABLED)) != 0;
        COLORREF ink = disabled ? kDisabledText : kText;
        if (i == m_iHighlighted && !disabled) {
            CRect hilite = row;
            hilite.DeflateRect(2, 1);
            looks->OnHighlightMenuItem(&dc, hilite, ink);
            looks->OnDrawButtonBorder(&dc, hilite, FALSE);
        }
        if (state & MF_CHECKED) {
            // A check mark in the gutter.
            const int cx = row.left + kGutter / 2 - 4, cy = row.top + row.Height() / 2;
            // The short stroke goes down three columns and the next loop goes up six, giving a
            // mark 9 pixels wide in the middle of the gutter.
            for (int k = 0; k < 3; ++k)
                dc.FillSolidRect(cx + k, cy + k - 1, 1, 3, ink);
            for (int k = 0; k < 6; ++k)
                dc.FillSolidRect(cx + 3 + k, cy + 1 - k, 1, 3, ink);
        }
        dc.SetTextColor(ink);
        const std::wstring text = ItemText(m_hMenu, i);
        CRect textRect(row.left + kGutter + 6, row.top, row.right - kArrowColumn, row.bottom);
        ::DrawTextW(dc.m_hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (state & MF_POPUP) {
            // A small right-pointing triangle.
            const int ax = row.right - kArrowColumn + 6, ay = row.top + row.Height() / 2;
            // Columns of 7, 5, 3 and 1 pixels, each starting one lower, form the triangle around
            // the row's middle.
            for (int k = 0; k < 4; ++k)
                dc.FillSolidRect(ax + k, ay - 3 + k, 1, 7 - 2 * k, disabled ? kDisabledText : kText);
        }
    }
    // The old font is put back before the paint DC is released.
    dc.SelectObject(oldFont);
}

// Steps with wrap-around to the next item that is not a separator. From -1 with step 1 and 4 items
// it starts at (-1 + 1 + 4) % 4 = 0. Disabled items are included: they can be highlighted, but
// ActivateItem refuses them. Gives -1 if there are only separators.
int CMFCPopupMenu::NextSelectable(int from, int step) const {
    const int count = GetMenuItemCount();
    if (count <= 0) return -1;
    int index = from;
    for (int n = 0; n < count; ++n) {
        index = (index + step + count) % count;
        if (!(zt::mfc::ItemState(m_hMenu, index) & MF_SEPARATOR)) return index;
    }
    return -1;
}

void CMFCPopupMenu::SetHighlightedItem(int index) {
    // Mouse moves within one row end here without a repaint.
    if (index == m_iHighlighted) return;
    m_iHighlighted = index;
    Invalidate();
}

void CMFCPopupMenu::OnMouseMove(UINT, CPoint point) {
    const int hit = HitTestItem(point);
    // Off the rows, the last highlight stays.
    if (hit >= 0) SetHighlightedItem(hit);
}

void CMFCPopupMenu::OnLButtonUp(UINT, CPoint point) {
    const int hit = HitTestItem(point);
    if (hit >= 0) ActivateItem(hit);
}

void CMFCPopupMenu::OnRButtonUp(UINT flags, CPoint point) {
    // TrackPopupMenu's TPM_RIGHTBUTTON: the right button chooses as well.
    if (m_bTracked && (m_nTrackFlags & TPM_RIGHTBUTTON)) OnLButtonUp(flags, point);
}

// Opens the item's sub-menu or sends its command; separators and disabled items give FALSE. After
// a command the object is deleted, so callers must not touch the popup once this returns.
BOOL CMFCPopupMenu::ActivateItem(int index) {
    if (index < 0 || index >= GetMenuItemCount()) return FALSE;
    const UINT state = zt::mfc::ItemState(m_hMenu, index);
    if ((state & MF_SEPARATOR) || (state & (MF_GRAYED | MF_DISABLED))) return FALSE;
    SetHighlightedItem(index);
    if (state & MF_POPUP) {
        // The old sub-menu clears m_hSubMenu in its own OnDestroy, so this comes before the new
        // handle is stored.
        if (CMFCPopupMenu* open = GetActiveSubMenu()) open->CloseMenu();
        const CRect row = GetItemRect(index);
        CPoint corner(m_nWidth - 2, row.top);
        ClientToScreen(&corner);
        auto* sub = new CMFCPopupMenu;
        // All of this is set before Create, which reads the parent and the tracking flags. Passing
        // m_pChosen on lets a choice at any depth reach the variable in Track.
        sub->m_pParentMenu = this;
        sub->m_pParentBar = m_pParentBar;
        sub->m_bTracked = m_bTracked;
        sub->m_nTrackFlags = m_nTrackFlags;
        sub->m_pChosen = m_pChosen;
        if (!sub->Create(m_pMessageWnd, corner.x, corner.y, ::GetSubMenu(m_hMenu, index))) return FALSE;
        m_hSubMenu = sub->m_hWnd;
        // Starts on the first item that is not a separator, so Down and Return work at once.
        sub->SetHighlightedItem(sub->NextSelectable(-1, 1));
        return TRUE;
    }
    SendCommand(::GetMenuItemID(m_hMenu, index));
    return TRUE;
}

void CMFCPopupMenu::SendCommand(UINT id) {
    // Read before CloseMenu, since no member can be used after it.
    HWND target = m_pMessageWnd != nullptr ? m_pMessageWnd->m_hWnd : nullptr;
    if (m_bTracked) {
        // TrackPopupMenu posts it or returns it, as its flags say.
        if (m_pChosen != nullptr) *m_pChosen = static_cast<int>(id);
        // The choice is stored before closing because closing deletes the object, and Track then
        // reads the variable.
        CloseMenu(TRUE);
        return;
    }
    CloseMenu(TRUE); // `this` is gone from here on
    // Posted rather than sent, so the command runs from the message queue after the menus are
    // gone. An id of 0 posts nothing.
    if (target != nullptr && id != 0) ::PostMessage(target, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// TRUE means the key was used. FALSE lets a menu bar act on it, as it does for Left and Right.
BOOL CMFCPopupMenu::ProcessKey(UINT key) {
    switch (key) {
    case VK_DOWN:
        SetHighlightedItem(NextSelectable(m_iHighlighted, 1));
        return TRUE;
    case VK_UP:
        // With nothing highlighted, Up starts from 0 so that it lands on the last item: (0 - 1 +
        // 5) % 5 = 4. Starting from -1 would give 3.
        SetHighlightedItem(NextSelectable(m_iHighlighted < 0 ? 0 : m_iHighlighted, -1));
        return TRUE;
    case VK_RETURN:
        ActivateItem(m_iHighlighted);
        return TRUE;
    case VK_RIGHT:
        if (m_iHighlighted >= 0 && (zt::mfc::ItemState(m_hMenu, m_iHighlighted) & MF_POPUP))
            return ActivateItem(m_iHighlighted);
        return FALSE;
    case VK_LEFT:
        // Only a sub-menu closes on Left; in the outermost menu the key is left to the bar.
        if (m_pParentMenu == nullptr) return FALSE;
        CloseMenu();
        return TRUE;
    case VK_ESCAPE:
        // Closes this level only; a parent menu stays open and gets the next key.
        CloseMenu();
        return TRUE;
    default:
        break;
    }
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        const int count = GetMenuItemCount();
        for (int i = 0; i < count; ++i) {
            // The first item with the letter ends the search, even if it is disabled and does
            // nothing. The return has to follow at once, since ActivateItem may have deleted this
            // object.
            if (zt::mfc::MenuMnemonic(ItemText(m_hMenu, i).c_str()) == static_cast<wchar_t>(key)) {
                ActivateItem(i);
                return TRUE;
            }
        }
        return TRUE; // a letter no item names does nothing while a menu is open
    }
    return FALSE;
}

void CMFCPopupMenu::CloseMenu(BOOL closeParents) {
    if (closeParents && m_pParentMenu != nullptr) {
        // Goes up to the root, whose destruction takes the whole chain down, so the caller's own
        // popup is gone on return.
        m_pParentMenu->CloseMenu(TRUE); // closes this one with it
        return;
    }
    if (m_hWnd != nullptr) DestroyWindow();
}

void CMFCPopupMenu::OnDestroy() {
    // A sub-menu is owned by the message window, not by this popup, so the system would not
    // destroy it along with this one.
    if (m_hSubMenu != nullptr && ::IsWindow(m_hSubMenu)) ::DestroyWindow(m_hSubMenu);
    m_hSubMenu = nullptr;
    if (m_pParentMenu != nullptr) {
        // Cleared only if the parent still points here, so a newer sub-menu's handle is not lost.
        if (m_pParentMenu->m_hSubMenu == m_hWnd) m_pParentMenu->m_hSubMenu = nullptr;
    } else {
        if (t_rootPopup == m_hWnd) t_rootPopup = nullptr;
        // Only the outermost popup tells the bar. Sub-menus carry the bar's pointer too, but
        // closing one must not end the bar's menu.
        if (m_pParentBar != nullptr) m_pParentBar->OnPopupMenuClosed(this);
    }
    CWnd::OnDestroy();
}

HWND CMFCPopupMenu::ShowTracked(HMENU menu, UINT flags, POINT at, HWND owner) {
    CWnd* ownerWnd = CWnd::FromHandle(owner);
    if (ownerWnd == nullptr) return nullptr;
    auto* popup = new CMFCPopupMenu;
    // Set before Create, which picks the message window, the alignment and the focus handling by
    // these members.
    popup->m_bTracked = true;
    popup->m_nTrackFlags = flags;
    if (!popup->Create(ownerWnd, at.x, at.y, menu)) return nullptr;
    return popup->m_hWnd;
}

// Runs the loop until the menu closes and returns the chosen id, or 0 if nothing was chosen or
// shown is not a tracked popup.
int CMFCPopupMenu::Track(HWND shown) {
    auto* root = DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(shown));
    if (root == nullptr || !root->m_bTracked) return 0;
    int chosen = 0;
    // Points at a local, so no popup of this chain may outlive the call; the DestroyWindow after
    // the loop sees to that.
    root->m_pChosen = &chosen;
    // The menu's own messages come through the loop; the rest of the thread's are looked at
    // here: the menu takes the input, everything else is handled as the main loop would.
    zt::user::RunModalLoop(shown, [&] {
        MSG msg;
        // Any message may close the menu and delete root, so the window is tested before each
        // round and root is used only after that test.
        while (::IsWindow(shown) && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Posted again so that the outer message loop sees the quit too; returning false ends
            // this one.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (root->TakeTrackedInput(msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
        return true;
    });
    // The loop can end with the menu still open, for instance on WM_QUIT.
    if (::IsWindow(shown)) ::DestroyWindow(shown);
    return chosen;
}

// Called on the root popup for each message taken from the queue; TRUE means the message ends here
// and is not dispatched.
BOOL CMFCPopupMenu::TakeTrackedInput(const MSG& msg) {
    const UINT message = msg.message;
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        // Keys go to the innermost open menu, wherever the focus is; the menu eats the rest.
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
            // Alt closes the whole menu, as this is the outermost popup. The return must follow
            // directly because the object is gone.
            if (msg.wParam == VK_MENU) {
                CloseMenu();
                return TRUE;
            }
            if (CMFCPopupMenu* active = GetActiveMenu()) active->ProcessKey(static_cast<UINT>(msg.wParam));
        }
        return TRUE;
    }
    if (message < WM_MOUSEFIRST || message > WM_MOUSELAST) return FALSE;
    CWnd* target = CWnd::FromHandlePermanent(msg.hwnd);
    // Mouse messages for a menu window are dispatched as usual and reach OnMouseMove and the
    // button handlers.
    if (target != nullptr && target->IsKindOf(RUNTIME_CLASS(CMFCPopupMenu))) return FALSE;
    // A press anywhere else closes the menu and goes no further; moves and the wheel there are
    // not seen.
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
        message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK)
        CloseMenu();
    return TRUE;
}

namespace {
// TrackPopupMenu's windows, for the window system.
class TrackedMenus final : public zt::user::MenuWindows {
public:
    // Only creates and shows the menu; the waiting is done by Track, which gets the handle
    // returned here.
    HWND Show(HMENU menu, UINT flags, POINT at, HWND owner) override {
        return CMFCPopupMenu::ShowTracked(menu, flags, at, owner);
    }
    int Track(HWND shown) override { return CMFCPopupMenu::Track(shown); }
};
} // namespace

namespace zt::mfc {
void RegisterMenuWindows() {
    // Static, so the address handed over stays valid after this function returns.
    static TrackedMenus menus;
    zt::user::SetMenuWindows(&menus);
}
} // namespace zt::mfc

void CMFCPopupMenu::PostNcDestroy() {
    // Runs once the window is completely gone. It's the reason a popup can't live on the stack or
    // be deleted by its user.
    delete this;
}
