// The tab control.
#include "afx/tabctrl.h"

#include "afx/controls.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"
#include "look_painted_wnd.h"

#include <algorithm>

// Implements a tab strip that hosts one child window per tab and shows the window of the active
// tab beside the strip. The tab list, the active index and the index of the first tab shown are
// the shared state; methods that change them end in a layout pass that places the tabs, shows or
// hides the child windows and repaints. A user's click goes through hit testing to the activation
// method, which asks the parent first and tells it afterwards. Scroll buttons are small child
// windows whose clicks come back as commands that move the first shown tab. Hit testing and
// painting rely on the rectangles left by the last layout, so a change made without one leaves
// them stale.
const UINT AFX_WM_CHANGING_ACTIVE_TAB = ::RegisterWindowMessageW(L"AFX_WM_CHANGING_ACTIVE_TAB");
const UINT AFX_WM_CHANGE_ACTIVE_TAB = ::RegisterWindowMessageW(L"AFX_WM_CHANGE_ACTIVE_TAB");
const UINT AFX_WM_ON_RENAME_TAB = ::RegisterWindowMessageW(L"AFX_WM_ON_RENAME_TAB");

IMPLEMENT_DYNAMIC(CMFCBaseTabCtrl, CWnd)
IMPLEMENT_DYNCREATE(CMFCTabCtrl, CMFCBaseTabCtrl)

BEGIN_MESSAGE_MAP(CMFCBaseTabCtrl, CWnd)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CMFCTabCtrl, CMFCBaseTabCtrl)
ON_WM_CREATE()
END_MESSAGE_MAP()

namespace {
constexpr int kScrollButtonWidth = 14;
// Added once to the text width, so it is the sum of the space on both sides of the label.
constexpr int kTabPadding = 16;
constexpr int kIconOnlyWidth = 24;
constexpr int kIconSize = 16;

// One of the strip's scroll buttons: an arrow in the current look; a click reports to the tab
// control as a control command (BN_CLICKED), as a push button would.
class ScrollButton : public zt::mfc::LookPaintedWnd {
public:
    explicit ScrollButton(int kind) : kind_(kind) {}
    // The button holds no scroll state; SendMessage returns only after the parent has handled the
    // click, in CMFCBaseTabCtrl::OnCommand.
    afx_msg void OnLButtonUp(UINT, CPoint) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                                reinterpret_cast<LPARAM>(m_hWnd));
    }

private:
    void Draw(CDC& dc, const CRect& r, const zt::mfc::LookPalette& p) override {
        dc.FillSolidRect(r, p.tabAreaFace);
        // A small triangle pointing left or right, with a bar for first and last.
        const CPoint c = r.CenterPoint();
        // Kinds run 0 first, 1 left, 2 right, 3 last, in the order of the command ids that
        // OnCreate hands out.
        const bool left = kind_ < 2;
        // Draws four one-pixel columns of heights 1, 3, 5 and 7. For a left arrow they go from c.x
        // - 2 to c.x + 1, so the tip is on the left; for a right arrow they go from c.x + 1 back
        // to c.x - 2.
        for (int i = 0; i < 4; ++i) {
            const int x = left ? c.x - 2 + i : c.x + 1 - i;
            dc.FillSolidRect(x, c.y - i, 1, 2 * i + 1, p.tabText);
        }
        if (kind_ == 0) dc.FillSolidRect(c.x - 4, c.y - 3, 1, 7, p.tabText);
        if (kind_ == 3) dc.FillSolidRect(c.x + 3, c.y - 3, 1, 7, p.tabText);
    }
    int kind_;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ScrollButton, zt::mfc::LookPaintedWnd)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()
} // namespace

CMFCBaseTabCtrl::CMFCBaseTabCtrl() = default;
CMFCBaseTabCtrl::~CMFCBaseTabCtrl() = default;

void CMFCBaseTabCtrl::AddTab(CWnd* wnd, LPCTSTR label, UINT imageId, BOOL detachable) {
    InsertTab(wnd, label, GetTabsNum(), imageId, detachable);
}

