// The framework's application and window classes, as the system's code includes them.
#pragma once

#include "afx.h"
#include "afx/cmdtarget.h"
#include "afx/cmdui.h"
#include "afx/gdi.h"
#include "afx/menu.h"
#include "afx/wnd.h"
#include "afx/frame.h"
#include "afx/controls.h"
#include "afx/dialog.h"
#include "afx/winthread.h"
#include "afx/winapp.h"
