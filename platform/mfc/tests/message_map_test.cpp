// Message maps: which handler a message, command or notification reaches.
#include <afxwin.h>
#include <commctrl.h>

#include <testing/clock.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace message_map_test {
namespace {

constexpr UINT kWmPing = WM_USER + 1;
constexpr UINT kWmOnlyBase = WM_USER + 2;
// The number is given out by the system at run time, so it can't be a constexpr like the two
// above.
const UINT kRegistered = RegisterWindowMessageW(L"ZtMessageMapTest");

// Each handler writes its own text to the log and, where it returns a value, a value of its own,
// so a test can tell from either which handler ran.
class BaseWnd : public CWnd {
public:
    // Shared by the handlers of this class and of DerivedWnd, so it also records the order in
    // which they ran.
    std::vector<std::string> log;

protected:
    afx_msg LRESULT OnPingBase(WPARAM, LPARAM) {
        log.push_back("base ping");
        return 1;
    }
    afx_msg LRESULT OnOnlyBase(WPARAM w, LPARAM) {
        log.push_back("base only " + std::to_string(w));
        return 2;
    }
    afx_msg void OnBaseCommand() { log.push_back("base 101"); }
    afx_msg void OnBaseOwn() { log.push_back("base 102"); }
    DECLARE_MESSAGE_MAP()
};

// kWmPing and 101 are mapped again in DerivedWnd, which hides these entries. kWmOnlyBase is found
// here after the derived map has no match, and 102 after the derived handler declines it.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_MESSAGE(kWmPing, OnPingBase)
ON_MESSAGE(kWmOnlyBase, OnOnlyBase)
ON_COMMAND(101, OnBaseCommand)
ON_COMMAND(102, OnBaseOwn)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
protected:
    afx_msg LRESULT OnPing(WPARAM, LPARAM) {
        log.push_back("derived ping");
        return 10;
    }
    // Mapped to the same message as OnPing but after it, so the search stops before reaching it.
    // Its text in the log would mean the order of entries is not kept.
    afx_msg LRESULT OnPingAgain(WPARAM, LPARAM) {
        log.push_back("second ping entry");
        return 11;
    }
    afx_msg void OnFirst() { log.push_back("first 100"); }
    afx_msg void OnSecond() { log.push_back("second 100"); }
    afx_msg void OnDerived101() { log.push_back("derived 101"); }
    // ON_COMMAND_EX lets a handler answer: FALSE means not handled, and the search goes on to
    // later entries and base maps.
    afx_msg BOOL OnDecline(UINT id) {
        log.push_back("declined " + std::to_string(id));
        return FALSE;
    }
    afx_msg void OnRange(UINT id) { log.push_back("range " + std::to_string(id)); }
    afx_msg void OnControlChange() { log.push_back("control change"); }
    // What is stored through `result` becomes the return value of the WM_NOTIFY message, which is
    // how the test gets 77 back.
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result) {
        log.push_back("notify " + std::to_string(header->idFrom));
        *result = 77;
    }
    afx_msg LRESULT OnRegistered(WPARAM w, LPARAM) {
        log.push_back("registered " + std::to_string(w));
        return 5;
    }
    afx_msg void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
    afx_msg void OnDisabled() { log.push_back("disabled ran"); }
    DECLARE_MESSAGE_MAP()
};

// The order matters: the repeated entries for kWmPing and 100 are there to show that the first one
// wins. The range includes both ends, 200 and 209. Messages not matched here go on to BaseWnd's
// map.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_MESSAGE(kWmPing, OnPing)
ON_MESSAGE(kWmPing, OnPingAgain)
ON_COMMAND(100, OnFirst)
ON_COMMAND(100, OnSecond)
ON_COMMAND(101, OnDerived101)
ON_COMMAND_EX(102, OnDecline)
ON_COMMAND_RANGE(200, 209, OnRange)
ON_CONTROL(5 /* a control's code */, 300, OnControlChange)
ON_NOTIFY(-101, 400, OnItemChanged)
ON_REGISTERED_MESSAGE(kRegistered, OnRegistered)
ON_UPDATE_COMMAND_UI(500, OnUpdateDisabled)
ON_COMMAND(500, OnDisabled)
END_MESSAGE_MAP()

class MessageMap : public ::testing::Test {
protected:
    // The messages need a real window to travel through. If creating it fails, the assertion ends
    // the set-up and the test body is not run.
    void SetUp() override {
        ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"test", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    }
    void TearDown() override { wnd.DestroyWindow(); }
    // Each test gets a fixture of its own, so the log starts empty.
    DerivedWnd wnd;
};

