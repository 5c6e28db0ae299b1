// Property pages and the property frame, as the system's code includes them.
#pragma once

#include "com/property_pages.h"
#include "objbase.h"
