// The real display under a virtual X server: pictures on the server match the window's own,
// and input sent through the server arrives as window messages.
#include "testing/build_paths.h"
#include "recorder.h"

#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/snapshot.h>
#include <user/winuser.h>
#include <win/thread.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <vector>

namespace display_test {
namespace {

using usertest::Recorder;
using zt::testing::PumpUntil;

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class DisplayIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
        x_ = xcb_connect(xvfb_.Name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    }
    void TearDown() override {
        zt::user::CloseDisplay();
        if (x_) xcb_disconnect(x_);
    }

    void Sync() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

    bool Viewable(xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    void Key(xcb_keysym_t keysym, bool press) {
        xcb_test_fake_input(x_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, zt::testing::KeycodeOf(x_, keysym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    zt::testing::VirtualDisplay xvfb_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
};

LRESULT PaintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    HBRUSH back = CreateSolidBrush(RGB(30, 120, 200));
    FillRect(dc, &r, back);
    DeleteObject(back);
    HBRUSH spot = CreateSolidBrush(RGB(250, 200, 20));
    HGDIOBJ old = SelectObject(dc, spot);
    Ellipse(dc, 10, 10, r.right - 10, r.bottom - 10);
    SelectObject(dc, old);
    DeleteObject(spot);
    EndPaint(window, &ps);
    return 0;
}

TEST_F(DisplayIntegration, ServerShowsTheWindowAsItsSnapshotPixelForPixel) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = L"ZtDisplayPainted";
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, L"ZtDisplayPainted", L"Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40,
                                 220, 160, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(WS_EX_CLIENTEDGE, L"ZtDisplayPainted", L"", WS_CHILD | WS_VISIBLE, 20, 20, 90, 60, frame,
                    nullptr, nullptr, nullptr);
    const xcb_window_t native = zt::user::NativeWindowOf(frame);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    int width = 0, height = 0;
    const std::vector<std::uint32_t> expected = zt::testing::SnapshotPixels(frame, &width, &height);
    ASSERT_EQ(width, 220);
    EXPECT_TRUE(PumpUntil([&] {
        Sync();
        return zt::testing::ShownPixels(x_, native, width, height) == expected;
    })) << "the server's picture differs from the snapshot";
    ASSERT_EQ(zt::user::SaveSnapshotPng(
                  frame, (zt::testing::BuildPath("TEST_BINARY_DIR") / "display_shown.png").wstring().c_str()),
              S_OK);

    // A move by the program moves the server's window; one by the person comes back as WM_SIZE.
    MoveWindow(frame, 60, 70, 240, 170, TRUE);
    int x = 0, shownWidth = 0;
    EXPECT_TRUE(PumpUntil([&] {
        auto* g = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, native), nullptr);
        if (g) x = g->x, shownWidth = g->width;
        std::free(g);
        return x == 60 && shownWidth == 240;
    })) << x
        << " " << shownWidth;
    const std::uint32_t place[] = {100, 110, 300, 200};
    xcb_configure_window(x_, native,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         place);
    xcb_flush(x_);
    RECT r{};
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(frame, &r);
        return r.right - r.left == 300;
    }));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 200);
    DestroyWindow(frame);
    Sync();
    EXPECT_EQ(zt::user::NativeWindowOf(frame), 0u);
}

