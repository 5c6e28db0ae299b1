// Looks: the visual manager draws the frame's parts (pane captions and borders, tabs, bars,
// auto-hide buttons) and answers the colours other controls ask for. One manager is current;
// SetDefaultManager switches it, and the windows drawn after that use the new look (the frame
// redraws itself to show it). Every look here is flat and has a palette of its own.
// Thread rule: used on the user-interface thread.
#pragma once

#include "afx/gdi.h"

class CBasePane;
class CDockablePane;
class CMFCBaseTabCtrl;
class CMFCPropertyGridCtrl;

namespace zt::mfc {
// The colours of a look.
struct LookPalette {
    COLORREF frameFace;   // the frame's and docked bars' background
    COLORREF barFace;     // tool and menu bars
    COLORREF barBorder;   // the line around bars and panes
    COLORREF captionFace; // an inactive pane caption
    COLORREF captionText;
    COLORREF activeCaptionFace; // the caption of the pane holding the focus
    COLORREF activeCaptionText;
    COLORREF tabAreaFace;   // behind the tabs
    COLORREF tabFace;       // an inactive tab
    COLORREF activeTabFace; // the active tab
    COLORREF tabText;
    COLORREF activeTabText;
    COLORREF tabBorder;
    COLORREF splitterFace;    // the gap between docked panes and the view
    COLORREF autoHideBarFace; // the edge bar of auto-hidden panes
    COLORREF autoHideButtonFace;
    COLORREF highlightFace; // a hot or pressed button, a highlighted menu item
    COLORREF highlightText;
    COLORREF groupFace; // a property group's row
    COLORREF groupText;
    COLORREF gridLine;    // lines between property rows
    BOOL gradientCaption; // captions drawn as two bands
    BOOL tabs3D;          // tabs with raised edges instead of flat ones
};
} // namespace zt::mfc

class CMFCVisualManager : public CObject {
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    CMFCVisualManager();
    ~CMFCVisualManager() override;

    // Makes an instance of the class the current look (NULL: the plain manager).
    static void AFXAPI SetDefaultManager(CRuntimeClass* managerClass);
    // The current look, made on first use.
    static CMFCVisualManager* AFXAPI GetInstance();
    // Drops the current look (the next GetInstance makes the plain one).
    static void AFXAPI DestroyInstance(BOOL autoDestroyOnly = FALSE);
    // The number of look switches so far; windows that cache drawing compare it.
    static UINT AFXAPI GetLookGeneration();

    virtual const zt::mfc::LookPalette& GetPalette() const;

    // Pane parts.
    virtual void OnFillBarBackground(CDC* dc, CBasePane* bar, CRect client, CRect clip, BOOL ncArea = FALSE);
    virtual COLORREF OnDrawPaneCaption(CDC* dc, CDockablePane* bar, BOOL active, CRect caption,
                                       CRect buttons);
    virtual void OnDrawCaptionButton(CDC* dc, CRect rect, int kind, BOOL active, BOOL highlighted,
                                     BOOL pressed);
    virtual void OnDrawSplitter(CDC* dc, CRect rect, BOOL horz);
    virtual void OnFillAutoHideBar(CDC* dc, CRect rect);
    virtual void OnDrawAutoHideButton(CDC* dc, CRect rect, const CString& text, BOOL horz);
    virtual void OnFillMiniFrameCaption(CDC* dc, CRect rect, BOOL active);
    virtual void OnFillBarGripper(CDC* dc, CRect rect, BOOL horz);

    // Tabs.
    virtual void OnEraseTabsArea(CDC* dc, CRect rect, const CMFCBaseTabCtrl* tabs);
    virtual void OnDrawTab(CDC* dc, CRect rect, int tab, BOOL active, const CMFCBaseTabCtrl* tabs);

    // Bars and menus.
    virtual void OnHighlightMenuItem(CDC* dc, CRect rect, COLORREF& textColour);
    virtual void OnDrawButtonBorder(CDC* dc, CRect rect, BOOL pressed);
    virtual COLORREF GetToolbarButtonTextColor(BOOL disabled) const;

    // Property grids.
    virtual COLORREF GetPropertyGridGroupColor(CMFCPropertyGridCtrl* grid);
    virtual COLORREF GetPropertyGridGroupTextColor(CMFCPropertyGridCtrl* grid);

    BOOL IsAutoDestroy() const { return m_bAutoDestroy; }

protected:
    BOOL m_bAutoDestroy = TRUE;
};

// The looks a frame switches between.
class CMFCVisualManagerOfficeXP : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerOfficeXP)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
    // Raised tabs instead of flat ones.
    static BOOL m_b3DTabsXPTheme;
};

class CMFCVisualManagerOffice2003 : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerOffice2003)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
};

class CMFCVisualManagerVS2005 : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerVS2005)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
};

class CMFCVisualManagerVS2008 : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerVS2008)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
};

class CMFCVisualManagerOffice2007 : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerOffice2007)
public:
    enum Style { Office2007_LunaBlue, Office2007_ObsidianBlack, Office2007_Aqua, Office2007_Silver };
    // The colour style of this look; takes effect at the next SetDefaultManager.
    static BOOL AFXAPI SetStyle(Style style, LPCTSTR path = nullptr);
    static Style AFXAPI GetStyle();
    const zt::mfc::LookPalette& GetPalette() const override;

private:
    static Style m_Style;
};

class CMFCVisualManagerWindows7 : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows7)
public:
    const zt::mfc::LookPalette& GetPalette() const override;
};
