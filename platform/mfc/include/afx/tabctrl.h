// The tab control: a strip of tabs above or below a content area; each tab holds a window
// that fills the content area while its tab is active. Changing the active tab first asks the
// parent (AFX_WM_CHANGING_ACTIVE_TAB, the new index in wParam; a non-zero answer keeps the old
// tab), then tells it (AFX_WM_CHANGE_ACTIVE_TAB). Clicking a tab changes to it.
// Thread rule: used on the user-interface thread.
#pragma once

#include "afx/wnd.h"

#include <vector>

// Registered messages of the tab control, sent to its parent.
extern const UINT AFX_WM_CHANGING_ACTIVE_TAB;
extern const UINT AFX_WM_CHANGE_ACTIVE_TAB;
extern const UINT AFX_WM_ON_RENAME_TAB;

class CMFCBaseTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CMFCBaseTabCtrl)
public:
    enum Location { LOCATION_BOTTOM = 0, LOCATION_TOP = 1 };

    CMFCBaseTabCtrl();
    ~CMFCBaseTabCtrl() override;

    // Adds a tab for wnd (which becomes a child of the control); imageId is kept, not drawn.
    virtual void AddTab(CWnd* wnd, LPCTSTR label, UINT imageId = (UINT)-1, BOOL detachable = TRUE);
    virtual void InsertTab(CWnd* wnd, LPCTSTR label, int insertAt, UINT imageId = (UINT)-1,
                           BOOL detachable = TRUE);
    // Removes a tab; its window is hidden and stays a child of the control.
    virtual BOOL RemoveTab(int tab, BOOL recalcLayout = TRUE);
    virtual void RemoveAllTabs();
    // Hides the tab's window without destroying it and forgets the tab (the window's parent
    // becomes newParent when given).
    virtual BOOL DetachTab(int tab, CWnd* newParent = nullptr);

    int GetTabsNum() const { return static_cast<int>(tabs_.size()); }
    int GetVisibleTabsNum() const;
    int GetActiveTab() const { return active_; }
    CWnd* GetActiveWnd() const;
    virtual BOOL SetActiveTab(int tab);
    CWnd* GetTabWnd(int tab) const;
    // The tab holding wnd, or -1.
    int GetTabFromHwnd(HWND wnd) const;
    int GetTabFromPoint(CPoint point) const;
    BOOL GetTabRect(int tab, CRect& rect) const;
    BOOL GetTabLabel(int tab, CString& label) const;
    BOOL SetTabLabel(int tab, const CString& label);
    // The small icon of the tab's window (NULL: none).
    HICON GetTabHicon(int tab) const;
    BOOL ShowTab(int tab, BOOL show = TRUE, BOOL recalcLayout = TRUE, BOOL activate = FALSE);
    BOOL IsTabVisible(int tab) const;
    // A tab drawn with its window's icon only (the label becomes its tool tip).
    BOOL SetTabIconOnly(int tab, BOOL iconOnly = TRUE, BOOL alwaysShowToolTip = FALSE);
    BOOL IsTabIconOnly(int tab) const;

    Location GetLocation() const { return location_; }
    // Flat tabs (else raised ones).
    BOOL IsFlatTab() const { return flat_; }
    // The height of the tab strip.
    int GetTabsHeight() const;
    // The area of the tabs' windows, in client coordinates.
    void GetWndArea(CRect& rect) const;
    virtual void RecalcLayout();
    // The first tab shown in the strip (the rest is reached with the scroll buttons).
    int GetFirstVisibleTab() const { return firstShown_; }

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    struct Tab {
        CWnd* wnd; // not owned: the tab's window, a child of the control
        HWND hwnd;
        CString label;
        UINT image;
        BOOL visible;
        BOOL detachable;
        BOOL iconOnly;
        CRect rect; // in client coordinates, set by the layout
    };
    virtual void DrawTabs(CDC* dc);
    // Tab widths and scroll buttons; the windows of the tabs.
    void LayoutTabs();
    void ShowActiveWindow();
    CRect TabStripRect() const;
    // The window that receives the control's notifications.
    CWnd* NotifyTarget() const;
    // Buttons of the strip that scroll it (first, left, right, last); 0 when none.
    virtual int ScrollButtonCount() const { return 0; }

    std::vector<Tab> tabs_;
    int active_ = -1;
    int firstShown_ = 0;
    Location location_ = LOCATION_BOTTOM;
    BOOL flat_ = TRUE;
    BOOL hideSingle_ = FALSE;
    BOOL swap_ = FALSE;
    BOOL closeButton_ = FALSE;
    BOOL scroll_ = FALSE;
    HWND scrollButtons_[4] = {};
    DECLARE_MESSAGE_MAP()
};

class CMFCTabCtrl : public CMFCBaseTabCtrl {
    DECLARE_DYNCREATE(CMFCTabCtrl)
public:
    enum Style {
        STYLE_3D = 0,
        STYLE_FLAT = 1,
        STYLE_FLAT_SHARED_HORZ_SCROLL = 2,
        STYLE_3D_SCROLLED = 3,
        STYLE_3D_ONENOTE = 4,
        STYLE_3D_VS2005 = 5,
        STYLE_3D_ROUNDED = 6,
        STYLE_3D_ROUNDED_SCROLL = 7,
    };
    // Command ids of the scroll buttons (children of the control).
    enum : UINT { ID_SCROLL_FIRST = 0xE000, ID_SCROLL_LEFT, ID_SCROLL_RIGHT, ID_SCROLL_LAST };

    CMFCTabCtrl();
    ~CMFCTabCtrl() override;

    virtual BOOL Create(Style style, const RECT& rect, CWnd* parent, UINT id,
                        Location location = LOCATION_BOTTOM, BOOL closeButton = TRUE);
    BOOL IsFlatFrame() const { return style_ == STYLE_FLAT || style_ == STYLE_FLAT_SHARED_HORZ_SCROLL; }

    afx_msg int OnCreate(LPCREATESTRUCT cs);

protected:
    int ScrollButtonCount() const override { return 4; }
    Style style_ = STYLE_3D;
    DECLARE_MESSAGE_MAP()
};
