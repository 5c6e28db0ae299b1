// The string classes as code outside the window framework includes them.
#pragma once

#include "afx/cstring.h"
