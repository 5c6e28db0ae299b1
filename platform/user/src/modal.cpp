// The responder, modal loops and message boxes.
#include "user/responder.h"

#include "person_responder.h"
#include "state.h"

#include "user/display.h"

#include "win/clock.h"
#include "win/error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

namespace zt::user {

namespace {

// Turns a modal question into an answer on the calling thread. MessageBoxW builds a Question and
// hands it to Ask, which polls the current responder from inside RunLoopUntil, so the thread keeps
// handling messages while no answer is there. RunModalLoop runs the same loop for a window and
// ends once EndModalLoop, called on the same thread, marks its frame. Both register their thread's
// queue, through which SetResponder and RequestStop wake them to look at their conditions again.
class DefaultResponder final : public Responder {
public:
    std::optional<Answer> Respond(const Question& q, int) override { return Answer{q.defaultAnswer, {}}; }
};

std::mutex g_responderLock; // guards g_responder
std::shared_ptr<Responder> g_responder;

std::shared_ptr<Responder> CurrentResponder() {
    // With a real display and no responder set, the person answers.
    const bool display = DisplayActive();
    std::lock_guard hold(g_responderLock);
    if (g_responder) return g_responder;
    static const auto person = MakePersonResponder();
    static const auto byDefault = std::make_shared<DefaultResponder>();
    return display ? person : byDefault;
}

struct ModalFrame {
    HWND window;
    bool ended = false;
    // Stays -1 unless EndModalLoop sets it; RunModalLoop's callers read -1 as ended without a
    // choice.
    int result = -1;
};
// Innermost loop last. The pointers refer to locals of RunModalLoop, so a frame must be popped
// before that call returns.
thread_local std::vector<ModalFrame*> t_frames;

std::mutex g_stopLock; // guards g_stop's changes for the waiters of g_stopChanged
std::condition_variable g_stopChanged;
std::atomic<bool> g_stop{false};

std::mutex g_loopsLock; // guards g_loopQueues
// A thread appears once per running loop, so nested loops add several entries for one queue.
std::vector<std::weak_ptr<ThreadQueue>> g_loopQueues;

struct LoopRegistration {
    LoopRegistration() {
        std::lock_guard hold(g_loopsLock);
        g_loopQueues.push_back(CurrentQueue());
    }
    ~LoopRegistration() {
        std::lock_guard hold(g_loopsLock);
        auto me = CurrentQueue();
        auto it = std::find_if(g_loopQueues.begin(), g_loopQueues.end(),
                               [&](const std::weak_ptr<ThreadQueue>& q) { return q.lock() == me; });
        // Removes a single entry: when a nested loop ends, the outer loop's registration must
        // remain or it would miss wakes.
        if (it != g_loopQueues.end()) g_loopQueues.erase(it);
    }
};

} // namespace

void SetResponder(std::shared_ptr<Responder> responder) {
    {
        std::lock_guard hold(g_responderLock);
        g_responder = std::move(responder);
    }
    WakeModalLoops();
}

void RequestStop() {
    {
        std::lock_guard hold(g_stopLock);
        // Set under the lock, or a waiter that has just tested the flag could miss the
        // notification and sleep on. Nothing clears it again.
        g_stop = true;
        g_stopChanged.notify_all();
    }
    WakeModalLoops();
}

bool WaitForStopRequest(DWORD milliseconds) {
    std::unique_lock lock(g_stopLock);
    // The widening comes before the multiplication: 5000 ms is 5,000,000,000 ns, which no longer
    // fits in 32 bits.
    return zt::clock::WaitUntil(lock, g_stopChanged,
                                zt::clock::NowNs() + std::uint64_t(milliseconds) * 1000000,
                                [] { return g_stop.load(); });
}

void WakeModalLoops() {
    // Strong references keep each queue alive until its Wake, which runs after g_loopsLock is
    // released.
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        std::lock_guard hold(g_loopsLock);
        for (auto& q : g_loopQueues)
            if (auto s = q.lock()) queues.push_back(s);
    }
    for (auto& q : queues)
        q->Wake();
}

