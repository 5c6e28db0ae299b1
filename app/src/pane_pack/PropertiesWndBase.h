// The base of every pane of the pane set: it knows its pack and id, reads its common settings
// from its frame.xml element, silences its timers and events while its content is rebuilt, and
// shows the tabbed container it sits in as a row of icons captioned with the active pane's title.
// Thread rule: UI thread, except that the busy counter is read by event reactions on engine
// threads.
#pragma once

#include "DockablePaneZT.h"
#include "PaneHost.h"

#include <pugixml.hpp>

#include <afxpropertygridctrl.h>

#include <atomic>
#include <cstddef>
#include <string_view>

class CDockablePaneZT::CPropertiesWndBase : public CDockablePane {
public:
    // Pane timers: dirty refresh, tab caption, container layout.
    static constexpr UINT_PTR kTimerRefresh = 100, kTimerCaption = 101, kTimerLayout = 102;
    // A pane's template pushes: nested pushes deeper than kMaxPushDepth are left out (a template
    // that pushes itself ends there), and so is every push once one load of the pane has stamped
    // kMaxStampedBytes of template text.
    static constexpr int kMaxPushDepth = 8;
    static constexpr size_t kMaxStampedBytes = 1 << 20;
    // The length of `text` once every `tag` in it became an id of idLength bytes.
    static size_t StampedLength(std::string_view text, std::string_view tag, size_t idLength);
    // What stamping `text` costs against that budget: its stamped length, and at least 64.
    static size_t StampCost(std::string_view text, std::string_view tag, size_t idLength);

    CPropertiesWndBase(IPaneHost* host, int paneId);
    ~CPropertiesWndBase() override;

    BOOL CanAcceptPane(const CBasePane* pane) const override;
    BOOL CanBeAttached() const override;
    BOOL CanFloat() const override;
    BOOL CanAutoHide() const override;
    void AdjustLayout() override;
    CDockablePane* AttachToTabWnd(CDockablePane* target, AFX_DOCK_METHOD method, BOOL setActive = TRUE,
                                  CDockablePane** tabbedBar = nullptr) override;

    virtual void RecalcTabbedParent();
    virtual bool LoadFromElement(pugi::xml_node element);
    virtual bool Reload();
    virtual void SetTabsIconOnly(bool iconOnly);
    virtual void RefreshContent();
    virtual const wchar_t* Translate(const wchar_t* key, const wchar_t* defaultText);
    virtual const wchar_t* TranslateByIndex(int textId, const wchar_t* defaultText);
    virtual int FindTranslation(const wchar_t* key);
    virtual bool IsShowDefault();
    virtual void OnShowWindowHook();
    virtual void OnPaneTimer(UINT_PTR id);
    virtual void UpdateTabCaption(bool now);
    virtual bool CanEditItem(CMFCPropertyGridProperty* row, POINT point);

    IPaneHost* GetHost() const { return m_pHost; }
    int GetPaneId() const { return m_nPaneId; }
    bool IsBusy() const { return m_nBusy.load() != 0; }
    bool m_bInView = false; // placed as a tab of the main view

protected:
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    IPaneHost* m_pHost; // not owned; the frame's pack outlives its panes
    int m_nPaneId;
    std::atomic<int> m_nBusy{0};
    bool m_bShow = true;
};
