// The DirectDraw object of the default display driver: display mode, surfaces and clippers.
#include "ddraw_internal.h"

namespace zt::gdi::ddraw {

// Answers DirectDraw's creation calls and its display-mode query, leaving the work on pixels and
// windows to the surface and clipper classes. DirectDrawCreate makes the object only when a window
// source is set and no fault switch forbids it, and DirectDrawCreateEx adds an interface query on
// top. The object has no fields of its own: screen size and fault switches come from process-wide
// state.
HRESULT DirectDraw::SetCooperativeLevel(HWND, DWORD flags) {
    // Windowed drawing only: exclusive and full-screen modes are not offered.
    return (flags & DDSCL_NORMAL) ? DD_OK : DDERR_UNSUPPORTED;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC2 desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    DirectDrawWindows* windows = Windows();
    if (!windows || Faults().displayModeFails) return DDERR_GENERIC;
    const SIZE screen = windows->ScreenSize();
    *desc = DDSURFACEDESC2{};
    desc->dwSize = sizeof(DDSURFACEDESC2);
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = static_cast<DWORD>(screen.cx);
    desc->dwHeight = static_cast<DWORD>(screen.cy);
    // Four bytes per pixel without padding, so a screen 1920 pixels wide reports a pitch of 7680.
    desc->lPitch = screen.cx * 4;
    desc->dwRefreshRate = 60;
    desc->ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface, IUnknown* outer) {
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!surface) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    // Stays null when Create fails, so the caller never receives a pointer together with an error.
    Surface* made = nullptr;
    const HRESULT hr = Surface::Create(*desc, &made);
    *surface = made;
    return hr;
}

HRESULT DirectDraw::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) {
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = Clipper::Create();
    return DD_OK;
}

} // namespace zt::gdi::ddraw

using zt::gdi::ddraw::DirectDraw;

HRESULT DirectDrawCreate(GUID* driver, LPDIRECTDRAW* object, IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (driver) return DDERR_INVALIDPARAMS; // the default display driver is the only one
    if (!zt::gdi::ddraw::Windows() || zt::gdi::ddraw::Faults().noDriver) return DDERR_GENERIC;
    *object = DirectDraw::Create();
    return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* object, REFIID iid, IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    LPDIRECTDRAW dd = nullptr;
    HRESULT hr = DirectDrawCreate(driver, &dd, outer);
    if (FAILED(hr)) return hr;
    hr = dd->QueryInterface(iid, object);
    // Drops the creation reference. After a successful query the caller's interface keeps the
    // object alive; after a failed one this destroys it.
    dd->Release();
    return hr;
}
