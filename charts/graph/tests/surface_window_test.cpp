// The DirectDraw surface window: surface size and memory, display changes, failures of each
// DirectDraw step, mouse forwarding to the parent, and presenting through the user messages.
#include "DirectShowWnd.h"

#include <gdi/ddraw_window.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace surface_window_test {
namespace {

using zt::gdi::DirectDrawFaults;
using zt::gdi::SetDirectDrawFaults;

// Gives the tests the DirectDraw objects to look at.
class SurfaceWindow : public CDirectShowWnd {
public:
    using CDirectShowWnd::m_dd7;
    using CDirectShowWnd::m_offscreen;
    using CDirectShowWnd::m_primary;
    using CDirectShowWnd::m_surfaceWidth;

    // Gives 0 both when there is no offscreen surface and when it can't be described, so a test
    // that expects a memory flag fails in either case.
    DWORD OffscreenCaps() const {
        DDSURFACEDESC2 d{};
        // DirectDraw takes the version of the structure from dwSize, so the call fails if it isn't
        // set first.
        d.dwSize = sizeof d;
        return m_offscreen && SUCCEEDED(m_offscreen->GetSurfaceDesc(&d)) ? d.ddsCaps.dwCaps : 0;
    }
};

// A parent that records the messages it gets.
class Parent : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> got;
    // Handed back for recorded messages. A test that gets 77 from a SendMessage to the child
    // window knows that the parent's result came back through it.
    LRESULT answer = 77;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The mouse message numbers from WM_MOUSEMOVE to WM_MBUTTONDBLCLK are contiguous; the
        // wheel lies just past them and is named apart. Recorded messages stop here and don't
        // reach the default processing.
        if ((message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) || message == WM_MOUSEWHEEL) {
            got.push_back({message, wParam, lParam});
            return answer;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SurfaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDirectDrawFaults({});
        // A popup without a border has its client origin at its window origin, screen (200, 100).
        // The expected mouse points and snapshot pixels rest on this.
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 200, 100, 60, 40,
                                    nullptr, nullptr));
        // The child sits at (10, 5) in the parent and is 32 by 16 pixels, the size most locks
        // below ask for.
        ASSERT_TRUE(window.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 5, 42, 21), &parent, 1));
        EXPECT_TRUE(window.GetExStyle() & WS_EX_TRANSPARENT);
        zt::testing::PumpUntilIdle();
    }
    void TearDown() override {
        SetDirectDrawFaults({});
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so either window may be
        // missing here. The child goes first, as destroying the parent would take it along.
        if (window.GetSafeHwnd()) window.DestroyWindow();
        if (parent.GetSafeHwnd()) parent.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }

    // Builds a request for LockSurface, which fills in the pixels, pitch and rect. A size of 0 by
    // 0 asks for the surface as it stands and fails if there is none.
    static SurfaceLock Lock(int width, int height) {
        SurfaceLock lock;
        lock.width = width;
        lock.height = height;
        lock.bitsPerPixel = 32;
        return lock;
    }

    Parent parent;
    SurfaceWindow window;
};

TEST_F(SurfaceWindowTest, LockTakesTheCurrentSizeOrMakesTheSurfaceAnew) {
    SurfaceLock none = Lock(0, 0);
    EXPECT_FALSE(window.LockSurface(&none)) << "no surface yet";

    SurfaceLock a = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&a));
    EXPECT_NE(a.pixels, nullptr);
    // 32 pixels of 4 bytes need 128 bytes, but a row may be padded, so code that walks the rows
    // must step by the pitch.
    EXPECT_GE(a.pitch, 32 * 4);
    EXPECT_EQ(a.rect.right, 32);
    EXPECT_TRUE(window.OffscreenCaps() & DDSCAPS_VIDEOMEMORY);
    SurfaceLock busy = Lock(0, 0);
    EXPECT_FALSE(window.LockSurface(&busy)) << "one lock at a time";
    ASSERT_TRUE(window.UnlockSurface(&a));
    EXPECT_EQ(a.pixels, nullptr);

    SurfaceLock same = Lock(0, 0);
    ASSERT_TRUE(window.LockSurface(&same));
    EXPECT_EQ(same.width, 32);
    EXPECT_EQ(same.height, 16);
    ASSERT_TRUE(window.UnlockSurface(&same));

    DirectDrawFaults f;
    f.videoMemoryFull = true;
    SetDirectDrawFaults(f);
    // The size has to differ from 32 by 16, or the surface already in video memory would serve and
    // the fallback to system memory would not be reached.
    SurfaceLock bigger = Lock(20, 30);
    ASSERT_TRUE(window.LockSurface(&bigger));
    EXPECT_TRUE(window.OffscreenCaps() & DDSCAPS_SYSTEMMEMORY);
    EXPECT_EQ(window.m_surfaceWidth, 20u);
    ASSERT_TRUE(window.UnlockSurface(&bigger));

    f.systemMemoryFull = true;
    SetDirectDrawFaults(f);
    // One column more than the last surface forces a new one, and with both faults set neither
    // kind of memory can hold it.
    SurfaceLock none2 = Lock(21, 30);
    EXPECT_FALSE(window.LockSurface(&none2));
    SurfaceLock after = Lock(0, 0);
    EXPECT_FALSE(window.LockSurface(&after)) << "the old surface is gone";
}

