// DirectDraw surfaces and clippers: pixel memory with a pitch, locking, and blits onto the
// primary that land in the clipper window's back buffer.
#include "ddraw_internal.h"

#include "gdi/canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zt::gdi::ddraw {

namespace {

// Keeps 32-bit pixel memory that callers lock and fill, and stretches it onto the screen through a
// window's back buffer. Offscreen surfaces own pixels; the primary owns none and is the only
// destination Blt accepts, with the target window coming from its clipper. A surface's mutex
// guards its lock flag, reader count, lost flag and clipper. The reader count keeps Lock away from
// pixels that a blit is copying without the mutex. Size, pitch and pixel memory are set before a
// surface is registered and do not change afterwards, so they are read unlocked.
constexpr int kMaxSide = 16384;
constexpr DWORD kRedMask = 0xFF0000, kGreenMask = 0xFF00, kBlueMask = 0xFF;

// Right and bottom are exclusive: on a surface 640 wide, right may be 640. Empty and inverted
// rectangles fail.
bool ValidRect(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right &&
           r.top < r.bottom;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The display's pixel format, the only one surfaces are made in.
DDPIXELFORMAT Rgb32() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = 32;
    pf.dwRBitMask = kRedMask;
    pf.dwGBitMask = kGreenMask;
    pf.dwBBitMask = kBlueMask;
    return pf;
}

// Masks left at zero count as the display's own layout; any other order of channels is refused.
bool AcceptedFormat(const DDPIXELFORMAT& pf) {
    if (pf.dwSize != sizeof pf || !(pf.dwFlags & DDPF_RGB) || pf.dwRGBBitCount != 32) return false;
    const bool masks = pf.dwRBitMask == kRedMask && pf.dwGBitMask == kGreenMask && pf.dwBBitMask == kBlueMask;
    const bool none = pf.dwRBitMask == 0 && pf.dwGBitMask == 0 && pf.dwBBitMask == 0;
    return masks || none;
}

SIZE Screen() {
    DirectDrawWindows* windows = Windows();
    return windows ? windows->ScreenSize() : SIZE{0, 0};
}

// Nearest-neighbour copy of src (rect s) onto the screen rectangle d, as far as it falls on the
// window's client area (client in buffer pixels, clientOnScreen its top-left on the screen).
void StretchInto(const BYTE* pixels, int pitch, const RECT& s, const RECT& d, DibSection& buffer,
                 const RECT& client, POINT clientOnScreen) {
    if (buffer.Bpp() != 32) return;
    // A client area may reach outside the buffer; trimming it here keeps the row and column
    // arithmetic below within the buffer.
    const RECT bufferClient = IntersectRects(client, RECT{0, 0, buffer.Width(), buffer.Height()});
    // What was trimmed in the buffer is trimmed on the screen too: with client.left at -5,
    // bufferClient.left is 0 and on.left moves 5 pixels right.
    RECT on{clientOnScreen.x + (bufferClient.left - client.left),
            clientOnScreen.y + (bufferClient.top - client.top),
            clientOnScreen.x + (bufferClient.right - client.left),
            clientOnScreen.y + (bufferClient.bottom - client.top)};
    on.left = std::max(on.left, d.left);
    on.top = std::max(on.top, d.top);
    on.right = std::min(on.right, d.right);
    on.bottom = std::min(on.bottom, d.bottom);
    if (on.left >= on.right || on.top >= on.bottom) return;

    const long long sw = s.right - s.left, sh = s.bottom - s.top;
    const long long dw = d.right - d.left, dh = d.bottom - d.top;
    // Source columns are worked out once and reused for each row. They are measured from d.left,
    // not from the clipped edge, so clipping doesn't shift the picture. Stretching 2 pixels to 4
    // gives source columns 0, 0, 1, 1.
    std::vector<int> columns(static_cast<size_t>(on.right - on.left));
    for (LONG x = on.left; x < on.right; ++x)
        columns[static_cast<size_t>(x - on.left)] = s.left + static_cast<int>((x - d.left) * sw / dw);
    // With equal widths the columns are consecutive, so a row is one memcpy from the first column,
    // even if the height is stretched.
    const bool straight = sw == dw;
    for (LONG y = on.top; y < on.bottom; ++y) {
        const int sy = s.top + static_cast<int>((y - d.top) * sh / dh);
        const auto* in = reinterpret_cast<const DWORD*>(pixels + static_cast<size_t>(sy) * pitch);
        // Turns the screen position back into a buffer position, the reverse of the mapping that
        // produced the visible rectangle.
        auto* out = reinterpret_cast<DWORD*>(buffer.Row(client.top + (y - clientOnScreen.y))) + client.left +
                    (on.left - clientOnScreen.x);
        if (straight) {
            std::memcpy(out, in + columns[0], columns.size() * 4);
        } else {
            for (size_t i = 0; i < columns.size(); ++i)
                out[i] = in[columns[i]];
        }
    }
}

} // namespace

