// The framework's application and window classes, as the system's code includes them.
#pragma once

#include "afx.h"
#include "afx/cmdtarget.h"
#include "afx/winthread.h"
#include "afx/winapp.h"