TEST_F(SurfaceWindowTest, DisplayChangesMakeTheSurfaceAgainAndDrawingGoesOn) {
    SurfaceLock a = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&a));
    ASSERT_TRUE(window.UnlockSurface(&a));

    // SendMessage returns after the handler has run, so the members can be checked at once. The
    // primary surface is back by then, while the offscreen one waits for the next lock.
    window.SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_EQ(window.m_offscreen, nullptr);
    EXPECT_NE(window.m_primary, nullptr);
    SurfaceLock b = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&b));
    ASSERT_TRUE(window.UnlockSurface(&b));

    // A display setting the window was registered for does the same; another one does not.
    POWERBROADCAST_SETTING monitor{GUID_MONITOR_POWER_ON, 4, {1}};
    window.SendMessage(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&monitor));
    EXPECT_EQ(window.m_offscreen, nullptr);
    SurfaceLock c = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&c));
    ASSERT_TRUE(window.UnlockSurface(&c));
    POWERBROADCAST_SETTING other{GUID_NULL, 4, {1}};
    window.SendMessage(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&other));
    EXPECT_NE(window.m_offscreen, nullptr);

    // A surface lost meanwhile is restored at the next lock, which says its pixels are gone.
    zt::gdi::LoseDirectDrawSurfaces();
    SurfaceLock d = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&d));
    EXPECT_TRUE(window.TakeContentsLost());
    // Taking the flag clears it, so a loss is reported once and the caller must redraw everything
    // on that report.
    EXPECT_FALSE(window.TakeContentsLost());
    ASSERT_TRUE(window.UnlockSurface(&d));
}

TEST_F(SurfaceWindowTest, ASurfaceLockedByAnotherThreadFailsAtOnceAndOutlivesADisplayChange) {
    SurfaceLock warm = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&warm));
    ASSERT_TRUE(window.UnlockSurface(&warm));

    // A slow client holds the surface locked on its own thread until told to finish.
    std::promise<void> locked, finish;
    std::promise<bool> unlocked;
    std::thread client([&] {
        SurfaceLock lock = Lock(0, 0);
        if (!window.LockSurface(&lock)) {
            // Both promises are kept on this path too; otherwise the test thread would wait
            // forever for the lock or the result.
            locked.set_value();
            unlocked.set_value(false);
            return;
        }
        locked.set_value();
        finish.get_future().wait();
        // The pixels are still the client's after the window released its surface.
        std::memset(lock.pixels, 0x5A, static_cast<size_t>(lock.pitch) * 16);
        unlocked.set_value(window.UnlockSurface(&lock));
    });
    locked.get_future().wait();

    // Another drawing thread is refused without waiting for the client.
    auto second = std::async(std::launch::async, [&] {
        SurfaceLock lock = Lock(0, 0);
        return window.LockSurface(&lock);
    });
    if (second.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The client must be let go and joined before FAIL returns: destroying a joinable
        // std::thread ends the process, and the future from std::async blocks in its destructor
        // until its thread is done.
        finish.set_value();
        client.join();
        FAIL() << "a busy surface must fail at once";
    }
    EXPECT_FALSE(second.get());
    // The window thread neither waits for the client nor frees the pixels it writes.
    window.SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_EQ(window.m_offscreen, nullptr);

    finish.set_value();
    auto done = unlocked.get_future();
    client.join();
    EXPECT_TRUE(done.get());
    // The display change left no surface, so this lock must name a size; 0 by 0 would be refused.
    SurfaceLock after = Lock(32, 16);
    ASSERT_TRUE(window.LockSurface(&after));
    EXPECT_TRUE(window.UnlockSurface(&after));
}

