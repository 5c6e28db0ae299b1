#pragma once

#include "gdi/gdiplus.h"
