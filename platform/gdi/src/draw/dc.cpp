/*
 * Device contexts, the pens and brushes they use, and the Win32 calls that work on them. Handles
 * resolve through one object table to shared pointers, and a DC keeps both the handle, to return
 * on the next selection, and the pointer used for drawing. Stock objects are built on first use,
 * and new DCs take their initial pen, brush and font from them. The attribute calls read or
 * replace one field of the DC's state, while SaveDC and RestoreDC copy the whole state to and from
 * a stack. A clip is kept relative to the DC's origin and turned into surface pixels when asked
 * for.
 */
#include "gdi/dc.h"

#include "font.h"

#include "win/error.h"

#include <array>
#include <cstring>
#include <utility>

namespace zt::gdi {

namespace {

// Handles made once and shared between DCs. Slots of `handles` that Stock() does not fill stay
// null, and GetStockObject returns null for them. The bitmap is also held as a pointer because a
// new memory DC needs the surface as well as its handle.
struct StockObjects {
    std::array<HGDIOBJ, 20> handles{};
    std::array<HGDIOBJ, 31> sysBrushes{};
    HGDIOBJ defaultBitmap = nullptr;
    std::shared_ptr<DibSection> defaultBitmapDib;
};

// Indexed by COLOR_x. The order must stay as it is, since GetSysColor, GetSysColorBrush and the
// COLOR_x + 1 values taken by BrushFromHandle use the index directly.
constexpr std::array<COLORREF, 31> kSysColors = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240)};

// Builds the set on the first call; the function-local static makes that happen once even when
// several threads call. The lambda must not call Stock() or StockAs, which would re-enter the
// initialisation.
const StockObjects& Stock() {
    static const StockObjects stock = [] {
        StockObjects s;
        auto brush = [&](int i, int style, COLORREF c) {
            s.handles[size_t(i)] = Objects().Insert(std::make_shared<Brush>(style, c, 0, true));
        };
        auto pen = [&](int i, int style, COLORREF c) {
            s.handles[size_t(i)] = Objects().Insert(std::make_shared<Pen>(style, 1, c, true));
        };
        brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
        brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
        brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
        brush(NULL_BRUSH, BS_NULL, 0);
        pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
        pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
        pen(NULL_PEN, PS_NULL, 0);
        s.handles[SYSTEM_FONT] = Objects().Insert(MakeStockFont(SYSTEM_FONT));
        s.handles[DEFAULT_GUI_FONT] = Objects().Insert(MakeStockFont(DEFAULT_GUI_FONT));
        for (size_t i = 0; i < kSysColors.size(); ++i)
            s.sysBrushes[i] = Objects().Insert(std::make_shared<Brush>(BS_SOLID, kSysColors[i], 0, true));
        // A memory DC starts with a 1x1 bitmap, as the designed platform's do.
        s.defaultBitmapDib = DibSection::Create(1, 1, 32);
        s.defaultBitmap = Objects().Insert(s.defaultBitmapDib);
        return s;
    }();
    return stock;
}

// Goes back through the object table by handle, so T has to match the kind of object Stock() put
// in that slot.
template <typename T> std::shared_ptr<T> StockAs(int which) {
    return Objects().FindAs<T>(Stock().handles[size_t(which)]);
}

// Common entry check of the calls below: on a null result the error code is already set, and the
// caller just returns its own failure value.
std::shared_ptr<DeviceContext> DcOrFail(HDC dc) {
    auto found = FindDC(dc);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

// Sets pointer and handle in pairs, which must stay together. SelectObject returns the handle, so
// the first selection into a fresh DC hands back a stock handle that the caller can select again
// later.
void InitState(DcState& s) {
    s.pen = StockAs<Pen>(BLACK_PEN);
    s.penHandle = Stock().handles[BLACK_PEN];
    s.brush = StockAs<Brush>(WHITE_BRUSH);
    s.brushHandle = Stock().handles[WHITE_BRUSH];
    s.font = StockAs<FontObject>(SYSTEM_FONT);
    s.fontHandle = Stock().handles[SYSTEM_FONT];
}

} // namespace

// With no buffer the result is the size needed; a buffer that is too small gives 0 and stays
// untouched.
int Pen::Describe(int size, void* out) const {
    if (!out) return sizeof(LOGPEN);
    if (size < int(sizeof(LOGPEN))) return 0;
    LOGPEN p{UINT(style), POINT{width, 0}, color};
    std::memcpy(out, &p, sizeof p);
    return sizeof p;
}

