// The program's view: one tab per core showing that core's result window; choosing a tab makes
// its core the current core of the whole program. Panes may join as further tabs.
// Thread rule: UI thread only.
#pragma once

#include "NewVarEvent.h"

#include <afxtabctrl.h>
#include <afxwin.h>

struct CORE;

class CZentrigoExView : public CView, public CNewVarEventZT {
    DECLARE_DYNCREATE(CZentrigoExView)
public:
    // The tab control: its scroll buttons move between tabs.
    class TAB : public CMFCTabCtrl {
    public:
        BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    };

    CZentrigoExView();
    ~CZentrigoExView() override;

    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    BOOL OnPreparePrinting(CPrintInfo* info) override;

    // Creates the tab control with the core tabs when it has no window, then adds `pane` (as a
    // tab when `title` is given).
    void AddViewTab(CWnd* pane, const wchar_t* title);
    // Sizes the tab control to the client area, at least 16 x 16.
    void RelayoutView();
    // The tab change: core tabs switch the current core. Answers 0 (the change is allowed).
    LRESULT OnTabChanging(WPARAM tab, LPARAM);
    // After the current core changed: the host panes show its windows, the indicator panes fit
    // their level controls, the property panes read their values again.
    void FollowCurrentCore();

    void ActivateTab(int tab);
    int ActiveTab() const;
    int FindTab(HWND window) const;
    // The core a tab shows, -1 for a pane's tab.
    int CoreOfTab(int tab) const;
    // The view-mode commands and text keys for a result id; false for an id without a menu.
    static bool ViewModeCommands(int resultId, int commands[3], int& count);

    TAB m_wndTabs;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnPrintPreview();
    DECLARE_MESSAGE_MAP()
};
