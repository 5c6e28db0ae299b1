// The DirectDraw stand-in's objects and shared state, between its source files.
#pragma once

#include "ddraw.h"
#include "gdi/ddraw_window.h"

#include "com/object.h"
#include "com/ptr.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zt::gdi::ddraw {

using com::Iface;

DirectDrawWindows* Windows();
DirectDrawFaults Faults();
void CountPresent();
class Surface;
class DirectDraw;
// Every surface that exists, so that a display change can lose them all.
void Register(Surface* surface);
void Unregister(Surface* surface);
// The video memory budget: false when bytes do not fit (or the fault switch says so).
bool TakeVideoMemory(size_t bytes);
void GiveVideoMemory(size_t bytes);

class Clipper final : public com::Object<Iface<IDirectDrawClipper, IID_IDirectDrawClipper>> {
public:
    static Clipper* Create() { return new Clipper(); }
    HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND window) override;
    HRESULT STDMETHODCALLTYPE GetHWnd(HWND* window) override;
    HWND Window() const;

private:
    Clipper() = default;
    mutable std::mutex lock_; // guards window_
    HWND window_ = nullptr;
};

class Surface final : public com::Object<Iface<IDirectDrawSurface7, IID_IDirectDrawSurface7>> {
public:
    // The primary (screen-sized, no memory of its own) or an offscreen 32-bit surface; caps
    // say where its memory lives.
    static HRESULT Create(const DDSURFACEDESC2& desc, Surface** out);

    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Unlock(LPRECT rect) override;
    HRESULT STDMETHODCALLTYPE Blt(LPRECT destRect, IDirectDrawSurface7* source, LPRECT sourceRect,
                                  DWORD flags, LPDDBLTFX fx) override;
    HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
    HRESULT STDMETHODCALLTYPE GetClipper(LPDIRECTDRAWCLIPPER* clipper) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2 desc) override;
    HRESULT STDMETHODCALLTYPE IsLost() override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    void MarkLost();

private:
    Surface() = default;
    ~Surface() override;
    void Describe(DDSURFACEDESC2& desc) const;
    // Starts a blit reading this surface: fails while it is locked or lost.
    HRESULT BeginRead();
    void EndRead();

    struct FreeBytes {
        void operator()(BYTE* p) const { std::free(p); }
    };
    bool primary_ = false;
    DWORD caps_ = 0;
    int width_ = 0, height_ = 0, pitch_ = 0;
    std::unique_ptr<BYTE, FreeBytes> pixels_; // null for the primary
    size_t videoBytes_ = 0;                   // taken from the video memory budget

    std::mutex lock_; // guards the fields below
    std::condition_variable idle_;
    bool locked_ = false;
    RECT lockRect_{};
    int readers_ = 0; // blits reading the pixels now
    bool lost_ = false;
    com::ComPtr<Clipper> clipper_;
};

class DirectDraw final
    : public com::Object<Iface<IDirectDraw, IID_IDirectDraw>, Iface<IDirectDraw7, IID_IDirectDraw7>> {
public:
    static DirectDraw* Create() { return new DirectDraw(); }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC2 desc) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface,
                                            IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                            IUnknown* outer) override;

private:
    DirectDraw() = default;
};

} // namespace zt::gdi::ddraw