TEST_F(DisplayIntegration, ClicksKeysAndTheCloseButtonArriveAsMessages) {
    Recorder recorder;
    std::vector<Seen> seen;
    recorder.SetHook([&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP ||
            m == WM_RBUTTONDOWN || m == WM_MOUSEWHEEL || m == WM_CLOSE || m == WM_ACTIVATE)
            seen.push_back({m, w, l});
        return std::nullopt;
    });
    HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 200, 150);
    const xcb_window_t native = zt::user::NativeWindowOf(frame);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    POINT client{0, 0};
    ClientToScreen(frame, &client);
    seen.clear();

    // A click 40, 30 into the client area, then a wheel turn.
    xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(client.x + 40),
                        std::int16_t(client.y + 30), 0);
    xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 5, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 5, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Typed keys: a, shift+b, the context-menu key, and alt+f for the menus.
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, native, XCB_CURRENT_TIME);
    Key('a', true);
    Key('a', false);
    Key(0xFFE1, true);
    Key('b', true);
    Key('b', false);
    Key(0xFFE1, false);
    Key(0xFF67, true); // the context-menu key
    Key(0xFF67, false);
    Key(0xFFE9, true);
    Key('f', true);
    Key('f', false);
    Key(0xFFE9, false);
    xcb_flush(x_);
    auto count = [&](UINT m) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.message == m; });
    };
    ASSERT_TRUE(PumpUntil([&] { return count(WM_SYSKEYUP) >= 2; })) << seen.size() << " messages";

    auto first = [&](UINT m, WPARAM w) -> const Seen* {
        for (auto& s : seen)
            if (s.message == m && (w == WPARAM(-1) || s.wParam == w)) return &s;
        return nullptr;
    };
    const Seen* down = first(WM_LBUTTONDOWN, WPARAM(-1));
    ASSERT_TRUE(down);
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 40);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 30);
    EXPECT_EQ(count(WM_LBUTTONUP), 1);
    const Seen* wheel = first(WM_MOUSEWHEEL, WPARAM(-1));
    ASSERT_TRUE(wheel);
    EXPECT_EQ(SHORT(HIWORD(wheel->wParam)), -WHEEL_DELTA);
    EXPECT_TRUE(first(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(first(WM_CHAR, L'a'));
    EXPECT_TRUE(first(WM_KEYDOWN, VK_SHIFT));
    EXPECT_TRUE(first(WM_CHAR, L'B'));
    EXPECT_TRUE(first(WM_KEYUP, VK_APPS));
    EXPECT_TRUE(first(WM_SYSKEYDOWN, VK_MENU));
    EXPECT_TRUE(first(WM_SYSKEYDOWN, 'F'));
    EXPECT_TRUE(first(WM_SYSCHAR, L'f'));
    EXPECT_FALSE(first(WM_CHAR, L'f'));

    // The close button: the window manager's request to delete the window.
    zt::testing::PressCloseButton(x_, native);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); }));
    EXPECT_EQ(count(WM_CLOSE), 1);
}

// What a person types at the display's keyboard, as the window gets it: each key's virtual key
// and the characters typed.
struct Typed {
    std::wstring text;
    std::vector<WPARAM> keys;
};

