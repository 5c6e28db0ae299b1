/*
 * Keeps a picture in an offscreen DirectDraw surface and blits it onto the window's client area. A
 * client calls LockSurface, writes pixels, then calls UnlockSurface and Present; the two WM_USER
 * messages run the same sequence. Creation, resizing and display changes go through
 * InitDirectDraw, which drops every object and rebuilds all but the offscreen surface; the next
 * LockSurface that names a size makes that one. The members share m_ddLock, which a thread may
 * enter again, so they call one another while holding it.
 */
#include "DirectShowWnd.h"

namespace {

// Takes the pointer by reference and nulls it, so releasing twice is harmless. It gives up one
// reference only; an object with another holder lives on.
template <class T> void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

bool IsDisplaySetting(const GUID& setting) {
    return IsEqualGUID(setting, GUID_MONITOR_POWER_ON) || IsEqualGUID(setting, GUID_CONSOLE_DISPLAY_STATE) ||
           IsEqualGUID(setting, GUID_SESSION_DISPLAY_STATUS);
}

} // namespace

IMPLEMENT_DYNCREATE(CDirectShowWnd, CWnd)

BEGIN_MESSAGE_MAP(CDirectShowWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CDirectShowWnd::CDirectShowWnd() = default;

// The locked surface is unlocked before its reference goes, and the lock is held because a drawing
// thread uses the same fields.
CDirectShowWnd::~CDirectShowWnd() {
    CSingleLock hold(&m_ddLock, TRUE);
    if (m_lockedSurface) { // a client that never unlocked: its pixels end with the window
        m_lockedSurface->Unlock(nullptr);
        ReleaseInterface(m_lockedSurface);
    }
    ReleaseDirectDraw();
}

BOOL CDirectShowWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                            CWnd* parent, UINT id, CCreateContext* context) {
    return CWnd::Create(className, windowName, style, rect, parent, id, context);
}

BOOL CDirectShowWnd::PreCreateWindow(CREATESTRUCT& cs) {
    cs.dwExStyle |= WS_EX_TRANSPARENT;
    return CWnd::PreCreateWindow(cs);
}

// Surfaces and clipper go before the DirectDraw objects that made them. The size is zeroed along
// with the offscreen surface, so a LockSurface that asks for the current size fails until a new
// surface exists.
bool CDirectShowWnd::ReleaseDirectDraw() {
    CSingleLock hold(&m_ddLock, TRUE);
    // A surface locked meanwhile lives on through its own reference until its client unlocks it.
    ReleaseInterface(m_primary);
    ReleaseInterface(m_clipper);
    ReleaseInterface(m_offscreen);
    m_surfaceWidth = m_surfaceHeight = m_surfaceBpp = 0;
    ReleaseInterface(m_dd7);
    ReleaseInterface(m_dd);
    return false;
}

// Holds the lock from the release to the last step, so another thread sees either the full set or
// nothing. That is why a non-null m_dd7 is enough for HasDirectDraw, and why EnsureSurface and
// LockSurface may rely on m_primary once m_dd7 or m_offscreen is set.
bool CDirectShowWnd::InitDirectDraw() {
    CSingleLock hold(&m_ddLock, TRUE);
    ReleaseDirectDraw();
    auto fail = [&] {
        ReleaseDirectDraw();
        return false;
    };
    if (FAILED(DirectDrawCreate(nullptr, &m_dd, nullptr))) return fail();
    if (FAILED(m_dd->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&m_dd7)))) return fail();
    // DirectDraw wants the cooperative level set before a surface is created; DDSCL_NORMAL is the
    // windowed mode, without exclusive use of the screen.
    m_dd7->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);

    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    if (FAILED(m_dd7->GetDisplayMode(&mode))) return fail();

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(m_dd7->CreateSurface(&desc, &m_primary, nullptr))) return fail();
    if (FAILED(m_dd7->CreateClipper(0, &m_clipper, nullptr))) return fail();
    if (FAILED(m_clipper->SetHWnd(0, m_hWnd))) return fail();
    if (FAILED(m_primary->SetClipper(m_clipper))) return fail();
    return true;
}

