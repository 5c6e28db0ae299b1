// CWinAppEx: the application object with a workspace, the registry section below the
// application's profile where the frame, its panes and the application keep their state.
// Same thread rule as CWinApp.
#pragma once

#include "afxwin.h"

class CFrameImpl;
class CMFCToolTipInfo;

#define AFX_TOOLTIP_TYPE_DEFAULT 0x0001u
#define AFX_TOOLTIP_TYPE_TOOLBAR 0x0002u
#define AFX_TOOLTIP_TYPE_TAB 0x0004u
#define AFX_TOOLTIP_TYPE_MINIFRAME 0x0008u
#define AFX_TOOLTIP_TYPE_DOCKBAR 0x0010u
#define AFX_TOOLTIP_TYPE_EDIT 0x0020u
#define AFX_TOOLTIP_TYPE_BUTTON 0x0040u
#define AFX_TOOLTIP_TYPE_TOOLBOX 0x0080u
#define AFX_TOOLTIP_TYPE_PLANNER 0x0100u
#define AFX_TOOLTIP_TYPE_RIBBON 0x0200u
#define AFX_TOOLTIP_TYPE_CAPTIONBAR 0x0400u
#define AFX_TOOLTIP_TYPE_ALL 0xFFFFu

// Which tool-tip control class serves which kinds of tool tips.
class CTooltipManager : public CObject {
public:
    // params is kept, not copied: it is the caller's for the application's life.
    BOOL SetTooltipParams(UINT types, CRuntimeClass* tooltipClass = nullptr,
                          CMFCToolTipInfo* params = nullptr);

private:
    struct Setting {
        UINT types;
        CRuntimeClass* cls;
        CMFCToolTipInfo* params;
    };
    std::vector<Setting> settings_;
};

class CWinAppEx : public CWinApp {
    DECLARE_DYNAMIC(CWinAppEx)
public:
    explicit CWinAppEx(BOOL resourceSmartUpdate = FALSE, const void* module = &__dso_handle);
    ~CWinAppEx() override;

    int ExitInstance() override;

    // The workspace base below the application's profile ("Workspace" by default).
    LPCTSTR SetRegistryBase(LPCTSTR base = nullptr);
    LPCTSTR GetRegistryBase() const { return m_strRegSection; }
    // The full path (below HKEY_CURRENT_USER) of the workspace section, with add appended.
    CString GetRegSectionPath(LPCTSTR add = L"");

    // Values of the workspace section itself.
    int GetInt(LPCTSTR entry, int defaultValue = 0);
    BOOL WriteInt(LPCTSTR entry, int value);
    CString GetString(LPCTSTR entry, LPCTSTR defaultValue = L"");
    BOOL WriteString(LPCTSTR entry, LPCTSTR value);
    int GetSectionInt(LPCTSTR section, LPCTSTR entry, int defaultValue = 0);
    BOOL WriteSectionInt(LPCTSTR section, LPCTSTR entry, int value);
    CString GetSectionString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = L"");
    BOOL WriteSectionString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);

    // Saves and loads the workspace; a section name moves the workspace base there first.
    // Each runs its Pre...State hook, then its ...CustomState hook.
    virtual BOOL SaveState(LPCTSTR sectionName = nullptr, CFrameImpl* frameImpl = nullptr);
    virtual BOOL LoadState(LPCTSTR sectionName = nullptr, CFrameImpl* frameImpl = nullptr);
    virtual void PreSaveState() {}
    virtual void PreLoadState() {}
    virtual void SaveCustomState() {}
    virtual void LoadCustomState() {}
    // The main window's placement in the workspace ("MainWindowRect", "Flags", "ShowCmd").
    virtual BOOL StoreWindowPlacement(const CRect& normalPosition, int flags, int showCmd);
    virtual BOOL LoadWindowPlacement(CRect& normalPosition, int& flags, int& showCmd);
    // The main frame is closing: saves the workspace and the frame's placement when
    // m_bSaveState is set.
    virtual void OnClosingMainFrame(CFrameImpl* frameImpl);
    // Deletes the saved workspace (or the named section of it).
    BOOL CleanState(LPCTSTR sectionName = nullptr);

    BOOL InitContextMenuManager() { return contextMenuManager_ = TRUE; }
    BOOL InitKeyboardManager() { return keyboardManager_ = TRUE; }
    BOOL InitTooltipManager();
    CTooltipManager* GetTooltipManager() { return tooltipManager_.get(); }

    BOOL m_bSaveState = TRUE;
    BOOL m_bResourceSmartUpdate;

protected:
    CString m_strRegSection; // the workspace base, relative to the application's profile

private:
    BOOL contextMenuManager_ = FALSE;
    BOOL keyboardManager_ = FALSE;
    std::unique_ptr<CTooltipManager> tooltipManager_;
};
