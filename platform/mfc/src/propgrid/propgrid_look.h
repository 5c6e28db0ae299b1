// The property grid's colours and default font: the framework's shared drawing data, and the
// current look's colours for group rows and grid lines.
#pragma once

#include "afxwin.h"

class CMFCPropertyGridCtrl;

namespace zt::mfc::propgrid {

struct Look {
    COLORREF window;    // value cells and the list's background
    COLORREF text;      // names and values
    COLORREF face;      // group rows, the flat look's gutter, header and buttons
    COLORREF groupText; // group captions
    COLORREF line;      // the grid lines
    COLORREF highlight; // the selected row while the grid has the focus
    COLORREF highlightText;
    COLORREF inactive; // the selected row without the focus
    COLORREF grayText; // disabled rows
};

Look GridLook(CMFCPropertyGridCtrl* grid = nullptr);
// The font rows use until the grid is given one (WM_SETFONT).
HFONT GridFont();

} // namespace zt::mfc::propgrid
