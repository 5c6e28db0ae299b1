/*
 * Drives windows from a test: it pumps messages, moves a manual clock, injects mouse and keyboard
 * input, answers modal questions and compares a window with a stored picture. The input helpers
 * inject first and then pump until the queue is empty, so their effects are handled when they
 * return. Questions reach a responder, which takes scripted answers in strict order or performs
 * steps in the open window whenever its messages have run dry. Unexpected questions and unused
 * answers are reported as test failures.
 */
#include "testing/ui.h"

#include <gdi/canvas.h>
#include <gdi/gdiplus.h>
#include <gdi/image.h>
#include <user/input.h>
#include <user/snapshot.h>

#include <cstdlib>
#include <filesystem>

namespace zt::testing {

int PumpUntilIdle(int limit) {
    int count = 0;
    MSG msg;
    // The limit ends the loop when handlers keep posting new messages. A result equal to limit
    // therefore does not prove that the queue is empty.
    while (count < limit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam)); // left for the test's own loop
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        ++count;
    }
    return count;
}

void AdvanceAndPump(ManualClock& clock, std::uint64_t ms) {
    const std::uint64_t end = clock.NowMs() + ms;
    // Messages already waiting are handled at the old time, so timers they set are known before
    // the clock moves.
    PumpUntilIdle();
    // Stops at each due time instead of jumping to the end. From 1000 with ms 100 and timers due
    // at 1030 and 1060, the clock goes to 1030, 1060 and then 1100, with a pump at each stop, and
    // a timer set by a handler on the way is taken up too.
    for (;;) {
        const std::uint64_t due = zt::user::NextTimerDueMs();
        if (due > end) break;
        // A timer that is already due needs no step, and the check keeps the unsigned difference
        // from wrapping.
        if (due > clock.NowMs()) clock.Advance(due - clock.NowMs());
        PumpUntilIdle();
    }
    if (end > clock.NowMs()) clock.Advance(end - clock.NowMs());
    PumpUntilIdle();
}

namespace {
POINT ToScreen(HWND window, POINT client) {
    ClientToScreen(window, &client);
    return client;
}
} // namespace

void Click(HWND window, POINT client, UINT down) {
    const POINT p = ToScreen(window, client);
    zt::user::ForgetLastPress();
    zt::user::InjectMouse(down, p);
    // For the left, right and middle buttons the message for the release is the one for the press
    // plus one, so down must be such a press message.
    zt::user::InjectMouse(down + 1, p);
    PumpUntilIdle();
}

void DoubleClick(HWND window, POINT client) {
    const POINT p = ToScreen(window, client);
    // Called once before the pair and not between the two presses, unlike two calls of Click,
    // which would do it before each.
    zt::user::ForgetLastPress();
    for (int i = 0; i < 2; ++i) {
        zt::user::InjectMouse(WM_LBUTTONDOWN, p);
        zt::user::InjectMouse(WM_LBUTTONUP, p);
    }
    PumpUntilIdle();
}

void MouseMove(HWND window, POINT client) {
    zt::user::InjectMouse(WM_MOUSEMOVE, ToScreen(window, client));
    PumpUntilIdle();
}

void Wheel(HWND window, POINT client, int delta) {
    zt::user::InjectWheel(ToScreen(window, client), delta);
    PumpUntilIdle();
}

void PressKey(int virtualKey) {
    zt::user::InjectKey(virtualKey, true);
    // Press and release are both injected before any message is handled.
    zt::user::InjectKey(virtualKey, false);
    PumpUntilIdle();
}

namespace {
// Whether the window and its children have no message waiting: what the last step gave is done.
bool Quiet(HWND window) {
    MSG msg;
    if (::PeekMessage(&msg, window, 0, 0, PM_NOREMOVE)) return false;
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (!Quiet(child)) return false;
    return true;
}
} // namespace

std::optional<zt::user::Answer> PersonAtDialog::Respond(const zt::user::Question& q, int) {
    // Only dialogs are expected here; another question fails the test and gets its cancel answer,
    // so the caller is not left waiting.
    if (q.kind != L"Dialog") {
        ADD_FAILURE() << "unexpected question";
        return zt::user::Answer{q.cancelAnswer, {}};
    }
    captions.push_back(q.caption);
    // Starts again for each dialog, so a second one gets the same steps from the beginning.
    taken = 0;
    result = zt::user::RunModalLoop(q.owner, [&] {
        // The next step waits until the messages of the previous one are handled.
        if (!Quiet(q.owner)) return true;
        if (taken < steps.size())
            steps[taken++](q.owner);
        else if (taken++ == steps.size())
            ::PostMessage(q.owner, WM_CLOSE, 0, 0);
        return true;
    });
    // A loop result of -1 stands for no answer and becomes the cancel answer.
    return zt::user::Answer{result == -1 ? q.cancelAnswer : result, {}};
}

