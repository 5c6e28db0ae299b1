// The class of the filter library that the registration tests register and load.
#pragma once

#include "com/guid.h"

// {6A1C2F4E-3B7D-4E21-9C0A-5D8E7F1B2C3D}
DEFINE_GUID(CLSID_TestPassThrough, 0x6A1C2F4E, 0x3B7D, 0x4E21, 0x9C, 0x0A, 0x5D, 0x8E, 0x7F, 0x1B, 0x2C,
            0x3D);
