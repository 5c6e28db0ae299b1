// Small helpers shared by the docking manager's files.
#pragma once

#include "afx/docking.h"

namespace zt::mfc::docking {
// The window's non-client parts are recomputed (a pane's caption comes or goes).
inline void FrameChanged(CWnd* wnd) {
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        wnd->SetWindowPos(nullptr, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// CBRS_ALIGN_* of an edge index (CDockingManager::Edge).
inline DWORD AlignmentOf(int edge) {
    static const DWORD kAlign[4] = {CBRS_ALIGN_LEFT, CBRS_ALIGN_TOP, CBRS_ALIGN_RIGHT, CBRS_ALIGN_BOTTOM};
    return edge >= 0 && edge < 4 ? kAlign[edge] : 0;
}
} // namespace zt::mfc::docking
