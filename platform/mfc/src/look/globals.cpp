// The framework's shared colours, brushes and fonts.
#include "afx/globals.h"

AFX_GLOBAL_DATA::AFX_GLOBAL_DATA() {
    // Makes the brushes and the pen as well as the colours, so the object is complete once both
    // calls have returned.
    UpdateSysColors();
    UpdateFonts();
}

// May be called again at any time, as SetDefaultManager does; the GDI objects are then replaced in
// place, and the addresses of the members stay valid.
void AFX_GLOBAL_DATA::UpdateSysColors() {
    clrBtnFace = clrBarFace = GetSysColor(COLOR_BTNFACE);
    clrBtnShadow = clrBarShadow = GetSysColor(COLOR_BTNSHADOW);
    clrBtnHilite = clrBarHilite = GetSysColor(COLOR_BTNHIGHLIGHT);
    clrBtnText = clrBarText = GetSysColor(COLOR_BTNTEXT);
    clrBtnDkShadow = clrBarDkShadow = GetSysColor(COLOR_3DDKSHADOW);
    clrBtnLight = clrBarLight = GetSysColor(COLOR_3DLIGHT);
    clrGrayedText = GetSysColor(COLOR_GRAYTEXT);
    clrWindow = clrBarWindow = GetSysColor(COLOR_WINDOW);
    clrWindowText = GetSysColor(COLOR_WINDOWTEXT);
    clrWindowFrame = GetSysColor(COLOR_WINDOWFRAME);
    clrHilite = GetSysColor(COLOR_HIGHLIGHT);
    clrTextHilite = GetSysColor(COLOR_HIGHLIGHTTEXT);
    clrActiveCaption = GetSysColor(COLOR_ACTIVECAPTION);
    clrInactiveCaption = GetSysColor(COLOR_INACTIVECAPTION);
    clrCaptionText = GetSysColor(COLOR_CAPTIONTEXT);
    clrInactiveCaptionText = GetSysColor(COLOR_INACTIVECAPTIONTEXT);

    // The table refers to the brushes but copies the colours, so it must come after the
    // assignments above.
    const struct {
        CBrush& brush;
        COLORREF colour;
    } brushes[] = {{brBtnFace, clrBtnFace},
                   {brBarFace, clrBarFace},
                   {brWindow, clrWindow},
                   {brHilite, clrHilite},
                   {brLight, clrBtnLight},
                   {brBlack, RGB(0, 0, 0)},
                   {brActiveCaption, clrActiveCaption},
                   {brInactiveCaption, clrInactiveCaption}};
    for (const auto& b : brushes) {
        // The old brush is released first, since a CBrush holds one GDI object at a time.
        b.brush.DeleteObject();
        b.brush.CreateSolidBrush(b.colour);
    }
    penBarShadow.DeleteObject();
    penBarShadow.CreatePen(PS_SOLID, 1, clrBarShadow);
}

void AFX_GLOBAL_DATA::UpdateFonts() {
    NONCLIENTMETRICSW metrics{};
    // The system checks this size, so it has to be set before the call.
    metrics.cbSize = sizeof(metrics);
    LOGFONTW base{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        base = metrics.lfMenuFont;
    } else {
        // A negative height asks for a character height, without the internal leading.
        base.lfHeight = -12;
        base.lfWeight = FW_NORMAL;
        wcscpy(base.lfFaceName, L"DejaVu Sans");
    }
    auto make = [](CFont& font, const LOGFONTW& lf) {
        font.DeleteObject();
        font.CreateFontIndirect(&lf);
    };
    make(fontRegular, base);
    LOGFONTW lf = base;
    lf.lfWeight = FW_BOLD;
    make(fontBold, lf);
    lf = base;
    // Two units smaller whichever sign the height has: -12 becomes -10, and 16 becomes 14.
    lf.lfHeight = base.lfHeight < 0 ? base.lfHeight + 2 : base.lfHeight - 2;
    make(fontSmall, lf);
    make(fontTooltip, base);
    lf = base;
    lf.lfUnderline = TRUE;
    make(fontUnderline, lf);
    lf = base;
    // The angles are in tenths of a degree, so 900 is a quarter turn and the text runs upwards.
    lf.lfEscapement = lf.lfOrientation = 900;
    make(fontVert, lf);

    // Text height of the regular font on the screen.
    HDC dc = GetDC(nullptr);
    if (dc != nullptr) {
        HGDIOBJ old = SelectObject(dc, fontRegular.m_hObject);
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm)) {
            // Two pixels of spacing are added: a font 15 high gives 17. Without a screen DC or
            // metrics the fields are left as they were.
            m_nTextHeightHorz = m_nTextHeightVert = tm.tmHeight + 2;
            m_nTextWidthHorz = tm.tmAveCharWidth;
        }
        // The font must leave the DC before the DC is released.
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
}

AFX_GLOBAL_DATA* AFXAPI GetGlobalData() {
    // Built at the first call; callers share the one object and must not delete it.
    static AFX_GLOBAL_DATA data;
    return &data;
}
