// CMFCToolBarsCustomizeDialog: the customise dialog of a frame's bars. It lists the frame's
// tool bars and offers to reset the menu bar to its default menu. Here the dialog runs to its
// end inside Create, as a modal dialog answered by the responder; the object deletes itself
// when it is done, as the modeless dialog would.
// Thread rule: the user-interface thread.
#pragma once

#include "afxmenubar.h"

#include "afx/dialog.h"

#define AFX_CUSTOMIZE_MENU_SHADOWS 0x0001u
#define AFX_CUSTOMIZE_TEXT_LABELS 0x0002u
#define AFX_CUSTOMIZE_MENU_ANIMATIONS 0x0004u
#define AFX_CUSTOMIZE_NOHELP 0x0008u
#define AFX_CUSTOMIZE_CONTEXT_HELP 0x0010u
#define AFX_CUSTOMIZE_NOTOOLS 0x0020u
#define AFX_CUSTOMIZE_MENUAMPERS 0x0040u
#define AFX_CUSTOMIZE_NO_LARGE_ICONS 0x0080u

class CMFCToolBarsCustomizeDialog : public CDialog {
    DECLARE_DYNAMIC(CMFCToolBarsCustomizeDialog)
public:
    // The button of the dialog that resets the menu bar.
    static constexpr UINT kResetMenuId = 1101;

    explicit CMFCToolBarsCustomizeDialog(CFrameWnd* frame, BOOL autoSetFromMenus = FALSE,
                                         UINT flags = AFX_CUSTOMIZE_MENU_SHADOWS | AFX_CUSTOMIZE_TEXT_LABELS |
                                                      AFX_CUSTOMIZE_MENU_ANIMATIONS | AFX_CUSTOMIZE_NOHELP,
                                         void* customPages = nullptr);
    ~CMFCToolBarsCustomizeDialog() override;

    // Shows the dialog; TRUE when it could be shown. The object is gone when this returns TRUE.
    virtual BOOL Create();

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    afx_msg void OnResetMenu();
    DECLARE_MESSAGE_MAP()

private:
    CFrameWnd* m_pParentFrame; // not owned; outlives the dialog
    BOOL m_bAutoSetFromMenus;
    UINT m_uiFlags;
};
