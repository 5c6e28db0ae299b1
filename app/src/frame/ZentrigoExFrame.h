// The program's main window: a docking frame that starts every core's engine, owns the menu bar,
// the two toolbars and the pane set, runs the rest of start-up on timers, routes the menu and
// toolbar commands to the current core's engine and takes their states from it, switches the
// look and the simple mode, saves and loads configurations, and runs the first steps of close.
// Thread rule: UI thread; OnVarEvent comes on engine threads and only records or posts.
#pragma once

#include "NewVarEvent.h"
#include "ZentrigoExMenu.h"
#include "ZentrigoExToolBar.h"

#include <afxframewndex.h>

#include <atomic>

class CZentrigoExApp;
class CZentrigoExPropPack;
class CMFCPopupMenu;

class CZentrigoExFrame : public CFrameWndEx, public CNewVarEventZT {
    DECLARE_DYNCREATE(CZentrigoExFrame)
public:
    CZentrigoExFrame();
    ~CZentrigoExFrame() override;

    // Called by the application: after the steps that follow a successful start, and while
    // the engines stop.
    void OnAfterStartSetup();
    void OnStopEngines();
    // The engine loaded settings: the frame takes its layout, look and bars from them again.
    void ReloadLayout();
    bool IsStartupDone() const { return m_nCountdown == 0 && m_bStartupDone; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnShowPopupMenu(CMFCPopupMenu* popup) override;
    void OnVarEvent(int id, int index) override;

    // A second appearance of a command in the menu (an id of the menu's fresh block) is routed as
    // the command it stands for, so the frame's own commands work there too.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    virtual void AdjustPopupMenu(CMFCPopupMenu* popup);
    virtual void OnMenuEvent(int command, int phase);
    virtual void ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate);

    void RebuildMenu();
    void SetApplicationLook(UINT id);
    CString GetToolbarXmlPath();
    // The steps after the file dialogs: false when nothing was saved or loaded.
    bool SaveConfiguration(const CString& file);
    bool LoadConfiguration(const CString& file);

    CZentrigoExMenu m_wndMenuBar;
    CZentrigoExToolBar m_wndToolBar;            // toolbar.xml / toolbar_simple.xml
    CZentrigoExToolBar m_wndToolBarZT;          // toolbarZT.xml
    CZentrigoExPropPack* m_pPropPack = nullptr; // the pane set, owned; made by CreatePanes

    // The look: a command id 44070-44080, kept in the workspace as "ApplicationLook".
    static UINT s_nAppLook;

    static constexpr UINT kToolBarId = 41002;
    static constexpr UINT kToolBarZTId = 41001;

protected:
    // Where the pane set creates and docks its panes, between the bars' docking steps. No pane
    // exists yet.
    virtual void CreatePanes();

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnResetMenu(WPARAM, LPARAM);
    afx_msg LRESULT OnMenuEventPosted(WPARAM command, LPARAM phase);
    afx_msg LRESULT OnShowEnginePanePosted(WPARAM id, LPARAM);
    afx_msg void OnCustomize();
    afx_msg void OnLook(UINT id);
    afx_msg void OnUpdateLook(CCmdUI* cmdUI);
    afx_msg void OnEngineCommand(UINT id);
    afx_msg void OnUpdateEngineCommand(CCmdUI* cmdUI);
    afx_msg void OnAbout();
    afx_msg void OnUpdateAbout(CCmdUI* cmdUI);
    afx_msg void OnSimple();
    afx_msg void OnUpdateSimple(CCmdUI* cmdUI);
    afx_msg void OnOverview();
    afx_msg void OnUpdateOverview(CCmdUI* cmdUI);
    DECLARE_MESSAGE_MAP()

private:
    // One tick of the start-up timer; false when start-up has ended.
    bool OnStartupTimer();
    void OnHousekeeping();
    void AskUserId(int* result);
    void AskSaveConfiguration();
    void AskLoadConfiguration();
    CString DockingPath();
    void DocTitleNow();
    // The engine asks for its histogram, graph or LD pane (10121-10123) shown or hidden.
    void ShowEnginePane(int id);
    void DocTitleAfter(int ms);
    // Saves or loads the workspace's state under its "Docking" section.
    void WorkspaceDockingState(bool save);

    CZentrigoExApp* m_pApp;
    int m_nCountdown = 1;
    std::atomic<int> m_nMenuDirty{0};
    std::atomic<int> m_nDbDirty{0};
    bool m_bStartupDone = false;
    bool m_bInHousekeeping = false;
    DWORD m_uiThread = 0;
};
