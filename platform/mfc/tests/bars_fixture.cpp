/*
 * Routes the commands, update requests and reset message to BarsFrame's handlers, kept in one
 * source file so several tests can include the header.
 */
#include "bars_fixture.h"

namespace bars_test {

BEGIN_MESSAGE_MAP(BarsFrame, CFrameWndEx)
ON_WM_CREATE()
ON_COMMAND_RANGE(40001, 40099, OnCommandRange)
ON_UPDATE_COMMAND_UI(ID_SAVE, OnUpdateSave)
ON_UPDATE_COMMAND_UI(ID_STATUS, OnUpdateStatus)
ON_UPDATE_COMMAND_UI(ID_GRID, OnUpdateGrid)
ON_UPDATE_COMMAND_UI(ID_RULER, OnUpdateRuler)
ON_REGISTERED_MESSAGE(AFX_WM_RESETMENU, OnResetMenu)
END_MESSAGE_MAP()

} // namespace bars_test
