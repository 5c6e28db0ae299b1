// The objects behind device contexts, pens and brushes, for the families that draw (the window
// system's back buffers, text). A DC's state is one small value; SaveDC pushes a copy.
// Thread rule: a DC is used by one thread at a time.
#pragma once

#include "gdi/wingdi.h"

#include <memory>
#include <optional>
#include <vector>

namespace zt::gdi {

class Pen final : public GdiObject {
public:
    Pen(int style, int width, COLORREF color, bool stock = false)
        : style(style), width(width < 1 ? 1 : width), color(color), stock_(stock) {}
    int Describe(int size, void* out) const override;
    bool IsStock() const override { return stock_; }
    const int style;
    const int width;
    const COLORREF color;

private:
    bool stock_;
};

class Brush final : public GdiObject {
public:
    Brush(int style, COLORREF color, int hatch, bool stock = false)
        : style(style), color(color), hatch(hatch), stock_(stock) {}
    int Describe(int size, void* out) const override;
    bool IsStock() const override { return stock_; }
    // Whether the hatch of this brush covers pixel (x, y) of the device (brush origin applied).
    bool HatchCovers(int x, int y) const;
    const int style;
    const COLORREF color;
    const int hatch;

private:
    bool stock_;
};

// The base of font objects, so that a DC can hold the selected font in its state.
class FontObject : public GdiObject {};

struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<FontObject> font;
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_TOP | TA_LEFT;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    POINT viewportOrg{0, 0};
    POINT brushOrg{0, 0};
    POINT current{0, 0};      // MoveToEx's point, logical
    std::optional<RECT> clip; // device coordinates
};

class DeviceContext final : public GdiObject {
public:
    // A memory DC with the default 1x1 bitmap selected.
    static std::shared_ptr<DeviceContext> CreateMemory();
    // A DC drawing into `surface` with device (0, 0) at `origin` of the surface and drawing
    // limited to `bounds` (surface pixels): a window's client area or part of it.
    static std::shared_ptr<DeviceContext> CreateOnSurface(std::shared_ptr<DibSection> surface, POINT origin,
                                                          RECT bounds);
    int Describe(int, void*) const override { return 0; }

    DcState& State() { return state_; }
    const DcState& State() const { return state_; }
    bool IsMemory() const { return memory_; }
    HGDIOBJ BitmapHandle() const { return bitmapHandle_; }
    const std::shared_ptr<DibSection>& Surface() const { return surface_; }
    POINT Origin() const { return origin_; }

    // Selects a bitmap into a memory DC; returns the previous bitmap's handle (null if refused).
    HGDIOBJ SelectBitmap(HGDIOBJ handle, std::shared_ptr<DibSection> bitmap);
    int Save();
    bool Restore(int level);

    // Logical point to surface pixel.
    POINT ToSurface(int x, int y) const {
        return POINT{x + state_.viewportOrg.x + origin_.x, y + state_.viewportOrg.y + origin_.y};
    }
    // The clip in surface pixels: bounds, the clip rectangle and the surface.
    RECT SurfaceClip() const;
    // A canvas on the surface clipped to SurfaceClip().
    Canvas MakeCanvas() const { return Canvas(*surface_, SurfaceClip()); }

private:
    DeviceContext() = default;
    struct Saved {
        DcState state;
        std::shared_ptr<DibSection> surface;
        HGDIOBJ bitmap;
    };
    DcState state_;
    std::vector<Saved> saved_;
    std::shared_ptr<DibSection> surface_;
    HGDIOBJ bitmapHandle_ = nullptr;
    POINT origin_{0, 0};
    std::optional<RECT> bounds_; // unset for memory DCs: the whole bitmap
    bool memory_ = false;
};

// The DC behind a handle, or null.
std::shared_ptr<DeviceContext> FindDC(HDC dc);
// Registers a DC made with CreateOnSurface and returns its handle (DeleteDC frees it).
HDC InsertDC(std::shared_ptr<DeviceContext> dc);
// Registers an existing DIB section (a window's back buffer) as a bitmap handle.
HBITMAP InsertBitmap(std::shared_ptr<DibSection> dib);

} // namespace zt::gdi
