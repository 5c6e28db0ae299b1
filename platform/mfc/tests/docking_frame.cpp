// The test frame's message maps.
#include "docking_frame.h"

namespace docking_test {

// Routes paint, creation and ID_REFRESH messages to the handlers written in the header; a message
// without an entry falls through to the base class each map names.
BEGIN_MESSAGE_MAP(Swatch, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(ColourPane, CDockablePane)
ON_WM_CREATE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TestFrame, CFrameWndEx)
ON_WM_CREATE()
ON_COMMAND(ID_REFRESH, OnRefresh)
ON_UPDATE_COMMAND_UI(ID_REFRESH, OnUpdateRefresh)
END_MESSAGE_MAP()

} // namespace docking_test
