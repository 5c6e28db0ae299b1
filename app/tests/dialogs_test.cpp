// The program's dialogs driven through the responder against the stand-in engine, which checks
// every password; and the program's start-up refused at the start password.
#include "AboutDlg.h"
#include "PwdDlg.h"
#include "PwdDlg2.h"
#include "Resource.h"
#include "UserIdDlg.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExApp.h"
#include "NewVarEvent.h"
#include "testing/build_paths.h"
#include "window_picture.h"

#include <win/thread.h>

#include <standin/script.h>
#include <testing/clock.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/ui.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/input.h>
#include <user/responder.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <fstream>
#include <memory>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

namespace dialogs_test {
namespace {

using CZtEngineExNS::CZtEngineExLD;

// Answers each question with the next step (texts typed into controls, then a button pressed)
// and notes, for every question, whether OK was enabled and what the controls showed.
class Steps : public zt::user::Responder {
public:
    struct Step {
        std::wstring text;
        int button;
    };
    struct Seen {
        bool okEnabled;
        std::wstring caption;
        HWND dialog;
    };
    explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {}
    std::optional<zt::user::Answer> Respond(const zt::user::Question& question, int attempt) override {
        if (attempt == 0)
            seen.push_back({::IsWindowEnabled(::GetDlgItem(question.owner, IDOK)) != FALSE, question.caption,
                            question.owner});
        if (next_ >= steps_.size()) return zt::user::Answer{IDCANCEL, {}};
        const Step& step = steps_[next_++];
        if (onAsk) onAsk(question.owner);
        return zt::user::Answer{step.button, step.text};
    }
    size_t used() const { return next_; }
    std::vector<Seen> seen;
    std::function<void(HWND)> onAsk;

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

std::shared_ptr<Steps> Script(std::vector<Steps::Step> steps) {
    auto responder = std::make_shared<Steps>(std::move(steps));
    zt::user::SetResponder(responder);
    return responder;
}

// A button id that no dialog here has: pressing it only lets the responder look again.
constexpr int kLook = 9999;

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // A start password, then a typed text that does not match it.
        engine_.PutVar(ZT_INFO_START_PWD1, 0, COleVariant(L"secret"), 1);
        engine_.PutVar(ZT_INFO_START_PWD, 0, COleVariant(L"x"), 1);
        ASSERT_EQ(Accepted(), 0);
    }
    void TearDown() override { zt::user::SetResponder(nullptr); }
    int Accepted() { return engine_.GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal; }
    bool Accepts(const wchar_t* password) {
        engine_.PutVar(ZT_INFO_START_PWD, 0, COleVariant(password), 1);
        return Accepted() != 0;
    }