TEST_F(DisplayIntegration, EveryKeyTypesItsCharacterShiftedWithAltGrAndOnTheNumberPad) {
    Recorder recorder;
    Typed typed;
    recorder.SetHook([&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR) typed.text += wchar_t(w);
        if (m == WM_KEYDOWN) typed.keys.push_back(w);
        return std::nullopt;
    });
    HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 200, 150);
    const xcb_window_t native = zt::user::NativeWindowOf(frame);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, native, XCB_CURRENT_TIME);
    // What the keys typed, once `keys` key presses arrived.
    auto typedAfter = [&](const std::function<void()> type, std::size_t keys) {
        typed = {};
        type();
        Sync();
        PumpUntil([&] { return typed.keys.size() >= keys; }, std::chrono::seconds(10));
        // Nothing more comes.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        return typed.text;
    };

    // Shifted punctuation and the slash of a path, each key with its own virtual key.
    EXPECT_EQ(typedAfter([&] { ASSERT_TRUE(zt::testing::TypeText(x_, "1!2/3(4;5*6")); }, 14), L"1!2/3(4;5*6");
    EXPECT_EQ(typed.keys, (std::vector<WPARAM>{'1', VK_SHIFT, '1', '2', VK_OEM_2, '3', VK_SHIFT, '9', '4',
                                               VK_OEM_1, '5', VK_SHIFT, '8', '6'}));

    // The number pad with Num Lock on types digits, its point and minus; with Num Lock off its 5
    // types nothing.
    bool shifted = false;
    const xcb_keycode_t numLock = zt::testing::KeycodeOf(x_, 0xFF7F);
    const xcb_keycode_t pad1 = zt::testing::KeycodeOf(x_, 0xFFB1, shifted);
    const xcb_keycode_t pad5 = zt::testing::KeycodeOf(x_, 0xFFB5, shifted);
    const xcb_keycode_t padPoint = zt::testing::KeycodeOf(x_, 0xFFAE, shifted);
    const xcb_keycode_t padMinus = zt::testing::KeycodeOf(x_, 0xFFAD, shifted);
    ASSERT_TRUE(numLock && pad1 && pad5 && padPoint && padMinus) << "the server's keyboard has no number pad";
    EXPECT_EQ(typedAfter(
                  [&] {
                      zt::testing::PressKey(x_, numLock);
                      for (xcb_keycode_t key : {pad1, pad5, padPoint, padMinus})
                          zt::testing::PressKey(x_, key);
                  },
                  5),
              L"15.-");
    EXPECT_EQ(typed.keys,
              (std::vector<WPARAM>{VK_NUMLOCK, VK_NUMPAD0 + 1, VK_NUMPAD0 + 5, VK_DECIMAL, VK_SUBTRACT}));
    EXPECT_EQ(typedAfter(
                  [&] {
                      zt::testing::PressKey(x_, numLock);
                      zt::testing::PressKey(x_, pad5);
                  },
                  2),
              L"");
    EXPECT_EQ(typed.keys, (std::vector<WPARAM>{VK_NUMLOCK, VK_CLEAR}));

    // A layout whose q key gives @ with AltGr (its third level): the character comes from the
    // server's mapping, read again when the layout changes.
    const xcb_keycode_t altGr = zt::testing::KeycodeOf(x_, 0xFE03);
    const xcb_keycode_t q = zt::testing::KeycodeOf(x_, 'q');
    ASSERT_TRUE(altGr && q);
    const xcb_keysym_t row[] = {'q', 'Q', 'q', 'Q', '@', 0x7D9 /* Greek_OMEGA */};
    xcb_change_keyboard_mapping(x_, 1, q, std::size(row), row);
    EXPECT_EQ(typedAfter(
                  [&] {
                      zt::testing::PressKey(x_, q);
                      xcb_test_fake_input(x_, XCB_KEY_PRESS, altGr, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                      zt::testing::PressKey(x_, q);
                      xcb_test_fake_input(x_, XCB_KEY_RELEASE, altGr, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                  },
                  3),
              L"q@");
    EXPECT_EQ(typed.keys, (std::vector<WPARAM>{'Q', VK_RMENU, 'Q'}));
    DestroyWindow(frame);
}

TEST_F(DisplayIntegration, InputThatArrivedWhileTheLoopWasBusyEndsItsWait) {
    Recorder recorder;
    HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 200, 150);
    const xcb_window_t native = zt::user::NativeWindowOf(frame);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, native, XCB_CURRENT_TIME);
    Key('a', true);
    Key('a', false);
    Sync();
    // The keys reach the thread while it looks at no message: its queue shows them...
    bool shown = false;
    for (int i = 0; i < 1000 && !shown; ++i) {
        shown = (GetQueueStatus(QS_KEY) & QS_KEY) != 0;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown) << "the display's input is not in the queue's status";
    // ...and a wait for input ends at once rather than at the next change of the queue.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
    // The display's other input (its focus, its pictures) may come first on a busy machine.
    MSG msg;
    bool typed = false;
    for (int i = 0; i < 1000 && !typed; ++i) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            typed = typed || (msg.message == WM_KEYDOWN && msg.hwnd == frame && msg.wParam == 'A');
            DispatchMessage(&msg);
        }
        if (!typed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(typed);
    DestroyWindow(frame);
}