class ScriptedResponder::Impl final : public zt::user::Responder {
public:
    // The methods that queue answers fill these fields by position, so their order must not change
    // without changing those calls.
    struct Scripted {
        std::wstring kind;
        std::function<bool()> ready;
        zt::user::Answer answer;
        std::function<void(HWND)> person; // the person answers in the question's window
        std::vector<ScriptedResponder::Step> steps; // answered in the question's window
        bool byInput = false;
    };

    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int attempt) override {
        std::unique_lock lock(mutex);
        // A question may be put again while its answer is not ready; it is recorded on the first
        // attempt only.
        if (attempt == 0) asked.push_back(q);
        // Only the front entry counts. A question of another kind does not search further back and
        // leaves the entry in place.
        if (answers.empty() || answers.front().kind != q.kind) {
            const std::string expected = answers.empty() ? "none" : Narrow(answers.front().kind);
            lock.unlock();
            ADD_FAILURE() << "unanswered question: " << Narrow(q.kind) << " \"" << Narrow(q.caption)
                          << "\" \"" << Narrow(q.text) << "\" (next scripted answer: " << expected << ")";
            return zt::user::Answer{q.cancelAnswer, {}};
        }
        Scripted& next = answers.front();
        if (next.byInput) {
            // Copied because next refers into the queue and is gone after pop_front.
            const auto steps = next.steps;
            answers.pop_front();
            // The steps run without the lock, since one of them may raise a further question that
            // comes back into Respond, and the mutex cannot be taken twice by one thread.
            lock.unlock();
            if (!q.window || !IsWindowVisible(q.window)) {
                ADD_FAILURE() << Narrow(q.kind) << " shows no window to answer in";
                return zt::user::Answer{q.cancelAnswer, {}};
            }
            size_t taken = 0;
            const int result = zt::user::RunModalLoop(q.window, [&] {
                if (!Quiet(q.window)) return true;
                if (taken < steps.size()) {
                    steps[taken++](q.window);
                    // A step that gave nothing still leads to the next.
                    PostMessage(q.window, WM_NULL, 0, 0);
                } else if (taken++ == steps.size()) {
                    PostMessage(q.window, WM_CLOSE, 0, 0);
                }
                return true;
            });
            return zt::user::Answer{result == -1 ? q.cancelAnswer : result, {}};
        }
        // Runs with the mutex held, so ready must not call this responder. While it gives false
        // the entry stays queued for a later attempt.
        if (next.ready && !next.ready()) return std::nullopt;
        zt::user::Answer a = next.answer;
        const auto person = next.person;
        answers.pop_front();
        if (person) {
            lock.unlock();
            if (q.window == nullptr) {
                ADD_FAILURE() << Narrow(q.kind) << " shows no window to answer in";
                return zt::user::Answer{q.cancelAnswer, {}};
            }
            // The input is given first; the answer is then what TrackMenuWindow returns for the
            // same window.
            person(q.window);
            return zt::user::Answer{zt::user::TrackMenuWindow(q.window), {}};
        }
        // Applies only to questions that list choices. An answer that is missing or disabled among
        // them fails the test but is still returned.
        if (!q.choices.empty()) {
            bool offered = false;
            for (auto& c : q.choices)
                offered = offered || (c.id == a.result && c.enabled);
            if (!offered) {
                lock.unlock();
                ADD_FAILURE() << "scripted answer " << a.result << " is not an enabled choice of "
                              << Narrow(q.kind);
            }
        }
        return a;
    }

    // Whether the window and its children have no message waiting: what the last step gave is
    // done.
    static bool Quiet(HWND window) {
        MSG msg;
        if (PeekMessage(&msg, window, 0, 0, PM_NOREMOVE)) return false;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
            if (!Quiet(child)) return false;
        return true;
    }

    static std::string Narrow(const std::wstring& s) {
        std::string out;
        // Characters outside ASCII become question marks, which is enough for failure messages.
        for (wchar_t c : s)
            out += c < 128 ? char(c) : '?';
        return out;
    }

    mutable std::mutex mutex; // guards answers and asked
    std::deque<Scripted> answers;
    std::vector<zt::user::Question> asked;
};

