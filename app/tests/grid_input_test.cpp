// The settings grids as a person uses them: clicks and keys given to the window system, which
// routes them by its own hit test and focus, reach the grid of each pane after the panes' idle
// update; every kind of row takes its input there, and the password row opens its dialog.
#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "program_fixture.h"
#include "window_picture.h"

#include <afxwin.h>
#include <testing/ui.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/snapshot.h>
#include <xcb/xtest.h>
#include <user/input.h>
#include <user/responder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>
#include <set>
#include <string>

namespace grid_input_test {
namespace {

using PersonInDialog = zt::testing::PersonAtDialog;

class GridInputBase : public app_test::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The password row, which the shipped settings do not have.
        const auto file = Config() / "panes_settings.xml";
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string anchor = R"(<item name="Cores")";
        text.insert(text.find(anchor),
                    R"(<item type="text" name="Password" id="ZT_INFO_START_PWD1" src="app" edit="true"/>
      <item type="text" name="Url" id="ZT_HTTP_STORAGE_URL" src="engine" edit="true"/>
    )");
        std::ofstream(file, std::ios::trunc) << text;
    }
    void StartAndIdle() {
        Start();
        // The pane's idle update runs before any input, as in the program's loop.
        Idle();
        pane_ = Pane(2103);
        ASSERT_NE(pane_, nullptr);
    }
    CZentrigoExProp* Pane(int id) {
        auto* info = frame().m_pPropPack->FindPane(id);
        return info != nullptr ? dynamic_cast<CZentrigoExProp*>(info->pane) : nullptr;
    }
    CDockablePaneZT::CPropertiesWnd::ITEM* Item(const wchar_t* name) {
        for (const auto& item : pane_->Items())
            if (item->name == name) return item.get();
        ADD_FAILURE() << "no row " << CStringA(name).GetString();
        return nullptr;
    }
    CMFCPropertyGridProperty* Row(const wchar_t* name) { return Item(name)->row; }
    HWND Grid() { return pane_->Grid().m_hWnd; }
    // Points of a row in the grid's client coordinates.
    CPoint NameAt(CMFCPropertyGridProperty* row) {
        return CPoint(pane_->Grid().GetLeftColumnWidth() - 8, row->GetRect().CenterPoint().y);
    }
    CPoint ValueAt(CMFCPropertyGridProperty* row) {
        return CPoint(pane_->Grid().GetLeftColumnWidth() + 12, row->GetRect().CenterPoint().y);
    }
    // The +/- box of a top-level group.
    CPoint BoxAt(CMFCPropertyGridProperty* row) {
        return CPoint(pane_->Grid().GetRowHeight() / 2, row->GetRect().CenterPoint().y);
    }
    // The program's loop: the application's PreTranslateMessage sees each message first.
    static void Pump() {
        MSG msg;
        while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (AfxGetApp()->PreTranslateMessage(&msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
    static void Key(int vk, bool shift = false) {
        if (shift) zt::user::InjectKey(VK_SHIFT, true);
        Pump();
        zt::user::InjectKey(vk, true);
        zt::user::InjectKey(vk, false);
        Pump();
        if (shift) zt::user::InjectKey(VK_SHIFT, false);
        Pump();
    }
    static void Type(const char* text) {
        for (const char* c = text; *c != 0; ++c)
            Key(*c == '.' ? VK_OEM_PERIOD : *c == '-' ? VK_OEM_MINUS : std::toupper(*c));
    }
    double Engine(const wchar_t* name) {
        const auto& value = Item(name)->values.at(0);
        COleVariant v = engine(0).GetVar(value.id, value.index, VT_R8, 1);
        return v.dblVal;
    }
    CWnd* Editor() {
        CMFCPropertyGridProperty* sel = pane_->Grid().GetCurSel();
        return sel != nullptr ? sel->GetInPlaceWnd() : nullptr;
    }

    CZentrigoExProp* pane_ = nullptr;
};

class GridInput : public GridInputBase {};

TEST_F(GridInput, ClicksSelectAndEditAValueThatEnterOrLeavingTheRowWritesAndEscapeDrops) {
    StartAndIdle();
    EXPECT_TRUE(::IsWindowEnabled(Grid()));
    CMFCPropertyGridProperty* threshold = Row(L"Threshold");
    zt::testing::Click(Grid(), NameAt(threshold));
    EXPECT_EQ(pane_->Grid().GetCurSel(), threshold);
    EXPECT_EQ(::GetFocus(), Grid());

    // A click on the value opens the editor with the focus; typing and Enter write the engine.
    zt::testing::Click(Grid(), ValueAt(threshold));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(::GetFocus(), Editor()->m_hWnd);
    Type("0.75");
    Key(VK_RETURN);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_DOUBLE_EQ(Engine(L"Threshold"), 0.75);
    EXPECT_EQ(threshold->FormatProperty(), CString(L"0.75"));

    // Escape drops what was typed.
    CMFCPropertyGridProperty* channels = Row(L"Channels");
    const double before = Engine(L"Channels");
    zt::testing::Click(Grid(), ValueAt(channels));
    ASSERT_NE(Editor(), nullptr);
    Type("77");
    Key(VK_ESCAPE);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Engine(L"Channels"), before);

    // The focus going to another pane's grid takes the typed value.
    CMFCPropertyGridProperty* step = Row(L"Step");
    zt::testing::Click(Grid(), ValueAt(step));
    ASSERT_NE(Editor(), nullptr);
    Type("3");
    CZentrigoExProp* windows = Pane(2104);
    ASSERT_NE(windows, nullptr);
    ASSERT_TRUE(::IsWindowVisible(windows->Grid().m_hWnd));
    zt::testing::Click(windows->Grid().m_hWnd, CPoint(20, 30));
    Pump();
    EXPECT_EQ(::GetFocus(), windows->Grid().m_hWnd);
    EXPECT_EQ(pane_->Grid().GetCurSel()->GetInPlaceWnd(), nullptr);
    EXPECT_EQ(Engine(L"Step"), 3.0);
}

TEST_F(GridInput, ArrowsAndTabMoveTheSelectionAndTabEndsAnEdit) {
    StartAndIdle();
    CMFCPropertyGridProperty* threshold = Row(L"Threshold");
    CMFCPropertyGridProperty* channels = Row(L"Channels");
    zt::testing::Click(Grid(), NameAt(threshold));
    Key(VK_DOWN);
    EXPECT_EQ(pane_->Grid().GetCurSel(), channels);
    Key(VK_UP);
    EXPECT_EQ(pane_->Grid().GetCurSel(), threshold);
    Key(VK_TAB);
    EXPECT_EQ(pane_->Grid().GetCurSel(), channels);
    Key(VK_TAB, true);
    EXPECT_EQ(pane_->Grid().GetCurSel(), threshold);
    // Tab in an editor takes its value and moves on.
    zt::testing::Click(Grid(), ValueAt(threshold));
    Type("2");
    Key(VK_TAB);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(pane_->Grid().GetCurSel(), channels);
    EXPECT_EQ(::GetFocus(), Grid());
    EXPECT_DOUBLE_EQ(Engine(L"Threshold"), 2.0);
}

TEST_F(GridInput, GroupsOpenAndCloseByTheirBoxADoubleClickAndTheArrows) {
    StartAndIdle();
    CMFCPropertyGridProperty* cores = Row(L"Cores");
    CMFCPropertyGridProperty* inUse = Row(L"In use");
    ASSERT_FALSE(cores->IsExpanded());
    EXPECT_TRUE(inUse->GetRect().IsRectEmpty());
    zt::testing::Click(Grid(), BoxAt(cores));
    EXPECT_TRUE(cores->IsExpanded());
    EXPECT_FALSE(inUse->GetRect().IsRectEmpty());
    zt::testing::Click(Grid(), BoxAt(cores));
    EXPECT_FALSE(cores->IsExpanded());
    zt::testing::DoubleClick(Grid(), NameAt(cores));
    EXPECT_TRUE(cores->IsExpanded());
    zt::testing::DoubleClick(Grid(), NameAt(cores));
    EXPECT_FALSE(cores->IsExpanded());
    EXPECT_EQ(pane_->Grid().GetCurSel(), cores);
    Key(VK_RIGHT);
    EXPECT_TRUE(cores->IsExpanded());
    Key(VK_LEFT);
    EXPECT_FALSE(cores->IsExpanded());
}

TEST_F(GridInput, AnOptionFromTheListAndTheSwitchReachTheEngine) {
    StartAndIdle();
    // The click on a select row's value drops its list; a click on an option takes it.
    CMFCPropertyGridProperty* pair = Row(L"Histogram pair");
    zt::testing::Click(Grid(), ValueAt(pair));
    CWnd* list = Editor();
    ASSERT_NE(list, nullptr);
    CRect field = pair->GetRect();
    CRect dropped;
    list->GetClientRect(&dropped);
    ASSERT_GT(dropped.Height(), field.Height() * 2) << "the list did not drop down";
    const int line = dropped.Height() / 3;
    zt::testing::Click(list->m_hWnd, CPoint(dropped.Width() / 2, line * 2 + line / 2));
    EXPECT_EQ(pair->FormatProperty(), CString(L"Second pair"));
    EXPECT_EQ(Engine(L"Histogram pair"), 1.0);

    // A double click on a switch's value turns it; Enter ends its edit; a pick from its list
    // turns it back.
    CMFCPropertyGridProperty* paused = Row(L"Paused");
    const double was = Engine(L"Paused");
    zt::testing::DoubleClick(Grid(), ValueAt(paused));
    EXPECT_NE(Engine(L"Paused"), was);
    Key(VK_RETURN); // the list closes
    Key(VK_RETURN); // the edit ends
    EXPECT_EQ(Editor(), nullptr);
    zt::testing::Click(Grid(), ValueAt(paused));
    ASSERT_NE(Editor(), nullptr);
    list = Editor();
    list->GetClientRect(&dropped);
    // The two texts in their order (yes, no): the other one than shown is picked.
    const int pick = paused->FormatProperty() == CString(pane_->Grid().GetTrueLabel()) ? 2 : 1;
    zt::testing::Click(list->m_hWnd, CPoint(dropped.Width() / 2, line * pick + line / 2));
    EXPECT_EQ(Engine(L"Paused"), was);
}

TEST_F(GridInput, ThePasswordRowOpensTheChangePasswordDialogWhichEscapeCloses) {
    StartAndIdle();
    auto person = std::make_shared<PersonInDialog>();
    person->steps = {[](HWND dialog) {
                         // The person types into the first field, then presses Escape.
                         ::SetFocus(::GetDlgItem(dialog, 1006));
                         zt::user::InjectKey('A', true);
                         zt::user::InjectKey('A', false);
                     },
                     [](HWND dialog) {
                         wchar_t typed[8] = {};
                         ::GetWindowTextW(::GetDlgItem(dialog, 1006), typed, 8);
                         EXPECT_STREQ(typed, L"a");
                         zt::user::InjectKey(VK_ESCAPE, true);
                         zt::user::InjectKey(VK_ESCAPE, false);
                     }};
    zt::user::SetResponder(person);
    CMFCPropertyGridProperty* password = Row(L"Password");
    zt::testing::Click(Grid(), ValueAt(password));
    ASSERT_EQ(person->captions.size(), 1u);
    EXPECT_EQ(person->result, IDCANCEL);
    EXPECT_EQ(person->taken, 2u) << "Escape did not close the dialog";
    // Handled by the pane: no editor opened behind the dialog.
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(frame().m_hWnd));
    // A double click on its name opens it as well (a single click there only selects).
    person->steps.clear();
    zt::testing::DoubleClick(Grid(), NameAt(password));
    EXPECT_EQ(person->captions.size(), 2u);
}

// A person double-clicks the password's value faster than the program takes the clicks: the
// first press opens the dialog, and the rest of the double click, already queued for the grid
// behind it, is input to a disabled window: it goes, and does not open the dialog again once the
// close button has closed it.
TEST_F(GridInput, ClicksQueuedBehindThePasswordDialogDoNotOpenItAgainAfterItsClose) {
    StartAndIdle();
    auto person = std::make_shared<PersonInDialog>();
    person->steps = {[](HWND dialog) { ::PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }};
    zt::user::SetResponder(person);
    zt::testing::DoubleClick(Grid(), ValueAt(Row(L"Password")));
    EXPECT_EQ(person->captions.size(), 1u) << "the close did not end the dialog for good";
    EXPECT_EQ(person->result, IDCANCEL);
    EXPECT_TRUE(::IsWindowEnabled(frame().m_hWnd));
    // The grid takes clicks again.
    zt::testing::Click(Grid(), ValueAt(Row(L"Password")));
    EXPECT_EQ(person->captions.size(), 2u);
}

} // namespace
} // namespace grid_input_test

