// Panes: the bars a docking frame lays out around its view. CBasePane holds the pane style
// (CBRS_*: where it may dock and how it is drawn) and the control-bar style (AFX_CBRS_*: what
// the user may do with it); CPane is the base of bars with a fixed size (tool and menu bars);
// CDockablePane has a caption and docks, tabs, floats and auto-hides. Where a pane is, is the
// docking manager's business: the pane asks its frame's manager.
// Thread rule: used on the user-interface thread.
#pragma once

#include "afx/frame.h"

#include <vector>

class CDockingManager;
class CPaneFrameWnd;
class CBaseTabbedPane;
class CTabbedPane;
class CMFCBaseTabCtrl;
class CDockablePane;

// Pane styles (the low bits of a pane's creation style; they never reach the window).
#define CBRS_ALIGN_LEFT 0x1000u
#define CBRS_ALIGN_TOP 0x2000u
#define CBRS_ALIGN_RIGHT 0x4000u
#define CBRS_ALIGN_BOTTOM 0x8000u
#define CBRS_ALIGN_ANY 0xF000u
#define CBRS_BORDER_LEFT 0x0100u
#define CBRS_BORDER_TOP 0x0200u
#define CBRS_BORDER_RIGHT 0x0400u
#define CBRS_BORDER_BOTTOM 0x0800u
#define CBRS_BORDER_ANY 0x0F00u
#define CBRS_TOOLTIPS 0x0010u
#define CBRS_FLYBY 0x0020u
#define CBRS_FLOAT_MULTI 0x0040u
#define CBRS_BORDER_3D 0x0080u
#define CBRS_HIDE_INPLACE 0x0008u
#define CBRS_SIZE_DYNAMIC 0x0004u
#define CBRS_SIZE_FIXED 0x0002u
#define CBRS_FLOATING 0x0001u
#define CBRS_GRIPPER 0x00400000u
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_ANY (CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT)
#define CBRS_ALL 0x0040FFFFu
#define CBRS_NOALIGN 0x00000000u
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// Control-bar styles: what the user may do with a pane.
#define AFX_CBRS_FLOAT 0x1u
#define AFX_CBRS_AUTOHIDE 0x2u
#define AFX_CBRS_RESIZE 0x4u
#define AFX_CBRS_CLOSE 0x8u
#define AFX_CBRS_AUTO_ROLLUP 0x10u
#define AFX_CBRS_REGULAR_TABS 0x20u
#define AFX_CBRS_OUTLOOK_TABS 0x40u
#define AFX_DEFAULT_PANE_STYLE (AFX_CBRS_FLOAT)
#define AFX_DEFAULT_DOCKING_PANE_STYLE (AFX_CBRS_FLOAT | AFX_CBRS_CLOSE | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE)
#define AFX_DEFAULT_TOOLBAR_STYLE (WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_HIDE_INPLACE)

// Dock bars of the frame's edges.
#define AFX_IDW_DOCKBAR_TOP 0xE81Bu
#define AFX_IDW_DOCKBAR_LEFT 0xE81Cu
#define AFX_IDW_DOCKBAR_RIGHT 0xE81Du
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81Eu

enum AFX_DOCK_METHOD { DM_UNKNOWN, DM_MOUSE, DM_DBL_CLICK, DM_SHOW, DM_RECT, DM_STANDARD };
enum AFX_DOCK_TYPE { DT_UNDEFINED = 0, DT_IMMEDIATE = 1, DT_STANDARD = 2, DT_SMART = 0x80 };

// The codes of the pane context menu's entries, as the pane's after-menu hook receives them.
#define AFX_PANE_MENU_FLOATING (-200)
#define AFX_PANE_MENU_DOCKING (-201)
#define AFX_PANE_MENU_TABBED_DOCUMENT (-202)
#define AFX_PANE_MENU_AUTOHIDE (-203)
#define AFX_PANE_MENU_HIDE (-204)

#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

// Where a pane was last docked and floated, so it can go back.
class CRecentDockSiteInfo {
public:
    DWORD m_dwRecentAlignmentToFrame = CBRS_ALIGN_LEFT;
    CRect m_rectRecentFloatingRect;
    CRect m_rectRecentDockedRect;
    int m_nRecentTabNumber = -1;
};

class CBasePane : public CWnd {
    DECLARE_DYNAMIC(CBasePane)
public:
    CBasePane();
    ~CBasePane() override;

