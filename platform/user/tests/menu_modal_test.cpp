// Menus, popup menus and message boxes through the responder, and modal loops.
#include "recorder.h"

#include <testing/ui.h>
#include <user/responder.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace menu_modal_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;
using zt::testing::ScriptedResponder;

namespace {

// Reads an item's text, looked up by command or by position as flags says. The buffer starts
// zeroed, so a failed lookup gives an empty string, and a text beyond 63 characters is cut.
std::wstring ItemText(HMENU menu, UINT item, UINT flags) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, item, text, 64, flags);
    return text;
}

TEST(Menus, BuildingAndEditing) {
    HMENU bar = CreateMenu();
    HMENU view = CreatePopupMenu();
    AppendMenuW(view, MF_STRING, 101, L"Zoom");
    AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(view, MF_STRING | MF_GRAYED, 102, L"Grid");
    AppendMenuW(bar, MF_POPUP, UINT_PTR(view), L"View");
    // MF_BYCOMMAND makes 102 name an item and not a position. The order becomes Zoom, separator,
    // Ruler, Grid, which the position lookups below depend on.
    InsertMenuW(view, 102, MF_BYCOMMAND | MF_STRING, 103, L"Ruler"); // before Grid
    EXPECT_EQ(GetMenuItemCount(view), 4);
    EXPECT_EQ(GetMenuItemID(view, 0), 101u);
    EXPECT_EQ(GetMenuItemID(view, 1), 0u); // separator
    EXPECT_EQ(GetMenuItemID(view, 2), 103u);
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1)); // a popup
    EXPECT_EQ(GetSubMenu(bar, 0), view);
    EXPECT_EQ(ItemText(bar, 102, MF_BYCOMMAND), L"Grid"); // found through the submenu
    // CheckMenuItem returns the state before the call, so this first check reports unchecked and
    // the next call reports checked. Going through bar also shows that the search enters submenus.
    EXPECT_EQ(CheckMenuItem(bar, 101, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 101, MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(view, 102, MF_ENABLED), BOOL(MF_GRAYED));
    // An unknown command gives -1, which can't be mistaken for an earlier state.
    EXPECT_EQ(CheckMenuItem(view, 999, MF_CHECKED), DWORD(-1));
    // The item at position 0 gets a new command as well as a new text, so 101 is replaced by 104.
    ModifyMenuW(view, 0, MF_BYPOSITION | MF_STRING, 104, L"Zoom 2x");
    EXPECT_EQ(ItemText(view, 104, MF_BYCOMMAND), L"Zoom 2x");
    // Position 1 is the separator, which has no command to be found by. Three items stay.
    EXPECT_TRUE(DeleteMenu(view, 1, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(view), 3);
    // Removing keeps the submenu; deleting destroys it.
    EXPECT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(view));
    // The submenu goes back in, so that DeleteMenu has something to destroy along with the item.
    AppendMenuW(bar, MF_POPUP, UINT_PTR(view), L"View");
    EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(view));
    // A destroyed menu counts -1 items, which differs from the 0 of an empty one.
    EXPECT_EQ(GetMenuItemCount(view), -1);
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(DestroyMenu(bar));
}

// Gives each test a visible, enabled owner window. Members are built in the order they are
// declared, so the recorder exists before the owner's creation sends its first messages.
class Modal : public ::testing::Test {
protected:
    // The owner goes while the recorder is still alive. Windows it owns, such as the dialog in the
    // modal loop test, are destroyed with it.
    void TearDown() override {
        rec.SetHook(nullptr); // its captures end with the test body
        if (IsWindow(owner)) DestroyWindow(owner);
        PumpUntilIdle();
    }
    Recorder rec;
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
};

