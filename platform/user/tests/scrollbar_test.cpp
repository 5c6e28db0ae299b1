// The standard scroll bars of a window's frame: a range shows them, and a person's clicks and
// drags on them, routed by the window system, become WM_HSCROLL and WM_VSCROLL.
#include "recorder.h"

#include <gdi/dib_section.h>
#include <testing/clock.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <string>

namespace scrollbar_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;

constexpr int kBar = 17; // the bars' thickness

class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override {
        rec.SetHook([this](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (h == top && (m == WM_HSCROLL || m == WM_VSCROLL)) {
                log += (m == WM_HSCROLL ? "h" : "v") + std::to_string(LOWORD(w));
                if (LOWORD(w) == SB_THUMBTRACK || LOWORD(w) == SB_THUMBPOSITION)
                    log += ":" + std::to_string(HIWORD(w));
                log += " ";
            }
            if (h == top && m == WM_SIZE) ++sizes;
            return std::nullopt;
        });
    }
    void TearDown() override {
        rec.SetHook(nullptr);
        if (IsWindow(top)) DestroyWindow(top);
        PumpUntilIdle();
    }
    // Points of the horizontal bar, in the window's client coordinates (below the client area).
    POINT OnHorzBar(int x) const { return POINT{x, client().bottom + kBar / 2}; }
    RECT client() const {
        RECT r;
        GetClientRect(top, &r);
        return r;
    }
    void Press(POINT at) {
        zt::user::ForgetLastPress();
        ClientToScreen(top, &at);
        zt::user::InjectMouse(WM_LBUTTONDOWN, at);
        PumpUntilIdle();
    }
    void MoveTo(POINT at) {
        ClientToScreen(top, &at);
        zt::user::InjectMouse(WM_MOUSEMOVE, at);
        PumpUntilIdle();
    }
    void Release(POINT at) {
        ClientToScreen(top, &at);
        zt::user::InjectMouse(WM_LBUTTONUP, at);
        PumpUntilIdle();
    }
    std::string Take() { return std::exchange(log, {}); }

    Recorder rec;
    // 200 wide: the horizontal bar is 200 long, arrows of 17, a track of 166.
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
    std::string log;
    int sizes = 0;
};