TEST_F(MessageMap, FirstMatchWinsFromTheMostDerivedClass) {
    EXPECT_EQ(wnd.SendMessage(kWmPing), 10);
    EXPECT_EQ(wnd.SendMessage(kWmOnlyBase, 4), 2);
    wnd.SendMessage(WM_COMMAND, 100);
    wnd.SendMessage(WM_COMMAND, 101);
    // A handler that declines passes the command on to the next entry, here the base's.
    wnd.SendMessage(WM_COMMAND, 102);
    // One entry per message sent, except 102, which leaves two: the derived handler that declined
    // and the base handler that then took it.
    const std::vector<std::string> expected = {"derived ping", "base only 4",  "first 100",
                                               "derived 101",  "declined 102", "base 102"};
    EXPECT_EQ(wnd.log, expected);
}

TEST_F(MessageMap, RangesControlsNotificationsAndRegisteredMessagesReachTheirHandlers) {
    wnd.SendMessage(WM_COMMAND, 200);
    wnd.SendMessage(WM_COMMAND, 207);
    wnd.SendMessage(WM_COMMAND, 210); // outside the range: nobody
    // The low word is the control's id and the high word its code; the window handle in the LPARAM
    // marks a control's notification, unlike the plain commands above. The window stands in for
    // the control itself.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(300, 5), reinterpret_cast<LPARAM>(wnd.m_hWnd));
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(300, 6), reinterpret_cast<LPARAM>(wnd.m_hWnd)); // another code
    // The code field is unsigned, so the negative code used in the map is cast to match it.
    NMHDR header{wnd.m_hWnd, 400, static_cast<UINT>(-101)};
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 400, reinterpret_cast<LPARAM>(&header)), 77);
    header.code = static_cast<UINT>(-102);
    // No entry has this code, so nothing sets a result and nothing is logged.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 400, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(wnd.SendMessage(kRegistered, 9), 5);
    const std::vector<std::string> expected = {"range 200", "range 207", "control change", "notify 400",
                                               "registered 9"};
    EXPECT_EQ(wnd.log, expected);
}

TEST_F(MessageMap, AMenuCommandWhoseStateIsDisabledIsNotCarriedOut) {
    // Before the command is routed, its state is asked for through OnUpdateDisabled. That handler
    // disables it, so OnDisabled is not called and the log stays empty.
    wnd.SendMessage(WM_COMMAND, 500);
    EXPECT_TRUE(wnd.log.empty());
}

