// A small child window of the framework's own (a docking marker, a tab strip's scroll button)
// that paints its whole client area in the current look and deletes itself with its window.
#pragma once

#include "afx/visualmanager.h"
#include "afx/wnd.h"

namespace zt::mfc {

class LookPaintedWnd : public CWnd {
public:
    void PostNcDestroy() override { delete this; }

protected:
    // Paints all of `client` in the look's palette.
    virtual void Draw(CDC& dc, const CRect& client, const LookPalette& palette) = 0;

    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

} // namespace zt::mfc
