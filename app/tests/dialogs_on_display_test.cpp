// The program worked as a person does, by clicks and keys the window system routes, and on a
// virtual X display through the X server (XTest): the file dialogs take a typed name and
// Return, and a grid wider than its pane scrolls by the pane's scroll bar. The screens are
// written under snapshots/ to be looked at.
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "program_fixture.h"
#include "Resource.h"
#include "window_picture.h"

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
#include <chrono>

namespace dialogs_on_display_test {
namespace {

namespace fs = std::filesystem;

constexpr int kNameField = 1152; // the file dialogs' name field

// The name the server has for a window.
std::string WindowName(xcb_connection_t* x, xcb_window_t window) {
    auto* name = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
    std::string text = name != nullptr ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                     std::size_t(xcb_get_property_value_length(name)))
                                       : std::string();
    std::free(name);
    return text;
}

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
                keys = zt::testing::TypeText(x, text);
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

TEST_F(OnADisplay, FileOpenTakesATypedAbsolutePathAndReturn) {
    Start();
    // Elsewhere than the folder the dialog starts in: the typed path, slashes and all, finds it.
    fs::create_directories(folder_ / "clips");
    std::ofstream(folder_ / "clips" / "clip.avi") << "clip";
    TypeIntoDialog("Open", (folder_ / "clips" / "clip.avi").string(), "display-file-open.png",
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

// About open over the live result window: the picture behind it keeps moving. A person on a
// connection of their own takes two pictures of the whole screen from the server a second apart,
// compares the result window's area outside the dialog, then closes the dialog by its close
// button.
TEST_F(OnADisplay, TheLivePictureMovesBehindAbout) {
    Start();
    CRect picture;
    ::GetWindowRect(engine(0).GetWindow(), &picture);
    picture &= CRect(0, 0, 1600, 1000);
    ASSERT_FALSE(picture.IsRectEmpty());
    std::atomic<bool> over{false}, watching{false};
    int moved = -1;
    std::thread person([&] {
        xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
        // Back from the server: it tells of the maps from now on.
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        watching = true;
        xcb_window_t about = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (about == 0 && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* e = xcb_poll_for_event(x);
            if (e == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The dialog: the first framed (not override-redirect) window mapped.
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!map->override_redirect) about = map->window;
            }
            std::free(e);
        }
        if (about != 0) {
            auto* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, about), nullptr);
            const CRect dialog =
                g != nullptr ? CRect(CPoint(g->x, g->y), CSize(g->width, g->height)) : CRect();
            std::free(g);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto first = zt::testing::ShownPixels(x, root, 1600, 1000);
            // The engine analyses frames on its own thread, as it does live, for a second of the
            // program's time and of the person's.
            for (int i = 0; i < 10; ++i) {
                zt::standin::script::StepFrames(engine(0), 2, true);
                clock_.Advance(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const auto second = zt::testing::ShownPixels(x, root, 1600, 1000);
            app_test::WritePixelsPng(first, 1600, 1000, app_test::SnapshotFile("display-about-live-1.png"));
            app_test::WritePixelsPng(second, 1600, 1000, app_test::SnapshotFile("display-about-live-2.png"));
            if (!first.empty() && first.size() == second.size()) {
                moved = 0;
                for (int py = picture.top; py < picture.bottom; ++py)
                    for (int px = picture.left; px < picture.right; ++px)
                        if (!dialog.PtInRect(CPoint(px, py)) &&
                            first[std::size_t(py) * 1600 + px] != second[std::size_t(py) * 1600 + px])
                            ++moved;
            }
            // Closed as a person closes it; pressed again only should it stay.
            for (int i = 0; i < 100 && zt::testing::FindWindowNamed(x, root, WindowName(x, about), true);
                 ++i) {
                if (i % 20 == 0) zt::testing::PressCloseButton(x, about);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        xcb_disconnect(x);
        over = true;
    });
    while (!watching)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frame().SendMessage(WM_COMMAND, ID_APP_ABOUT);
    person.join();
    EXPECT_TRUE(over);
    EXPECT_GT(moved, 1000) << "pixels of the live picture that changed behind About";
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
