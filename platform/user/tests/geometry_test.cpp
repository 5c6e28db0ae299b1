// Geometry, the tree, visibility and window state.
#include "recorder.h"

#include <testing/ui.h>
#include <win/error.h>

#include <gtest/gtest.h>

namespace geometry_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;

namespace {

// Holds what the tests here share: a recorder that logs the messages reaching the test windows,
// and the main window in top. Child windows need no member, because destroying top destroys them
// with it.
class Geometry : public ::testing::Test {
protected:
    // The order matters: DestroyWindow sends messages to the window procedure, so the hook has to
    // be gone first. The final pump empties the queue, so that the next test doesn't start with
    // leftovers.
    void TearDown() override {
        rec.SetHook(nullptr); // its captures end with the test body
        if (IsWindow(top)) DestroyWindow(top);
        PumpUntilIdle();
    }
    Recorder rec;
    HWND top = nullptr;
};

TEST_F(Geometry, SizeAndMoveAreSentOnlyOnARealChange) {
    top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD, 10, 10, 20, 20, top);
    rec.Watch({WM_SIZE, WM_MOVE});
    struct Step {
        const char* what;
        std::function<void()> act;
        int sizes;
        int moves;
    };
    // The steps build on one another, since they run in order on the same child. It goes from
    // (10,10) 20x20 to (11,10), then to 30x20, and "both" takes it to (1,1) 5x5. A step put in
    // between changes what counts as a real change for those after it.
    const Step steps[] = {
        {"same rect", [&] { MoveWindow(child, 10, 10, 20, 20, TRUE); }, 0, 0},
        {"move only", [&] { MoveWindow(child, 11, 10, 20, 20, TRUE); }, 0, 1},
        {"size only", [&] { SetWindowPos(child, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER); }, 1, 0},
        {"no size flag ignores size",
         [&] { SetWindowPos(child, nullptr, 0, 0, 99, 99, SWP_NOSIZE | SWP_NOMOVE); }, 0, 0},
        {"both", [&] { SetWindowPos(child, nullptr, 1, 1, 5, 5, SWP_NOZORDER); }, 1, 1},
        {"z-order only", [&] { SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, 0,
         0},
        {"show", [&] { ShowWindow(child, SW_SHOW); }, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Empties the log, so that the counts below belong to this step alone.
        rec.Take();
        s.act();
        const auto log = rec.Take();
        // The false in an entry marks a message sent straight to the procedure; true marks one
        // taken from the queue.
        EXPECT_EQ(std::count(log.begin(), log.end(), Entry{child, WM_SIZE, false}), s.sizes);
        EXPECT_EQ(std::count(log.begin(), log.end(), Entry{child, WM_MOVE, false}), s.moves);
    }
    RECT r;
    GetClientRect(child, &r);
    // The child has no border, so its client area equals its window size, the 5x5 set by "both".
    // The two later steps leave the size alone.
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 5);
}

TEST_F(Geometry, WindowRectAndMappingThroughThreeLevels) {
    // A framed top-level window: frame 4, caption 23; a bordered child; a plain grandchild.
    top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 50, 300, 200);
    HWND child = MakeWindow(WS_CHILD | WS_BORDER, 10, 20, 100, 80, top);
    HWND grandchild = MakeWindow(WS_CHILD, 5, 6, 7, 8, child);
    RECT r;
    ASSERT_TRUE(GetWindowRect(grandchild, &r));
    // Each level adds its position and its own border or frame: 120 across and, with the caption,
    // 104 down. The later mapping checks start from these two numbers.
    EXPECT_EQ(r.left, 100 + 4 + 10 + 1 + 5);
    EXPECT_EQ(r.top, 50 + 4 + 23 + 20 + 1 + 6);
    EXPECT_EQ(r.right - r.left, 7);
    EXPECT_EQ(r.bottom - r.top, 8);
    GetWindowRect(child, &r);
    // A window's rectangle includes its own border, so the child's 1 isn't added here: 100 + 4 +
    // 10 = 114 and 50 + 4 + 23 + 20 = 97.
    EXPECT_EQ(r.left, 114);
    EXPECT_EQ(r.top, 97);
    GetClientRect(top, &r);
    // The frame takes 4 on both sides and the caption 23 from the height, which leaves a client
    // area of 292 by 169.
    EXPECT_EQ(r.right, 300 - 8);
    EXPECT_EQ(r.bottom, 200 - 8 - 23);

