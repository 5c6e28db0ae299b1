// CCmdUI: one item of a command-state pass. Handlers of ON_UPDATE_COMMAND_UI set the item's
// state through it; for a menu item it changes the menu. A handler may remove its item from
// the menu; the pass then goes on with the item that moved into its place.
#pragma once

#include "afx/cmdtarget.h"

class CMenu;
class CWnd;

class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL on = TRUE);
    // 0 unchecked, 1 checked (2 indeterminate is shown as checked).
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCTSTR text);
    // Asks target for the item's state; without a handler, disables the item when asked to.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;           // the item's position in m_pMenu
    CMenu* m_pMenu = nullptr;    // the menu being updated, NULL for other items
    CMenu* m_pSubMenu = nullptr; // the item's own popup, when it opens one
    CMenu* m_pParentMenu = nullptr;
    CWnd* m_pOther = nullptr; // the control being updated, for items that are not menu items
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0; // the item count when the pass began; tracks removals
};

// Runs the command-state pass of a popup menu: each command item is asked of target; items
// removed by a handler are accounted for so that no item is skipped or asked twice.
void AFXAPI AfxUpdateMenuItems(CMenu* popup, CCmdTarget* target, BOOL disableIfNoHandler);