HRESULT Clipper::SetHWnd(DWORD, HWND window) {
    std::lock_guard hold(lock_);
    window_ = window;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* window) {
    if (!window) return DDERR_INVALIDPARAMS;
    *window = Window();
    return DD_OK;
}

HWND Clipper::Window() const {
    std::lock_guard hold(lock_);
    return window_;
}

HRESULT Surface::Create(const DDSURFACEDESC2& desc, Surface** out) {
    *out = nullptr;
    const DWORD caps = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // The primary takes its size and format from the display, so a caller may not specify
        // them.
        if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if (Faults().primaryFails) return DDERR_GENERIC;
        const SIZE screen = Screen();
        auto* s = new Surface();
        s->primary_ = true;
        s->caps_ = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        s->width_ = screen.cx;
        s->height_ = screen.cy;
        s->pitch_ = screen.cx * 4;
        Register(s);
        *out = s;
        return DD_OK;
    }

    constexpr DWORD offered =
        DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM;
    if (caps & ~offered) return DDERR_UNSUPPORTED;
    // Zero here means the caller named neither memory, which permits the fallback; naming both is
    // a contradiction.
    const DWORD where = caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY);
    if (where == (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDPARAMS;
    if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    // The limit also bounds the arithmetic below: the largest pitch is 65536 bytes and the largest
    // surface 1 GiB.
    if (desc.dwWidth < 1 || desc.dwHeight < 1 || desc.dwWidth > kMaxSide || desc.dwHeight > kMaxSide)
        return DDERR_INVALIDPARAMS;
    if ((desc.dwFlags & DDSD_PIXELFORMAT) && !AcceptedFormat(desc.ddpfPixelFormat))
        return DDERR_INVALIDPIXELFORMAT;

    const int width = static_cast<int>(desc.dwWidth), height = static_cast<int>(desc.dwHeight);
    // Rounds up to a multiple of 64: 100 pixels need 400 bytes and get 448. Callers must therefore
    // step rows by lPitch, not by width. It also makes the total a multiple of 64, as
    // aligned_alloc expects.
    const int pitch = (width * 4 + 63) & ~63; // rows padded as display memory is
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    // Without a placement the surface goes to video memory when it fits, else to system memory.
    bool video = false;
    if (where != DDSCAPS_SYSTEMMEMORY) {
        video = TakeVideoMemory(bytes);
        if (!video && where == DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
    }
    if (!video && Faults().systemMemoryFull) return DDERR_OUTOFMEMORY;
    auto* memory = static_cast<BYTE*>(std::aligned_alloc(64, bytes));
    if (!memory) {
        // The budget was charged before the allocation, so a failure has to return it.
        if (video) GiveVideoMemory(bytes);
        return DDERR_OUTOFMEMORY;
    }
    std::memset(memory, 0, bytes);
    auto* s = new Surface();
    s->pixels_.reset(memory);
    // Remembers what to return on destruction; zero for system memory, which was never charged.
    s->videoBytes_ = video ? bytes : 0;
    s->caps_ =
        DDSCAPS_OFFSCREENPLAIN | (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
    s->width_ = width;
    s->height_ = height;
    s->pitch_ = pitch;
    // Registered last, because from here on another thread may mark the surface lost.
    Register(s);
    *out = s;
    return DD_OK;
}

Surface::~Surface() {
    Unregister(this); // first, so that a display change never sees a surface half gone
    if (videoBytes_) GiveVideoMemory(videoBytes_);
}

void Surface::Describe(DDSURFACEDESC2& desc) const {
    // Clearing the structure would wipe the caller's dwSize, so it is carried across.
    const DWORD size = desc.dwSize;
    desc = DDSURFACEDESC2{};
    desc.dwSize = size;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width_);
    desc.dwHeight = static_cast<DWORD>(height_);
    desc.lPitch = pitch_;
    desc.ddpfPixelFormat = Rgb32();
    desc.ddsCaps.dwCaps = caps_;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC2 desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    Describe(*desc);
    return DD_OK;
}

// Gives the caller a pointer straight into the pixels and marks the surface locked until Unlock.
// DDLOCK_WAIT waits only for running blits; a surface that is already locked returns
// DDERR_SURFACEBUSY at once.
HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    if (primary_) return DDERR_UNSUPPORTED; // the screen's memory is not ours to hand out
    const RECT r = rect ? *rect : RECT{0, 0, width_, height_};
    if (!ValidRect(r, width_, height_)) return DDERR_INVALIDPARAMS;
    const bool wait = (flags & DDLOCK_WAIT) != 0;
    if (!wait && Faults().busy) return DDERR_WASSTILLDRAWING;

    std::unique_lock hold(lock_);
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    if (readers_ > 0) {
        if (!wait) return DDERR_WASSTILLDRAWING;
        // Waiting releases the mutex, so another thread may have locked the surface or marked it
        // lost meanwhile; both are checked again.
        idle_.wait(hold, [&] { return readers_ == 0; });
        if (lost_) return DDERR_SURFACELOST;
        if (locked_) return DDERR_SURFACEBUSY;
    }
    locked_ = true;
    lockRect_ = r;
    Describe(*desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    // Points at the rectangle's first pixel: left 2, top 3 and a pitch of 448 give 3 * 448 + 2 * 4
    // = 1352 bytes in.
    desc->lpSurface = pixels_.get() + static_cast<size_t>(r.top) * pitch_ + static_cast<size_t>(r.left) * 4;
    return DD_OK;
}

HRESULT Surface::Unlock(LPRECT rect) {
    std::lock_guard hold(lock_);
    if (!locked_) return DDERR_NOTLOCKED;
    // A null rectangle releases whatever is locked; one that is given must equal the locked one,
    // or the lock stays in place. The lost flag is not consulted, so a surface lost while locked
    // can still be unlocked.
    if (rect && !SameRect(*rect, lockRect_)) return DDERR_INVALIDRECT;
    locked_ = false;
    lockRect_ = RECT{};
    idle_.notify_all();
    return DD_OK;
}

// Each success must be matched by one EndRead, or a waiting Lock never wakes. Several blits may
// read at once.
HRESULT Surface::BeginRead() {
    std::lock_guard hold(lock_);
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    ++readers_;
    return DD_OK;
}

void Surface::EndRead() {
    std::lock_guard hold(lock_);
    if (--readers_ == 0) idle_.notify_all();
}

// Copies an offscreen surface to the window of the primary's clipper. The destination rectangle is
// in screen coordinates and may extend past the screen, since StretchInto clips it; the source
// rectangle must lie inside its surface.
HRESULT Surface::Blt(LPRECT destRect, IDirectDrawSurface7* source, LPRECT sourceRect, DWORD flags,
                     LPDDBLTFX) {
    auto* src = dynamic_cast<Surface*>(source);
    if (!src || src->primary_) return DDERR_INVALIDPARAMS; // colour fills and screen reads are not offered
    if (!primary_) return DDERR_UNSUPPORTED;
    const bool wait = (flags & DDBLT_WAIT) != 0;
    if (!wait && Faults().busy) return DDERR_WASSTILLDRAWING;

    const RECT s = sourceRect ? *sourceRect : RECT{0, 0, src->width_, src->height_};
    if (!ValidRect(s, src->width_, src->height_)) return DDERR_INVALIDRECT;
    const RECT d = destRect ? *destRect : RECT{0, 0, width_, height_};
    if (d.left >= d.right || d.top >= d.bottom) return DDERR_INVALIDRECT;

    HWND window = nullptr;
    {
        // This mutex is released before the source's is taken, so a blit never holds two surface
        // locks.
        std::lock_guard hold(lock_);
        if (lost_) return DDERR_SURFACELOST;
        if (clipper_) window = clipper_->Window();
    }
    const HRESULT hr = src->BeginRead();
    if (FAILED(hr)) return hr;
    // A window that is gone has nothing visible: the blit clips to nothing.
    if (DirectDrawWindows* windows = Windows(); windows && window)
        windows->DrawInto(window, [&](DibSection& buffer, const RECT& client, POINT clientOnScreen) {
            StretchInto(src->pixels_.get(), src->pitch_, s, d, buffer, client, clientOnScreen);
        });
    // Reached with or without a window, since BeginRead has already raised the count. A blit that
    // draws nothing still counts as a present and succeeds.
    src->EndRead();
    CountPresent();
    return DD_OK;
}

HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER clipper) {
    auto* ours = dynamic_cast<Clipper*>(clipper);
    // Null is allowed and detaches the clipper; a clipper of a foreign class is refused.
    if (clipper && !ours) return DDERR_INVALIDOBJECT;
    std::lock_guard hold(lock_);
    clipper_ = ours;
    return DD_OK;
}

HRESULT Surface::GetClipper(LPDIRECTDRAWCLIPPER* clipper) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    std::lock_guard hold(lock_);
    *clipper = clipper_.Get();
    if (!*clipper) return DDERR_INVALIDOBJECT;
    (*clipper)->AddRef();
    return DD_OK;
}

HRESULT Surface::IsLost() {
    std::lock_guard hold(lock_);
    return lost_ ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Restore() {
    // Read before taking the surface's lock, so the state lock is not held inside it. MarkLost
    // only sets a flag, so the pixels survive a loss and restoring just clears it.
    const bool fails = Faults().restoreFails;
    std::lock_guard hold(lock_);
    if (!lost_) return DD_OK;
    if (fails) return DDERR_GENERIC;
    lost_ = false;
    return DD_OK;
}

void Surface::MarkLost() {
    std::lock_guard hold(lock_);
    lost_ = true;
}

} // namespace zt::gdi::ddraw
