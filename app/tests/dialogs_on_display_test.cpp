// The program worked as a person does, by clicks and keys the window system routes, and on a
// virtual X display through the X server (XTest): the file dialogs take a typed name and
// Return, and a grid wider than its pane scrolls by the pane's scroll bar. The screens are
// written under snapshots/ to be looked at.
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "program_fixture.h"

#include <testing/ui.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/input.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace dialogs_on_display_test {
namespace {

namespace fs = std::filesystem;

constexpr int kNameField = 1152; // the file dialogs' name field

std::wstring FieldText(HWND dialog) {
    wchar_t text[260] = {};
    ::GetWindowTextW(::GetDlgItem(dialog, kNameField), text, 260);
    return text;
}

// Keys for a text of letters, digits and '.', then Return, queued for the focus.
void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        const int key = *c == '.' ? VK_OEM_PERIOD : std::toupper(static_cast<unsigned char>(*c));
        zt::user::InjectKey(key, true);
        zt::user::InjectKey(key, false);
    }
    zt::user::InjectKey(VK_RETURN, true);
    zt::user::InjectKey(VK_RETURN, false);
}

class ByHand : public app_test::ProgramFixture {};

TEST_F(ByHand, FileOpenTakesATypedNameAndReturn) {
    Start();
    std::ofstream(folder_ / "clip.avi") << "clip";
    {
        zt::testing::ScriptedResponder responder;
        responder.AnswerByInput(L"FileOpen", {[](HWND) { Type("clip.avi"); }});
        frame().SendMessage(WM_COMMAND, 44036);
    }
    zt::testing::AdvanceAndPump(clock_, 10);
    CString title;
    frame().GetWindowText(title);
    EXPECT_NE(title.Find(L"clip.avi"), -1) << CStringA(title).GetString();
}

TEST_F(ByHand, SaveConfigurationWritesATypedNameUnderDefaults) {
    Start();
    {
        zt::testing::ScriptedResponder responder;
        responder.AnswerByInput(L"FileSave", {[](HWND) { Type("mine"); }});
        engine(0).OnMenu(ZT_CMD_SAVE_CONFIG);
    }
    EXPECT_TRUE(fs::exists(folder_ / "defaults" / "mine.xml"));
    EXPECT_FALSE(fs::exists(folder_ / "mine.xml"));
}

