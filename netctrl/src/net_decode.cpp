#include "net_module.h"

bool DecodeImage(const BYTE* bytes, size_t length, tagNET_DIB* dib) {
    (void)bytes;
    (void)length;
    (void)dib;
    return false;
}