TEST_F(Modal, PopupMenuInitialisesThenPostsTheChosenCommand) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"Copy");
    AppendMenuW(menu, MF_STRING, 12, L"Paste");
    // The owner updates the menu when it opens: Paste becomes unavailable.
    rec.SetHook([&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        // The message carries the handle of the opening menu in its first parameter.
        if (m == WM_INITMENUPOPUP) EnableMenuItem(reinterpret_cast<HMENU>(w), 12, MF_GRAYED);
        return std::nullopt;
    });
    rec.Watch({WM_INITMENUPOPUP, WM_COMMAND});
    ScriptedResponder responder;
    // The answer has to be scripted beforehand, because TrackPopupMenu doesn't return until a
    // choice is made.
    responder.Answer(L"PopupMenu", 11);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 30, 40, 0, owner, nullptr));
    // The command is posted and not sent, so it reaches the owner only when the queue is pumped.
    PumpUntilIdle();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{owner, WM_INITMENUPOPUP, false}, {owner, WM_COMMAND, true}}));
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].choices.size(), 2u);
    EXPECT_EQ(asked[0].choices[0].text, L"Copy");
    // Paste is already disabled in the recorded question, which shows that the owner's update ran
    // before the choices were read.
    EXPECT_FALSE(asked[0].choices[1].enabled);

    responder.Answer(L"PopupMenu", 11);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, 0, owner, nullptr), 11);
    PumpUntilIdle();
    EXPECT_TRUE(rec.Take().empty()); // returned, not posted, and no notification
    // Choosing an unavailable item fails the script and chooses nothing.
    responder.Answer(L"PopupMenu", 12);
    // The macro expects the responder's failure and lets the test pass. The inner check confirms
    // that the call also returned 0.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0),
                            "not an enabled choice");
    DestroyMenu(menu);
}

TEST_F(Modal, MessageBoxAsksWithTheOwnerDisabled) {
    ScriptedResponder responder;
    // Starts as true, so that the test fails if the condition below is never evaluated.
    bool ownerEnabledWhileAsked = true;
    // The condition runs while the box is open, the one moment at which the disabled owner can be
    // observed. Returning true lets the answer through.
    responder.AnswerWhen(
        L"MessageBox",
        [&] {
            ownerEnabledWhileAsked = IsWindowEnabled(owner) != 0;
            return true;
        },
        IDNO);
    EXPECT_EQ(MessageBoxW(owner, L"Save changes?", L"Zentrigo", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_FALSE(ownerEnabledWhileAsked);
    // The owner must be usable again once the box has closed.
    EXPECT_TRUE(IsWindowEnabled(owner));
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"Save changes?");
    EXPECT_EQ(asked[0].caption, L"Zentrigo");
    EXPECT_EQ(asked[0].choices.size(), 3u);
}

TEST_F(Modal, UnansweredQuestionsFailAndGetTheCancelAnswer) {
    // The responder lives inside the macro's block, so that a failure reported at the end of its
    // life is still caught. The first block asks without an answer, the second leaves an answer
    // without a question.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            EXPECT_EQ(MessageBoxW(owner, L"Really?", L"Zentrigo", MB_OKCANCEL), IDCANCEL);
        },
        "unanswered question: MessageBox");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            responder.Answer(L"MessageBox", IDOK);
        },
        "left unused");
}

TEST_F(Modal, ARealRunAnswersTheDefaultButton) {
    // No scripted responder exists in this test, so the default button decides: the second of Yes
    // and No is No. A popup menu has no default and gives no choice.
    EXPECT_EQ(MessageBoxW(owner, L"Continue?", L"Zentrigo", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, L"Done", L"Zentrigo", MB_OK), IDOK);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"One");
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
    DestroyMenu(menu);
}

TEST_F(Modal, ModalLoopServesItsWindowAndKeepsOtherPostsForLater) {
    HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, owner);
    HWND inner = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dialog);
    rec.SetHook([&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        // The inner window ends the loop from within its own message. The 5 posted as the first
        // parameter becomes the result of RunModalLoop.
        if (h == inner && m == WM_USER) zt::user::EndModalLoop(dialog, int(w));
        return std::nullopt;
    });
    // Handles what creating the windows left in the queue before the recording starts.
    PumpUntilIdle();
    rec.Watch({WM_USER, WM_APP});
    // Posted first on purpose: a plain loop would deliver it before the dialog's message. The
    // modal loop passes over it, and the later pump delivers it.
    PostMessage(owner, WM_APP, 0, 0);
    PostMessage(inner, WM_USER, 5, 0);
    EXPECT_EQ(zt::user::RunModalLoop(dialog), 5);
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{inner, WM_USER, true}}));
    PumpUntilIdle();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{owner, WM_APP, true}}));
    // WM_QUIT ends a modal loop and stays for the outer loop.
    PostQuitMessage(9);
    // A result of -1 means that WM_QUIT ended the loop and not EndModalLoop.
    EXPECT_EQ(zt::user::RunModalLoop(dialog), -1);
    MSG msg;
    // Takes the quit out of the queue, so that it can't reach the pump in TearDown or a later
    // test.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
}

} // namespace

} // namespace
} // namespace menu_modal_test
