// The framework's shared colours, brushes and fonts.
#pragma once

#include "afx/globals.h"