// The implementation is held by a shared pointer because it is also handed over as the responder.
ScriptedResponder::ScriptedResponder() : impl_(std::make_shared<Impl>()) {
    zt::user::SetResponder(impl_);
}

ScriptedResponder::~ScriptedResponder() {
    // Removed first, so that what is left in the queue afterwards really is unused.
    zt::user::SetResponder(nullptr);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->answers.empty())
        ADD_FAILURE() << impl_->answers.size() << " scripted answer(s) left unused, the first for "
                      << Impl::Narrow(impl_->answers.front().kind);
}

void ScriptedResponder::Answer(std::wstring kind, int result, std::wstring text) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->answers.push_back({std::move(kind), {}, {result, std::move(text)}, {}});
    }
    // Wakes a loop that may be waiting for this answer. The lock is released by then, so Respond
    // can take it.
    zt::user::WakeModalLoops();
}

void ScriptedResponder::ChooseInMenu(std::function<void(HWND menu)> input) {
    {
        std::lock_guard lock(impl_->mutex);
        // The kind is fixed, so the entry matches only a popup menu. No result is scripted,
        // because it comes from the menu itself.
        impl_->answers.push_back({L"PopupMenu", {}, {}, std::move(input)});
    }
    zt::user::WakeModalLoops();
}

void ScriptedResponder::AnswerWhen(std::wstring kind, std::function<bool()> ready, int result) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->answers.push_back({std::move(kind), std::move(ready), {result, {}}, {}});
    }
    zt::user::WakeModalLoops();
}

void ScriptedResponder::AnswerByInput(std::wstring kind, std::vector<Step> steps) {
    {
        std::lock_guard lock(impl_->mutex);
        // The last value marks the entry as answered by steps, which Respond checks before the
        // other ways of answering.
        impl_->answers.push_back({std::move(kind), {}, {}, {}, std::move(steps), true});
    }
    zt::user::WakeModalLoops();
}

std::vector<zt::user::Question> ScriptedResponder::Asked() const {
    std::lock_guard lock(impl_->mutex);
    // A copy, so the caller can look through it while further questions arrive.
    return impl_->asked;
}

::testing::AssertionResult SnapshotMatches(HWND window, const std::string& expectedPng, int tolerance,
                                           const std::string& name) {
    auto actual = zt::user::Snapshot(window);
    if (!actual) return ::testing::AssertionFailure() << "no snapshot: not a window";
    // Without the variable the pictures go to the system's temporary folder. The file is named
    // after the test's name argument, so two comparisons with the same name overwrite each other.
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const std::filesystem::path outPath =
        (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "snapshots" /
        (name + ".actual.png");
    // Called only where a failure message is built, so a match writes no file.
    auto writeActual = [&] {
        std::filesystem::create_directories(outPath.parent_path());
        zt::user::SaveSnapshotPng(window, outPath.wstring().c_str());
        return outPath.string();
    };
    CImage expected;
    if (FAILED(expected.Load(std::filesystem::path(expectedPng).wstring().c_str())))
        return ::testing::AssertionFailure()
               << "cannot read " << expectedPng << "; actual written to " << writeActual();
    // Must precede the pixel loop, which uses the actual size for both pictures.
    if (expected.GetWidth() != actual->Width() || expected.GetHeight() != actual->Height())
        return ::testing::AssertionFailure()
               << "size " << actual->Width() << "x" << actual->Height() << " differs from "
               << expected.GetWidth() << "x" << expected.GetHeight() << "; actual written to "
               << writeActual();
    HBITMAP handle = expected;
    auto dib = zt::gdi::Objects().FindAs<zt::gdi::DibSection>(handle);
    if (!dib) return ::testing::AssertionFailure() << "expected picture has no bitmap";
    zt::gdi::Canvas want(*dib, RECT{0, 0, dib->Width(), dib->Height()});
    zt::gdi::Canvas got(*actual, RECT{0, 0, actual->Width(), actual->Height()});
    for (int y = 0; y < actual->Height(); ++y)
        for (int x = 0; x < actual->Width(); ++x) {
            const DWORD a = got.Read(x, y), e = want.Read(x, y);
            // Compares the three low bytes one by one and ignores the top byte. For 0x102030
            // against 0x102233 the differences are 3, 2 and 0, so a tolerance of 3 passes and 2
            // fails. The first pixel over the limit, row by row from the top, ends the comparison.
            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is 0x" << std::hex << a << ", expected 0x"
                           << e << "; actual written to " << writeActual();
        }
    return ::testing::AssertionSuccess();
}

} // namespace zt::testing