int Brush::Describe(int size, void* out) const {
    if (!out) return sizeof(LOGBRUSH);
    if (size < int(sizeof(LOGBRUSH))) return 0;
    LOGBRUSH b{UINT(style), color, ULONG_PTR(hatch)};
    std::memcpy(out, &b, sizeof b);
    return sizeof b;
}

// Tests the pixel against an 8x8 tile. Masking with 7 also wraps negative coordinates: x = -1
// gives 7, the same column as x = 7.
bool Brush::HatchCovers(int x, int y) const {
    const int u = x & 7, v = y & 7;
    switch (hatch) {
    case HS_HORIZONTAL:
        return v == 7;
    case HS_VERTICAL:
        return u == 7;
    case HS_FDIAGONAL:
        return u == v;
    case HS_BDIAGONAL:
        return u + v == 7;
    case HS_CROSS:
        return u == 7 || v == 7;
    case HS_DIAGCROSS:
        return u == v || u + v == 7;
    }
    return false;
}

// A memory DC gets no origin or bounds here and starts on the stock bitmap, which new memory DCs
// share until SelectBitmap replaces it.
std::shared_ptr<DeviceContext> DeviceContext::CreateMemory() {
    std::shared_ptr<DeviceContext> dc(new DeviceContext());
    InitState(dc->state_);
    dc->memory_ = true;
    dc->surface_ = Stock().defaultBitmapDib;
    dc->bitmapHandle_ = Stock().defaultBitmap;
    return dc;
}

// The surface comes from the caller. memory_ is not set here, so SelectBitmap refuses to replace
// the surface and Restore leaves it alone. `origin` places the device's (0, 0) on the surface, and
// `bounds` limits drawing in surface pixels.
std::shared_ptr<DeviceContext> DeviceContext::CreateOnSurface(std::shared_ptr<DibSection> surface,
                                                              POINT origin, RECT bounds) {
    if (!surface) return nullptr;
    std::shared_ptr<DeviceContext> dc(new DeviceContext());
    InitState(dc->state_);
    dc->surface_ = std::move(surface);
    dc->origin_ = origin;
    dc->bounds_ = bounds;
    return dc;
}

// Replacing surface_ drops this DC's hold on the old bitmap, while the returned handle lets the
// caller select it again. A DC that is not a memory DC, or a null bitmap, changes nothing.
HGDIOBJ DeviceContext::SelectBitmap(HGDIOBJ handle, std::shared_ptr<DibSection> bitmap) {
    if (!memory_ || !bitmap) return nullptr;
    HGDIOBJ previous = bitmapHandle_;
    bitmapHandle_ = handle;
    surface_ = std::move(bitmap);
    return previous;
}

// Returns the new depth, counted from 1, which is the level Restore takes to come back to this
// state.
int DeviceContext::Save() {
    saved_.push_back(Saved{state_, surface_, bitmapHandle_});
    return int(saved_.size());
}

bool DeviceContext::Restore(int level) {
    const int count = int(saved_.size());
    // Negative levels count back from the newest: with 3 saved, -1 becomes 3 and -3 becomes 1.
    // Level 0 is rejected below.
    if (level < 0) level = count + 1 + level;
    if (level < 1 || level > count) return false;
    // `back` refers into the vector, so its contents have to be copied out before the resize
    // destroys that entry.
    Saved& back = saved_[size_t(level - 1)];
    state_ = back.state;
    if (memory_) {
        surface_ = back.surface;
        bitmapHandle_ = back.bitmap;
    }
    // The restored entry goes too, along with the later ones: restoring level 2 of 4 leaves one.
    saved_.resize(size_t(level - 1));
    return true;
}

// The drawing area in surface pixels. The state's clip is stored relative to origin_, so it is
// shifted first, while bounds_ is already in surface pixels. The last intersection keeps the
// result inside the surface even where bounds_ reaches past it.
RECT DeviceContext::SurfaceClip() const {
    RECT r = bounds_ ? *bounds_ : RECT{0, 0, surface_->Width(), surface_->Height()};
    if (state_.clip) {
        const RECT& c = *state_.clip;
        r = IntersectRects(
            r, RECT{c.left + origin_.x, c.top + origin_.y, c.right + origin_.x, c.bottom + origin_.y});
    }
    return IntersectRects(r, RECT{0, 0, surface_->Width(), surface_->Height()});
}

std::shared_ptr<DeviceContext> FindDC(HDC dc) {
    return Objects().FindAs<DeviceContext>(dc);
}

HDC InsertDC(std::shared_ptr<DeviceContext> dc) {
    return static_cast<HDC>(Objects().Insert(std::move(dc)));
}

HBITMAP InsertBitmap(std::shared_ptr<DibSection> dib) {
    return static_cast<HBITMAP>(Objects().Insert(std::move(dib)));
}

} // namespace zt::gdi

