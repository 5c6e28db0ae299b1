// Text that hosts hand to the exported classes as UTF-16 (unsigned short) strings.
#pragma once

#include <afx.h>

// The text as a CString; a surrogate pair becomes one character, null gives an empty text.
CString HostText(const unsigned short* text);
