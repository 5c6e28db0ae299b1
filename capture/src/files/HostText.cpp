/*
 * Walks zero-terminated UTF-16 and joins each surrogate pair, so D83D DE00 becomes 1F600; an
 * unpaired surrogate passes through unchanged.
 */
#include "HostText.h"

CString HostText(const unsigned short* text) {
    CString out;
    if (!text) return out;
    for (const unsigned short* p = text; *p; ++p) {
        unsigned int c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}