TEST_F(ScrollBars, ARangeShowsTheBarWhichTakesItsRoomFromTheClientArea) {
    const RECT before = client();
    SetScrollRange(top, SB_HORZ, 0, 100, TRUE);
    EXPECT_NE(GetWindowLongW(top, GWL_STYLE) & WS_HSCROLL, 0);
    EXPECT_EQ(before.bottom - client().bottom, kBar);
    EXPECT_EQ(sizes, 1) << "the smaller client area is told";
    // Nothing to scroll: the bar goes, unless it is asked to stay (then it is disabled).
    SCROLLINFO all{sizeof all, SIF_RANGE | SIF_PAGE, 0, 99, 100, 0, 0};
    SetScrollInfo(top, SB_HORZ, &all, TRUE);
    EXPECT_EQ(GetWindowLongW(top, GWL_STYLE) & WS_HSCROLL, 0);
    EXPECT_EQ(client().bottom, before.bottom);
    all.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(top, SB_VERT, &all, TRUE);
    EXPECT_NE(GetWindowLongW(top, GWL_STYLE) & WS_VSCROLL, 0);
    SetScrollRange(top, SB_VERT, 0, 0, TRUE);
    EXPECT_EQ(GetWindowLongW(top, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(client().right, 200);
}

TEST_F(ScrollBars, ArrowsAndTheTrackStepAndTheThumbFollowsADrag) {
    // A page of 50 in 0..199: the thumb is a quarter of the track (41 of 166) and can go 125.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 199, 50, 0, 0};
    SetScrollInfo(top, SB_HORZ, &si, TRUE);
    // A child wider than the client area does not cover the bar.
    HWND wide = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 400, 200, top);
    Press(OnHorzBar(195));
    Release(OnHorzBar(195));
    EXPECT_EQ(Take(), "h1 h8 ");
    Press(OnHorzBar(150)); // the track right of the thumb
    Release(OnHorzBar(150));
    EXPECT_EQ(Take(), "h3 h8 ");
    Press(OnHorzBar(3));
    Release(OnHorzBar(3));
    EXPECT_EQ(Take(), "h0 h8 ");

    // The thumb at 0 spans 17..58 and can go 125 for 150 positions; taken at 30, moved 50 and
    // 100 to the right, it is at 60 and 120.
    Press(OnHorzBar(30));
    EXPECT_EQ(Take(), "");
    MoveTo(OnHorzBar(80));
    MoveTo(OnHorzBar(130));
    MoveTo(POINT{130, 400}); // the pointer may leave the window: the bar keeps the mouse
    Release(POINT{130, 400});
    EXPECT_EQ(Take(), "h5:60 h5:120 h4:120 h8 ");
    EXPECT_EQ(GetCapture(), nullptr);
    // The window sets the position itself; the next drag starts from there and stops at the end.
    SetScrollPos(top, SB_HORZ, 120, TRUE);
    Press(OnHorzBar(120));
    MoveTo(OnHorzBar(199));
    Release(OnHorzBar(199));
    EXPECT_EQ(Take(), "h5:150 h4:150 h8 ");
    // The whole drag given faster than the thread takes it, as the display gives a quick one: the
    // moves after the press, even off the bar, are the bar's.
    SetScrollPos(top, SB_HORZ, 0, TRUE);
    POINT at = OnHorzBar(30), off{130, 400};
    ClientToScreen(top, &at);
    ClientToScreen(top, &off);
    zt::user::ForgetLastPress();
    zt::user::InjectMouse(WM_LBUTTONDOWN, at);
    zt::user::InjectMouse(WM_MOUSEMOVE, off);
    zt::user::InjectMouse(WM_LBUTTONUP, off);
    PumpUntilIdle();
    EXPECT_EQ(Take(), "h5:120 h4:120 h8 ");
    EXPECT_EQ(GetCapture(), nullptr);
    // Away from the bar, clicks are the windows' own.
    rec.Watch({WM_LBUTTONDOWN});
    zt::testing::Click(top, POINT{5, 5});
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{wide, WM_LBUTTONDOWN, true}}));
    EXPECT_EQ(Take(), "");
}

TEST_F(ScrollBars, AHeldArrowRepeatsUntilReleased) {
    zt::testing::ManualClock clock;
    SetScrollRange(top, SB_VERT, 0, 100, TRUE);
    const POINT down{client().right + kBar / 2, client().bottom - 3};
    Press(down);
    EXPECT_EQ(Take(), "v1 ");
    zt::testing::AdvanceAndPump(clock, 399);
    EXPECT_EQ(Take(), "");
    zt::testing::AdvanceAndPump(clock, 1);
    zt::testing::AdvanceAndPump(clock, 100);
    EXPECT_EQ(Take(), "v1 v1 v1 ");
    Release(down);
    zt::testing::AdvanceAndPump(clock, 500);
    EXPECT_EQ(Take(), "v8 ");
}

TEST_F(ScrollBars, TheThumbIsDrawnWhereThePositionSays) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 199, 50, 0, 0};
    SetScrollInfo(top, SB_HORZ, &si, TRUE);
    PumpUntilIdle();
    // In window coordinates the bar's middle row is at the client's bottom + 8.
    auto face = [&](int x) {
        auto shot = zt::user::Snapshot(top);
        const auto* row = reinterpret_cast<const DWORD*>(shot->Row(client().bottom + kBar / 2));
        return (row[x] & 0xFFFFFF) == (GetSysColor(COLOR_BTNFACE) & 0xFFFFFF) ? 'T' : '.';
    };
    EXPECT_EQ(std::string({face(40), face(120)}), "T.");
    SetScrollPos(top, SB_HORZ, 150, TRUE);
    EXPECT_EQ(std::string({face(40), face(120), face(160)}), "..T");
}

} // namespace
} // namespace scrollbar_test
