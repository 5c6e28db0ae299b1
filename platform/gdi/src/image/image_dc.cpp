// CImage's drawing DC.
#include "gdi/image.h"

#include "gdi/wingdi.h"

namespace ATL {

HDC CImage::GetDC() const {
    if (!bitmap_) return nullptr;
    if (dcUses_ == 0) {
        dc_ = CreateCompatibleDC(nullptr);
        if (!dc_) return nullptr;
        // The DC's previous bitmap is kept because FreeDC must select it back before deleting the
        // DC.
        dcOldBitmap_ = SelectObject(dc_, bitmap_);
    }
    ++dcUses_;
    return dc_;
}

void CImage::ReleaseDC() const {
    // After two GetDC calls only the second release frees the DC; an unmatched release does
    // nothing.
    if (dcUses_ > 0 && --dcUses_ == 0) FreeDC();
}

void CImage::FreeDC() const {
    if (!dc_) return;
    SelectObject(dc_, dcOldBitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
    dcOldBitmap_ = nullptr;
    dcUses_ = 0;
}

} // namespace ATL