    // The window is made with the window bits of style; the CBRS_* bits become the pane style.
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, DWORD controlBarStyle = 0,
                          CCreateContext* context = nullptr);

    DWORD GetPaneStyle() const { return m_dwStyle; }
    virtual void SetPaneStyle(DWORD style) { m_dwStyle = style & CBRS_ALL; }
    DWORD GetControlBarStyle() const { return m_dwControlBarStyle; }
    // The edges this pane may dock to (CBRS_ALIGN_*).
    virtual void EnableDocking(DWORD alignment);
    DWORD GetEnabledAlignment() const { return m_dwEnabledAlignment; }
    // The edge the pane is docked to now (CBRS_ALIGN_*), else its style's edge.
    virtual DWORD GetCurrentAlignment() const;
    BOOL IsHorizontal() const { return (GetCurrentAlignment() & CBRS_ORIENT_HORZ) != 0; }

    // Layout: a fixed bar's size, and whether the user sizes the pane.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
    virtual BOOL IsResizable() const { return FALSE; }
    // Arranges the pane's own children in its client area.
    virtual void AdjustLayout() {}
    virtual void RecalcLayout() { AdjustLayout(); }

    virtual void ShowPane(BOOL show, BOOL delay, BOOL activate);
    // The pane and the containers holding it are shown (for an auto-hidden pane: its button is).
    virtual BOOL IsVisible() const;
    virtual BOOL IsDocked() const;
    virtual BOOL IsFloating() const;
    virtual BOOL IsTabbed() const;
    virtual BOOL IsAutoHideMode() const { return FALSE; }

    virtual BOOL CanFloat() const { return (m_dwControlBarStyle & AFX_CBRS_FLOAT) != 0; }
    virtual BOOL CanBeClosed() const { return (m_dwControlBarStyle & AFX_CBRS_CLOSE) != 0; }
    virtual BOOL CanAutoHide() const { return (m_dwControlBarStyle & AFX_CBRS_AUTOHIDE) != 0; }
    virtual BOOL CanBeAttached() const { return FALSE; }
    virtual BOOL CanAcceptPane(const CBasePane* pane) const;

    // The pane goes with its window (set for containers the framework makes).
    void SetAutoDestroy(BOOL autoDestroy = TRUE) { m_bAutoDestroy = autoDestroy; }
    BOOL IsAutoDestroy() const { return m_bAutoDestroy; }

    // The floating window holding the pane, or NULL.
    CPaneFrameWnd* GetParentMiniFrame(BOOL noAssert = FALSE) const;
    // The tabbed container holding the pane, or NULL.
    CBaseTabbedPane* GetParentTabbedPane() const;
    // The frame the pane docks to.
    CFrameWnd* GetDockSiteFrameWnd() const;
    CDockingManager* GetDockingManager() const;

    // Command states of the pane's controls, at idle time.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();

protected:
    // Draws the pane's background and parts in the current look.
    virtual void DoPaint(CDC* dc);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The icons set with WM_SETICON (small, big): shown on the pane's tab.
    HICON m_hIcons[2] = {};
    DWORD m_dwStyle = 0;
    DWORD m_dwControlBarStyle = 0;
    DWORD m_dwEnabledAlignment = 0;
    BOOL m_bAutoDestroy = FALSE;
    CFrameWnd* m_pDockSite = nullptr; // not owned; the frame outlives its panes
    DECLARE_MESSAGE_MAP()
};

class CPane : public CBasePane {
    DECLARE_DYNCREATE(CPane)
public:
    CPane();
    ~CPane() override;

    virtual BOOL Create(LPCTSTR className, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        DWORD controlBarStyle = AFX_DEFAULT_PANE_STYLE, CCreateContext* context = nullptr);
    // Sizes of a pane laid out horizontally or vertically (a fixed bar's natural size).
    virtual CSize CalcSize(BOOL vertDock);
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    // The size the pane keeps between layouts.
    CSize m_sizeDefault{0, 0};

    CRecentDockSiteInfo m_recentDockInfo;

protected:
    DECLARE_MESSAGE_MAP()
};

class CDockablePane : public CPane {
    DECLARE_DYNCREATE(CDockablePane)
public:
    CDockablePane();
    ~CDockablePane() override;

