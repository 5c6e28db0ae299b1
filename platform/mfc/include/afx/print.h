// Printing as the framework runs it. No printer exists here: a print asks the responder (kind
// "Print") for the output file, proposing "<temp folder>\<document title>.png" (the answer's
// text, when not empty, replaces it; Cancel prints nothing), and each page becomes a PNG of
// A4 at 96 dots per inch: the first page under that name, later ones as "<name>-<n>.png".
#pragma once

#include "afx/wnd.h"

#define ID_FILE_PRINT_SETUP 0xE106
#define ID_FILE_PRINT 0xE107
#define ID_FILE_PRINT_DIRECT 0xE108
#define ID_FILE_PRINT_PREVIEW 0xE109

class CPrintInfo {
public:
    void SetMaxPage(UINT page) { m_nMaxPage = page; }
    UINT GetMinPage() const { return m_nMinPage; }
    // 0xFFFF: unknown, and then one page is printed unless the view says more.
    UINT GetMaxPage() const { return m_nMaxPage; }

    BOOL m_bDirect = FALSE;
    BOOL m_bPreview = FALSE;
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    CRect m_rectDraw;    // the page's printable area, set for each page
    CString m_strOutput; // the file the first page goes to, once DoPreparePrinting agreed

private:
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 0xFFFF;
};
