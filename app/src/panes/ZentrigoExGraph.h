// The graph pane: hosts the current core's graph window, adds the graph items of its element to
// that core's graph, and hides itself while the engine replaces the images.
// Thread rule: UI thread only.
#pragma once

#include "ZentrigoExHostPane.h"

class CZentrigoExGraph : public CZentrigoExHostPane {
public:
    static constexpr UINT_PTR kTimerAutoHide = 2;

    using CZentrigoExHostPane::CZentrigoExHostPane;
    ~CZentrigoExGraph() override;

    bool LoadFromElement(pugi::xml_node element) override;
    bool AddItem(pugi::xml_node item) override;
    void CheckAutoHide();
    void OnPaneTimer(UINT_PTR id) override;
    bool IsAutoHidden() const { return m_bAutoHidden; }
    // The pane menu's "tabbed document" entry moves the pane into a tab of the main view and,
    // chosen again, back to its dock. Every result is taken as handled.
    BOOL OnAfterShowPaneMenu(int result) override;

protected:
    HWND WindowOf(CORE& core) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void MoveIntoView();
    void MoveBackToDock();

    bool m_bAutoHidden = false;
    // Where the pane was docked before it went into the view: its edge and its size.
    DWORD m_dwDockAlignment = 0;
    CRect m_rectDocked;
};
