// The docking frame, its panes, the tab control, the looks and the shared drawing data.
#pragma once

#include "afxwinappex.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"
#include "afx/pane.h"
#include "afx/tabctrl.h"
#include "afx/docking.h"
#include "afxtoolbar.h"
#include "afxmenubar.h"
#include "afxpopupmenu.h"
#include "afxtoolbarscustomizedialog.h"
