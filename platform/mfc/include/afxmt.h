// The framework's synchronisation classes.
#pragma once

#include "afx.h"
#include "afx/sync.h"