using namespace zt::gdi;

HDC CreateCompatibleDC(HDC dc) {
    // A given DC is just checked for validity; the new one takes nothing over from it. Null is
    // accepted.
    if (dc && !DcOrFail(dc)) return nullptr;
    return InsertDC(DeviceContext::CreateMemory());
}

BOOL DeleteDC(HDC dc) {
    if (!FindDC(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // This ends the table's hold on the DC. A Painter still drawing with it keeps its own shared
    // pointer, so the DC lives until that is gone.
    Objects().Remove(dc);
    return TRUE;
}

// The DC is checked, but its depth is not used: the bitmap is 32 bit whatever surface the DC has.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!DcOrFail(dc)) return nullptr;
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dib = DibSection::Create(width, height, 32);
    if (!dib) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertBitmap(std::move(dib));
}

HGDIOBJ GetStockObject(int which) {
    if (which < 0 || which >= int(Stock().handles.size())) return nullptr;
    return Stock().handles[size_t(which)];
}

// The object's dynamic type decides which slot it goes to. The state keeps a shared pointer beside
// the handle, so drawing can go on with the object after its handle has left the table. The result
// is the handle selected before, which callers keep in order to put it back.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = DcOrFail(dc);
    if (!d) return nullptr;
    auto found = Objects().Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& s = d->State();
    if (auto pen = std::dynamic_pointer_cast<Pen>(found)) {
        s.pen = pen;
        return std::exchange(s.penHandle, object);
    }
    if (auto brush = std::dynamic_pointer_cast<Brush>(found)) {
        s.brush = brush;
        return std::exchange(s.brushHandle, object);
    }
    if (auto font = std::dynamic_pointer_cast<FontObject>(found)) {
        s.font = font;
        return std::exchange(s.fontHandle, object);
    }
    // Bitmaps take their own route because they replace the surface, which works on memory DCs
    // alone; others return null here.
    if (auto bitmap = std::dynamic_pointer_cast<DibSection>(found)) return d->SelectBitmap(object, bitmap);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto d = DcOrFail(dc);
    if (!d) return nullptr;
    switch (type) {
    case OBJ_PEN:
        return d->State().penHandle;
    case OBJ_BRUSH:
        return d->State().brushHandle;
    case OBJ_FONT:
        return d->State().fontHandle;
    case OBJ_BITMAP:
        return d->BitmapHandle();
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Sizes are those of the surface now selected, so a fresh memory DC reports 1 by 1. An unknown
// index gives 0 without an error code.
int GetDeviceCaps(HDC dc, int index) {
    auto d = DcOrFail(dc);
    if (!d) return 0;
    switch (index) {
    case HORZRES:
        return d->Surface()->Width();
    case VERTRES:
        return d->Surface()->Height();
    case BITSPIXEL:
        return d->Surface()->Bpp();
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    }
    return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // The range check relies on the PS_ styles being consecutive from PS_SOLID to PS_INSIDEFRAME.
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Styled pens are one pixel wide, as the designed platform draws them.
    if (style != PS_SOLID && style != PS_INSIDEFRAME && style != PS_NULL) width = 1;
    return static_cast<HPEN>(Objects().Insert(std::make_shared<Pen>(style, width, color)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The width travels in lopnWidth.x; y is ignored.
    return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(Objects().Insert(std::make_shared<Brush>(BS_SOLID, color, 0)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    // Keeps HatchCovers to the six patterns it knows; another value would match none of them.
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBRUSH>(Objects().Insert(std::make_shared<Brush>(BS_HATCHED, color, hatch)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        // No new object is made: the caller gets the shared stock handle.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

int SaveDC(HDC dc) {
    auto d = DcOrFail(dc);
    // 0 can mean failure because a successful save returns at least 1.
    return d ? d->Save() : 0;
}

BOOL RestoreDC(HDC dc, int level) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (!d->Restore(level)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace {
// Sets one field of the state and returns the old value; `fail` when the DC is not valid.
template <typename T, typename F> T Exchange(HDC dc, T value, T fail, F field) {
    auto d = DcOrFail(dc);
    if (!d) return fail;
    // `field` returns a reference into the state, so the exchange stores the new value in place
    // and gives back the old one.
    return std::exchange(field(d->State()), value);
}
// Getter counterpart of Exchange: the callers' `field` returns a copy, and an invalid DC gives
// `fail`.
template <typename T, typename F> T Read(HDC dc, T fail, F field) {
    auto d = DcOrFail(dc);
    return d ? field(d->State()) : fail;
}
} // namespace

COLORREF SetTextColor(HDC dc, COLORREF c) {
    return Exchange(dc, c, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.textColor; });
}
COLORREF GetTextColor(HDC dc) {
    return Read(dc, CLR_INVALID, [](DcState& s) { return s.textColor; });
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    return Exchange(dc, c, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.bkColor; });
}
COLORREF GetBkColor(HDC dc) {
    return Read(dc, CLR_INVALID, [](DcState& s) { return s.bkColor; });
}
int SetBkMode(HDC dc, int mode) {
    // 0 works as the failure value because both modes are non-zero. A bad mode is refused before
    // the DC is looked up, so no error code is set for it.
    if (mode != OPAQUE && mode != TRANSPARENT) return 0;
    return Exchange(dc, mode, 0, [](DcState& s) -> int& { return s.bkMode; });
}
int GetBkMode(HDC dc) {
    return Read(dc, 0, [](DcState& s) { return s.bkMode; });
}
UINT SetTextAlign(HDC dc, UINT align) {
    // Zero is a valid alignment, so failure is reported as all bits set instead. The value itself
    // is stored unchecked.
    return Exchange(dc, align, UINT(0xFFFFFFFF), [](DcState& s) -> UINT& { return s.textAlign; });
}
UINT GetTextAlign(HDC dc) {
    return Read(dc, UINT(0xFFFFFFFF), [](DcState& s) { return s.textAlign; });
}
int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return Exchange(dc, mode, 0, [](DcState& s) -> int& { return s.stretchMode; });
}
int GetStretchBltMode(HDC dc) {
    return Read(dc, 0, [](DcState& s) { return s.stretchMode; });
}
int SetROP2(HDC dc, int mode) {
    // The modes run from 1 to 16. Rop2 subtracts 1 and uses the four bits as its truth table, so
    // values outside that range must not get into the state.
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return Exchange(dc, mode, 0, [](DcState& s) -> int& { return s.rop2; });
}
int GetROP2(HDC dc) {
    return Read(dc, 0, [](DcState& s) { return s.rop2; });
}
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return Exchange(dc, mode, 0, [](DcState& s) -> int& { return s.polyFillMode; });
}

// An existing clip stays where it is when the origin moves: IntersectClipRect has already added
// the origin in force at that time.
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->State().viewportOrg;
    d->State().viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin) {
    auto d = DcOrFail(dc);
    if (!d || !origin) return FALSE;
    *origin = d->State().viewportOrg;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    POINT& o = d->State().viewportOrg;
    // Copied before the change, since `o` refers to the live state.
    if (previous) *previous = o;
    o.x += dx;
    o.y += dy;
    return TRUE;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) {
    auto d = DcOrFail(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->State().brushOrg;
    // Shifts the tile of hatched brushes: BrushPixel subtracts this point before it tests the
    // hatch.
    d->State().brushOrg = POINT{x, y};
    return TRUE;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = DcOrFail(dc);
    if (!d) return ERROR;
    DcState& s = d->State();
    // The clip is stored with the viewport origin added: with the viewport at (10, 0), a left edge
    // of 5 is kept as 15.
    RECT r{left + s.viewportOrg.x, top + s.viewportOrg.y, right + s.viewportOrg.x, bottom + s.viewportOrg.y};
    // The first call has no earlier clip to cut and stores the rectangle itself, an empty one as
    // zeros. An empty clip must remain a value, because SurfaceClip takes an unset one to mean no
    // limit.
    s.clip = s.clip ? IntersectRects(*s.clip, r) : (RectEmpty(r) ? RECT{0, 0, 0, 0} : r);
    return RectEmpty(*s.clip) ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC dc, LPRECT rect) {
    auto d = DcOrFail(dc);
    if (!d || !rect) return ERROR;
    RECT c = d->SurfaceClip();
    // The clip is in surface pixels; subtracting the surface position of logical (0, 0) turns it
    // back into the caller's coordinates.
    const POINT o = d->ToSurface(0, 0);
    *rect = RECT{c.left - o.x, c.top - o.y, c.right - o.x, c.bottom - o.y};
    return RectEmpty(c) ? NULLREGION : SIMPLEREGION;
}

DWORD GetSysColor(int index) {
    // A bad index gives 0, which is also the value of black, so the result alone does not show the
    // failure.
    if (index < 0 || index >= int(kSysColors.size())) return 0;
    return kSysColors[size_t(index)];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= int(kSysColors.size())) return nullptr;
    // These brushes are built once with the stock objects, so repeated calls return the same
    // handle.
    return static_cast<HBRUSH>(Stock().sysBrushes[size_t(index)]);
}
