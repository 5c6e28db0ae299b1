// Decoding of received images into DIB sections. The decoder refuses pictures above its size
// limits before it allocates, so a small file cannot ask for gigabytes.
#include "ZTNetModule.h"

#include "shared/fastcopy.h"

#include <atlimage.h>
#include <com/stream.h>

#include <cstdlib>

bool DecodeImage(const BYTE* bytes, size_t length, tagNET_DIB* dib) {
    if (!bytes || length == 0) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length);
    if (!block) return false;
    void* p = GlobalLock(block);
    if (p) FastCopy(p, bytes, length);
    GlobalUnlock(block);
    auto image = std::make_shared<CImage>();
    IStream* stream = nullptr;
    // The stream does not own the block: it is freed here once the picture is decoded.
    const bool loaded = p && SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, &stream)) &&
                        SUCCEEDED(image->Load(stream)) && !image->IsNull();
    if (stream) stream->Release();
    GlobalFree(block);
    if (!loaded) return false;
    const int pitch = image->GetPitch();
    const int height = image->GetHeight();
    auto* top = static_cast<BYTE*>(image->GetBits());
    // The pixel block starts at the lowest-addressed row: for a bottom-up picture, its last row.
    dib->pixels = pitch < 0 ? top + static_cast<ptrdiff_t>(pitch) * (height - 1) : top;
    dib->width = image->GetWidth();
    dib->height = height;
    dib->bpp = image->GetBPP();
    dib->bytes = static_cast<size_t>(height) * static_cast<size_t>(std::abs(pitch));
    dib->owner = std::move(image);
    return true;
}