TEST_F(SurfaceWindowTest, EachFailingStepLeavesNothingHalfMadeAndALaterInitRecovers) {
    struct Case {
        const char* name;
        DirectDrawFaults faults;
    };
    DirectDrawFaults noDriver, mode, primary;
    noDriver.noDriver = true;
    mode.displayModeFails = true;
    primary.primaryFails = true;
    for (const Case& c :
         {Case{"no driver", noDriver}, Case{"display mode", mode}, Case{"primary", primary}}) {
        SCOPED_TRACE(c.name);
        SetDirectDrawFaults(c.faults);
        // From the second case on, the round before left working objects, so the null checks also
        // show that a failed init drops the former ones.
        EXPECT_FALSE(window.InitDirectDraw());
        EXPECT_EQ(window.m_dd7, nullptr);
        EXPECT_EQ(window.m_primary, nullptr);
        SurfaceLock lock = Lock(8, 8);
        EXPECT_FALSE(window.LockSurface(&lock));
        EXPECT_EQ(window.SendMessage(WM_USER + 2, 0, reinterpret_cast<LPARAM>(&lock)), 0);
        SetDirectDrawFaults({});
        EXPECT_TRUE(window.InitDirectDraw());
        // The request refused above is used again, so a failed lock must leave its width and
        // height as they were.
        ASSERT_TRUE(window.LockSurface(&lock));
        ASSERT_TRUE(window.UnlockSurface(&lock));
    }
}

TEST_F(SurfaceWindowTest, MouseMessagesReachTheParentAtTheSameScreenPoint) {
    zt::testing::Click(window, POINT{5, 7});
    ASSERT_GE(parent.got.size(), 2u);
    EXPECT_EQ(parent.got[0].message, WM_LBUTTONDOWN);
    // The click at (5, 7) in the child becomes (5 + 10, 7 + 5) = (15, 12) in the parent's client
    // area.
    EXPECT_EQ(GET_X_LPARAM(parent.got[0].lParam), 15);
    EXPECT_EQ(GET_Y_LPARAM(parent.got[0].lParam), 12);

    parent.got.clear();
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so the point must
    // pass unchanged. This one lies over the child, at its point (20, 10).
    const LPARAM screen = MAKELPARAM(230, 115);
    EXPECT_EQ(window.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), screen), 77);
    ASSERT_EQ(parent.got.size(), 1u);
    EXPECT_EQ(parent.got[0].lParam, screen);
    EXPECT_EQ(parent.got[0].wParam, MAKEWPARAM(MK_CONTROL, 120));

    // Points left of or above the window stay negative on the way up.
    parent.got.clear();
    EXPECT_EQ(window.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-3, -2)), 77);
    ASSERT_EQ(parent.got.size(), 1u);
    // -3 + 10 = 7 and -2 + 5 = 3.
    EXPECT_EQ(GET_X_LPARAM(parent.got[0].lParam), 7);
    EXPECT_EQ(GET_Y_LPARAM(parent.got[0].lParam), 3);

    SurfaceWindow alone;
    ASSERT_TRUE(alone.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // Without a parent to ask, the window answers 1 itself.
    EXPECT_EQ(alone.SendMessage(WM_LBUTTONDOWN, 0, 0), 1);
    alone.DestroyWindow();
}

TEST_F(SurfaceWindowTest, UserMessagesLockUnlockAndPresentThePixels) {
    SurfaceLock none = Lock(0, 0);
    // The count isn't tied to this window, so the test compares it with its value at the start.
    const auto presents = zt::gdi::DirectDrawPresentCount();
    // WM_USER + 1 locks and WM_USER + 2 unlocks and presents, both with a SurfaceLock pointer in
    // lParam; 0 means failure, and nothing is presented then.
    EXPECT_EQ(window.SendMessage(WM_USER + 1, 0, reinterpret_cast<LPARAM>(&none)), 0);
    EXPECT_EQ(window.SendMessage(WM_USER + 2, 0, reinterpret_cast<LPARAM>(&none)), 0);
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), presents);

    // Half the client size: the picture is stretched over the whole client area.
    SurfaceLock lock = Lock(16, 8);
    ASSERT_EQ(window.SendMessage(WM_USER + 1, 0, reinterpret_cast<LPARAM>(&lock)), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lock.pixels) + y * lock.pitch)[x] =
                x < 8 ? 0xFF0000 : 0x0000FF;
    ASSERT_EQ(window.SendMessage(WM_USER + 2, 0, reinterpret_cast<LPARAM>(&lock)), 1);
    EXPECT_EQ(lock.pixels, nullptr);
    EXPECT_EQ(lock.pitch, 0);
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), presents + 1);

    auto shot = zt::user::Snapshot(parent);
    ASSERT_TRUE(shot);
    // The top byte of a pixel carries no colour and is masked off.
    auto at = [&](int x, int y) { return reinterpret_cast<const DWORD*>(shot->Row(y))[x] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 5), 0xFF0000u);  // the window's top-left
    // Source columns 0 to 7 stretch to 0 to 15 in the child, 10 to 25 in the parent, so 25 is the
    // last red column and 26 the first blue one. The bottom row is 5 + 15 = 20.
    EXPECT_EQ(at(25, 20), 0xFF0000u); // left half, bottom row
    EXPECT_EQ(at(26, 5), 0x0000FFu);  // right half
    EXPECT_EQ(at(41, 20), 0x0000FFu); // bottom-right
}

} // namespace
} // namespace surface_window_test