// Deletes itself once its window is gone, as frames and views do.
class SelfDeleting : public CWnd {
public:
    // The log belongs to the test and is held by pointer, because the destructor still writes to
    // it. It must outlive the window.
    explicit SelfDeleting(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    ~SelfDeleting() override { log_->push_back(name_ + " deleted"); }

protected:
    // This is the last call a window's object gets, after WM_NCDESTROY, so it may delete itself
    // here. That requires the object to come from new, and nothing may touch a member after the
    // delete.
    void PostNcDestroy() override {
        log_->push_back(name_ + " post");
        delete this;
    }
    afx_msg void OnDestroy() {
        log_->push_back(name_ + " destroy");
        CWnd::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::string>* log_;
    std::string name_;
};

BEGIN_MESSAGE_MAP(SelfDeleting, CWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST(PostNcDestroy, WindowsThatOwnThemselvesGoWithTheirWindowChildrenFirst) {
    std::vector<std::string> log;
    auto* parent = new SelfDeleting(&log, "parent");
    ASSERT_TRUE(parent->CreateEx(0, nullptr, L"parent", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
    auto* child = new SelfDeleting(&log, "child");
    ASSERT_TRUE(child->Create(nullptr, L"child", WS_VISIBLE, CRect(0, 0, 10, 10), parent, 7));
    // The handles are copied now because both objects are deleted along with their windows;
    // afterwards the two pointers must not be used.
    HWND parentHandle = parent->m_hWnd, childHandle = child->m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(childHandle), child);
    EXPECT_EQ(parent->GetDlgItem(7), child);

    ::DestroyWindow(parentHandle);
    // WM_DESTROY goes to the parent before its children, but a child is finished completely before
    // the parent's own last message. So the child is deleted between the parent's "destroy" and
    // "post".
    const std::vector<std::string> expected = {"parent destroy", "child destroy", "child post",
                                               "child deleted",  "parent post",   "parent deleted"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(::IsWindow(parentHandle));
    EXPECT_EQ(CWnd::FromHandlePermanent(parentHandle), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(childHandle), nullptr);
}

TEST(Wnd, ForeignWindowsGetTemporaryObjectsAndCanBeSubclassed) {
    WNDCLASSW wc{};
    // The answer 33 differs from the 2 that BaseWnd gives for the same message, so the result
    // shows which procedure was reached.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == kWmOnlyBase ? 33 : ::DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = L"ZtForeignClass";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND foreign =
        CreateWindowExW(0, L"ZtForeignClass", L"f", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CWnd* temporary = CWnd::FromHandle(foreign);
    ASSERT_NE(temporary, nullptr);
    // A second lookup gives the same temporary object, while the permanent map below knows nothing
    // of a window the framework did not create.
    EXPECT_EQ(CWnd::FromHandle(foreign), temporary);
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);

    // Subclassed: the map sees the message first, the class's procedure gets the rest.
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(foreign));
    EXPECT_EQ(wnd.SendMessage(kWmPing), 10);
    // Calls whatever procedure is installed on the window at this moment. The answer 2 shows that
    // it leads into the message map and on to BaseWnd's entry.
    EXPECT_EQ(::CallWindowProc(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(foreign, GWLP_WNDPROC)), foreign,
                               kWmOnlyBase, 0, 0),
              2);
    // Detaches the object and puts the class's own procedure back, so the same message answers 33
    // again and wnd no longer holds the handle when the window is destroyed.
    EXPECT_EQ(wnd.UnsubclassWindow(), foreign);
    EXPECT_EQ(::SendMessage(foreign, kWmOnlyBase, 0, 0), 33);
    ::DestroyWindow(foreign);
}

// A thread that only hears timer ticks still gets its idle pass after each one (its bars' command
// states, and the temporary objects the tick's handler made, which would pile up otherwise). The
// clock is the test's: each cleanup pass moves it on by the timer's period, so the next tick comes
// due only after that pass however slowly the machine runs. A loop that skipped the pass would
// wait for good; a watchdog then ends it.
TEST(MessageLoop, EachTimerTickIsFollowedByTheIdlePass) {
    zt::testing::ManualClock clock;
    // A window procedure can't capture locals, so the counter is static. It is initialised just
    // once, hence the reset below for a repeated run in the same process.
    static int ticks = 0;
    ticks = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_TIMER) return ::DefWindowProc(h, m, w, l);
        CWnd::FromHandle(h); // a temporary object, as a handler's drawing would make
        // The twentieth tick stops the timer and posts the quit message that ends loop.Run.
        if (++ticks == 20) {
            ::KillTimer(h, 1);
            ::PostQuitMessage(0);
        }
        return 0;
    };
    wc.lpszClassName = L"ZtTickingClass";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window =
        CreateWindowExW(0, L"ZtTickingClass", L"t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    class Loop : public CWinThread {
    public:
        int cleanups = 0;
        BOOL OnIdle(LONG count) override {
            // The idle count starts at 0, and the steps from 1 on are taken as the cleanup.
            // Advancing the clock by one timer period here makes the next tick due.
            if (count >= 1) {
                ++cleanups;
                zt::clock::Advance(USER_TIMER_MINIMUM);
            }
            return CWinThread::OnIdle(count);
        }
    } loop;
    ASSERT_NE(::SetTimer(window, 1, USER_TIMER_MINIMUM, nullptr), 0u);
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    // The thread id is taken in the capture, while still on the test's thread. Inside the body the
    // same call would give the watchdog's own id, and WM_QUIT would miss the loop.
    std::thread watchdog([&, thread = ::GetCurrentThreadId()] {
        std::unique_lock hold(lock);
        // The predicate covers the case where the loop ends before this wait begins, as well as
        // spurious wake-ups. The quit message is posted only if 60 seconds pass with `ran` still
        // false.
        if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return ran; }))
            ::PostThreadMessage(thread, WM_QUIT, 0, 0);
    });
    loop.Run();
    {
        std::lock_guard hold(lock);
        ran = true;
    }
    changed.notify_one();
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope.
    watchdog.join();
    // A loop ended by the watchdog would come here with fewer ticks.
    EXPECT_EQ(ticks, 20);
    // One pass before the first tick, then one after each tick but the last.
    EXPECT_GE(loop.cleanups, 20);
    ::DestroyWindow(window);
}

} // namespace
} // namespace message_map_test
