// Message sequences, queues and sends between threads.
#include "recorder.h"

#include <testing/clock.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/responder.h>
#include <win/error.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace messages_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;

namespace {

// Both handles are members because some tests make child a window of its own, which wouldn't go
// with top. The IsWindow check in TearDown covers windows that a test has destroyed already, and a
// child that went with its parent.
class Messages : public ::testing::Test {
protected:
    void TearDown() override {
        rec.SetHook(nullptr); // its captures end with the test body
        for (HWND h : {child, top})
            if (IsWindow(h)) DestroyWindow(h);
        PumpUntilIdle();
    }
    Recorder rec;
    HWND top = nullptr;
    HWND child = nullptr;
};

TEST_F(Messages, CreateShowAndDestroySequences) {
    // Only the listed messages are logged. The comparisons below are exact, so adding a message
    // here means updating each sequence in which it occurs.
    rec.Watch({WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
               WM_WINDOWPOSCHANGED, WM_PARENTNOTIFY, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_ERASEBKGND,
               WM_PAINT, WM_DESTROY, WM_NCDESTROY});
    top = MakeWindow(WS_OVERLAPPEDWINDOW, 10, 10, 200, 100);
    ASSERT_TRUE(top);
    // The window is created hidden, so no show, activation or paint messages appear. The entries
    // are false because creation sends its messages directly, before MakeWindow returns.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_NCCREATE, false},
                                              {top, WM_NCCALCSIZE, false},
                                              {top, WM_CREATE, false},
                                              {top, WM_SIZE, false},
                                              {top, WM_MOVE, false}}));
    child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, 7);
    ASSERT_TRUE(child);
    // The child is created visible, so its show messages follow at once, although its parent is
    // still hidden. The parent hears of the child after WM_CREATE and before the child is shown.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_NCCREATE, false},
                                              {child, WM_NCCALCSIZE, false},
                                              {child, WM_CREATE, false},
                                              {child, WM_SIZE, false},
                                              {child, WM_MOVE, false},
                                              {top, WM_PARENTNOTIFY, false},
                                              {child, WM_SHOWWINDOW, false},
                                              {child, WM_WINDOWPOSCHANGING, false},
                                              {child, WM_WINDOWPOSCHANGED, false}}));
    ShowWindow(top, SW_SHOW);
    // Showing changes neither size nor position, so WM_SIZE and WM_MOVE are missing. Activation
    // comes before the focus.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_SHOWWINDOW, false},
                                              {top, WM_WINDOWPOSCHANGING, false},
                                              {top, WM_WINDOWPOSCHANGED, false},
                                              {top, WM_ACTIVATE, false},
                                              {top, WM_SETFOCUS, false}}));
    // Paints come from the queue, parent first, once the queue has nothing else.
    PumpUntilIdle();
    // The paint comes from the queue (true), while the erase is sent during the handling of that
    // paint (false).
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_PAINT, true},
                                              {top, WM_ERASEBKGND, false},
                                              {child, WM_PAINT, true},
                                              {child, WM_ERASEBKGND, false}}));
    ASSERT_TRUE(DestroyWindow(top));
    // The window is hidden first, then loses focus and activation. WM_DESTROY goes from parent to
    // child, but WM_NCDESTROY from child to parent, so a parent gets its last message after its
    // children are gone.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_WINDOWPOSCHANGING, false},
                                              {top, WM_WINDOWPOSCHANGED, false},
                                              {top, WM_KILLFOCUS, false},
                                              {top, WM_ACTIVATE, false},
                                              {top, WM_DESTROY, false},
                                              {child, WM_DESTROY, false},
                                              {child, WM_NCDESTROY, false},
                                              {top, WM_NCDESTROY, false}}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(Messages, FailedCreationLeavesNoWindow) {
    HWND refused = nullptr;
    rec.SetHook([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE) {
            // Creation returns null when it is refused, so the hook is the one place where the
            // handle can be caught.
            refused = h;
            // Returning -1 from WM_CREATE refuses the window. It still gets WM_DESTROY and
            // WM_NCDESTROY, so a procedure can release what it had set up.
            return -1;
        }
        return std::nullopt;
    });
    rec.Watch({WM_CREATE, WM_DESTROY, WM_NCDESTROY});
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 10, 10), nullptr);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(IsWindow(refused));
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{refused, WM_CREATE, false},
                                              {refused, WM_DESTROY, false},
                                              {refused, WM_NCDESTROY, false}}));
    // The hook would refuse later windows too. With it gone, the failures below have their own
    // causes: a child without a parent and an unknown class.
    rec.SetHook(nullptr);

    SetLastError(0);
    EXPECT_EQ(MakeWindow(WS_CHILD, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
    EXPECT_EQ(
        CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(Messages, PostedMessageAfterDestroyIsDroppedAndHandlesAreNotReused) {
    rec.Watch({WM_USER});
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The post succeeds because the window still exists. Its destruction before the queue is
    // pumped is what drops the message.
    ASSERT_TRUE(PostMessage(top, WM_USER, 1, 0));
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(top));
    SetLastError(0);
    EXPECT_FALSE(PostMessage(top, WM_USER, 2, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Sending to a dead window returns 0 at once and reaches no procedure.
    EXPECT_EQ(SendMessage(top, WM_USER, 3, 0), 0);
    PumpUntilIdle();
    EXPECT_TRUE(rec.Take().empty());
    HWND next = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // A new window must not get the old handle, or code that still holds the old one would reach
    // the wrong window.
    EXPECT_NE(next, top);
    DestroyWindow(next);
}

TEST_F(Messages, PeekFiltersByWindowAndRangeAndQuitComesLast) {
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    child = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Fills the queue with one message per window, one for the thread with no window, and a quit
    // with exit code 3. The peeks below then take it apart by filter.
    PostMessage(top, WM_USER + 1, 0, 0);
    PostMessage(child, WM_USER + 2, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue, which is why GetMessage still finds it further
    // down.
    ASSERT_TRUE(PeekMessage(&msg, child, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    // The handle value -1 asks for thread messages alone. The one posted was taken just above, so
    // the quit shows through although window messages are still waiting.
    ASSERT_TRUE(PeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT)); // only thread messages: none left but the quit
    // The peek above consumed the quit, so it is posted again to test its place behind the window
    // messages.
    PostQuitMessage(3);
    EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));
    // GetMessage returns 0 for WM_QUIT, which ends the usual message loop. The exit code arrives
    // in wParam.
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, WPARAM(3));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A thread with its own window and message loop, ended by WM_QUIT.
class UiThread {
public:
    // Starts the thread in the body, when the other members are already initialised, and returns
    // once the window exists. The window has to be created on the new thread, because messages
    // sent to a window run on the thread that made it.
    explicit UiThread(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> proc) : proc_(std::move(proc)) {
        thread_ = std::thread([this] {
            Recorder rec;
            rec.SetHook([this](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
                // Only messages from WM_USER up to but not including WM_APP go to the given
                // handler. It may return 0 for what it doesn't know, and a 0 for WM_NCCREATE would
                // refuse the window.
                if (m >= WM_USER && m < WM_APP) return proc_(h, m, w, l);
                return std::nullopt;
            });
            window_ = MakeWindow(WS_POPUP, 0, 0, 10, 10);
            threadId_ = GetCurrentThreadId();
            // Set after the handle and the thread id are stored, so a thread that sees true may
            // read both.
            ready_ = true;
            ready_.notify_all();
            MSG msg;
            // Stops at 0 for the quit and also at -1 for an error, which would otherwise loop
            // without end.
            while (GetMessage(&msg, nullptr, 0, 0) > 0)
                DispatchMessage(&msg);
            // A window can be destroyed only by the thread that created it.
            DestroyWindow(window_);
        });
        // Returns at once if the flag is already true, so a notification that came earlier isn't
        // missed.
        ready_.wait(false);
    }
    // The quit ends the loop, and the join keeps proc_ and the handles alive until the thread has
    // stopped using them.
    ~UiThread() {
        PostThreadMessage(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> proc_;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

TEST_F(Messages, SendsBetweenThreadsAreServedWhileEachWaits) {
    // The other thread's handler sends back to us while we wait for it: served, no deadlock.
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    rec.SetHook([](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 5) return LRESULT(w * 10);
        return std::nullopt;
    });
    const HWND back = top;
    UiThread other([back](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        // A value of 4 goes back as 5, our hook returns 5 * 10 = 50, and the final + 1 gives 51.
        // With the time-out variant, 1 goes back as 2 and gives 21.
        return m == WM_USER + 1 ? SendMessage(back, WM_USER + 5, w + 1, 0) + 1 : 0;
    });
    EXPECT_EQ(SendMessage(other.window(), WM_USER + 1, 4, 0), 51);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeout(other.window(), WM_USER + 1, 1, 0, SMTO_NORMAL, 10'000, &result));
    EXPECT_EQ(result, DWORD_PTR(21));
}

TEST_F(Messages, CrossThreadSendIsServedInsideAModalLoop) {
    std::atomic<bool> served{false};
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    rec.SetHook([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER + 9) return std::nullopt;
        served = true;
        return 42;
    });
    zt::testing::ScriptedResponder responder;
    // The box can't close until the flag is set, and only the hook sets it. The modal loop
    // therefore has to serve the other thread's send, or the test doesn't finish.
    responder.AnswerWhen(
        L"MessageBox", [&] { return served.load(); }, IDOK);
    std::atomic<LRESULT> result{0};
    const HWND target = top;
    // The sender blocks until this thread handles its message, which happens inside MessageBoxW.
    std::thread sender([&] { result = SendMessage(target, WM_USER + 9, 0, 0); });
    // The box disables top while it is open, yet a sent message still reaches the window.
    EXPECT_EQ(MessageBoxW(top, L"Working", L"Zentrigo", MB_OKCANCEL), IDOK);
    sender.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(IsWindowEnabled(top));
}

TEST_F(Messages, CrossThreadSendEndsWithTimeoutOrWhenTheOwnerEnds) {
    // The owner never pumps: a time-out on the manual clock, then the owner's end, release us.
    zt::testing::ManualClock clock;
    // A manual-reset event, initially unset, that keeps the owner alive until the time-out part is
    // over.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> window{nullptr};
    // Makes a window and then waits on a plain event, which serves no sent messages. Once
    // released, it stays until a send is queued and ends without handling it.
    std::thread owner([&] {
        Recorder rec;
        window = MakeWindow(WS_POPUP, 0, 0, 10, 10);
        WaitForSingleObject(stop, INFINITE);
        // Leaves with a send still queued to it.
        while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE))
            std::this_thread::yield();
    });
    // The handle doubles as the ready signal, so there is something to send to from here on.
    while (!window.load())
        std::this_thread::yield();
    // The clock has to be moved from another thread, because this one is blocked in the send whose
    // 100 ms are to run out.
    std::thread advancer([&] { EXPECT_TRUE(clock.AdvanceToNextWait()); });
    DWORD_PTR result = 7;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeout(window, WM_USER, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    advancer.join();
    // Lets the owner go on only after the time-out has been checked. If it ended earlier, the
    // first send would be released for the wrong reason.
    SetEvent(stop);
    // The owner's end releases this send, and the result is 0.
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
    owner.join();
    EXPECT_FALSE(IsWindow(window)); // a thread's windows end with it
    CloseHandle(stop);
}

TEST_F(Messages, MsgWaitReturnsForInputOrAHandle) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    std::thread poster([&] { PostMessage(top, WM_USER, 0, 0); });
    // With one handle, index 0 stands for the event and 1 for input in the queue.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    // The message has to leave the queue, or it could satisfy the second wait in place of the
    // event.
    PumpUntilIdle();
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

TEST_F(Messages, DefaultProcedurePassesContextMenuAndWheelToTheParent) {
    rec.Watch({WM_CONTEXTMENU, WM_MOUSEWHEEL, WM_CLOSE, WM_DESTROY});
    top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    child = MakeWindow(WS_CHILD, 0, 0, 10, 10, top);
    // No hook answers here, so the default procedure handles the message and sends it on to the
    // parent. The second entry is therefore false as well.
    SendMessage(child, WM_CONTEXTMENU, WPARAM(child), MAKELPARAM(5, 5));
    SendMessage(child, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{child, WM_CONTEXTMENU, false},
                                              {top, WM_CONTEXTMENU, false},
                                              {child, WM_MOUSEWHEEL, false},
                                              {top, WM_MOUSEWHEEL, false}}));
    PostMessage(top, WM_CLOSE, 0, 0);
    PumpUntilIdle();
    EXPECT_FALSE(IsWindow(top));
    // The default answer to WM_CLOSE destroys the window, and the child goes with it.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{
                              {top, WM_CLOSE, true}, {top, WM_DESTROY, false}, {child, WM_DESTROY, false}}));
}