    POINT p{0, 0};
    ClientToScreen(grandchild, &p);
    EXPECT_EQ(p.x, 120);
    EXPECT_EQ(p.y, 104);
    ScreenToClient(top, &p);
    // The client area of top starts at (104, 77) on the screen, so (120, 104) becomes (16, 27).
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 27);
    POINT pts[2] = {{0, 0}, {1, 1}};
    // The return value packs the shift that was added to the points, across in the low word and
    // down in the high word. With a shift of (16, 27), the point (1, 1) ends at y = 28.
    const int offset = MapWindowPoints(grandchild, top, pts, 2);
    EXPECT_EQ(pts[0].x, 16);
    EXPECT_EQ(pts[1].y, 28);
    EXPECT_EQ(LOWORD(offset), 16);
    EXPECT_EQ(HIWORD(offset), 27);
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_EQ(GetParent(grandchild), child);
    // For a top-level window GetParent would name an owner, and this one has none.
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_TRUE(IsChild(top, grandchild));

    // Moving the middle window moves what is below it.
    MoveWindow(child, 0, 0, 100, 80, TRUE);
    GetWindowRect(grandchild, &r);
    EXPECT_EQ(r.left, 100 + 4 + 1 + 5);
}

TEST_F(Geometry, VisibilityIsTheWholeChainOfAncestors) {
    top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, child);
    // Both lower windows carry WS_VISIBLE, but top was created without it, which hides the whole
    // branch.
    EXPECT_FALSE(IsWindowVisible(grandchild));
    // The style bit tells a window's own state and stays set under a hidden ancestor. That is why
    // showing top is enough to make the grandchild visible.
    EXPECT_TRUE(GetWindowLongW(grandchild, GWL_STYLE) & LONG(WS_VISIBLE));
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(grandchild));
    EXPECT_TRUE(ShowWindow(child, SW_HIDE)); // was visible
    EXPECT_FALSE(IsWindowVisible(grandchild));
    // ShowWindow returns whether the window was visible before the call, so hiding it twice gives
    // false the second time.
    EXPECT_FALSE(ShowWindow(child, SW_HIDE));
    ShowWindow(child, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(grandchild));
}

TEST_F(Geometry, TreeOrderAndReparenting) {
    top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD, 0, 0, 10, 10, top, 1);
    HWND b = MakeWindow(WS_CHILD, 0, 0, 10, 10, top, 2);
    HWND c = MakeWindow(WS_CHILD, 0, 0, 10, 10, a, 3);
    // Children keep their creation order, the first on top.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgCtrlID(c), 3);
    std::vector<HWND> seen;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        LPARAM(&seen));
    // The enumeration goes depth first: a, then c below it, then the sibling b. The callback
    // returns TRUE to keep it going.
    EXPECT_EQ(seen, (std::vector<HWND>{a, c, b}));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), b);
    // SetParent returns the previous parent, here a, and not the new one.
    EXPECT_EQ(SetParent(c, b), a);
    EXPECT_EQ(GetParent(c), b);
    // At this point c is a child of b, so the call would close the tree into a ring. It is refused
    // with a null result.
    EXPECT_EQ(SetParent(b, c), nullptr); // a window cannot go below its own descendant
    // The callback returns FALSE, which stops the enumeration at the first top-level window,
    // whichever that is. The test asks no more than that one is reported.
    bool found = false;
    EnumWindows(
        [](HWND, LPARAM p) {
            *reinterpret_cast<bool*>(p) = true;
            return FALSE;
        },
        LPARAM(&found));
    EXPECT_TRUE(found);
}

