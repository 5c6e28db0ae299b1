// The DirectDraw stand-in: creation and its failures, surface memory, locking, lost surfaces,
// and blits that land in a window's back buffer, read back through a snapshot.
#include <ddraw.h>
#include <gdi/ddraw_window.h>
#include <user/snapshot.h>
#include <user/winuser.h>

#include <testing/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace ddraw_test {
namespace {

using zt::gdi::DirectDrawFaults;
using zt::gdi::SetDirectDrawFaults;

// Owns one COM reference and releases it at scope end, so a test that stops at a failed ASSERT
// still lets go of its surface. operator& hands out the raw slot for creation calls to fill and
// does not release what it held, so fill each object once. Do not copy one: both copies would
// release the same reference.
template <class T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Describes a 32-bit RGB surface with red in the high colour byte. The callers that test refusals
// start from this and spoil one field.
DDSURFACEDESC2 Offscreen(DWORD width, DWORD height, DWORD caps) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddsCaps.dwCaps = caps;
    d.ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    return d;
}

// Only the caps are flagged: a primary surface takes its size and format from the display mode,
// not from the caller.
DDSURFACEDESC2 Primary() {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return d;
}

// Gives each test its own DirectDraw object, plus a window and a clipped primary surface for those
// that ask. Members are destroyed in reverse order after TearDown, so the clipper and the primary
// go before dd, the object that created them.
class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fault switches are set through a free function and outlive a test, so they are
        // cleared both here and in TearDown; otherwise a switch left on by one test would break
        // the next.
        SetDirectDrawFaults({});
        LPDIRECTDRAW dd1 = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd1, nullptr), DD_OK);
        ASSERT_EQ(dd1->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd.p)), S_OK);
        // QueryInterface gave dd a reference of its own, so the first interface can be dropped.
        dd1->Release();
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override {
        SetDirectDrawFaults({});
        if (window) DestroyWindow(window);
        zt::testing::PumpUntilIdle();
    }

    // A borderless visible window whose client area is at (left, top) on the screen.
    HWND MakeWindow(int left, int top, int width, int height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = L"DirectDrawTarget";
        // The result is ignored on purpose: a later test in the same process finds the class
        // already registered, and creating the window works all the same.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"DirectDrawTarget", L"", WS_POPUP | WS_VISIBLE, left, top, width, height,
                                 nullptr, nullptr, nullptr, nullptr);
        zt::testing::PumpUntilIdle();
        return window;
    }

    // A primary surface clipped to `to`.
    void MakePrimary(HWND to) {
        // A failed ASSERT leaves only this helper, not the test that called it. A null window is
        // accepted too, which gives a primary whose clipper has no window.
        DDSURFACEDESC2 d = Primary();
        ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, to), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper.p), DD_OK);
    }

    // Fills the surface with pixel(x, y).
    template <class F> void Paint(IDirectDrawSurface7* s, F pixel) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
        // lPitch counts bytes and may exceed the width times 4, so the row offset is added to a
        // BYTE pointer before the cast to pixels.
        for (DWORD y = 0; y < d.dwHeight; ++y)
            for (DWORD x = 0; x < d.dwWidth; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.lpSurface) + y * d.lPitch)[x] = pixel(x, y);
        ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    }

    Released<IDirectDraw7> dd;
    Released<IDirectDrawSurface7> primary;
    Released<IDirectDrawClipper> clipper;
    HWND window = nullptr;
};