// The default procedure asks for the context menu: at the release of the right button, routed
// by the input path's own hit test, with the screen point; from the keyboard (the context-menu
// key's release, Shift+F10) with (-1, -1). Each request goes up to the parent.
TEST_F(Messages, RightButtonAndKeyboardAskForTheContextMenu) {
    // Keeps what one request carried. The field from names the window first asked, so it stays the
    // child even when the parent receives the request.
    struct Asked {
        HWND hwnd;
        WPARAM from;
        POINT at;
        bool operator==(const Asked& o) const {
            return hwnd == o.hwnd && from == o.from && at.x == o.at.x && at.y == o.at.y;
        }
    };
    std::vector<Asked> asked;
    bool childTakesRightButton = false;
    rec.SetHook([&](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        // The coordinates are read as signed values, so the keyboard's (-1, -1) survives. The hook
        // then declines to answer, which lets the default procedure pass the request up.
        if (m == WM_CONTEXTMENU) asked.push_back({h, w, {GET_X_LPARAM(l), GET_Y_LPARAM(l)}});
        if (m == WM_RBUTTONUP && h == child && childTakesRightButton) return 0;
        return std::nullopt;
    });
    top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 300, 200);
    child = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 120, 80, top);
    POINT screen{7, 9};
    // With the frame of 4 and the caption of 23, (7, 9) in the child becomes 100 + 4 + 20 + 7 =
    // 131 across and 50 + 4 + 23 + 30 + 9 = 116 down.
    ClientToScreen(child, &screen);
    const WPARAM from = WPARAM(child);
    const POINT none{-1, -1};

    // The click covers press and release; the request comes from the release.
    zt::testing::Click(child, {7, 9}, WM_RBUTTONDOWN);
    EXPECT_EQ(asked, (std::vector<Asked>{{child, from, screen}, {top, from, screen}}));
    asked.clear();
    // A window that answers the release itself asks for nothing; nor does the left button.
    childTakesRightButton = true;
    zt::testing::Click(child, {7, 9}, WM_RBUTTONDOWN);
    zt::testing::Click(child, {7, 9}, WM_LBUTTONDOWN);
    EXPECT_TRUE(asked.empty());

    // Key messages go to the focus window, so the child needs the focus for the requests to start
    // there.
    SetFocus(child);
    ASSERT_EQ(GetFocus(), child);
    zt::user::InjectKey(VK_APPS, true);
    PumpUntilIdle();
    EXPECT_TRUE(asked.empty()) << "asked before the key's release";
    zt::user::InjectKey(VK_APPS, false);
    PumpUntilIdle();
    EXPECT_EQ(asked, (std::vector<Asked>{{child, from, none}, {top, from, none}}));
    asked.clear();
    zt::testing::PressKey(VK_F10);
    EXPECT_TRUE(asked.empty()) << "F10 without Shift";
    // Shift is held down around the whole F10 press, because the request depends on its state.
    zt::user::InjectKey(VK_SHIFT, true);
    zt::testing::PressKey(VK_F10);
    zt::user::InjectKey(VK_SHIFT, false);
    PumpUntilIdle();
    EXPECT_EQ(asked, (std::vector<Asked>{{child, from, none}, {top, from, none}}));
}

