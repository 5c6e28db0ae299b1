// The framework's shared drawing data: system colours, brushes of them and the regular
// fonts, made on first use and refreshed when the system's colours or fonts change.
// Thread rule: used on the user-interface thread.
#pragma once

#include "afx/gdi.h"

struct AFX_GLOBAL_DATA {
    AFX_GLOBAL_DATA();
    AFX_GLOBAL_DATA(const AFX_GLOBAL_DATA&) = delete;
    AFX_GLOBAL_DATA& operator=(const AFX_GLOBAL_DATA&) = delete;

    // Re-reads the system colours and rebuilds the brushes.
    void UpdateSysColors();
    // Rebuilds the fonts from the system's menu font.
    void UpdateFonts();
    // The height of a line of text in the regular font.
    int GetTextHeight(BOOL horz = TRUE) const { return horz ? m_nTextHeightHorz : m_nTextHeightVert; }

    COLORREF clrBtnFace = 0, clrBtnShadow = 0, clrBtnHilite = 0, clrBtnText = 0;
    COLORREF clrBtnDkShadow = 0, clrBtnLight = 0, clrGrayedText = 0;
    COLORREF clrWindow = 0, clrWindowText = 0, clrWindowFrame = 0;
    COLORREF clrHilite = 0, clrTextHilite = 0;
    COLORREF clrBarFace = 0, clrBarShadow = 0, clrBarHilite = 0, clrBarText = 0, clrBarDkShadow = 0,
             clrBarLight = 0, clrBarWindow = 0;
    COLORREF clrActiveCaption = 0, clrInactiveCaption = 0, clrCaptionText = 0, clrInactiveCaptionText = 0;

    CBrush brBtnFace, brBarFace, brWindow, brHilite, brLight, brBlack, brActiveCaption, brInactiveCaption;
    CPen penBarShadow;

    CFont fontRegular, fontBold, fontSmall, fontTooltip, fontUnderline, fontVert;

    int m_nTextHeightHorz = 16, m_nTextHeightVert = 16;
    int m_nTextWidthHorz = 8;
    BOOL m_bIsBlackHighContrast = FALSE, m_bIsWhiteHighContrast = FALSE;

    // How much larger than at normal density pictures are drawn on this display (1 here; tests
    // may set another value).
    double GetRibbonImageScale() const { return m_dblRibbonImageScale; }
    double m_dblRibbonImageScale = 1.0;
};

// The one instance, made on first use.
AFX_GLOBAL_DATA* AFXAPI GetGlobalData();
#define afxGlobalData (*GetGlobalData())
