/*
 * Hands each WM_PAINT to the derived class's Draw, with the whole client rectangle and current
 * palette.
 */
#include "look_painted_wnd.h"

namespace zt::mfc {

BEGIN_MESSAGE_MAP(LookPaintedWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

void LookPaintedWnd::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    Draw(dc, client, CMFCVisualManager::GetInstance()->GetPalette());
}

} // namespace zt::mfc