// The window becomes a child of this control and stays hidden until its tab is active. An index
// out of range is clamped, so a negative one inserts at the front and a large one appends.
void CMFCBaseTabCtrl::InsertTab(CWnd* wnd, LPCTSTR label, int insertAt, UINT imageId, BOOL detachable) {
    if (wnd == nullptr || wnd->m_hWnd == nullptr) return;
    insertAt = std::clamp(insertAt, 0, GetTabsNum());
    if (::GetParent(wnd->m_hWnd) != m_hWnd) ::SetParent(wnd->m_hWnd, m_hWnd);
    ::ShowWindow(wnd->m_hWnd, SW_HIDE);
    tabs_.insert(tabs_.begin() + insertAt, Tab{wnd, wnd->m_hWnd, label != nullptr ? label : L"", imageId,
                                               TRUE, detachable, FALSE, CRect()});
    // Keeps the same tab active when the new one lands at or before it: with tab 2 active, an
    // insert at 1 makes it tab 3.
    if (active_ >= insertAt) ++active_;
    // With no active tab the new one is activated, but through SetActiveTab, so the parent can
    // refuse and leave active_ at -1.
    if (active_ < 0) SetActiveTab(insertAt);
    RecalcLayout();
}

BOOL CMFCBaseTabCtrl::DetachTab(int tab, CWnd* newParent) {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    // Copied first because RemoveTab erases the entry. The window is tested again before
    // reparenting, since RemoveTab can send a message to the parent, whose handler may destroy it.
    const HWND wnd = tabs_[tab].hwnd;
    if (!RemoveTab(tab)) return FALSE;
    if (newParent != nullptr && ::IsWindow(wnd)) ::SetParent(wnd, newParent->m_hWnd);
    return TRUE;
}

// Hides the tab's window but does not destroy it. When the active tab goes, the parent hears of
// the replacement only after the layout, so its handler finds the new state in place.
BOOL CMFCBaseTabCtrl::RemoveTab(int tab, BOOL recalcLayout) {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    if (::IsWindow(tabs_[tab].hwnd)) ::ShowWindow(tabs_[tab].hwnd, SW_HIDE);
    tabs_.erase(tabs_.begin() + tab);
    bool changed = false;
    if (active_ == tab) {
        // The next visible tab (or the one before) becomes active without asking: the old one
        // is gone.
        active_ = -1;
        // After the erase, index tab holds the tab that followed the removed one. Removing tab 1
        // of 4 therefore tries the old tab 2 first, then tab 0, and the second loop looks further
        // right only if those are hidden.
        for (int i = std::min(tab, GetTabsNum() - 1); i >= 0 && active_ < 0; --i)
            if (tabs_[i].visible) active_ = i;
        for (int i = tab; i < GetTabsNum() && active_ < 0; ++i)
            if (tabs_[i].visible) active_ = i;
        changed = active_ >= 0;
    } else if (active_ > tab) {
        // The active tab moved down one place: active 3 with tab 1 removed becomes 2.
        --active_;
    }
    // The inner max keeps the upper bound at 0 for an empty list, as std::clamp needs a bound no
    // lower than 0.
    firstShown_ = std::clamp(firstShown_, 0, std::max(0, GetTabsNum() - 1));
    if (recalcLayout) RecalcLayout();
    if (changed) {
        CWnd* target = NotifyTarget();
        if (target != nullptr)
            target->SendMessage(AFX_WM_CHANGE_ACTIVE_TAB, static_cast<WPARAM>(active_),
                                reinterpret_cast<LPARAM>(this));
    }
    return TRUE;
}

// Unlike RemoveTab, this sends the parent no message about the lost active tab.
void CMFCBaseTabCtrl::RemoveAllTabs() {
    for (const Tab& t : tabs_)
        if (::IsWindow(t.hwnd)) ::ShowWindow(t.hwnd, SW_HIDE);
    tabs_.clear();
    active_ = -1;
    firstShown_ = 0;
    RecalcLayout();
}

int CMFCBaseTabCtrl::GetVisibleTabsNum() const {
    return static_cast<int>(
        std::count_if(tabs_.begin(), tabs_.end(), [](const Tab& t) { return t.visible; }));
}

CWnd* CMFCBaseTabCtrl::GetActiveWnd() const {
    return GetTabWnd(active_);
}

// Looks the window up by its handle instead of the stored pointer, so a tab whose window was
// destroyed gives null. An index of -1 also gives null, which GetActiveWnd relies on.
CWnd* CMFCBaseTabCtrl::GetTabWnd(int tab) const {
    if (tab < 0 || tab >= GetTabsNum() || !::IsWindow(tabs_[tab].hwnd)) return nullptr;
    return CWnd::FromHandle(tabs_[tab].hwnd);
}

int CMFCBaseTabCtrl::GetTabFromHwnd(HWND wnd) const {
    for (int i = 0; i < GetTabsNum(); ++i)
        if (tabs_[i].hwnd == wnd) return i;
    return -1;
}