    CZtEngineExLD engine_;
};

TEST_F(Dialogs, StartPasswordStaysOpenUntilTheEngineAcceptsIt) {
    auto steps = Script({{L"1006=wrong", IDOK}, {L"1006=secret", IDOK}});
    CPwdDlg dialog(&engine_);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(steps->used(), 2u);
    EXPECT_EQ(steps->seen.front().caption, L"Password");
    EXPECT_EQ(Accepted(), 1);
}

TEST_F(Dialogs, StartPasswordEndsWithoutOkOnlyOnCancelHoweverOftenItIsRefused) {
    {
        auto steps = Script({{L"", IDCANCEL}});
        CPwdDlg dialog(&engine_);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    auto steps = Script(
        {{L"1006=a", IDOK}, {L"1006=b", IDOK}, {L"1006=c", IDOK}, {L"1006=d", IDOK}, {L"1006=secret", IDOK}});
    CPwdDlg dialog(&engine_);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(steps->used(), 5u);
    // The refused text stays in the field, and no message was asked.
    for (size_t i = 1; i < steps->seen.size(); ++i)
        EXPECT_EQ(steps->seen[i].caption, L"Password") << i;
}

TEST_F(Dialogs, ChangePasswordOffersOkOnlyForTheAcceptedPasswordAndTwoEqualNewOnes) {
    auto steps = Script({
        {L"1006=secret\n1009=ab\n1013=AB", kLook}, // case matters
        {L"1013=ab", kLook},                       // equal: OK
        {L"1006=bad", kLook},                      // the engine refuses the current password
        {L"1006=secret\n1009=x\n1013=", kLook},    // the repeat differs
        {L"", IDOK},                               // OK pressed anyway: refused
        {L"1009=", kLook},                         // two equal empty entries: OK
        {L"1009=new1\n1013=new1", IDOK},
    });
    CPwdDlg2 dialog(&engine_);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(steps->seen.size(), 7u);
    // At the start the password is empty, which the engine refuses.
    const bool expected[] = {false, false, true, false, false, false, true};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(steps->seen[i].okEnabled, expected[i]) << "question " << i;
    EXPECT_TRUE(Accepts(L"new1"));
    EXPECT_FALSE(Accepts(L"secret"));
}

TEST_F(Dialogs, ChangePasswordShowsTheLanguageTexts) {
    auto steps = Script({{L"", IDCANCEL}});
    steps->onAsk = [](HWND dialog) {
        wchar_t text[64] = {};
        ::GetWindowTextW(dialog, text, 64);
        EXPECT_STRNE(text, L"");
        ::GetWindowTextW(::GetDlgItem(dialog, IDC_PWD_NEW_LABEL), text, 64);
        EXPECT_STRNE(text, L"");
    };
    CPwdDlg2 dialog(&engine_);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(Dialogs, UserIdNeedsAnId) {
    auto steps = Script({{L"1006=u1", kLook}, {L"1006=", kLook}, {L"", IDOK}, {L"1006=u7", IDOK}});
    CUserIdDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(steps->seen.size(), 4u);
    EXPECT_FALSE(steps->seen[0].okEnabled);
    EXPECT_TRUE(steps->seen[1].okEnabled);
    EXPECT_FALSE(steps->seen[2].okEnabled);
    EXPECT_EQ(steps->seen[2].caption, L"ID");
    EXPECT_EQ(dialog.m_strUserId, CString(L"u7"));

    auto preset = Script({{L"", IDOK}});
    CUserIdDlg withId;
    withId.m_strUserId = L"abc";
    EXPECT_EQ(withId.DoModal(), IDOK);
    EXPECT_TRUE(preset->seen[0].okEnabled);
    EXPECT_EQ(withId.m_strUserId, CString(L"abc"));
}

TEST_F(Dialogs, AboutShowsTheCaptionWithTheProductVersion) {
    zt::testing::ProgramFolder folder;
    const std::wstring caption = engine_.GetLang()->GetTextByKey(L"STR_FRAME_CAPTION", nullptr);
    ASSERT_FALSE(caption.empty());
    const auto versionLine = [this] {
        std::wstring line;
        auto steps = Script({{L"", IDOK}});
        steps->onAsk = [&line](HWND dialog) {
            wchar_t text[128] = {};
            ::GetWindowTextW(::GetDlgItem(dialog, IDC_VERSION), text, 128);
            line = text;
        };
        CAboutDlg about(&engine_);
        EXPECT_EQ(about.DoModal(), IDOK);
        return line;
    };
    // A program file without a version record: the caption alone.
    EXPECT_EQ(versionLine(), caption);
    std::ofstream(folder.program().string() + ".version")
        << "FileVersion=9.9.9.9\nProductVersion=1.2.3.40000\n";
    EXPECT_EQ(versionLine(), caption + L" 1.2.3.40000");
}

// Keys as a person types them, routed by the window system to the control with the focus.
void Key(int vk, bool shift = false) {
    if (shift) zt::user::InjectKey(VK_SHIFT, true);
    zt::user::InjectKey(vk, true);
    zt::user::InjectKey(vk, false);
    if (shift) zt::user::InjectKey(VK_SHIFT, false);
}
void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c)
        Key(std::toupper(static_cast<unsigned char>(*c)), std::isupper(static_cast<unsigned char>(*c)) != 0);
}
bool OkEnabled(HWND dialog) {
    return ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE;
}
int FocusId() {
    return ::GetDlgCtrlID(::GetFocus());
}

TEST_F(Dialogs, ChangePasswordByKeysAloneFollowsTheRuleAndSendsTheNewPassword) {
    auto person = std::make_shared<zt::testing::PersonAtDialog>();
    zt::user::SetResponder(person);
    person->steps = {[](HWND dialog) {
                         // The first field has the focus, not its label.
                         EXPECT_EQ(FocusId(), IDC_PWD);
                         EXPECT_FALSE(OkEnabled(dialog));
                         Type("secret");
                         Key(VK_TAB);
                     },
                     [](HWND) {
                         EXPECT_EQ(FocusId(), IDC_PWD_NEW);
                         Type("ab");
                         Key(VK_TAB);
                     },
                     [](HWND dialog) {
                         EXPECT_FALSE(OkEnabled(dialog)) << "the new password differs from the empty repeat";
                         EXPECT_EQ(FocusId(), IDC_PWD_REPEAT);
                         Type("AB");
                     },
                     [](HWND dialog) {
                         EXPECT_FALSE(OkEnabled(dialog)) << "case matters";
                         Key(VK_BACK);
                         Key(VK_BACK);
                         Type("ab");
                     },
                     [](HWND dialog) {
                         EXPECT_TRUE(OkEnabled(dialog));
                         Key(VK_RETURN);
                     }};
    CPwdDlg2 change(&engine_);
    EXPECT_EQ(change.DoModal(), IDOK);
    EXPECT_EQ(person->taken, person->steps.size());
    // The new password is the one the engine checks now.
    EXPECT_TRUE(Accepts(L"ab"));
    EXPECT_FALSE(Accepts(L"secret"));

    // About: Enter presses its OK; Escape cancels it, though it has no Cancel button.
    person->steps = {[](HWND) { Key(VK_RETURN); }};
    CAboutDlg about(&engine_);
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(person->taken, 1u);
    person->steps = {[](HWND) { Key(VK_ESCAPE); }};
    CAboutDlg again(&engine_);
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_EQ(person->taken, 1u) << "Escape did not close About";
}

// The dialogs on a display, where the person answers them: the server shows each dialog as its
// own picture, every control drawn (not a stand-in window with its buttons), and the dialog's
// close button ends it.
class DialogsOnADisplay : public Dialogs {
protected:
    void SetUp() override {
        Dialogs::SetUp();
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        // The program's icon, which the program folder holds beside the program.
        std::filesystem::copy_file(zt::testing::BuildPath("CONFIG_SOURCE") / "ZentrigoEx.ico",
                                   folder_ / "ZentrigoEx.ico");
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
        x_ = xcb_connect(xvfb_.Name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
    }
    void TearDown() override {
        if (x_ != nullptr) xcb_disconnect(x_);
        zt::user::CloseDisplay();
        Dialogs::TearDown();
    }

    // What one showing of a dialog gave: whether the server showed the dialog's picture, that
    // picture, and the dialog's result.
    struct Shown {
        bool same = false;
        std::vector<std::uint32_t> picture;
        int width = 0, height = 0;
        INT_PTR result = 0;
        std::map<int, CRect> controls; // rectangles in the picture by control id
    };
    // Shows the dialog modally; while it waits for the person, a timer compares what the server
    // shows with the dialog's picture and then presses its close button (bounded: without a
    // match every top-level window is asked to close after twenty seconds).
    Shown ShowModal(CDialog& dialog) {
        Shown result;
        s_shown = &result;
        s_x = x_;
        s_ticks = 0;
        s_armed = false;
        // The timer goes on the dialog's own window, found as its first control is made (the
        // dialog itself is made through the framework's own hook): the modal loop serves the
        // dialog's messages only.
        HHOOK hook = ::SetWindowsHookExW(
            WH_CBT,
            [](int code, WPARAM, LPARAM l) -> LRESULT {
                const CREATESTRUCTW* cs = reinterpret_cast<CBT_CREATEWNDW*>(l)->lpcs;
                if (code == HCBT_CREATEWND && !s_armed && (cs->style & WS_CHILD) != 0 &&
                    cs->hwndParent != nullptr) {
                    s_armed = true;
                    ::SetTimer(cs->hwndParent, 77, 20, &Look);
                }
                return 0;
            },
            nullptr, ::GetCurrentThreadId());
        // The bound: a dialog that never shows as itself is closed, with whatever window
        // stands in for it.
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock hold(lock);
            if (!ended.wait_for(hold, std::chrono::seconds(20), [&] { return done; }))
                ::PostMessage(HWND_BROADCAST, WM_CLOSE, 0, 0);
        });
        result.result = dialog.DoModal();
        {
            std::lock_guard hold(lock);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
        ::UnhookWindowsHookEx(hook);
        s_shown = nullptr;
        return result;
    }
    static void CALLBACK Look(HWND hwnd, UINT, UINT_PTR id, DWORD) {
        // Within the virtual server's smaller screen, where the server has all of its pixels.
        if (s_ticks == 0)
            ::SetWindowPos(hwnd, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        const xcb_window_t native = zt::user::NativeWindowOf(hwnd);
        if (native != 0 && !s_shown->same) {
            std::free(xcb_get_input_focus_reply(s_x, xcb_get_input_focus(s_x), nullptr));
            s_shown->picture = zt::testing::SnapshotPixels(hwnd, &s_shown->width, &s_shown->height);
            s_shown->same =
                !s_shown->picture.empty() &&
                zt::testing::ShownPixels(s_x, native, s_shown->width, s_shown->height) == s_shown->picture;
            if (s_shown->same) {
                CRect whole;
                ::GetWindowRect(hwnd, &whole);
                for (HWND c = ::GetWindow(hwnd, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
                    CRect r;
                    ::GetWindowRect(c, &r);
                    r.OffsetRect(-whole.left, -whole.top);
                    s_shown->controls[::GetDlgCtrlID(c)] = r;
                }
                // The picture, to be looked at.
                const std::filesystem::path file =
                    app_test::SnapshotFile("dialog-" + std::to_string(++s_pictures) + ".png");
                zt::user::SaveSnapshotPng(hwnd, file.wstring().c_str());
                ::KillTimer(hwnd, id);
                zt::testing::PressCloseButton(s_x, native);
                return;
            }
        }
        ++s_ticks;
    }
    static inline Shown* s_shown = nullptr;
    static inline xcb_connection_t* s_x = nullptr;
    static inline int s_ticks = 0;
    static inline bool s_armed = false;
    static inline int s_pictures = 0;

    // How many pixels of a control's rectangle differ from the dialog's face.
    static int Drawn(const Shown& shown, int id) {
        const auto it = shown.controls.find(id);
        if (it == shown.controls.end()) return 0;
        const std::uint32_t face = shown.picture[static_cast<size_t>(it->second.top) * shown.width + 1];
        int n = 0;
        for (int y = std::max<LONG>(0, it->second.top); y < std::min<LONG>(shown.height, it->second.bottom);
             ++y)
            for (int x = std::max<LONG>(0, it->second.left);
                 x < std::min<LONG>(shown.width, it->second.right); ++x)
                n += shown.picture[static_cast<size_t>(y) * shown.width + x] != face ? 1 : 0;
        return n;
    }

    zt::testing::ProgramFolder folder_;
    zt::testing::VirtualDisplay xvfb_;
    xcb_connection_t* x_ = nullptr;
};

TEST_F(DialogsOnADisplay, AboutShowsItsIconAndBothTextLines) {
    CAboutDlg about(&engine_);
    const Shown shown = ShowModal(about);
    ASSERT_TRUE(shown.same) << "the server's picture differs from the dialog's";
    EXPECT_EQ(shown.result, IDCANCEL);
    for (int id : {IDC_STATIC_ICON, IDC_VERSION, IDC_ABOUT_TEXT, IDOK})
        EXPECT_GT(Drawn(shown, id), 20) << id;
}

TEST_F(DialogsOnADisplay, BothPasswordDialogsShowTheirFieldsAndLabels) {
    CPwdDlg start(&engine_);
    const Shown first = ShowModal(start);
    ASSERT_TRUE(first.same) << "the server's picture differs from the start-password dialog's";
    EXPECT_EQ(first.result, IDCANCEL);
    EXPECT_GT(Drawn(first, IDC_PWD), 20);

    CPwdDlg2 change(&engine_);
    const Shown second = ShowModal(change);
    ASSERT_TRUE(second.same) << "the server's picture differs from the change-password dialog's";
    for (int id :
         {IDC_PWD_LABEL, IDC_PWD_NEW_LABEL, IDC_PWD_REPEAT_LABEL, IDC_PWD, IDC_PWD_NEW, IDC_PWD_REPEAT})
        EXPECT_GT(Drawn(second, id), 20) << id;
}

// A person at the server's keyboard: each step waits for its condition, then types through the
// server (XTest). Driven by a timer of a window of the test's own, which runs behind the dialog;
// bounded: after twenty seconds every top-level window is asked to close.
class KeyboardPerson {
public:
    struct Step {
        std::function<bool(HWND dialog)> ready;
        std::function<void(HWND dialog)> act;
    };
    KeyboardPerson(xcb_connection_t* x, std::vector<Step> steps) : x_(x), steps_(std::move(steps)) {
        s_person = this;
        helper_.CreateEx(0, AfxRegisterWndClass(0), L"person", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
        helper_.SetTimer(1, 20, &Tick);
        watchdog_ = std::thread([this] {
            std::unique_lock hold(lock_);
            if (!ended_.wait_for(hold, std::chrono::seconds(20), [&] { return over_; }))
                ::PostMessage(HWND_BROADCAST, WM_CLOSE, 0, 0);
        });
    }
    ~KeyboardPerson() {
        {
            std::lock_guard hold(lock_);
            over_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
        helper_.DestroyWindow();
        s_person = nullptr;
    }
    size_t done = 0;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        KeyboardPerson& p = *s_person;
        const HWND dialog = ::GetActiveWindow();
        if (p.done >= p.steps_.size() || dialog == nullptr) return;
        const Step& step = p.steps_[p.done];
        if (!step.ready(dialog)) return;
        // The server's keyboard focus on the dialog, as the person's click on it gives it.
        xcb_set_input_focus(p.x_, XCB_INPUT_FOCUS_POINTER_ROOT, zt::user::NativeWindowOf(dialog),
                            XCB_CURRENT_TIME);
        ++p.done;
        step.act(dialog);
        xcb_flush(p.x_);
    }
    static inline KeyboardPerson* s_person = nullptr;
    xcb_connection_t* x_;
    std::vector<Step> steps_;
    CWnd helper_;
    std::mutex lock_; // guards over_
    std::condition_variable ended_;
    bool over_ = false;
    std::thread watchdog_;
};

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(dialog, id), text, 64);
    return text;
}

void Picture(HWND window, const char* name) {
    EXPECT_EQ(zt::user::SaveSnapshotPng(window, app_test::SnapshotFile(name).wstring().c_str()), S_OK);
}

TEST_F(DialogsOnADisplay, ChangePasswordAndAboutTakeTheServersKeys) {
    const auto shown = [](HWND dialog) {
        return ::IsWindowVisible(dialog) && zt::user::NativeWindowOf(dialog);
    };
    const auto press = [this](xcb_keysym_t key) {
        zt::testing::PressKey(x_, zt::testing::KeycodeOf(x_, key));
    };
    {
        KeyboardPerson person(x_, {{shown,
                                    [&](HWND) {
                                        // Tab from the current password to the new one, then to its repeat.
                                        ASSERT_TRUE(zt::testing::TypeText(x_, "secret"));
                                        press(0xFF09);
                                        ASSERT_TRUE(zt::testing::TypeText(x_, "ab"));
                                        press(0xFF09);
                                        ASSERT_TRUE(zt::testing::TypeText(x_, "AB"));
                                    }},
                                   {[](HWND d) { return ControlText(d, IDC_PWD_REPEAT).size() == 2; },
                                    [&](HWND d) {
                                        EXPECT_EQ(ControlText(d, IDC_PWD), L"secret");
                                        EXPECT_EQ(ControlText(d, IDC_PWD_NEW), L"ab");
                                        EXPECT_EQ(ControlText(d, IDC_PWD_REPEAT), L"AB");
                                        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d, IDOK)))
                                            << "case matters";
                                        Picture(d, "change-password-differs.png");
                                        press(0xFF08);
                                        press(0xFF08);
                                        ASSERT_TRUE(zt::testing::TypeText(x_, "ab"));
                                    }},
                                   {[](HWND d) { return ControlText(d, IDC_PWD_REPEAT) == L"ab"; },
                                    [&](HWND d) {
                                        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, IDOK)));
                                        Picture(d, "change-password-equal.png");
                                        press(0xFF1B);
                                    }}});
        CPwdDlg2 change(&engine_);
        EXPECT_EQ(change.DoModal(), IDCANCEL);
        EXPECT_EQ(person.done, 3u);
    }
    // About: Return presses its OK, Escape cancels it.
    for (const auto& [key, result] : {std::pair{0xFF0Du, IDOK}, std::pair{0xFF1Bu, IDCANCEL}}) {
        KeyboardPerson person(x_, {{shown, [&, key = key](HWND) { press(key); }}});
        CAboutDlg about(&engine_);
        EXPECT_EQ(about.DoModal(), result) << key;
    }
}

