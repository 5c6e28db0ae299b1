// CMFCMenuBar: the frame's menu as a tool bar of drop-down entries. It keeps its own copy of
// the menu it is built from (and of its default menu); each entry opens a CMFCPopupMenu.
// Keyboard: Alt (pressed and released alone) selects the first entry, a letter then opens
// the entry whose '&' names it; Alt held with a letter opens it at once; the arrows move
// between entries and menus; Escape leaves. The application's message loop gives the bars
// the keys first.
// Thread rule: the user-interface thread.
#pragma once

#include "afxpopupmenu.h"
#include "afxtoolbar.h"

// An entry of the menu bar: a sub-menu (owned copy) or a plain command.
class CMFCToolBarMenuButton : public CMFCToolBarButton {
    DECLARE_DYNCREATE(CMFCToolBarMenuButton)
public:
    CMFCToolBarMenuButton();
    CMFCToolBarMenuButton(UINT id, HMENU menu, int image, LPCTSTR text = nullptr, BOOL mfcMenu = FALSE);
    ~CMFCToolBarMenuButton() override;

    void CopyFrom(const CMFCToolBarButton& source) override;
    // The entry's sub-menu (NULL for a plain command); the button keeps it.
    HMENU GetMenu() const { return m_hMenu; }

private:
    HMENU m_hMenu = nullptr; // owned
};

class CMFCMenuBar : public CMFCToolBar {
    DECLARE_DYNCREATE(CMFCMenuBar)
public:
    CMFCMenuBar();
    ~CMFCMenuBar() override;

    BOOL Create(CWnd* parent, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, UINT id = AFX_IDW_MENUBAR) override;
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE,
                  CRect borders = CRect(1, 1, 1, 1), UINT id = AFX_IDW_MENUBAR) override;

    // Rebuilds the entries from a copy of menu. As the default menu it is also what
    // RestoreOriginalState goes back to. Without forceUpdate a menu with the same entries as
    // the current one changes nothing.
    virtual void CreateFromMenu(HMENU menu, BOOL defaultMenu = FALSE, BOOL forceUpdate = FALSE);
    // The bar's menu and its default menu (the bar keeps both).
    HMENU GetHMenu() const { return m_hMenu; }
    // Runs after a default menu has been loaded.
    virtual void OnDefaultMenuLoaded(HMENU) {}
    // Back to the default menu; the frame gets AFX_WM_RESETMENU.
    BOOL RestoreOriginalState() override;

    // Every command shown in menus, not only the basic and recently used ones.
    static void AFXAPI SetShowAllCommands(BOOL showAll = TRUE);
    static BOOL AFXAPI IsShowAllCommands();

    // Opens the popup of entry index; FALSE for an entry without one (a plain command is
    // sent instead) or when the frame refuses the popup.
    virtual BOOL DropDownMenu(int index);
    // The open popup of this bar (the outermost one), or NULL.
    CMFCPopupMenu* GetDroppedDownMenu() const;
    // The entry selected from the keyboard, -1 outside keyboard mode.
    int GetKeyboardItem() const { return m_bKeyboardMode ? m_iHot : -1; }
    // A key or mouse message of this bar's frame, before it is dispatched; TRUE when the bar
    // took it.
    virtual BOOL TranslateMenuKey(const MSG* msg);
    // A popup of this bar has closed.
    void OnPopupMenuClosed(CMFCPopupMenu* popup);

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    BOOL OnClickButton(int index) override;

protected:
    void DrawButton(CDC* dc, CMFCToolBarButton* button, int index, BOOL hot) override;
    afx_msg void OnDestroy();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    // The entries open menus: they have no tips.
    void UpdateTooltips() override {}
    DECLARE_MESSAGE_MAP()

private:
    int EntryForMnemonic(UINT key) const;
    void LeaveMenuMode();
    BOOL OwnsMessage(const MSG* msg) const;

    HMENU m_hMenu = nullptr;        // owned copy
    HMENU m_hDefaultMenu = nullptr; // owned copy
    HWND m_hDropped = nullptr;      // the open popup's window
    int m_iDropped = -1;
    BOOL m_bKeyboardMode = FALSE;
    BOOL m_bAltAlone = FALSE; // Alt is down and no other key came since
};

namespace zt::mfc {
// Offers a message to the menu bars of the calling thread (the message loop's first step).
BOOL PreTranslateMenuBars(MSG* msg);
} // namespace zt::mfc
