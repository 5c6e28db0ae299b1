// The docking frame's classes.
#pragma once

#include "afxwinappex.h"
#include "afx/pane.h"