// Counts its timer's ticks; draws a little at each WM_APP, as a pane that shows each of a
// stream of engine events does.
std::atomic<int> g_ticks{0};
LRESULT BusyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        ++g_ticks;
        return 0;
    }
    if (message == WM_APP) {
        HDC dc = GetDC(window);
        const RECT spot{int(wParam % 200), 10, int(wParam % 200) + 8, 18};
        FillRect(dc, &spot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(window, dc);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// A large window that draws at each of a stream of messages is composed at the display's pace,
// not at each look for a message: its thread keeps up with the stream and its timers run.
TEST_F(DisplayIntegration, AWindowThatDrawsAllTheTimeLeavesItsThreadTimeForTimers) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BusyProc;
    wc.lpszClassName = L"ZtDisplayBusy";
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, L"ZtDisplayBusy", L"Busy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1200,
                                 900, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 8; ++i)
        CreateWindowExW(0, L"ZtDisplayBusy", L"", WS_CHILD | WS_VISIBLE, 10 + 140 * i, 40, 130, 800, frame,
                        nullptr, nullptr, nullptr);
    const xcb_window_t native = zt::user::NativeWindowOf(frame);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(native); }));
    g_ticks = 0;
    SetTimer(frame, 1, 20, nullptr);
    constexpr auto kRun = std::chrono::milliseconds(1500);
    std::atomic<bool> posting{true};
    std::thread engine([&] {
        for (WPARAM n = 0; posting; ++n) {
            PostMessage(frame, WM_APP, n, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto end = std::chrono::steady_clock::now() + kRun;
    MSG msg;
    while (std::chrono::steady_clock::now() < end)
        if (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    posting = false;
    engine.join();
    KillTimer(frame, 1);
    // 75 ticks are due; a thread that composes at each look gets none while the stream lasts.
    EXPECT_GE(g_ticks.load(), 10);
    DestroyWindow(frame);
}

// The person, on another connection: finds the question named `title` on the screen, looks at it
// (`look`, with its native window) and presses Return, which takes the default button. It keeps
// looking and pressing until `answered`: on a loaded machine the question may show late, or take
// its focus after the first press.
std::thread PersonAnswering(const std::string& display, xcb_window_t root, const char* title,
                            const std::atomic<bool>& answered,
                            std::function<void(xcb_connection_t*, xcb_window_t)> look) {
    return std::thread([=, &answered] {
        xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            const xcb_window_t found = zt::testing::FindWindowNamed(x, root, title, true);
            if (found) {
                look(x, found);
                xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, found, XCB_CURRENT_TIME);
                zt::testing::PressKey(x, zt::testing::KeycodeOf(x, 0xFF0D));
                xcb_flush(x);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(found ? 250 : 20));
        }
        xcb_disconnect(x);
    });
}

TEST_F(DisplayIntegration, AMessageBoxWaitsForThePerson) {
    Recorder recorder;
    HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    std::atomic<xcb_window_t> question{0};
    std::atomic<bool> answered{false};
    std::thread person = PersonAnswering(xvfb_.Name(), root_, "Keep?", answered,
                                         [&](xcb_connection_t*, xcb_window_t found) { question = found; });
    const int answer = MessageBoxW(frame, L"Keep the measurement?", L"Keep?", MB_YESNO | MB_DEFBUTTON2);
    answered = true;
    person.join();
    EXPECT_NE(question.load(), 0u) << "the question never showed on the display";
    EXPECT_EQ(answer, IDNO);
    DestroyWindow(frame);
}

TEST_F(DisplayIntegration, AMessageBoxIsAsLargeAsItsTextAndOnTheScreen) {
    Recorder recorder;
    // A small owner in the screen's corner.
    HWND frame = usertest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 120, 80);
    std::wstring text = L"These configuration files could not be used as they are:\n";
    for (int i = 1; i <= 8; ++i)
        text += L"\n/opt/zentrigo/conf/panes_" + std::to_wstring(i) + L".xml: is not XML (line 3, column 7)";
    // The person looks at the box's place and size on the server.
    std::atomic<bool> answered{false};
    xcb_get_geometry_reply_t box{};
    std::thread person = PersonAnswering(
        xvfb_.Name(), root_, "Sized?", answered, [&](xcb_connection_t* x, xcb_window_t found) {
            if (auto* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, found), nullptr)) {
                box = *g;
                std::free(g);
            }
        });
    EXPECT_EQ(MessageBoxW(frame, text.c_str(), L"Sized?", MB_OK), IDOK);
    answered = true;
    person.join();
    // Nine lines of text above the button, each line whole: the box is as wide as the longest.
    EXPECT_GE(box.height, 9 * 13 + 26 + 24);
    EXPECT_GE(box.width, 380);
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    DestroyWindow(frame);
}

} // namespace
} // namespace display_test
