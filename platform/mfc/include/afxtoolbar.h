// CMFCToolBar: a fixed-size pane of buttons docked by the frame's docking manager. Buttons
// are laid out in a row (a column when docked left or right), drawn in the current look with
// their pictures from the bar's locked image list (or the shared one), and take their enabled
// and checked states from the frame's command route at idle time. A click posts WM_COMMAND
// to the frame. The bar's buttons can be saved to and loaded from the registry.
// Thread rule: the user-interface thread.
#pragma once

#include "afx/docking.h"
#include "afx/globals.h"
#include "afx/pane.h"
#include "afx/visualmanager.h"
#include "afxwinappex.h"
#include "afxtempl.h"
#include "afxtoolbarbutton.h"
#include "afxtoolbarimages.h"

#include <memory>
#include <vector>

#ifndef TBSTYLE_FLAT
#define TBSTYLE_FLAT 0x0800u
#endif
#ifndef TBSTYLE_TRANSPARENT
#define TBSTYLE_TRANSPARENT 0x8000u
#endif
#define AFX_IDW_TOOLBAR 0xE800u
#define AFX_IDW_MENUBAR 0xE806u

// Sent to the frame when the menus are reset to their default (the customise dialog's
// reset); a registered message.
extern const UINT AFX_WM_RESETMENU;

class CMFCToolBar : public CPane {
    DECLARE_DYNCREATE(CMFCToolBar)
public:
    CMFCToolBar();
    ~CMFCToolBar() override;

    virtual BOOL Create(CWnd* parent, DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, UINT id = AFX_IDW_TOOLBAR);
    // ctrlStyle: TBSTYLE_*; style: window and CBRS_* bits; borders: space around the buttons.
    virtual BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                          DWORD style = AFX_DEFAULT_TOOLBAR_STYLE, CRect borders = CRect(1, 1, 1, 1),
                          UINT id = AFX_IDW_TOOLBAR);
    using CBasePane::CreateEx;

    // Buttons. The pointer form takes ownership; the reference form inserts a copy. insertAt
    // -1 appends. Answers the button's index, -1 on failure.
    virtual int InsertButton(CMFCToolBarButton* button, INT_PTR insertAt = -1);
    virtual int InsertButton(const CMFCToolBarButton& button, INT_PTR insertAt = -1);
    virtual int InsertSeparator(INT_PTR insertAt = -1);
    virtual void RemoveAllButtons();
    int GetCount() const { return static_cast<int>(m_Buttons.size()); }
    CMFCToolBarButton* GetButton(int index) const;
    int CommandToIndex(UINT id, int startIndex = 0) const;
    // The button under a client point, -1 for none.
    virtual int HitTest(CPoint point);
    // The buttons' rectangle of button index in client coordinates.
    void GetItemRect(int index, LPRECT rect) const;

    // Sizes. The static ones hold for every bar that is not locked; a locked bar has its own.
    static void AFXAPI SetSizes(SIZE button, SIZE image);
    static void AFXAPI SetMenuSizes(SIZE button, SIZE image);
    static CSize AFXAPI GetMenuImageSize();
    static CSize AFXAPI GetMenuButtonSize();
    void SetLockedSizes(SIZE button, SIZE image, BOOL dontScale = FALSE);
    CSize GetButtonSize() const;
    CSize GetImageSize() const;
    BOOL IsLocked() const { return m_bLocked; }
    // The pictures of a locked bar, and the pictures every other bar shares.
    CMFCToolBarImages* GetLockedImages() { return &m_ImagesLocked; }
    static CMFCToolBarImages* AFXAPI GetImages();

    // Tool tips of every bar.
    static void AFXAPI SetShowTooltips(BOOL show);
    static BOOL AFXAPI GetShowTooltips();
    // The commands always shown in menus; the rest only once used (unless all are shown).
    static void AFXAPI SetBasicCommands(CList<UINT, UINT>& commands);
    static void AFXAPI AddBasicCommand(UINT command);
    static BOOL AFXAPI IsBasicCommand(UINT command);
    static const CList<UINT, UINT>& AFXAPI GetBasicCommands();

    // Layout: the bar's size in a row (vertDock FALSE) or a column; the tallest button.
    CSize CalcSize(BOOL vertDock) override;
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    virtual int CalcMaxButtonHeight();
    // Places the buttons; also refreshes the tool tips.
    void AdjustLayout() override;

    // Command states from the frame's route (idle time).
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    // A click on an enabled button: WM_COMMAND to the frame. FALSE when nothing was sent.
    virtual BOOL OnClickButton(int index);

    // The buttons in the registry below profileName (a path below HKEY_CURRENT_USER; NULL: the
    // workspace's). A value that is damaged or was saved by another bar is ignored, and the
    // bar keeps its buttons.
    virtual BOOL SaveState(LPCTSTR profileName = nullptr, int index = -1, UINT id = static_cast<UINT>(-1));
    virtual BOOL LoadState(LPCTSTR profileName = nullptr, int index = -1, UINT id = static_cast<UINT>(-1));
    // The settings all bars share (tool tips).
    static BOOL AFXAPI SaveParameters(LPCTSTR profileName = nullptr);
    static BOOL AFXAPI LoadParameters(LPCTSTR profileName = nullptr);
    // Back to the bar's default buttons: the menu bar reloads its default menu; a plain bar
    // has nothing to go back to (FALSE).
    virtual BOOL RestoreOriginalState();

    // The tool-tip control of the bar (NULL when tips are off).
    CToolTipCtrl* GetToolTip() const { return m_pToolTip.get(); }

    // Locked: the bar keeps its own sizes and pictures, and the user cannot change it.
    BOOL m_bLocked = FALSE;
    CMFCToolBarImages m_ImagesLocked;

protected:
    void DoPaint(CDC* dc) override;
    // Draws one button (not a separator) in its rectangle.
    virtual void DrawButton(CDC* dc, CMFCToolBarButton* button, int index, BOOL hot);
    virtual void UpdateTooltips();
    // A button's size before the row height is applied: pictures take the button size, text
    // its extent.
    virtual CSize GetButtonNaturalSize(const CMFCToolBarButton& button) const;
    // The window that receives the commands: the owner frame.
    CWnd* GetCommandTarget() const;
    // Marks the buttons for placing; places them now when they were marked.
    void LayOutLater();
    void LayOutPending();

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
    // Gives the tip control the bar's mouse message.
    void RelayToTip(UINT message, CPoint point);

    std::vector<std::unique_ptr<CMFCToolBarButton>> m_Buttons;
    CRect m_rectBorders{1, 1, 1, 1};
    DWORD m_dwCtrlStyle = TBSTYLE_FLAT;
    CSize m_sizeButtonLocked{0, 0};
    CSize m_sizeImageLocked{0, 0};
    int m_iHot = -1;     // the button under the mouse
    int m_iPressed = -1; // the button pressed and not yet released
    std::unique_ptr<CToolTipCtrl> m_pToolTip;
    int m_nTools = 0;              // tools added to m_pToolTip, ids 1..m_nTools
    bool m_bLayoutPending = false; // buttons changed since they were last placed

    static constexpr int kGripperWidth = 8;
    static constexpr int kSeparatorWidth = 8;
    CRect GripperRect() const;
    // The part of the client area inside every parent's client area: what can be seen.
    CRect VisibleRect() const;
    void PlaceButtons();
    // The natural sizes of one layout pass, by index; empty outside a pass.
    std::vector<CSize> m_measured;
    void MeasureAll();
    CSize MeasuredSize(size_t index) const;
};