Answer Ask(const Question& question, HWND modalWindow) {
    LoopRegistration registration;
    // Held for the whole question: a responder replaced meanwhile stays alive and still answers
    // this one.
    auto responder = CurrentResponder();
    std::optional<Answer> answer;
    int attempt = 0;
    const bool finished = RunLoopUntil(modalWindow, false, [&] {
        answer = responder->Respond(question, attempt++);
        return answer.has_value();
    });
    // Not finished means WM_QUIT is pending; it is left for the outer loop and the question counts
    // as cancelled.
    if (!finished || !answer) return Answer{question.cancelAnswer, {}};
    return *answer;
}

int RunModalLoop(HWND window, const std::function<bool()>& idle) {
    LoopRegistration registration;
    ModalFrame frame{window};
    t_frames.push_back(&frame);
    bool stopped = false;
    bool closeSent = false;
    RunLoopUntil(window, true, [&] {
        if (frame.ended) return true;
        // A stop request closes the window as its close button would.
        if (g_stop && !closeSent) {
            // Posted once per loop; otherwise each later pass would queue another WM_CLOSE.
            closeSent = true;
            PostMessage(window, WM_CLOSE, 0, 0);
        }
        if (idle && !idle()) {
            stopped = true;
            return true;
        }
        return false;
    });
    t_frames.pop_back();
    // The result is -1 when idle returned false, the window was destroyed or WM_QUIT arrived.
    return frame.ended ? frame.result : -1;
}

BOOL EndModalLoop(HWND window, int result) {
    // Searches from the innermost loop and skips ended frames, so the first result given to a loop
    // is kept.
    for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
        if ((*it)->window == window && !(*it)->ended) {
            (*it)->ended = true;
            (*it)->result = result;
            CurrentQueue()->Wake();
            return TRUE;
        }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

} // namespace zt::user

using namespace zt::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Question q;
    q.kind = L"MessageBox";
    q.owner = owner;
    q.text = text ? text : L"";
    q.caption = caption ? caption : L"Error";
    q.flags = type;
    std::vector<std::pair<int, const wchar_t*>> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
        break;
    case MB_YESNO:
        buttons = {{IDYES, L"Yes"}, {IDNO, L"No"}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{IDRETRY, L"Retry"}, {IDCANCEL, L"Cancel"}};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{IDCANCEL, L"Cancel"}, {IDTRYAGAIN, L"Try Again"}, {IDCONTINUE, L"Continue"}};
        break;
    default:
        buttons = {{IDOK, L"OK"}};
    }
    for (auto& [id, label] : buttons)
        q.choices.push_back(Choice{id, label});
    // The default button's index sits in bits 8 to 11: MB_YESNO | MB_DEFBUTTON2 gives 1, which is
    // No. An index past the last button is clamped to it.
    const size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    q.defaultAnswer = buttons[def].first;
    // Closing a box answers Cancel where it has one, OK for a lone OK, else its last button.
    q.cancelAnswer = buttons.back().first;
    for (auto& [id, label] : buttons)
        if (id == IDCANCEL) q.cancelAnswer = IDCANCEL;
    if (buttons.size() == 1) q.cancelAnswer = IDOK;
    if ((type & MB_TYPEMASK) == MB_YESNO) q.cancelAnswer = IDNO;

    // The owner's top-level window is disabled while the box is up.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // Remembers whether this call did the disabling: a second box on the same owner must not
    // enable it while the first is still up.
    const bool disable = root && IsWindowEnabled(root);
    if (disable) EnableWindow(root, FALSE);
    Answer a = Ask(q);
    // Messages handled during Ask may have destroyed the owner.
    if (disable && IsWindow(root)) EnableWindow(root, TRUE);
    const bool valid =
        std::any_of(q.choices.begin(), q.choices.end(), [&](const Choice& c) { return c.id == a.result; });
    return valid ? a.result : q.cancelAnswer;
}