// The whole program in this process, its clock manual: a refused start password ends it through
// the quit request and the close steps.
TEST(ProgramStart, ARefusedStartPasswordEndsTheProgram) {
    zt::testing::TempRegistry registry;
    zt::testing::ProgramFolder folder;
    std::filesystem::create_directories(folder / "config");
    zt::testing::ManualClock clock;
    const auto cwd = std::filesystem::current_path();
    {
        CZentrigoExApp app;
        CZtEngineExLD& engine = app.m_cores.front()->engine;
        engine.PutVar(ZT_INFO_START_PWD1, 0, COleVariant(L"secret"), 1);
        engine.PutVar(ZT_INFO_START_PWD, 0, COleVariant(L""), 1);
        auto steps = Script({{L"1006=guess", IDOK}, {L"", IDCANCEL}});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(app.m_pMainFrame, nullptr);
        EXPECT_EQ(app.m_cores.front()->started, 1);
        EXPECT_EQ(app.Started(), 0);
        // Two ticks of the start-up timer: the password, then the end of start-up.
        for (int i = 0; i < 4 && app.m_pMainFrame != nullptr; ++i)
            zt::testing::AdvanceAndPump(clock, 200);
        EXPECT_EQ(steps->used(), 2u);
        EXPECT_EQ(app.m_nQuitRequests, 1);
        EXPECT_EQ(app.m_nStopped.load(), 1);
        EXPECT_EQ(app.m_pMainFrame, nullptr);
        EXPECT_EQ(app.m_cores.front()->started, 0);
        EXPECT_EQ(app.GetProfileInt(L"Settings", L"bStartOK", 0), 2u);
        app.ExitInstance();
        SetUnhandledExceptionFilter(nullptr);
        g_nNoRestart = 1;
        zt::user::SetResponder(nullptr);
    }
    std::filesystem::current_path(cwd);
}

