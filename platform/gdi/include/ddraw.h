// DirectDraw 7 for windowed drawing: a primary surface standing for the screen, clippers bound
// to windows, and 32-bit offscreen surfaces in "video" or system memory that a client locks,
// fills and blits onto the primary, where the picture lands in the clipper window's back buffer.
//
// Thread rule: every object may be used from any thread. Lock without DDLOCK_WAIT fails at
// once with DDERR_WASSTILLDRAWING while a blit reads or writes the surface; a surface is locked
// by one lock at a time (DDERR_SURFACEBUSY otherwise) and blits from or onto a locked surface
// fail with DDERR_SURFACEBUSY. After a display change every surface is lost until Restore.
// The stand-in keeps no screen of its own: only a clipper's window receives primary blits.
#pragma once

#include "com/unknown.h"
#include "win/types.h"

// Result codes.
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)
constexpr HRESULT DD_OK = S_OK;
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DDERR_INVALIDOBJECT = MAKE_DDHRESULT(130);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MAKE_DDHRESULT(145);
constexpr HRESULT DDERR_INVALIDRECT = MAKE_DDHRESULT(150);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MAKE_DDHRESULT(380);
constexpr HRESULT DDERR_SURFACEBUSY = MAKE_DDHRESULT(430);
constexpr HRESULT DDERR_SURFACELOST = MAKE_DDHRESULT(450);
constexpr HRESULT DDERR_WASSTILLDRAWING = MAKE_DDHRESULT(540);
constexpr HRESULT DDERR_NOTLOCKED = MAKE_DDHRESULT(584);

// Surface description flags.
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_REFRESHRATE 0x00040000u

// Surface capabilities.
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u

// Pixel format flags.
#define DDPF_RGB 0x00000040u

// Cooperative levels, locks and blits.
#define DDSCL_NORMAL 0x00000008u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDBLT_WAIT 0x01000000u

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};
using LPDDSURFACEDESC2 = DDSURFACEDESC2*;

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;
};
using LPDDBLTFX = DDBLTFX*;

// {6C14DB80-A733-11CE-A521-0020AF0BE560}
inline constexpr IID IID_IDirectDraw{
    0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDraw7{
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
// {06675A80-3B9B-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDrawSurface7{
    0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
// {6C14DB85-A733-11CE-A521-0020AF0BE560}
inline constexpr IID IID_IDirectDrawClipper{
    0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

struct IDirectDrawClipper : IUnknown {
    // Clips blits onto the primary to this window's client area (null: no window).
    virtual HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND window) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHWnd(HWND* window) = 0;
};
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;

struct IDirectDrawSurface7 : IUnknown {
    // rect null: the whole surface. desc->dwSize must be sizeof(DDSURFACEDESC2); lpSurface points
    // at the rectangle's top-left pixel.
    virtual HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) = 0;
    // rect: null or the locked rectangle.
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPRECT rect) = 0;
    // Nearest-neighbour stretch of source's sourceRect onto destRect of this surface (the primary:
    // screen coordinates, clipped to the clipper window). Null rectangles mean whole surfaces.
    virtual HRESULT STDMETHODCALLTYPE Blt(LPRECT destRect, IDirectDrawSurface7* source, LPRECT sourceRect,
                                          DWORD flags, LPDDBLTFX fx) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipper(LPDIRECTDRAWCLIPPER* clipper) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2 desc) = 0;
    // DD_OK, or DDERR_SURFACELOST until Restore.
    virtual HRESULT STDMETHODCALLTYPE IsLost() = 0;
    // Gives a lost surface its memory back (contents undefined); DD_OK at once when not lost.
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
};
using LPDIRECTDRAWSURFACE7 = IDirectDrawSurface7*;

struct IDirectDraw : IUnknown {};
using LPDIRECTDRAW = IDirectDraw*;

struct IDirectDraw7 : IUnknown {
    // Only DDSCL_NORMAL (windowed) is offered.
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC2 desc) = 0;
    // The primary (DDSCAPS_PRIMARYSURFACE), or a 32-bit RGB offscreen plain surface: with
    // DDSCAPS_VIDEOMEMORY it fails with DDERR_OUTOFVIDEOMEMORY when video memory is short.
    virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface,
                                                    IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                                    IUnknown* outer) = 0;
};
using LPDIRECTDRAW7 = IDirectDraw7*;

// The default display driver (guid null); answers IDirectDraw, IDirectDraw7 by QueryInterface.
HRESULT DirectDrawCreate(GUID* driver, LPDIRECTDRAW* object, IUnknown* outer);
// The same, asked directly for iid (IID_IDirectDraw7).
HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* object, REFIID iid, IUnknown* outer);
