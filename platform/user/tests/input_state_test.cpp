// Injected input, scroll bar state and the system's metrics.
#include "recorder.h"

#include <testing/ui.h>
#include <user/input.h>

#include <gtest/gtest.h>

namespace input_state_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;

namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        rec.SetHook([this](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (m == WM_LBUTTONDOWN) clicked = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (m == WM_CHAR) typed += wchar_t(w);
            return std::nullopt;
        });
    }
    void TearDown() override {
        rec.SetHook(nullptr);
        if (IsWindow(top)) DestroyWindow(top);
        PumpUntilIdle();
    }
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, top);
    POINT clicked{-1, -1};
    std::wstring typed;
};

TEST_F(Input, MouseGoesToTheWindowUnderThePointOrTheCapture) {
    rec.Watch({WM_LBUTTONDOWN, WM_LBUTTONUP});
    zt::testing::Click(child, POINT{3, 4});
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_LBUTTONDOWN, true}, {child, WM_LBUTTONUP, true}}));
    EXPECT_EQ(clicked.x, 3);
    EXPECT_EQ(clicked.y, 4);
    SetCapture(top);
    zt::testing::Click(child, POINT{3, 4});
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_LBUTTONDOWN, true}, {top, WM_LBUTTONUP, true}}));
    EXPECT_EQ(clicked.x, 53); // in the capturing window's coordinates
    ReleaseCapture();
    // A disabled child gives its clicks to nobody below it: the parent gets them.
    EnableWindow(child, FALSE);
    zt::testing::Click(child, POINT{1, 1});
    EXPECT_EQ(rec.Take().front().hwnd, top);
}

TEST_F(Input, KeysGoToTheFocusAndBecomeCharacters) {
    SetFocus(child);
    zt::testing::PressKey('A');
    zt::testing::PressKey('7');
    EXPECT_EQ(typed, L"a7");
    zt::user::InjectKey(VK_SHIFT, true);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    zt::testing::PressKey('B');
    zt::user::InjectKey(VK_SHIFT, false);
    EXPECT_EQ(typed, L"a7B");
    rec.Watch({WM_MOUSEWHEEL});
    zt::testing::Wheel(child, POINT{1, 1}, -WHEEL_DELTA);
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_MOUSEWHEEL, true}, {top, WM_MOUSEWHEEL, false}}));
}

TEST_F(Input, KeysGivenBeforeAClickIsHandledGoWhereTheClickPutTheFocusWithTheirShiftState) {
    // The child takes the focus when clicked, as an edit field does.
    rec.SetHook([this](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_LBUTTONDOWN && h == child) SetFocus(child);
        if (m == WM_CHAR) typed += wchar_t(w);
        return std::nullopt;
    });
    SetFocus(top);
    POINT p{5, 5};
    ClientToScreen(child, &p);
    rec.Watch({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    // All given at once, as a display hands over what a quick person did: the click, then
    // Shift+X, Shift let go before the program has taken any of it.
    zt::user::InjectMouse(WM_LBUTTONDOWN, p);
    zt::user::InjectMouse(WM_LBUTTONUP, p);
    zt::user::InjectKey(VK_SHIFT, true);
    zt::user::InjectKey('X', true);
    zt::user::InjectKey('X', false);
    zt::user::InjectKey(VK_SHIFT, false);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    PumpUntilIdle();
    EXPECT_EQ(typed, L"X");
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_KEYDOWN, true},
                                              {child, WM_KEYDOWN, true},
                                              {child, WM_CHAR, true},
                                              {child, WM_KEYUP, true},
                                              {child, WM_KEYUP, true}}));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // A key no window of the thread can take is dropped, not kept for a later focus.
    SetFocus(nullptr);
    SetActiveWindow(nullptr);
    zt::testing::PressKey('Q');
    SetFocus(child);
    zt::testing::PressKey('R');
    EXPECT_EQ(typed, L"Xr");
}

// Leave tracking: one WM_MOUSELEAVE when the pointer goes to another window or to none of
// the program's, at once when it is not over the window; none after a cancel.
TEST_F(Input, ATrackedWindowIsToldOnceWhenThePointerLeavesIt) {
    rec.Watch({WM_MOUSELEAVE});
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, child, 0};
    zt::testing::MouseMove(child, POINT{5, 5});
    ASSERT_TRUE(TrackMouseEvent(&track));
    zt::testing::MouseMove(child, POINT{10, 10});
    EXPECT_TRUE(rec.Take().empty()) << "still over it";
    zt::testing::MouseMove(top, POINT{5, 5});
    zt::testing::MouseMove(top, POINT{6, 6});
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_MOUSELEAVE, true}}));

    zt::testing::MouseMove(child, POINT{5, 5});
    ASSERT_TRUE(TrackMouseEvent(&track));
    zt::user::InjectMouse(WM_MOUSEMOVE, POINT{-30, -30}); // off every window
    PumpUntilIdle();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_MOUSELEAVE, true}}));
    // Not over it: told at once.
    ASSERT_TRUE(TrackMouseEvent(&track));
    PumpUntilIdle();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_MOUSELEAVE, true}}));
    // Cancelled: nothing.
    zt::testing::MouseMove(child, POINT{5, 5});
    ASSERT_TRUE(TrackMouseEvent(&track));
    track.dwFlags = TME_LEAVE | TME_CANCEL;
    ASSERT_TRUE(TrackMouseEvent(&track));
    zt::testing::MouseMove(top, POINT{5, 5});
    EXPECT_TRUE(rec.Take().empty());
}

TEST_F(Input, ScrollBarsKeepTheirRangePageAndPosition) {
    RECT before, after;
    GetClientRect(top, &before);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
    EXPECT_EQ(SetScrollInfo(top, SB_VERT, &si, TRUE), 90); // the last page starts at 90
    EXPECT_EQ(SetScrollPos(top, SB_VERT, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(top, SB_VERT), 0);
    SCROLLINFO out{sizeof out, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(top, SB_VERT, &out));
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 10u);
    // The range shows the bar, which takes its room from the client area.
    GetClientRect(top, &after);
    EXPECT_EQ(before.right - after.right, GetSystemMetrics(SM_CXVSCROLL));
    ShowScrollBar(top, SB_VERT, FALSE);
    GetClientRect(top, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_FALSE(SetScrollRange(top, 7, 0, 1, TRUE));
}

TEST(Metrics, SizesColoursAndTheMenuFont) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
    EXPECT_LT(m.lfMenuFont.lfHeight, 0);
    EXPECT_EQ(m.lfMenuFont.lfWeight, FW_NORMAL);
    EXPECT_NE(m.lfMenuFont.lfFaceName[0], L'\0');
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
}

} // namespace

} // namespace
} // namespace input_state_test