// The hook below is passed as a plain function pointer and can't capture anything, so it shares
// its state with the test through these two variables.
HWND g_hooked = nullptr;
bool g_refuse = false;

TEST_F(Messages, CreationHookSeesTheWindowBeforeItsFirstMessage) {
    rec.Watch({WM_NCCREATE});
    HHOOK hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            if (code == HCBT_CREATEWND) {
                // For this code the first parameter is the new window's handle. It is already
                // valid, although the window hasn't had a message yet.
                g_hooked = reinterpret_cast<HWND>(w);
                EXPECT_TRUE(IsWindow(g_hooked));
                EXPECT_NE(reinterpret_cast<CBT_CREATEWNDW*>(l)->lpcs, nullptr);
            }
            // A non-zero result refuses the creation.
            return g_refuse ? 1 : 0;
        },
        nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    top = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(g_hooked, top);
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_NCCREATE, false}}));
    g_refuse = true;
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 10, 10), nullptr);
    // The hook ran again for the refused window, so g_hooked now names that one and no longer top.
    EXPECT_FALSE(IsWindow(g_hooked));
    // The refused window didn't even get WM_NCCREATE, unlike one that is refused in WM_CREATE.
    EXPECT_TRUE(rec.Take().empty());
    // The variable outlives the test, so it is put back before anything else is created.
    g_refuse = false;
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
}

TEST_F(Messages, RegisteredMessagesAreStablePerName) {
    const UINT a = RegisterWindowMessageW(L"ZtPing");
    // Registered messages start at 0xC000, above the ranges of WM_USER and WM_APP.
    EXPECT_GE(a, 0xC000u);
    // Names are compared without regard to case, so both spellings share one number.
    EXPECT_EQ(RegisterWindowMessageW(L"ztping"), a);
    EXPECT_NE(RegisterWindowMessageW(L"ZtPong"), a);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

} // namespace

} // namespace
} // namespace messages_test
