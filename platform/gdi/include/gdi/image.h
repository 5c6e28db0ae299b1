// CImage: a DIB section with its geometry, and loading and saving through the codecs
// (BMP, JPEG, PNG, GIF). One thread at a time per object; the bitmap's handle is a GDI object
// that other code may select or attach.
#pragma once

#include "com/stream.h"
#include "gdi/bitmap_types.h"
#include "gdi/gdiplus.h"

#include <memory>

namespace zt::gdi {
class DibSection;
}

namespace ATL {

class CImage {
public:
    enum DIBOrientation { DIBOR_DEFAULT, DIBOR_BOTTOMUP, DIBOR_TOPDOWN };
    static constexpr DWORD createAlphaChannel = 0x01;

    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // A DIB section, bottom-up for a positive height and top-down for a negative one. Any
    // bitmap held before is destroyed first.
    BOOL Create(int width, int height, int bitsPerPixel, DWORD flags = 0);
    void Destroy();
    bool IsNull() const { return bitmap_ == nullptr; }

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBPP() const { return bpp_; }
    // The top row's address; with GetPitch (negative for bottom-up) it walks down the picture.
    void* GetBits() { return bits_; }
    const void* GetBits() const { return bits_; }
    int GetPitch() const { return pitch_; }
    bool IsDIBSection() const { return !IsNull(); }

    void SetColorTable(UINT first, UINT count, const RGBQUAD* colors);
    void GetColorTable(UINT first, UINT count, RGBQUAD* colors) const;

    // Loading drops the bitmap held before, then decodes BMP, JPEG, PNG or GIF by its content.
    // Pictures above 16384 pixels a side or 64 Mi pixels in all, and truncated or malformed
    // ones, fail with E_FAIL.
    HRESULT Load(LPCTSTR path);
    HRESULT Load(IStream* stream);
    HRESULT Save(IStream* stream, REFGUID format) const;
    // With GUID_NULL the format follows the file's extension.
    HRESULT Save(LPCTSTR path, REFGUID format = GUID_NULL) const;

    // A memory DC with the bitmap selected, for drawing into the picture. Calls nest: each
    // GetDC is paired with a ReleaseDC, and the last ReleaseDC frees the DC. Destroying,
    // replacing or detaching the bitmap frees a DC still held. NULL without a bitmap.
    HDC GetDC() const;
    void ReleaseDC() const;

    // Takes ownership of a DIB section made by CreateDIBSection (or another CImage).
    void Attach(HBITMAP bitmap, DIBOrientation orientation = DIBOR_DEFAULT);
    HBITMAP Detach();
    operator HBITMAP() const { return bitmap_; }

private:
    void Adopt(HBITMAP bitmap, std::shared_ptr<zt::gdi::DibSection> dib, bool alpha);
    void FreeDC() const;

    HBITMAP bitmap_ = nullptr;
    std::shared_ptr<zt::gdi::DibSection> dib_; // the object behind bitmap_, while held
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int pitch_ = 0;
    void* bits_ = nullptr;
    bool alpha_ = false;       // 32-bit pixels carry alpha (decoded with it, or created with it)
    mutable HDC dc_ = nullptr; // from GetDC, while dcUses_ > 0
    mutable HGDIOBJ dcOldBitmap_ = nullptr;
    mutable int dcUses_ = 0;
};

} // namespace ATL

using ATL::CImage;