bool CDirectShowWnd::HasDirectDraw() {
    CSingleLock hold(&m_ddLock, TRUE);
    return m_dd7 != nullptr;
}

bool CDirectShowWnd::EnsureSurface(UINT width, UINT height, UINT bitsPerPixel) {
    CSingleLock hold(&m_ddLock, TRUE);
    if (!m_dd7) return false;
    // A change in any of the three values discards the surface: with 640 x 480 x 32 stored, a
    // request for 800 x 600 x 32 releases it and creates another, while a repeated 640 x 480 x 32
    // keeps it and its pixels.
    if (m_offscreen &&
        (width != m_surfaceWidth || height != m_surfaceHeight || bitsPerPixel != m_surfaceBpp)) {
        ReleaseInterface(m_offscreen);
        m_surfaceWidth = m_surfaceHeight = m_surfaceBpp = 0;
    }
    if (width == 0 || height == 0 || bitsPerPixel == 0) return true;
    if (!m_offscreen) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = bitsPerPixel;
        desc.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
        desc.ddpfPixelFormat.dwBBitMask = 0xFF;
        // Video memory can be missing or full, so the same description is tried once more in
        // system memory before giving up.
        if (FAILED(m_dd7->CreateSurface(&desc, &m_offscreen, nullptr))) {
            desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
            if (FAILED(m_dd7->CreateSurface(&desc, &m_offscreen, nullptr))) return false;
        }
        // A new surface (after a display change or a resize) holds none of the picture: its
        // client draws it whole, not only what changed since.
        m_contentsLost = true;
    }
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    m_surfaceBpp = bitsPerPixel;
    return true;
}

bool CDirectShowWnd::LockSurface(SurfaceLock* lock) {
    if (!lock) return false;
    CSingleLock hold(&m_ddLock, TRUE);
    if (m_lockedSurface) return false; // one lock at a time, whoever asks
    bool ok = true;
    // Either dimension being 0 replaces both: with a 640 x 480 surface, a request of 0 x 300
    // becomes 640 x 480. Nothing is created on this path, so it fails when there is no surface
    // yet.
    if (lock->width == 0 || lock->height == 0) {
        lock->width = static_cast<int>(m_surfaceWidth);
        lock->height = static_cast<int>(m_surfaceHeight);
    } else if (lock->width < 0 || lock->height < 0 || lock->bitsPerPixel <= 0) {
        ok = false;
    } else {
        ok = EnsureSurface(static_cast<UINT>(lock->width), static_cast<UINT>(lock->height),
                           static_cast<UINT>(lock->bitsPerPixel));
    }
    if (ok) ok = m_offscreen && m_surfaceWidth && m_surfaceHeight;
    if (ok) {
        lock->rect = RECT{0, 0, static_cast<LONG>(m_surfaceWidth), static_cast<LONG>(m_surfaceHeight)};
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // No DDLOCK_WAIT: a busy surface fails at once and the caller tries again later.
        HRESULT hr = m_offscreen->Lock(&lock->rect, &desc, 0, nullptr);
        if (hr == DDERR_SURFACELOST && SUCCEEDED(m_primary->Restore()) && SUCCEEDED(m_offscreen->Restore())) {
            // Drawing would stay stopped until the next layout otherwise.
            m_contentsLost = true;
            hr = m_offscreen->Lock(&lock->rect, &desc, 0, nullptr);
        }
        ok = SUCCEEDED(hr);
        if (ok) {
            lock->pixels = desc.lpSurface;
            lock->pitch = static_cast<int>(desc.lPitch);
        }
    }
    if (!ok) return false;
    // The extra reference lets InitDirectDraw null m_offscreen while the client is still writing;
    // UnlockSurface and the destructor work on this pointer instead.
    m_lockedSurface = m_offscreen;
    m_lockedSurface->AddRef();
    m_lockingThread = GetCurrentThreadId();
    return true;
}