int CMFCBaseTabCtrl::GetTabFromPoint(CPoint point) const {
    // Tabs scrolled out have an empty rectangle, which contains no point. PtInRect leaves out the
    // right edge, so a point on the border of two tabs belongs to the right one.
    for (int i = 0; i < GetTabsNum(); ++i)
        if (tabs_[i].visible && tabs_[i].rect.PtInRect(point)) return i;
    return -1;
}

BOOL CMFCBaseTabCtrl::GetTabRect(int tab, CRect& rect) const {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    rect = tabs_[tab].rect;
    return TRUE;
}

BOOL CMFCBaseTabCtrl::GetTabLabel(int tab, CString& label) const {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    label = tabs_[tab].label;
    return TRUE;
}

BOOL CMFCBaseTabCtrl::SetTabLabel(int tab, const CString& label) {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    tabs_[tab].label = label;
    RecalcLayout();
    return TRUE;
}

HICON CMFCBaseTabCtrl::GetTabHicon(int tab) const {
    if (tab < 0 || tab >= GetTabsNum() || !::IsWindow(tabs_[tab].hwnd)) return nullptr;
    return reinterpret_cast<HICON>(::SendMessage(tabs_[tab].hwnd, WM_GETICON, 0, 0));
}

BOOL CMFCBaseTabCtrl::ShowTab(int tab, BOOL show, BOOL recalcLayout, BOOL activate) {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    tabs_[tab].visible = show;
    if (!show && active_ == tab) {
        ::ShowWindow(tabs_[tab].hwnd, SW_HIDE);
        // Takes the leftmost visible tab, and does so without AFX_WM_CHANGING_ACTIVE_TAB, because
        // the hidden tab can't stay active. If no tab is visible, active_ stays -1 and nothing is
        // sent.
        active_ = -1;
        for (int i = 0; i < GetTabsNum() && active_ < 0; ++i)
            if (tabs_[i].visible) active_ = i;
        if (active_ >= 0) {
            CWnd* target = NotifyTarget();
            if (target != nullptr)
                target->SendMessage(AFX_WM_CHANGE_ACTIVE_TAB, static_cast<WPARAM>(active_),
                                    reinterpret_cast<LPARAM>(this));
        }
    }
    // A tab that becomes visible while none is active is activated even if the caller did not ask
    // for it.
    if (show && (activate || active_ < 0)) SetActiveTab(tab);
    if (recalcLayout) RecalcLayout();
    return TRUE;
}

BOOL CMFCBaseTabCtrl::IsTabVisible(int tab) const {
    return tab >= 0 && tab < GetTabsNum() && tabs_[tab].visible;
}

BOOL CMFCBaseTabCtrl::SetTabIconOnly(int tab, BOOL iconOnly, BOOL) {
    if (tab < 0 || tab >= GetTabsNum()) return FALSE;
    tabs_[tab].iconOnly = iconOnly;
    RecalcLayout();
    return TRUE;
}

BOOL CMFCBaseTabCtrl::IsTabIconOnly(int tab) const {
    return tab >= 0 && tab < GetTabsNum() && tabs_[tab].iconOnly;
}

CWnd* CMFCBaseTabCtrl::NotifyTarget() const {
    return GetParent();
}

// Fails for a hidden tab or a bad index, and when the parent answers AFX_WM_CHANGING_ACTIVE_TAB
// with a nonzero value. Activating the current tab sends no messages and only puts its window back
// in place.
BOOL CMFCBaseTabCtrl::SetActiveTab(int tab) {
    if (tab < 0 || tab >= GetTabsNum() || !tabs_[tab].visible) return FALSE;
    if (tab == active_) {
        ShowActiveWindow();
        return TRUE;
    }
    CWnd* target = NotifyTarget();
    // The parent may refuse the change.
    if (target != nullptr && target->SendMessage(AFX_WM_CHANGING_ACTIVE_TAB, static_cast<WPARAM>(tab),
                                                 reinterpret_cast<LPARAM>(this)) != 0)
        return FALSE;
    if (tab >= GetTabsNum()) return FALSE; // the handler removed tabs
    active_ = tab;
    // Laid out before the second message, so the parent's handler finds the new window already
    // shown.
    RecalcLayout();
    if (target != nullptr)
        target->SendMessage(AFX_WM_CHANGE_ACTIVE_TAB, static_cast<WPARAM>(tab),
                            reinterpret_cast<LPARAM>(this));
    return TRUE;
}

