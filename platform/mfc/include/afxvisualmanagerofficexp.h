// The looks of the framework.
#pragma once

#include "afx/visualmanager.h"
