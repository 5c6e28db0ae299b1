#pragma once

#include "gdi/image.h"