int CMFCBaseTabCtrl::GetTabsHeight() const {
    // A zero height makes the strip empty: GetWndArea then yields the whole client area and
    // DrawTabs stops early.
    if (hideSingle_ && GetVisibleTabsNum() <= 1) return 0;
    return GetGlobalData()->GetTextHeight() + 6;
}

CRect CMFCBaseTabCtrl::TabStripRect() const {
    CRect client;
    GetClientRect(&client);
    // Capped at the client height so that a very small control doesn't get a strip reaching
    // outside it. GetWndArea uses the same cap, so strip and content area split the client area
    // without overlap.
    const int height = std::min(GetTabsHeight(), static_cast<int>(client.Height()));
    if (location_ == LOCATION_TOP)
        client.bottom = client.top + height;
    else
        client.top = client.bottom - height;
    return client;
}

void CMFCBaseTabCtrl::GetWndArea(CRect& rect) const {
    GetClientRect(&rect);
    const int height = std::min(GetTabsHeight(), static_cast<int>(rect.Height()));
    if (location_ == LOCATION_TOP)
        rect.top += height;
    else
        rect.bottom -= height;
}

void CMFCBaseTabCtrl::LayoutTabs() {
    const CRect strip = TabStripRect();
    const int buttons = scroll_ ? ScrollButtonCount() : 0;
    for (int i = 0; i < buttons; ++i)
        if (scrollButtons_[i] != nullptr)
            ::MoveWindow(scrollButtons_[i], strip.left + i * kScrollButtonWidth, strip.top + 2,
                         kScrollButtonWidth, std::max(0, static_cast<int>(strip.Height()) - 4), TRUE);
    // Tabs start right of the buttons: with four buttons and strip.left at 0, x is 4 * 14 + 2 =
    // 58.
    int x = strip.left + buttons * kScrollButtonWidth + 2;
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&GetGlobalData()->fontRegular);
    for (int i = 0; i < GetTabsNum(); ++i) {
        Tab& t = tabs_[i];
        // The empty rectangle is the mark that DrawTabs and GetTabFromPoint use to pass over a tab
        // that isn't shown.
        if (!t.visible || i < firstShown_) {
            t.rect.SetRectEmpty();
            continue;
        }
        const bool icon = ::IsWindow(t.hwnd) && ::SendMessage(t.hwnd, WM_GETICON, 0, 0) != 0;
        // A label 40 pixels wide gives a tab of 40 + 16 = 56, or 74 when its window has an icon.
        const int width = t.iconOnly
                              ? kIconOnlyWidth
                              : dc.GetTextExtent(t.label).cx + kTabPadding + (icon ? kIconSize + 2 : 0);
        t.rect = CRect(x, strip.top, x + width, strip.bottom);
        // The two-pixel gap is on the side away from the content, so the tab still touches it.
        if (location_ == LOCATION_TOP)
            t.rect.top += 2;
        else
            t.rect.bottom -= 2;
        x += width;
    }
    // The font is shared global data, so it must be out of the device context before that is
    // released.
    dc.SelectObject(old);
}