    virtual BOOL Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id,
                        DWORD style, DWORD tabbedStyle = AFX_CBRS_REGULAR_TABS,
                        DWORD controlBarStyle = AFX_DEFAULT_DOCKING_PANE_STYLE,
                        CCreateContext* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper,
                          UINT id, DWORD style, DWORD tabbedStyle = AFX_CBRS_REGULAR_TABS,
                          DWORD controlBarStyle = AFX_DEFAULT_DOCKING_PANE_STYLE,
                          CCreateContext* context = nullptr);
    using CBasePane::CreateEx;

    // The caption strip with its buttons.
    void EnableGripper(BOOL enable);
    int GetCaptionHeight() const;
    BOOL IsResizable() const override { return TRUE; }
    BOOL CanBeAttached() const override { return TRUE; }
    BOOL IsAutoHideMode() const override { return m_bAutoHide; }
    // An auto-hidden pane slid out over the frame.
    BOOL IsSlidIn() const { return m_bSlidIn; }
    // The keyboard focus is in the pane: its caption is drawn active.
    BOOL IsActive() const { return m_bActive; }

    // Tabbing: puts this pane into the target's tabbed container (making one when the target is
    // a plain pane); the container or NULL.
    virtual CDockablePane* AttachToTabWnd(CDockablePane* target, AFX_DOCK_METHOD method,
                                          BOOL setActive = TRUE, CDockablePane** tabbedBar = nullptr);
    // Docks this pane beside the target (CBRS_ALIGN_*: which side of it).
    virtual BOOL DockToWindow(CDockablePane* target, DWORD alignment, LPCRECT rect = nullptr);
    // Docks the pane to a frame edge by the frame's manager.
    virtual BOOL DockToFrameWindow(DWORD alignment, LPCRECT rect = nullptr);
    // Floats the pane in a window of its own at rect (screen coordinates).
    virtual BOOL FloatPane(CRect rect, AFX_DOCK_METHOD method = DM_UNKNOWN, bool show = true);
    // Auto-hide on: the pane leaves its dock for a button on its edge's bar; off: back.
    virtual CPaneFrameWnd* SetAutoHideMode(BOOL mode, DWORD alignment, void* currentBar = nullptr,
                                           BOOL useTimer = TRUE);
    virtual void ToggleAutoHide();
    // The container class this pane makes for tabbing.
    virtual CTabbedPane* CreateTabbedPane();
    virtual CRuntimeClass* GetTabbedPaneRTC() const { return m_pTabbedControlBarRTC; }

    // The caption's close button.
    virtual void OnPressCloseButton();
    // The pane context menu: before it is shown, and its result after it closed (TRUE: let the
    // framework carry the entry out).
    virtual BOOL OnBeforeShowPaneMenu(CMenu& menu);
    virtual BOOL OnAfterShowPaneMenu(int menuResult);

    void ShowPane(BOOL show, BOOL delay, BOOL activate) override;
    BOOL IsVisible() const override;

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    // The pane's title changed: its tab and its container's caption follow.
    void OnSetText();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static CRuntimeClass* m_pTabbedControlBarRTC;

protected:
    // Draws the caption strip over the frame the window system drew (on WM_NCPAINT).
    void DrawCaption();
    // The caption strip and its buttons, in window coordinates.
    CRect CaptionRect() const;
    CRect CloseButtonRect() const;
    CRect PinButtonRect() const;

    BOOL m_bHasGripper = TRUE;
    DWORD m_dwTabbedStyle = AFX_CBRS_REGULAR_TABS;
    BOOL m_bAutoHide = FALSE;
    BOOL m_bSlidIn = FALSE;
    BOOL m_bAutoHideShown = TRUE; // an auto-hidden pane's button is on its bar
    int m_nAutoHideExtent = 0;    // the width (or height) it slides in with
    BOOL m_bActive = FALSE;
    // A caption drag in progress (smart docking).
    BOOL m_bDragging = FALSE;
    CPoint m_ptDragStart;
    friend class CDockingManager;
    DECLARE_MESSAGE_MAP()
};

// A dockable pane whose content is a tab control holding other panes.
class CBaseTabbedPane : public CDockablePane {
    DECLARE_DYNAMIC(CBaseTabbedPane)
public:
    CBaseTabbedPane();
    ~CBaseTabbedPane() override;

    // Adds a pane as a tab; the pane's window moves into the tab control.
    virtual BOOL AddTab(CWnd* newBar, BOOL visible = TRUE, BOOL setActive = TRUE, BOOL detachable = TRUE);
    // Takes a pane out of the container; the last one out destroys an auto-destroy container.
    virtual BOOL RemovePane(CWnd* bar);
    virtual CMFCBaseTabCtrl* GetUnderlyingWindow() const = 0;
    int GetTabsNum() const;
    int GetVisibleTabsNum() const;
    CWnd* FindPaneByID(UINT id);
    void AdjustLayout() override;
    void RecalcLayout() override { AdjustLayout(); }
    // The caption follows the active tab's title.
    void UpdateCaption();
    BOOL CanBeAttached() const override { return TRUE; }
    // A container stays docked or floating (its tabs auto-hide one by one once taken out).
    BOOL CanAutoHide() const override { return FALSE; }
    void OnPressCloseButton() override;
    void ShowPane(BOOL show, BOOL delay, BOOL activate) override;

    afx_msg LRESULT OnChangeActiveTab(WPARAM wParam, LPARAM lParam);

protected:
    DECLARE_MESSAGE_MAP()
};

class CTabbedPane : public CBaseTabbedPane {
    DECLARE_DYNCREATE(CTabbedPane)
public:
    CTabbedPane(BOOL autoDestroy = FALSE);
    ~CTabbedPane() override;

    CMFCBaseTabCtrl* GetUnderlyingWindow() const override;
    // Tabs of every tabbed pane made later go on top.
    static BOOL m_bTabsAlwaysTop;

    afx_msg int OnCreate(LPCREATESTRUCT cs);

protected:
    class CMFCTabCtrl* m_pTabWnd = nullptr; // owned; its window is a child of the container
    DECLARE_MESSAGE_MAP()
};
