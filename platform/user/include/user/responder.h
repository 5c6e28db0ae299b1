// Modal UI asks one responder for its result. Message boxes, popup menus and the dialogs of
// the framework run a modal loop on the calling thread and ask inside it; tests script the
// answers, a real run answers with the default.
//
// Thread rule: the responder is process-wide and called on the asking thread, from inside its
// modal loop; SetResponder may be called from any thread.
#pragma once

#include "user/winuser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zt::user {

// One choice the question offers (a button or a menu command).
struct Choice {
    int id = 0;
    std::wstring text;
    bool enabled = true;
    bool checked = false;
};

struct Question {
    std::wstring kind; // "MessageBox", "PopupMenu", or what the asking family names ("Dialog", ...)
    HWND owner = nullptr;
    // The window that shows the question itself (a dialog, a popup menu), when there is one: a
    // person answers there, and the window ends its loop (EndModalLoop) with the answer.
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
    UINT flags = 0;
    std::vector<Choice> choices; // empty when any answer goes
    int defaultAnswer = 0;       // what a real run answers
    int cancelAnswer = 0;        // what closing without a choice answers
};

struct Answer {
    int result = 0;
    std::wstring text; // a file name, a control's text: whatever the question needs besides
};

class Responder {
public:
    virtual ~Responder() = default;
    // Called each time the asking loop wakes, until it returns an answer. `attempt` counts the
    // calls for this question from 0.
    virtual std::optional<Answer> Respond(const Question& question, int attempt) = 0;
};

// Popup menus as windows of their own, drawn and driven by the framework that registers them
// (its menu bar's drop-down menus). Once registered, TrackPopupMenu shows the menu at its point
// before it asks (Question::window), and the person answers in that window.
class MenuWindows {
public:
    virtual ~MenuWindows() = default;
    // Shows `menu`, as its owner has just updated it, placed by TrackPopupMenu's flags at `at`
    // and kept on the screen; null when it cannot.
    virtual HWND Show(HMENU menu, UINT flags, POINT at, HWND owner) = 0;
    // The person works in the shown menu until it closes: the chosen command, or 0.
    virtual int Track(HWND shown) = 0;
};
// Not owned; it outlives every popup menu. Null: menus are only asked.
void SetMenuWindows(MenuWindows* windows);
// Lets the person choose in a popup menu's window (Question::window) until it closes: the chosen
// command, or 0. A responder standing in for the person calls it after giving its input.
int TrackMenuWindow(HWND shown);

// Null puts back the default responder, which answers every question with its default.
void SetResponder(std::shared_ptr<Responder> responder);

// Runs a modal loop on the calling thread, asking the responder until it answers. Messages sent
// from other threads are served meanwhile; posted messages and keys wait for the outer loop,
// except those for `modalWindow` and its descendants (a dialog's own); every window of the
// thread keeps painting and its timers run. Each message taken goes to the thread's message
// filter (WH_MSGFILTER, MSGF_DIALOGBOX) first. WM_QUIT ends the loop with the question's cancel
// answer and stays queued.
Answer Ask(const Question& question, HWND modalWindow = nullptr);

// A generic modal loop for a window (a dialog): runs until EndModalLoop(window) or until the
// window is destroyed, or WM_QUIT; `idle` runs each time the loop wakes and may end it by
// returning false. Returns the code given to EndModalLoop (or -1).
int RunModalLoop(HWND window, const std::function<bool()>& idle = {});
// Ends the innermost RunModalLoop of the calling thread for `window`.
BOOL EndModalLoop(HWND window, int result);

// Wakes every modal loop so that it asks its responder again (a script's condition changed).
void WakeModalLoops();

// A request to stop the program (Ctrl+C): from now on every modal loop, those running and those
// still to come, gets WM_CLOSE once, as the window's close button would give it, and
// WaitForStopRequest returns. Any thread.
void RequestStop();
// Waits up to `milliseconds` on the process clock; true when a stop was requested by then.
bool WaitForStopRequest(DWORD milliseconds);

} // namespace zt::user