TEST_F(DirectDrawTest, EachStepFailsAsItsSwitchSays) {
    DirectDrawFaults f;
    f.noDriver = true;
    SetDirectDrawFaults(f);
    // The out pointers start as 1, not null, so the checks below prove that a failed creation
    // clears them. The dd made in SetUp predates the switch and is still used for the later steps.
    LPDIRECTDRAW dd1 = reinterpret_cast<LPDIRECTDRAW>(1);
    EXPECT_TRUE(FAILED(DirectDrawCreate(nullptr, &dd1, nullptr)));
    EXPECT_EQ(dd1, nullptr);
    void* dd7 = reinterpret_cast<void*>(1);
    EXPECT_TRUE(FAILED(DirectDrawCreateEx(nullptr, &dd7, IID_IDirectDraw7, nullptr)));
    EXPECT_EQ(dd7, nullptr);

    f = {};
    f.displayModeFails = true;
    SetDirectDrawFaults(f);
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    EXPECT_TRUE(FAILED(dd->GetDisplayMode(&mode)));

    f = {};
    f.primaryFails = true;
    SetDirectDrawFaults(f);
    DDSURFACEDESC2 d = Primary();
    LPDIRECTDRAWSURFACE7 s = nullptr;
    EXPECT_TRUE(FAILED(dd->CreateSurface(&d, &s, nullptr)));
    EXPECT_EQ(s, nullptr);

    // With the switches off, the same object answers again, and the mode must match the screen
    // metrics at 32 bits per pixel.
    SetDirectDrawFaults({});
    ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, DWORD(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(mode.dwHeight, DWORD(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0xFF0000u);
}

// An explicit request for video or system memory fails when that memory is full, while a surface
// that names neither tries video memory first and then falls back. Each row gives the caps, the
// two full switches, the expected result and where the surface must end up.
TEST_F(DirectDrawTest, SurfacesGoToVideoMemoryAndFallBackToSystemMemory) {
    struct Case {
        DWORD caps;
        bool videoFull, systemFull;
        HRESULT result;
        DWORD placedIn;
    };
    const Case cases[] = {
        {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, false, false, DD_OK, DDSCAPS_VIDEOMEMORY},
        {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, true, false, DDERR_OUTOFVIDEOMEMORY, 0},
        {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, true, false, DD_OK, DDSCAPS_SYSTEMMEMORY},
        {DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, true, true, DDERR_OUTOFMEMORY, 0},
        {DDSCAPS_OFFSCREENPLAIN, true, false, DD_OK, DDSCAPS_SYSTEMMEMORY},
        {DDSCAPS_OFFSCREENPLAIN, false, false, DD_OK, DDSCAPS_VIDEOMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " video full " << c.videoFull);
        DirectDrawFaults f;
        f.videoMemoryFull = c.videoFull;
        f.systemMemoryFull = c.systemFull;
        SetDirectDrawFaults(f);
        // An odd width makes the pitch check count: 33 pixels need at least 132 bytes a row, and
        // padding beyond that is allowed.
        DDSURFACEDESC2 d = Offscreen(33, 7, c.caps);
        Released<IDirectDrawSurface7> s;
        ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(s.p, nullptr);
            continue;
        }
        DDSURFACEDESC2 got{};
        got.dwSize = sizeof got;
        ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
        EXPECT_EQ(got.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.placedIn);
        EXPECT_EQ(got.dwWidth, 33u);
        EXPECT_GE(got.lPitch, 33 * 4);
    }
}

// Each descriptor is wrong in one way only, so a success points at the check that let it through:
// a 16-bit format, a missing width flag, a zero width, a size of 100000 x 100000 (40,000,000,000
// bytes at 4 a pixel, more than 32 bits can count) and a wrong dwSize.
TEST_F(DirectDrawTest, SurfacesRefuseWhatTheyCannotBe) {
    const DDPIXELFORMAT rgb16{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    DDSURFACEDESC2 wrongFormat = Offscreen(8, 8, DDSCAPS_OFFSCREENPLAIN);
    wrongFormat.ddpfPixelFormat = rgb16;
    DDSURFACEDESC2 noSize = Offscreen(8, 8, DDSCAPS_OFFSCREENPLAIN);
    noSize.dwFlags &= ~DDSD_WIDTH;
    DDSURFACEDESC2 zero = Offscreen(0, 8, DDSCAPS_OFFSCREENPLAIN);
    DDSURFACEDESC2 huge = Offscreen(100000, 100000, DDSCAPS_OFFSCREENPLAIN);
    DDSURFACEDESC2 badSize = Offscreen(8, 8, DDSCAPS_OFFSCREENPLAIN);
    badSize.dwSize = 12;
    for (auto* d : {&wrongFormat, &noSize, &zero, &huge, &badSize}) {
        LPDIRECTDRAWSURFACE7 s = nullptr;
        EXPECT_TRUE(FAILED(dd->CreateSurface(d, &s, nullptr)));
        EXPECT_EQ(s, nullptr);
    }
}

// Two kinds of busy are told apart: a surface already locked answers DDERR_SURFACEBUSY, while one
// made busy by the fault switch answers DDERR_WASSTILLDRAWING.
TEST_F(DirectDrawTest, LockFailsAtOnceWhileTheSurfaceIsBusy) {
    DDSURFACEDESC2 d = Offscreen(16, 4, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    RECT part{2, 1, 6, 3};
    ASSERT_EQ(s->Lock(&part, &lock, 0, nullptr), DD_OK);
    DDSURFACEDESC2 again{};
    again.dwSize = sizeof again;
    EXPECT_EQ(s->Lock(nullptr, &again, 0, nullptr), DDERR_SURFACEBUSY);
    RECT other{0, 0, 1, 1};
    // Unlocking with a rectangle other than the locked one is refused and leaves the lock in
    // place, which is why the matching Unlock after it still succeeds.
    EXPECT_EQ(s->Unlock(&other), DDERR_INVALIDRECT);
    EXPECT_EQ(s->Unlock(&part), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    DirectDrawFaults f;
    f.busy = true;
    SetDirectDrawFaults(f);
    EXPECT_EQ(s->Lock(nullptr, &again, 0, nullptr), DDERR_WASSTILLDRAWING);
    // DDLOCK_WAIT gets through even though the busy switch is still on.
    ASSERT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
}

// The whole-surface lock supplies the base address to compare with, so the test relies on the
// pixels staying in place between two locks.
TEST_F(DirectDrawTest, LockPointsAtTheRectangleWithThePitch) {
    DDSURFACEDESC2 d = Offscreen(16, 4, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    DDSURFACEDESC2 all{}, part{};
    all.dwSize = part.dwSize = sizeof all;
    ASSERT_EQ(s->Lock(nullptr, &all, 0, nullptr), DD_OK);
    BYTE* base = static_cast<BYTE*>(all.lpSurface);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    RECT r{2, 1, 6, 3};
    ASSERT_EQ(s->Lock(&r, &part, 0, nullptr), DD_OK);
    // The rectangle starts at row 1, column 2: one pitch down plus 2 pixels of 4 bytes. With a
    // pitch of 64 that is 72 bytes past the base.
    EXPECT_EQ(static_cast<BYTE*>(part.lpSurface), base + all.lPitch + 8);
    EXPECT_EQ(part.lPitch, all.lPitch);
    EXPECT_EQ(s->Unlock(&r), DD_OK);
    // The right edge, 17, is one past the 16-pixel width; such a rectangle is refused, not
    // trimmed.
    RECT outside{10, 0, 17, 1};
    EXPECT_EQ(s->Lock(&outside, &part, 0, nullptr), DDERR_INVALIDPARAMS);
}

// Losing surfaces hits both the primary and the offscreen one, and each has to be restored by
// itself. DDLOCK_WAIT does not help here: a lost surface fails at once with DDERR_SURFACELOST.
TEST_F(DirectDrawTest, ALostSurfaceRefusesWorkUntilRestored) {
    MakePrimary(MakeWindow(10, 10, 8, 8));
    DDSURFACEDESC2 d = Offscreen(8, 8, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    zt::gdi::LoseDirectDrawSurfaces();
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Blt(nullptr, s.p, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);

    DirectDrawFaults f;
    f.restoreFails = true;
    SetDirectDrawFaults(f);
    // A failed Restore must leave the surface lost, so that the real Restore below has something
    // to do.
    EXPECT_TRUE(FAILED(s->Restore()));
    SetDirectDrawFaults({});
    EXPECT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->Restore(), DD_OK); // not lost: at once
    EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(s->Lock(nullptr, &lock, 0, nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
}

// The destination rectangle is in screen coordinates, with the window's client area at (100, 50).
TEST_F(DirectDrawTest, BltStretchesIntoTheClipperWindowAndClipsToIt) {
    HWND w = MakeWindow(100, 50, 8, 4);
    MakePrimary(w);
    DDSURFACEDESC2 d = Offscreen(4, 2, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    // Every source pixel gets its own value, with the row in the top digit and the column in the
    // lowest, so a wrong pixel in the snapshot shows where it came from.
    Paint(s.p, [](DWORD x, DWORD y) { return 0x100000 * (y + 1) + x; });

    // Twice the size, shifted one pixel left of the window: column 0 of the picture is clipped.
    RECT to{99, 50, 107, 54};
    const auto before = zt::gdi::DirectDrawPresentCount();
    ASSERT_EQ(primary->Blt(&to, s.p, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // One Blt must count as exactly one present.
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), before + 1);
    auto shot = zt::user::Snapshot(w);
    ASSERT_TRUE(shot);
    // The mask drops the top byte, which carries no colour.
    auto at = [&](int x, int y) { return reinterpret_cast<const DWORD*>(shot->Row(y))[x] & 0xFFFFFF; };
    // Window column x shows picture column x + 1, taken from source column (x + 1) / 2: column 0
    // gives 0, columns 1 and 2 give 1, column 6 gives 3. Column 7 lies past the picture's right
    // edge and stays white. Rows pair up the same way, two for each source row.
    const DWORD expected[4][8] = {
        {0x100000, 0x100001, 0x100001, 0x100002, 0x100002, 0x100003, 0x100003, 0xFFFFFF},
        {0x100000, 0x100001, 0x100001, 0x100002, 0x100002, 0x100003, 0x100003, 0xFFFFFF},
        {0x200000, 0x200001, 0x200001, 0x200002, 0x200002, 0x200003, 0x200003, 0xFFFFFF},
        {0x200000, 0x200001, 0x200001, 0x200002, 0x200002, 0x200003, 0x200003, 0xFFFFFF},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(at(x, y), expected[y][x]) << x << "," << y;
}

// The clipper has no window here, yet the blit still checks its source and succeeds once that is
// unlocked.
TEST_F(DirectDrawTest, BltRefusesALockedSourceAndNeedsNoWindow) {
    MakePrimary(nullptr);
    DDSURFACEDESC2 d = Offscreen(4, 4, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(s->Lock(nullptr, &lock, 0, nullptr), DD_OK);
    // DDBLT_WAIT does not wait for a lock to be released; waiting would hang here, since the same
    // thread holds it.
    EXPECT_EQ(primary->Blt(nullptr, s.p, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(primary->Blt(nullptr, s.p, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The rectangle is 5 wide on a 4-wide source. The last call swaps the roles and shows that an
    // offscreen surface is refused as the destination from the primary.
    RECT outside{0, 0, 5, 4};
    EXPECT_EQ(primary->Blt(nullptr, s.p, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(s->Blt(nullptr, primary.p, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
}

// One thread blits without pause while the other locks, overwrites and unlocks the source. Each
// may find the surface taken, and only result codes outside the expected ones are counted.
TEST_F(DirectDrawTest, LocksAndBlitsFromTwoThreadsNeverShareThePixels) {
    HWND w = MakeWindow(0, 0, 64, 64);
    MakePrimary(w);
    DDSURFACEDESC2 d = Offscreen(64, 64, DDSCAPS_OFFSCREENPLAIN);
    Released<IDirectDrawSurface7> s;
    ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    // Results go into an atomic counter, not an ASSERT: leaving the test before join would destroy
    // a running std::thread and end the process.
    std::thread blitter([&] {
        while (!stop) {
            const HRESULT hr = primary->Blt(nullptr, s.p, nullptr, DDBLT_WAIT, nullptr);
            if (hr != DD_OK && hr != DDERR_SURFACEBUSY) ++unexpected;
        }
    });
    for (int i = 0; i < 300; ++i) {
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        // Odd rounds wait and must get the lock; even rounds do not wait and may also see
        // DDERR_WASSTILLDRAWING while a blit is reading.
        const HRESULT hr = s->Lock(nullptr, &lock, i % 2 ? DDLOCK_WAIT : 0, nullptr);
        if (hr == DD_OK) {
            // Writes all 64 rows by pitch, padding included, to keep the lock held for a while
            // with real work on the pixels.
            std::memset(lock.lpSurface, i, static_cast<size_t>(lock.lPitch) * 64);
            s->Unlock(nullptr);
        } else if (hr != DDERR_WASSTILLDRAWING || i % 2) {
            ++unexpected;
        }
    }
    // The blitter must be joined before the counter is read and before the surfaces it uses are
    // released.
    stop = true;
    blitter.join();
    EXPECT_EQ(unexpected, 0);
}

} // namespace
} // namespace ddraw_test