// A first start in this process: start-up ends with the result window shown and the first-start
// defaults run; a changed number of cores asks to close, and OK closes the program.
TEST(ProgramStart, FirstStartRunsTheDefaultsAndAChangedCoreCountAsksToClose) {
    zt::testing::TempRegistry registry;
    zt::testing::ProgramFolder folder;
    std::filesystem::create_directories(folder / "config");
    zt::testing::ManualClock clock;
    const auto cwd = std::filesystem::current_path();
    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"MessageBox", IDOK);
        CZentrigoExApp app;
        CZtEngineExLD& engine = app.m_cores.front()->engine;
        zt::standin::script::SetLive(engine, true);
        ASSERT_TRUE(app.InitInstance());
        {
            // The first-start defaults pause the cores for half a second: a helper moves the
            // clock past that sleep.
            std::atomic<bool> stop{false};
            std::thread runner([&] {
                while (!stop)
                    clock.AdvanceToNextWait(20);
            });
            for (int i = 0; i < 3 && app.Started() == 0; ++i)
                zt::testing::AdvanceAndPump(clock, 200);
            stop = true;
            runner.join();
        }
        ASSERT_EQ(app.Started(), 1);
        EXPECT_EQ(app.m_nStartupDone.load(), 1);
        HWND result = engine.GetWindow();
        EXPECT_TRUE(::IsWindowVisible(result));
        ASSERT_NE(app.m_pMainFrame, nullptr);
        EXPECT_TRUE(::IsWindowVisible(app.m_pMainFrame->m_hWnd));
        int defaults = 0;
        for (const auto& call : zt::standin::script::Calls(engine))
            if (call.operation == "OnMenu" && call.arguments == std::to_wstring(ZT_CMD_FIRST_START_DEFAULTS))
                ++defaults;
        EXPECT_EQ(defaults, 1);

        // The live engine's frames reach a listener of the current core from the engine's
        // thread while this thread runs the program.
        struct Frames : CNewVarEventZT {
            Frames() { Join(); }
            ~Frames() override { Leave(); }
            void OnVarEvent(int id, int) override {
                if (id == 47 && GetCurrentThreadId() != ui) ++count;
            }
            DWORD ui = GetCurrentThreadId();
            std::atomic<int> count{0};
        } frames;
        for (int i = 0; i < 500 && frames.count < 3; ++i) {
            zt::testing::AdvanceAndPump(clock, 40);
            // The engine's thread has rendered and waits for its next frame time.
            zt::clock::WaitForPendingWaits(1, 1000);
        }
        EXPECT_GE(frames.count.load(), 3);

        engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(2, VT_INT), 1);
        EXPECT_EQ(app.m_nNeedRestart, 1);
        for (int i = 0; i < 3 && app.m_pMainFrame != nullptr; ++i)
            zt::testing::AdvanceAndPump(clock, 100);
        EXPECT_EQ(app.m_pMainFrame, nullptr);
        EXPECT_EQ(app.GetProfileInt(L"Settings", L"cores", 0), 2u);
        ASSERT_EQ(responder.Asked().size(), 1u);
        EXPECT_EQ(responder.Asked()[0].kind, L"MessageBox");
        // No new start of the test program from here.
        app.m_nNeedRestart = 0;
        app.ExitInstance();
        SetUnhandledExceptionFilter(nullptr);
        g_nNoRestart = 1;
    }
    std::filesystem::current_path(cwd);
}

} // namespace
} // namespace dialogs_test
