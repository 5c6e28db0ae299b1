// A window that draws through DirectDraw: a primary surface clipped to the window and one
// offscreen 32-bit surface that a drawing thread locks, fills and presents. It rebuilds its
// DirectDraw objects when the display changes and passes mouse messages to its parent.
//
// Threads: the handlers run on the window's thread; LockSurface, UnlockSurface and Present may
// be called from a drawing thread. m_ddLock guards every DirectDraw object and the surface size,
// and is only ever held for a short step: a locked surface is a state, not a held lock, so a
// second LockSurface fails at once instead of waiting for a slow client, and the window thread
// never waits for a drawing thread. The locked surface keeps a reference of its own, so a resize
// or display change meanwhile cannot free the pixels being written.
#pragma once

#include <afxmt.h>
#include <afxwin.h>
#include <ddraw.h>

#include <atomic>

#include "GraphOwner.h"

class CDirectShowWnd : public CWnd {
    DECLARE_DYNCREATE(CDirectShowWnd)
public:
    CDirectShowWnd();
    ~CDirectShowWnd() override;

    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Releases everything, then makes DirectDraw, the primary surface and its clipper; false
    // with everything released when any step fails.
    bool InitDirectDraw();
    // Releases the primary surface, the clipper, the offscreen surface and DirectDraw; false.
    bool ReleaseDirectDraw();
    // True when an offscreen surface of this size and depth exists afterwards, or when one of
    // the three is 0 (then there is none).
    bool EnsureSurface(UINT width, UINT height, UINT bitsPerPixel);
    // Locks the offscreen surface (a 0 width or height takes the current size; another size
    // makes it anew) and fills pixels, pitch and rect. True on success, and the pixels stay the
    // caller's until it calls UnlockSurface on the same thread; false at once while the surface
    // is locked already.
    bool LockSurface(SurfaceLock* lock);
    // Unlocks what LockSurface locked on this thread and clears pixels, pitch and rect.
    bool UnlockSurface(SurfaceLock* lock);
    // Blits the offscreen surface onto the window's client area, stretched.
    bool Present();
    // Whether the offscreen surface was lost and restored, or made anew, since the last call:
    // its pixels are undefined then and a drawing client redraws everything.
    bool TakeContentsLost() { return m_contentsLost.exchange(false); }
    // Whether DirectDraw is set up (InitDirectDraw succeeded since the last release).
    bool HasDirectDraw();

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

    UINT m_surfaceWidth = 0;
    UINT m_surfaceHeight = 0;
    UINT m_surfaceBpp = 0;
    CCriticalSection m_ddLock; // guards the fields above and below
    LPDIRECTDRAW m_dd = nullptr;
    LPDIRECTDRAW7 m_dd7 = nullptr;
    LPDIRECTDRAWSURFACE7 m_primary = nullptr;
    LPDIRECTDRAWCLIPPER m_clipper = nullptr;
    LPDIRECTDRAWSURFACE7 m_offscreen = nullptr;

private:
    // The surface a client has locked, with a reference of its own until UnlockSurface (m_ddLock).
    LPDIRECTDRAWSURFACE7 m_lockedSurface = nullptr;
    DWORD m_lockingThread = 0; // the thread that locked it (m_ddLock)
    std::atomic<bool> m_contentsLost{false};
};