// Refuses a thread other than the locking one. The rectangle passed to Unlock is the one
// LockSurface stored, so the client must leave lock->rect unchanged in between.
bool CDirectShowWnd::UnlockSurface(SurfaceLock* lock) {
    if (!lock) return false;
    CSingleLock hold(&m_ddLock, TRUE);
    if (!m_lockedSurface || m_lockingThread != GetCurrentThreadId()) return false;
    const bool ok = SUCCEEDED(m_lockedSurface->Unlock(&lock->rect));
    ReleaseInterface(m_lockedSurface);
    m_lockingThread = 0;
    lock->pixels = nullptr;
    lock->pitch = 0;
    lock->rect = RECT{};
    return ok;
}

// Returns false when a rebuild dropped the offscreen surface since the lock; that frame is
// skipped.
bool CDirectShowWnd::Present() {
    CSingleLock hold(&m_ddLock, TRUE);
    if (!m_primary || !m_offscreen) return false;
    if (FAILED(m_primary->Restore()) || FAILED(m_offscreen->Restore())) return false;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom};
    ::ClientToScreen(m_hWnd, &topLeft);
    ::ClientToScreen(m_hWnd, &bottomRight);
    // The primary surface is addressed in screen coordinates: a 400 x 300 client area at (100, 50)
    // gives {100, 50, 500, 350}, and Blt stretches the whole offscreen surface to fit.
    RECT to{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    RECT from{0, 0, static_cast<LONG>(m_surfaceWidth), static_cast<LONG>(m_surfaceHeight)};
    return SUCCEEDED(m_primary->Blt(&to, m_offscreen, &from, DDBLT_WAIT, nullptr));
}

LRESULT CDirectShowWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // These messages carry client coordinates, so the point is remapped for the parent: (10, 20)
    // in a window placed at (5, 5) arrives as (15, 25).
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        const HWND parent = ::GetParent(m_hWnd);
        if (!parent) return 1;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::MapWindowPoints(m_hWnd, parent, &p, 1);
        return ::SendMessage(parent, message, wParam, MAKELPARAM(p.x, p.y));
    }
    switch (message) {
    // The wheel message lies outside the range above and carries screen coordinates, so it is
    // forwarded unchanged.
    case WM_MOUSEWHEEL:
        if (const HWND parent = ::GetParent(m_hWnd)) return ::SendMessage(parent, message, wParam, lParam);
        break;
    case WM_DISPLAYCHANGE:
        InitDirectDraw();
        return Default();
    case WM_POWERBROADCAST:
        if (wParam == PBT_POWERSETTINGCHANGE && lParam &&
            IsDisplaySetting(reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam)->PowerSetting)) {
            InitDirectDraw();
            return Default();
        }
        break;
    // A sent message runs on the window's thread, which then counts as the locking thread. A lock
    // taken by this message therefore has to be ended by WM_USER + 2 or on that thread.
    case WM_USER + 1:
        return LockSurface(reinterpret_cast<SurfaceLock*>(lParam)) ? 1 : 0;
    case WM_USER + 2: {
        auto* lock = reinterpret_cast<SurfaceLock*>(lParam);
        if (!UnlockSurface(lock)) return 0;
        return Present() ? 1 : 0;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

int CDirectShowWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The result is ignored: the window exists without DirectDraw too, and the next resize or
    // display change tries again.
    InitDirectDraw();
    return 0;
}

void CDirectShowWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (m_hWnd) InitDirectDraw();
}

void CDirectShowWnd::OnDestroy() {
    {
        CSingleLock hold(&m_ddLock, TRUE);
        ReleaseDirectDraw();
    }
    CWnd::OnDestroy();
}

void CDirectShowWnd::OnPaint() {
    CPaintDC dc(this); // validates; the picture comes only from Present
}
