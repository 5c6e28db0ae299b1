// CMFCPopupMenu: a drop-down menu window of the menu bar (and of its own sub-menus). It works
// on a copy of the menu it is given: before it shows, the frame runs the command-state pass on
// that copy (WM_INITMENUPOPUP: handlers may enable, check, rename or remove items by
// position), then the frame's OnShowPopupMenu may change it further through GetHMenu(); the
// window draws what the copy holds at that moment. A chosen command is posted to the frame
// as WM_COMMAND once every popup of the chain has closed.
//
// The same window shows the popup menus of TrackPopupMenu ("tracked"): at the given point with
// its alignment, for the owner window given (a docking frame's hook still has its word), the chosen command
// handed back to TrackPopupMenu instead of posted, and the person's input taken by the menu until it closes.
//
// Keyboard: arrows move the highlight and open or close sub-menus, Enter chooses, Escape
// closes, a letter chooses the item whose '&' names it. Thread rule: the UI thread; the
// window deletes its object when it is destroyed.
#pragma once

#include "afxwin.h"

class CMFCMenuBar;

class CMFCPopupMenu : public CWnd {
    DECLARE_DYNAMIC(CMFCPopupMenu)
public:
    CMFCPopupMenu();
    ~CMFCPopupMenu() override;

    // Shows the items of `menu` with the top-left corner at (x, y) in screen coordinates.
    // `parent` is the window whose frame receives the commands. FALSE (and the object
    // deleted) when the frame's OnShowPopupMenu refuses the menu or the window fails.
    virtual BOOL Create(CWnd* parent, int x, int y, HMENU menu, BOOL locked = FALSE, BOOL ownMessage = FALSE);

    // The working copy of the menu, as the window draws it.
    HMENU GetHMenu() const { return m_hMenu; }
    int GetMenuItemCount() const;
    void SetHighlightedItem(int index);
    // The open sub-menu, if any.
    CMFCPopupMenu* GetActiveSubMenu() const;
    // The rectangle of item `index` in client coordinates; empty outside.
    CRect GetItemRect(int index) const;

    // Closes this menu and its sub-menus (and, with closeParents, the whole chain).
    void CloseMenu(BOOL closeParents = FALSE);
    // A key for this menu (the innermost open one); FALSE when the menu does not use it.
    virtual BOOL ProcessKey(UINT virtualKey);
    // Opens the sub-menu of item `index` or sends its command; FALSE for a disabled item,
    // a separator or a position outside.
    BOOL ActivateItem(int index);

    // Whether a popup takes the keyboard focus when it opens.
    static void SetForceMenuFocus(BOOL force);
    // The innermost open popup of the thread, or NULL.
    static CMFCPopupMenu* GetActiveMenu();

    // The menu bar that opened this chain (set by the bar before Create).
    CMFCMenuBar* m_pParentBar = nullptr; // not owned; the bar closes its popups when it goes

    // TrackPopupMenu's menu: shown for `owner` at `at` as `flags` (TPM_*) place it; null when
    // it cannot show. Then the person's loop in it: the chosen command, or 0.
    static HWND ShowTracked(HMENU menu, UINT flags, POINT at, HWND owner);
    static int Track(HWND shown);

protected:
    void PostNcDestroy() override;
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct Item;
    int HitTestItem(CPoint point) const;
    int NextSelectable(int from, int step) const;
    void Layout();
    void SendCommand(UINT id);
    void Place(int x, int y);
    // An input message of the thread while this tracked chain is open: TRUE when the menu took it.
    BOOL TakeTrackedInput(const MSG& msg);

    HMENU m_hMenu = nullptr;                // owned copy
    CMFCPopupMenu* m_pParentMenu = nullptr; // not owned; cleared when the parent closes this one
    HWND m_hSubMenu = nullptr;              // the open sub-menu's window
    CWnd* m_pMessageWnd = nullptr;          // the frame that gets the commands; outlives the popup
    bool m_bTracked = false;                // shown by TrackPopupMenu
    UINT m_nTrackFlags = 0;                 // its TPM_* flags
    int* m_pChosen = nullptr;               // where a tracked chain leaves its command; not owned
    int m_iHighlighted = -1;
    int m_nWidth = 0;
    std::vector<int> m_rowTops; // top of each item row, plus the bottom
};
