// Driving the window system from a test: pumping the test thread's queue, time, input, the
// responder's script, and snapshots compared with expected pictures.
// Thread rule: call from the test's thread, the one that owns the windows under test.
#pragma once

#include "testing/clock.h"

#include <user/responder.h>
#include <user/winuser.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zt::testing {

// Dispatches the calling thread's messages (sent, posted, paints, due timers) until none is
// left; returns how many were dispatched. Stops after `limit` (a paint that never validates).
int PumpUntilIdle(int limit = 100'000);
// Moves the manual clock forward by `ms` one due timer at a time, pumping after each step, so
// that timers fire in the order of their times.
void AdvanceAndPump(ManualClock& clock, std::uint64_t ms);

// Input at client coordinates of a window, pumped. A click is a single one whatever came
// before; a double click is two left clicks at once.
void Click(HWND window, POINT client, UINT down = WM_LBUTTONDOWN);
void DoubleClick(HWND window, POINT client);
void MouseMove(HWND window, POINT client);
void Wheel(HWND window, POINT client, int delta);
void PressKey(int virtualKey);

// The responder for one test: answers in the order queued; a question with no answer queued
// (or of another kind than the next answer) fails the test and gets its cancel answer. The
// destructor fails the test for answers left unused and puts the default responder back.
class ScriptedResponder {
public:
    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    // Queues an answer for the next question of this kind.
    void Answer(std::wstring kind, int result, std::wstring text = {});
    // The same, given only once ready() holds; the asking loop keeps serving messages until then.
    void AnswerWhen(std::wstring kind, std::function<bool()> ready, int result);
    // The next popup menu is answered by the person in the menu's window: `input` gives the
    // person's mouse and keys (queued, through the window system), then the menu runs on them
    // until it closes.
    void ChooseInMenu(std::function<void(HWND menu)> input);
    // The next question of this kind is answered in its own window, as a person answers it: its
    // loop runs, and each step gives input (routed clicks and keys, queued, not pumped) once
    // what the step before gave is done. The window ends the loop; after the last step a window
    // that has not ended gets WM_CLOSE, so that one deaf to the input ends the test.
    using Step = std::function<void(HWND window)>;
    void AnswerByInput(std::wstring kind, std::vector<Step> steps);
    // Every question asked so far.
    std::vector<zt::user::Question> Asked() const;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

// Answers a dialog as a person does: inside the dialog, by the window system's routed input (give
// it with zt::user::InjectKey/InjectMouse, unpumped: the dialog's loop takes it), one step each
// time the dialog's loop has nothing left to do. A last step closes the dialog, so that a dialog
// that does not take the person's input ends the test rather than waiting: `taken` tells how many
// steps ran. Any other question fails the test. Set it with zt::user::SetResponder.
class PersonAtDialog final : public zt::user::Responder {
public:
    std::vector<std::function<void(HWND dialog)>> steps;
    std::vector<std::wstring> captions; // of each dialog answered
    int result = 0;                     // how the last one ended
    std::size_t taken = 0;

    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int) override;
};

// Compares a window's snapshot with an expected PNG: every channel within `tolerance`. On a
// difference (or a missing expected file) writes the actual picture beside the test's output
// as <name>.actual.png and says where.
::testing::AssertionResult SnapshotMatches(HWND window, const std::string& expectedPng, int tolerance,
                                           const std::string& name);

} // namespace zt::testing