void CMFCBaseTabCtrl::ShowActiveWindow() {
    CRect area;
    GetWndArea(area);
    for (int i = 0; i < GetTabsNum(); ++i) {
        const HWND wnd = tabs_[i].hwnd;
        if (!::IsWindow(wnd)) continue;
        // For the other tabs the WS_VISIBLE style is checked too, because IsWindowVisible is false
        // while a parent is hidden; without it, such a window would reappear together with the
        // control.
        if (i == active_) {
            ::SetWindowPos(wnd, nullptr, area.left, area.top, area.Width(), area.Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        } else if (::IsWindowVisible(wnd) || (::GetWindowLongW(wnd, GWL_STYLE) & WS_VISIBLE) != 0) {
            ::ShowWindow(wnd, SW_HIDE);
        }
    }
}

void CMFCBaseTabCtrl::RecalcLayout() {
    // Tabs can be changed before the window exists; the layout then waits for the first WM_SIZE.
    if (m_hWnd == nullptr) return;
    LayoutTabs();
    ShowActiveWindow();
    Invalidate();
}

void CMFCBaseTabCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

// Claims the erase as done to avoid flicker; DrawTabs paints the strip, and the content area when
// no tab window covers it.
BOOL CMFCBaseTabCtrl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CMFCBaseTabCtrl::OnPaint() {
    CPaintDC dc(this);
    DrawTabs(&dc);
}

void CMFCBaseTabCtrl::DrawTabs(CDC* dc) {
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    CRect area;
    GetWndArea(area);
    if (active_ < 0 || GetActiveWnd() == nullptr) dc->FillSolidRect(area, look->GetPalette().frameFace);
    const CRect strip = TabStripRect();
    if (strip.IsRectEmpty()) return;
    look->OnEraseTabsArea(dc, strip, this);
    // Inactive tabs go first, then the border line, then the active tab, so that only the active
    // one covers the line.
    for (int i = 0; i < GetTabsNum(); ++i)
        if (!tabs_[i].rect.IsRectEmpty() && i != active_) look->OnDrawTab(dc, tabs_[i].rect, i, FALSE, this);
    // The line between the tabs and the content, broken by the active tab drawn over it.
    CRect line = strip;
    if (location_ == LOCATION_TOP)
        line.top = line.bottom - 1;
    else
        line.bottom = line.top + 1;
    dc->FillSolidRect(line, look->GetPalette().tabBorder);
    if (active_ >= 0 && !tabs_[active_].rect.IsRectEmpty()) {
        CRect r = tabs_[active_].rect;
        if (location_ == LOCATION_TOP)
            r.bottom = strip.bottom;
        else
            r.top = strip.top;
        look->OnDrawTab(dc, r, active_, TRUE, this);
    }
}

void CMFCBaseTabCtrl::OnLButtonDown(UINT flags, CPoint point) {
    const int tab = GetTabFromPoint(point);
    // A click on the active tab, or beside the tabs, goes on to the base class; one on another tab
    // ends here even if the parent refuses the change.
    if (tab >= 0 && tab != active_) {
        SetActiveTab(tab);
        return;
    }
    CWnd::OnLButtonDown(flags, point);
}

BOOL CMFCBaseTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Handles the ids of the scroll buttons and passes other commands to CWnd. Scrolling changes
    // only firstShown_, never the active tab.
    if (scroll_ && id >= CMFCTabCtrl::ID_SCROLL_FIRST && id <= CMFCTabCtrl::ID_SCROLL_LAST) {
        const int last = std::max(0, GetTabsNum() - 1);
        switch (id) {
        case CMFCTabCtrl::ID_SCROLL_FIRST:
            firstShown_ = 0;
            break;
        case CMFCTabCtrl::ID_SCROLL_LEFT:
            firstShown_ = std::max(0, firstShown_ - 1);
            break;
        case CMFCTabCtrl::ID_SCROLL_RIGHT:
            firstShown_ = std::min(last, firstShown_ + 1);
            break;
        default:
            firstShown_ = last;
            break;
        }
        RecalcLayout();
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CMFCBaseTabCtrl::OnDestroy() {
    // Drops the entries without touching the windows, which the system destroys as children after
    // this message.
    tabs_.clear();
    active_ = -1;
    CWnd::OnDestroy();
}

CMFCTabCtrl::CMFCTabCtrl() = default;
CMFCTabCtrl::~CMFCTabCtrl() = default;

BOOL CMFCTabCtrl::Create(Style style, const RECT& rect, CWnd* parent, UINT id, Location location,
                         BOOL closeButton) {
    style_ = style;
    location_ = location;
    closeButton_ = closeButton;
    flat_ = IsFlatFrame();
    // The members must be set before CWnd::Create, since OnCreate runs inside that call and reads
    // scroll_.
    scroll_ = style == STYLE_FLAT || style == STYLE_FLAT_SHARED_HORZ_SCROLL || style == STYLE_3D_SCROLLED ||
              style == STYLE_3D_ROUNDED_SCROLL;
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr);
    return CWnd::Create(cls, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect, parent,
                        id);
}

// Returning -1 makes the creation of the whole control fail.
int CMFCTabCtrl::OnCreate(LPCREATESTRUCT cs) {
    if (CMFCBaseTabCtrl::OnCreate(cs) == -1) return -1;
    if (scroll_) {
        // The index serves as the button's kind, its slot in scrollButtons_ and its offset from
        // ID_SCROLL_FIRST, so the three orders must stay in step.
        for (int i = 0; i < 4; ++i) {
            auto* button = new ScrollButton(i); // deletes itself with its window
            if (!button->CreateEx(0, AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                                  CRect(0, 0, kScrollButtonWidth, 12), this,
                                  ID_SCROLL_FIRST + static_cast<UINT>(i)))
                return -1;
            scrollButtons_[i] = button->m_hWnd;
        }
    }
    return 0;
}
