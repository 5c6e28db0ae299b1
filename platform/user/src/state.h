// The window system's state: the window and class tables, the per-thread queues and timers.
//
// Locks: State().lock guards the tables and every field of Window and WindowClass and the
// timers; ThreadQueue::lock guards that queue's fields. Neither is held while calling a window
// procedure or another family, and the state lock is never taken with a queue lock held.
#pragma once

#include "user/input.h"
#include "user/winuser.h"

#include "gdi/dib_section.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zt::user {

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::wstring menuName;
};

struct ScrollState {
    int min = 0, max = 100, pos = 0, trackPos = 0;
    UINT page = 0;
    bool disabled = false;
};

class ThreadQueue;

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue; // null for the desktop
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr; // a top-level window's menu bar
    std::vector<BYTE> extra;
    std::wstring text;
    HICON icons[2] = {};   // ICON_SMALL, ICON_BIG; not owned
    HWND parent = nullptr; // the desktop for top-level windows
    HWND owner = nullptr;
    HWND lastFocus = nullptr;   // a top-level's focus when it was deactivated, given back after
    std::vector<HWND> children; // z-order, top first
    RECT rect{};                // in the parent's client coordinates (the screen for top-level windows)
    RECT client{};              // in window coordinates
    RECT normalRect{};          // the restored rectangle while minimised or maximised
    bool destroying = false;
    bool created = false; // WM_NCCREATE has been answered
    // Painting.
    std::optional<RECT> update; // client coordinates, the bounding box of what was invalidated
    bool erase = false;
    bool internalPaint = false;
    bool frameDirty = true;
    std::shared_ptr<gdi::DibSection> buffer; // the whole window, 32-bit top-down
    ScrollState scroll[2];
};

// A message sent from one thread to a window of another.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<ThreadQueue> sender;
    // Guarded by sender->lock.
    LRESULT result = 0;
    bool done = false;
    bool failed = false;
};

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD threadId) : threadId(threadId) {}
    const DWORD threadId;

    // Bumps the change count and wakes whoever waits on this queue (message loops, senders,
    // MsgWaitForMultipleObjects).
    void Wake();

    std::mutex lock; // guards the fields below
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    // Key messages in the order typed, taken after the posted messages. Each goes to the window
    // that has the focus when it is taken (else the active one, else its own hwnd: the
    // top-level the display named), so that a key typed after a click reaches what the click
    // gave the focus to. A key of the display carries the character it typed (0: none).
    struct TypedKey {
        MSG msg;
        std::uint32_t character = 0;
    };
    std::deque<TypedKey> keys;
    // The character each display key (by its code in lParam) typed at its last press taken, for
    // TranslateMessage: the layout's own, shifted or with AltGr.
    std::map<std::uint32_t, std::uint32_t> typed;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    std::atomic<std::uint64_t> changes{0};
    std::atomic<int> kernelWaiters{0}; // threads in MsgWaitForMultipleObjects on this queue

    // Touched by the owning thread only.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int sendDepth = 0;   // cross-thread sends being served
    int postedDepth = 0; // dispatches of retrieved messages under way
    MSG lastMessage{};
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    std::uint64_t dueMs;
    TIMERPROC proc;
    std::shared_ptr<ThreadQueue> queue;
    std::uint64_t order; // ties fire in the order the timers were set
    bool busy = false;   // its WM_TIMER is being handled
};

struct UserState {
    std::mutex lock; // guards everything below and every Window and WindowClass
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes; // by lower-case name
    std::map<std::wstring, UINT> registeredMessages;
    std::vector<Timer> timers;
    std::uint64_t nextHandle = 0;
    std::uint64_t nextTimerOrder = 0;
    ATOM nextAtom = 0xC000;
    HWND desktop = nullptr;
    HWND foreground = nullptr;
    POINT cursor{0, 0};
    std::map<int, bool> keysDown;
    // The last button press, which a second press close by in place and time makes a double
    // click.
    HWND lastPressWindow = nullptr;
    UINT lastPressMessage = 0;
    POINT lastPressAt{0, 0};
    std::uint64_t lastPressMs = 0;
};

UserState& State();
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId); // null when the thread has none

// With State().lock held.
std::shared_ptr<Window> FindLocked(HWND hwnd);
// Takes the lock; null with ERROR_INVALID_WINDOW_HANDLE when hwnd is not a window.
std::shared_ptr<Window> Find(HWND hwnd);
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
POINT ClientOriginOnScreenLocked(const Window& w);
RECT ClientRectLocked(const Window& w); // (0, 0, width, height)
// WM_WINDOWPOSCHANGED's flag for a change that left the client area's size as it was: no
// WM_SIZE follows.
constexpr UINT kSwpNoClientSize = 0x0800u;
// The client insets a window of this style gets by default (WM_NCCALCSIZE's default answer).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool hasMenu);
bool VisibleLocked(const Window& w);

// Calls the window's procedure with the window held alive.
LRESULT CallProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
// The same for a message retrieved from the queue (DispatchMessage).
LRESULT CallProcPosted(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
HWND NewHandleLocked();
// Wakes the thread that owns the window.
void WakeOwner(HWND hwnd);
// The window that becomes active when the active `window` goes: its owner, else another shown
// top-level of the thread; null when there is none.
HWND NextActiveWindow(HWND window);
// A press of a mouse button in `hwnd` activates its top-level as WM_MOUSEACTIVATE answers;
// false when the answer drops the press.
bool ActivateOnPress(HWND hwnd, UINT message);
// Queues a key message (WM_KEYDOWN ... WM_SYSKEYUP) for the queue's focus, as ThreadQueue::keys
// says; `named` is the window it goes to when the thread has no focus and no active window.
// `character` is what a display key typed.
void QueueKey(const std::shared_ptr<ThreadQueue>& q, HWND named, UINT message, WPARAM virtualKey,
              LPARAM lParam, std::uint32_t character = 0);
// The pointer left this top-level window for none of the program's: a window in it that tracks
// the leave gets WM_MOUSELEAVE.
void PointerLeft(HWND topLevel);

// Geometry and painting hooks used across files.
void ResizeBufferLocked(Window& w);
void RecalcClient(const std::shared_ptr<Window>& w);
void PaintNow(HWND hwnd, bool children, bool ignoreVisibility = false);
void KillTimersOfWindowLocked(HWND hwnd);
void DestroyMenusOfWindow(HMENU menu);
void PaintNonClient(Window& w);
// Has the window draw its frame (WM_NCPAINT); the frame is clean afterwards.
void SendNcPaint(const std::shared_ptr<Window>& w);

// Modal loops: serve messages until done() holds. Returns false on WM_QUIT (re-posted).
// Runs the thread's creation hooks; true when one refuses the window.
bool CallCreateHooks(HWND hwnd, CREATESTRUCTW* cs);

// A window with its visible descendants as it stands, without painting first (snapshot.cpp).
std::shared_ptr<gdi::DibSection> ComposeWindow(HWND window);

bool RunLoopUntil(HWND modalRoot, bool rootRequired, const std::function<bool()>& done);

} // namespace zt::user