namespace grid_display_test {
namespace {

// The same grid on a virtual X display, given the person's input through the X server (XTest):
// the display's events come back as the window system's messages and take the same path.
class GridOnADisplay : public grid_input_test::GridInputBase {
protected:
    void SetUp() override {
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        GridInputBase::SetUp();
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
        x_ = xcb_connect(xvfb_.Name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    }
    void TearDown() override {
        GridInputBase::TearDown();
        zt::user::CloseDisplay();
        if (x_ != nullptr) xcb_disconnect(x_);
    }
    // A click at a point of a window, through the X server; separate clicks are apart in time.
    void XClick(HWND window, CPoint client, int times = 1) {
        clock_.Advance(1000);
        ::ClientToScreen(window, &client);
        xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(client.x),
                            std::int16_t(client.y), 0);
        for (int i = 0; i < times; ++i) {
            xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(x_);
    }
    // Keys pressed and let go one after the other, through the X server.
    void XType(std::initializer_list<xcb_keysym_t> keys) {
        for (xcb_keysym_t key : keys) {
            const xcb_keycode_t code = zt::testing::KeycodeOf(x_, key);
            ASSERT_NE(code, 0) << "no key for keysym " << key;
            xcb_test_fake_input(x_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // Back from the server: it has sent the keys on.
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }
    static bool Await(const std::function<bool()>& done) {
        return zt::testing::PumpUntil(done, std::chrono::seconds(30));
    }
    static void Shot(const char* name) {
        EXPECT_EQ(zt::user::SaveSnapshotPng(nullptr, app_test::SnapshotFile(name).wstring().c_str()), S_OK);
    }

    zt::testing::VirtualDisplay xvfb_{1600, 1000};
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
};

TEST_F(GridOnADisplay, ClicksFromTheServerOpenAnEditorAGroupAndThePasswordDialog) {
    StartAndIdle();
    // No window manager: the server's keyboard focus goes to the main window as a person's
    // click on it would put it there.
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, zt::user::NativeWindowOf(frame().m_hWnd),
                        XCB_CURRENT_TIME);
    xcb_flush(x_);
    // A click on Threshold's value opens its editor with the focus; the number typed right after
    // it, before the program has seen the click, goes there.
    CMFCPropertyGridProperty* threshold = Row(L"Threshold");
    XClick(Grid(), ValueAt(threshold));
    XType({'0', '.', '7', '5'});
    ASSERT_TRUE(Await([&] {
        CString typed;
        if (Editor() != nullptr) Editor()->GetWindowText(typed);
        return typed == L"0.75" && ::GetFocus() == Editor()->m_hWnd;
    })) << "the typed number did not reach the editor";
    Shot("grid-display-editor.png");
    XType({0xFF0D});
    EXPECT_TRUE(Await([&] { return Editor() == nullptr && Engine(L"Threshold") == 0.75; }))
        << "Enter did not write the engine: " << Engine(L"Threshold");

    // The group's box opens it.
    CMFCPropertyGridProperty* cores = Row(L"Cores");
    XClick(Grid(), BoxAt(cores));
    ASSERT_TRUE(Await([&] { return cores->IsExpanded() != FALSE; }));
    Shot("grid-display-group.png");

    // The password row opens the change-password dialog, which waits for the person; its close
    // button closes it. The dialog's own loop serves the display meanwhile; the person looks from the
    // X side.
    CMFCPropertyGridProperty* password = Row(L"Password");
    std::atomic<bool> shown{false};
    std::thread person([&] {
        xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
        for (int i = 0; i < 3000 && !shown; ++i) {
            shown = zt::testing::FindWindowNamed(x, root_, "Change password", true) != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Its close button, as Cancel; pressed again, as a person would, while the dialog stays.
        for (int i = 0; i < 300; ++i) {
            const xcb_window_t dialog = zt::testing::FindWindowNamed(x, root_, "Change password", true);
            if (dialog == 0) break;
            zt::testing::PressCloseButton(x, dialog);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        xcb_disconnect(x);
    });
    XClick(Grid(), ValueAt(password));
    Await([&] { return shown.load(); });
    person.join();
    EXPECT_TRUE(shown) << "the change-password dialog was not shown";
    ASSERT_TRUE(Await([&] { return ::IsWindowEnabled(frame().m_hWnd) != FALSE; }));
    EXPECT_EQ(Editor(), nullptr);

    // The typed threshold is the setting the program keeps: closing it saves it.
    CloseProgram();
    // Read as the text it is stored as: the first core's engine section holds the number typed.
    std::ifstream saved(registry_.file("HKEY_CURRENT_USER"));
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    const std::size_t section = text.find("[HKEY_CURRENT_USER\\Software\\Quelm\\ZentrigoEx\\0\\Engine]");
    ASSERT_NE(section, std::string::npos) << text;
    const std::string body = text.substr(section, text.find("\n[", section) - section);
    EXPECT_NE(body.find("\"ZT_LEVEL_THRESHOLD\"=\"0.75\""), std::string::npos) << body;
}

// A text row typed through the server: shifted punctuation, the slash of a path and the number
// pad's digits with Num Lock on all arrive in the value.
TEST_F(GridOnADisplay, PunctuationAndTheNumberPadTypeWholeIntoATextRow) {
    StartAndIdle();
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, zt::user::NativeWindowOf(frame().m_hWnd),
                        XCB_CURRENT_TIME);
    bool shifted = false;
    const xcb_keycode_t numLock = zt::testing::KeycodeOf(x_, 0xFF7F);
    const xcb_keycode_t pad1 = zt::testing::KeycodeOf(x_, 0xFFB1, shifted);
    const xcb_keycode_t pad5 = zt::testing::KeycodeOf(x_, 0xFFB5, shifted);
    ASSERT_TRUE(numLock && pad1 && pad5) << "the server's keyboard has no number pad";
    XClick(Grid(), ValueAt(Row(L"Url")));
    ASSERT_TRUE(Await([&] { return Editor() != nullptr && ::GetFocus() == Editor()->m_hWnd; }));
    ASSERT_TRUE(zt::testing::TypeText(x_, "1!2/3(4;5*6"));
    // Num Lock on for the pad's digits, and off again.
    for (xcb_keycode_t key : {numLock, pad1, pad5, numLock})
        zt::testing::PressKey(x_, key);
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    CString typed;
    EXPECT_TRUE(Await([&] {
        Editor()->GetWindowText(typed);
        return typed.Right(13) == L"1!2/3(4;5*615";
    })) << CStringA(typed).GetString();
    Shot("grid-display-text-row.png");
    XType({0xFF0D});
    const auto& value = Item(L"Url")->values.at(0);
    EXPECT_TRUE(Await([&] {
        return Editor() == nullptr &&
               CString(engine(0).GetVar(value.id, value.index, VT_BSTR, 1).bstrVal) == typed;
    })) << "Enter did not write the typed text";
}

// The close button of the change-password dialog, pressed through the server the moment the
// dialog's window maps or a few milliseconds after, by single and double clicks on the row: every
// first press closes it, and it does not come back.
TEST_F(GridOnADisplay, EveryCloseFromTheServerClosesThePasswordDialogAtTheFirstPress) {
    StartAndIdle();
    xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, zt::user::NativeWindowOf(frame().m_hWnd),
                        XCB_CURRENT_TIME);
    const CPoint value = ValueAt(Row(L"Password"));
    std::string failures;
    for (int round = 0; round < 20; ++round) {
        const int clicks = 1 + round % 2;
        const int delayMs = (round / 2) % 2 == 0 ? 0 : 5;
        // The person watches until the test has read all the round's input: a click read late that
        // opened the dialog again is then seen, closed and counted, not left open for good.
        std::atomic<bool> watching{false}, quiet{false}, stop{false};
        std::size_t dialogs = 0;
        int presses = 0;
        std::thread person([&] {
            xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
            // Told of every window the program maps or takes away, as a window manager is.
            const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(x, root_, XCB_CW_EVENT_MASK, &mask);
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
            watching = true;
            std::set<xcb_window_t> shown;
            xcb_window_t open = 0; // the dialog shown now
            auto lastPress = std::chrono::steady_clock::now();
            auto quietSince = lastPress;
            const auto deadline = lastPress + std::chrono::seconds(20);
            auto press = [&] {
                zt::testing::PressCloseButton(x, open);
                ++presses;
                lastPress = std::chrono::steady_clock::now();
            };
            while (!stop && (open != 0 || std::chrono::steady_clock::now() < deadline)) {
                const auto now = std::chrono::steady_clock::now();
                // Closed and not back for a while: the round is over.
                quiet = shown.empty() ? now >= deadline
                                      : open == 0 && now - quietSince > std::chrono::milliseconds(250);
                // A person presses again when the dialog stays.
                if (open != 0 && now - lastPress > std::chrono::milliseconds(1500)) press();
                xcb_generic_event_t* e = xcb_poll_for_event(x);
                if (e == nullptr) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const std::uint8_t type = e->response_type & 0x7F;
                if (type == XCB_MAP_NOTIFY) {
                    const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                    auto* name = xcb_get_property_reply(
                        x, xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
                    const bool dialog =
                        name != nullptr &&
                        std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    std::size_t(xcb_get_property_value_length(name))) == "Change password";
                    std::free(name);
                    if (dialog) {
                        shown.insert(w);
                        open = w;
                        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                        press();
                    }
                } else if ((type == XCB_UNMAP_NOTIFY &&
                            reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == open) ||
                           (type == XCB_DESTROY_NOTIFY &&
                            reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == open)) {
                    open = 0;
                    quietSince = std::chrono::steady_clock::now();
                }
                std::free(e);
            }
            dialogs = shown.size();
            xcb_disconnect(x);
            quiet = true;
        });
        while (!watching)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        XClick(Grid(), value, clicks);
        Await([&] { return quiet.load(); });
        // What is still queued of the clicks is read before the person goes.
        zt::testing::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        stop = true;
        person.join();
        EXPECT_TRUE(Await([&] { return ::IsWindowEnabled(frame().m_hWnd) != FALSE; }));
        if (dialogs != 1 || presses != 1)
            failures += "round " + std::to_string(round) + " (" + std::to_string(clicks) +
                        " clicks, close after " + std::to_string(delayMs) +
                        " ms): " + std::to_string(dialogs) + " dialogs, " + std::to_string(presses) +
                        " presses\n";
        // A round that went wrong may leave the next ones nothing to close: say it now.
        if (!failures.empty()) break;
    }
    EXPECT_EQ(failures, "");
}

} // namespace
} // namespace grid_display_test