class OnADisplay : public app_test::ProgramFixture {
protected:
    void SetUp() override {
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        ProgramFixture::SetUp();
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
    }
    void TearDown() override {
        zt::user::SetResponder(nullptr);
        ProgramFixture::TearDown();
        zt::user::CloseDisplay();
    }
    // While `act` runs the dialog on this thread, a person on another thread waits for the
    // dialog's window, types `text` into it, and once the picture is taken presses Return.
    void TypeIntoDialog(const std::string& title, const std::string& text, const char* picture,
                        const std::function<void()>& act) {
        const std::wstring typed(text.begin(), text.end());
        auto person = std::make_shared<zt::testing::LookingPerson>(
            [typed](HWND d) { return FieldText(d) == typed; }, picture);
        zt::user::SetResponder(person);
        std::atomic<bool> found{false}, keys{true};
        std::thread hand([&] {
            xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
            xcb_window_t dialog = 0;
            for (int i = 0; i < 1000 && dialog == 0; ++i) {
                dialog = zt::testing::FindWindowNamed(x, root, title, true);
                if (dialog == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            found = dialog != 0;
            if (found) {
                // No window manager: the keyboard goes where a person's click would put it.
                xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, dialog, XCB_CURRENT_TIME);
                keys = zt::testing::FakeKeys(x, zt::testing::KeysymsOf(text, false));
                for (int i = 0; i < 1000 && !person->looked; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                keys = keys && zt::testing::FakeKeys(x, {0xFF0D});
                // A dialog that did not take the keys is closed, so the test ends.
                for (int i = 0; i < 100; ++i) {
                    if (zt::testing::FindWindowNamed(x, root, title, true) == 0) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (i > 60) zt::testing::PressCloseButton(x, dialog);
                }
            }
            xcb_disconnect(x);
        });
        act();
        hand.join();
        EXPECT_TRUE(found) << "no dialog \"" << title << "\" was shown";
        EXPECT_TRUE(keys) << "a key is missing from the server's keyboard";
        EXPECT_TRUE(person->looked) << "the typed name never showed";
        zt::user::SetResponder(nullptr);
    }

    zt::testing::VirtualDisplay xvfb_{1600, 1000};
};

TEST_F(OnADisplay, FileOpenTakesATypedNameAndReturn) {
    Start();
    std::ofstream(folder_ / "clip.avi") << "clip";
    // The dialog starts in the program's working folder, where the file is.
    TypeIntoDialog("Open", "clip.avi", "display-file-open.png",
                   [&] { frame().SendMessage(WM_COMMAND, 44036); });
    zt::testing::AdvanceAndPump(clock_, 10);
    CString title;
    frame().GetWindowText(title);
    EXPECT_NE(title.Find(L"clip.avi"), -1) << CStringA(title).GetString();
}

TEST_F(OnADisplay, SaveConfigurationWritesATypedNameUnderDefaults) {
    Start();
    TypeIntoDialog("Save As", "mine", "display-save-configuration.png",
                   [&] { engine(0).OnMenu(ZT_CMD_SAVE_CONFIG); });
    EXPECT_TRUE(fs::exists(folder_ / "defaults" / "mine.xml"));
}

// The settings pane with "xscroll" 2: its grid is twice as wide as the pane, and the pane's bar,
// clicked through the server, brings the right half into view.
class WideGridOnADisplay : public OnADisplay {
protected:
    void SetUp() override {
        OnADisplay::SetUp();
        if (IsSkipped()) return;
        const auto file = Config() / "panes_settings.xml";
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string anchor = R"(<property id="2103")";
        text.insert(text.find(anchor) + anchor.size(), R"( xscroll="2")");
        std::ofstream(file, std::ios::trunc) << text;
    }
};

TEST_F(WideGridOnADisplay, TheBarScrollsTheGridToItsValues) {
    Start();
    auto* info = frame().m_pPropPack->FindPane(2103);
    ASSERT_NE(info, nullptr);
    auto* pane = dynamic_cast<CZentrigoExProp*>(info->pane);
    ASSERT_NE(pane, nullptr);
    xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    CRect client;
    pane->GetClientRect(&client);
    int low = 0, high = 0;
    pane->GetScrollRange(SB_HORZ, &low, &high);
    ASSERT_GT(high, 0);
    auto gridLeft = [&] {
        CRect grid;
        pane->Grid().GetWindowRect(&grid);
        pane->ScreenToClient(&grid);
        return grid.left;
    };
    auto onBar = [&](int x) {
        CPoint p(x, client.bottom + 8);
        pane->ClientToScreen(&p);
        return p;
    };
    auto click = [&](CPoint p) {
        clock_.Advance(1000); // apart from the click before
        zt::testing::FakeMove(x, p.x, p.y);
        zt::testing::FakeButton(x, true);
        zt::testing::FakeButton(x, false);
    };
    EXPECT_TRUE(zt::testing::SaveScreen("display-wide-grid-before.png"));
    click(onBar(client.right - 5)); // the right arrow
    EXPECT_TRUE(zt::testing::PumpUntil([&] { return gridLeft() == -15; })) << gridLeft();
    // The track right of the thumb: a page.
    click(onBar(client.right - 25));
    EXPECT_TRUE(zt::testing::PumpUntil([&] { return gridLeft() == -65; })) << gridLeft();
    // The thumb, dragged to the end of the bar: the grid's right edge is the pane's.
    int thumbStart = 0;
    {
        SCROLLINFO info{sizeof info, SIF_ALL};
        pane->GetScrollInfo(SB_HORZ, &info);
        const int arrow = ::GetSystemMetrics(SM_CYHSCROLL);
        const int track = client.Width() - 2 * arrow;
        const int thumb = std::max<int>(8, track * int(info.nPage) / (info.nMax - info.nMin + 1));
        thumbStart =
            arrow + (track - thumb) * (info.nPos - info.nMin) / (info.nMax - info.nMin - int(info.nPage) + 1);
        thumbStart += thumb / 2;
    }
    clock_.Advance(1000);
    zt::testing::FakeMove(x, onBar(thumbStart).x, onBar(thumbStart).y);
    zt::testing::FakeButton(x, true);
    for (int step = 1; step <= 2; ++step)
        zt::testing::FakeMove(x, onBar(thumbStart + (client.right - thumbStart) * step / 2).x, onBar(0).y);
    EXPECT_TRUE(zt::testing::PumpUntil([&] { return gridLeft() == -high; }))
        << "the grid follows the thumb: " << gridLeft();
    zt::testing::FakeButton(x, false);
    EXPECT_TRUE(zt::testing::PumpUntil([&] { return pane->GetScrollPos(SB_HORZ) == high; }))
        << pane->GetScrollPos(SB_HORZ);
    ::RedrawWindow(frame().m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(zt::testing::SaveScreen("display-wide-grid-scrolled.png"));
    xcb_disconnect(x);
}

} // namespace
} // namespace dialogs_on_display_test