TEST_F(Geometry, LongsTextPlacementAndEnabling) {
    top = MakeWindow(WS_OVERLAPPEDWINDOW, 10, 20, 300, 200);
    // The setter returns the old value, which is 0 on a new window.
    EXPECT_EQ(SetWindowLongPtrW(top, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 1234);
    EXPECT_EQ(GetWindowLongPtrW(top, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Recorder::Proc));
    SetWindowLongW(top, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(DWORD(GetWindowLongW(top, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
    // Zero is also a valid stored value, so only the last error tells a failed read from a real
    // zero. It has to be cleared first.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(top, 64), 0);
    EXPECT_NE(GetLastError(), 0u);

    EXPECT_TRUE(SetWindowTextW(top, L"Zentrigo"));
    wchar_t text[16];
    // The buffer size counts the terminating zero, so a size of 4 leaves room for 3 characters.
    EXPECT_EQ(GetWindowTextW(top, text, 4), 3);
    EXPECT_STREQ(text, L"Zen");
    EXPECT_EQ(GetWindowTextLengthW(top), 8);

    ShowWindow(top, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(top));
    WINDOWPLACEMENT wp{};
    // The call needs the structure's size filled in beforehand.
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(top, &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMAXIMIZED));
    // While maximised, the window keeps its normal rectangle for the later restore: left 10, right
    // 10 + 300 = 310.
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
    EXPECT_EQ(wp.rcNormalPosition.right, 310);
    RECT r;
    GetWindowRect(top, &r);
    // The maximised window ends exactly at the screen edge, with no frame hanging over it.
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    ShowWindow(top, SW_RESTORE);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 220);
    // Reuses the structure filled above, whose length is still set. The rectangle holds edges and
    // not a size, so 105 is the expected right edge.
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{5, 5, 105, 55};
    SetWindowPlacement(top, &wp);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.right, 105);

    rec.Watch({WM_ENABLE});
    // EnableWindow returns whether the window was disabled before the call, so a first disable
    // gives false.
    EXPECT_FALSE(EnableWindow(top, FALSE)); // was enabled
    EXPECT_TRUE(EnableWindow(top, FALSE));  // already disabled: no second message
    EXPECT_FALSE(IsWindowEnabled(top));
    EnableWindow(top, TRUE);
    // Three calls but two messages: the first disable and the final enable.
    EXPECT_EQ(rec.Take().size(), 2u);
}

TEST_F(Geometry, FocusAndCapture) {
    top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top);
    // Creating a visible popup activates it and gives it the focus. The log below therefore starts
    // with top losing the focus to a.
    EXPECT_EQ(GetActiveWindow(), top);
    rec.Watch({WM_SETFOCUS, WM_KILLFOCUS, WM_CAPTURECHANGED});
    SetFocus(a);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // Nothing held the capture before, so taking it notifies no window. The one WM_CAPTURECHANGED
    // comes from the release.
    SetCapture(b);
    ReleaseCapture();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_KILLFOCUS, false},
                                              {a, WM_SETFOCUS, false},
                                              {a, WM_KILLFOCUS, false},
                                              {b, WM_SETFOCUS, false},
                                              {b, WM_CAPTURECHANGED, false}}));
    DestroyWindow(b);
    // The focus doesn't pass to the parent when its holder is destroyed; it becomes empty.
    EXPECT_EQ(GetFocus(), nullptr);
    // Activation brings a top-level window to the top.
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(GetTopWindow(nullptr), other);
    EXPECT_EQ(SetActiveWindow(top), other);
    EXPECT_EQ(GetTopWindow(nullptr), top);
    // TearDown knows only top, so this window has to be destroyed here.
    DestroyWindow(other);
}

TEST_F(Geometry, StaleHandlesFailWithTheWindowError) {
    HWND gone = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    DestroyWindow(gone);
    RECT r;
    POINT p{};
    // Each entry turns its function's own kind of failure, a zero or a null handle, into false, so
    // that one loop can check them all.
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"GetWindowRect", [&] { return GetWindowRect(gone, &r) != 0; }},
        {"GetClientRect", [&] { return GetClientRect(gone, &r) != 0; }},
        {"SetWindowPos", [&] { return SetWindowPos(gone, nullptr, 0, 0, 1, 1, 0) != 0; }},
        {"ShowWindow", [&] { return ShowWindow(gone, SW_SHOW) != 0; }},
        {"ClientToScreen", [&] { return ClientToScreen(gone, &p) != 0; }},
        {"SetWindowText", [&] { return SetWindowTextW(gone, L"x") != 0; }},
        {"InvalidateRect", [&] { return InvalidateRect(gone, nullptr, TRUE) != 0; }},
        {"SetTimer", [&] { return SetTimer(gone, 1, 10, nullptr) != 0; }},
        {"DestroyWindow", [&] { return DestroyWindow(gone) != 0; }},
        {"GetDC", [&] { return GetDC(gone) != nullptr; }},
        {"GetParent", [&] { return GetParent(gone) != nullptr; }},
    };
    for (auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Without this reset, the error left by the previous call could make the next one pass.
        SetLastError(0);
        EXPECT_FALSE(call());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

} // namespace

} // namespace
} // namespace geometry_test
