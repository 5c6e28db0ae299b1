// The view-mode menu over the result window, in the whole program with two cores: the engine's
// stored rectangle follows the result window, a right click (routed by the window system's hit
// test) or the keyboard opens the menu of the result id found at the point, and the chosen entry
// runs the engine's command. Headless here; on a virtual X display through X input below.
#include "ZentrigoExGraph.h"
#include "ZentrigoExToolBar.h"
#include "ZentrigoExView.h"
#include "program_fixture.h"
#include "window_picture.h"

#include <png.h>
#include <standin/script.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/input.h>
#include <user/responder.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

namespace view_menu_test {
namespace {

namespace script = zt::standin::script;

// Answers every popup menu with the command queued for it (none: closed without a choice) and
// keeps what was offered.
class Menus final : public zt::user::Responder {
public:
    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int attempt) override {
        if (attempt == 0) asked.push_back(q);
        return zt::user::Answer{q.kind == L"PopupMenu" ? choose : q.defaultAnswer, {}};
    }
    int choose = 0;
    std::vector<zt::user::Question> asked;
};

struct Offered {
    int id;
    std::wstring text;
    bool operator==(const Offered&) const = default;
};

std::vector<Offered> Choices(const zt::user::Question& q) {
    std::vector<Offered> out;
    for (const auto& c : q.choices)
        out.push_back({c.id, c.text});
    return out;
}

int Runs(CZtEngineExNS::CZtEngineExLD& engine, int command) {
    int n = 0;
    for (const auto& call : script::Calls(engine))
        n += call.operation == "OnMenu" && call.arguments == std::to_wstring(command) ? 1 : 0;
    return n;
}

class ViewModeMenu : public app_test::ProgramFixture {
protected:
    void StartWithMenus() {
        Start();
        menus_ = std::make_shared<Menus>();
        zt::user::SetResponder(menus_);
    }
    HWND Result(int core) { return engine(core).GetWindow(); }
    CRect WindowRect(HWND window) {
        CRect r;
        ::GetWindowRect(window, &r);
        return r;
    }
    static CPoint ClientPoint(HWND window, CPoint screen) {
        ::ScreenToClient(window, &screen);
        return screen;
    }
    CRect Stored(int core, int id) {
        RECT r{};
        return app_->Core(core)->proc.GetResultRect(id, r) ? CRect(r) : CRect(-1, -1, -1, -1);
    }
    // A hidden window at a screen rectangle, whose rectangle the engine reports under `id`.
    void Report(int id, const CRect& at) {
        HWND w = ::CreateWindowExW(0, L"Static", L"", WS_POPUP, at.left, at.top, at.Width(), at.Height(),
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        extra_.push_back(w);
        ASSERT_TRUE(app_->Core(0)->proc.OnResultAlign(id, w, nullptr, 0, 0));
    }
    void TearDown() override {
        for (HWND w : extra_)
            ::DestroyWindow(w);
        ProgramFixture::TearDown();
    }

    std::shared_ptr<Menus> menus_;
    std::vector<HWND> extra_;
};

TEST_F(ViewModeMenu, TheStoredRectangleFollowsTheResultWindow) {
    Start();
    // Hosted in the view's tab, the window is no longer where the engine made it.
    const CRect hosted = WindowRect(Result(0));
    EXPECT_EQ(Stored(0, 1), hosted);
    CRect frameRect = WindowRect(frame().m_hWnd);
    frame().SetWindowPos(nullptr, 0, 0, frameRect.Width() + 160, frameRect.Height() + 90,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    zt::testing::PumpUntilIdle();
    const CRect resized = WindowRect(Result(0));
    EXPECT_EQ(resized.Size(), hosted.Size() + CSize(160, 90));
    EXPECT_EQ(Stored(0, 1), resized);

    // The other core's window, shown once its tab makes that core current.
    app_->m_pView->ActivateTab(1);
    zt::testing::PumpUntilIdle();
    ASSERT_EQ(app_->CurrentCoreIndex(), 1);
    EXPECT_EQ(Stored(1, 1), WindowRect(Result(1)));
    // A stopped core keeps no rectangle of the window it had.
    engine(1).Stop();
    app_->Core(1)->started = 0;
    EXPECT_EQ(Stored(1, 1), CRect(-1, -1, -1, -1));
}

TEST_F(ViewModeMenu, AClickOnTheResultWindowGivesTheViewTheKeyboard) {
    Start();
    // The keyboard is elsewhere: in the settings grid.
    CWnd* grid = nullptr;
    for (CWnd* c = frame().GetWindow(GW_CHILD); c != nullptr && grid == nullptr;
         c = c->GetWindow(GW_HWNDNEXT))
        if (c->IsWindowVisible() && c->m_hWnd != app_->m_pView->m_hWnd) grid = c;
    ASSERT_NE(grid, nullptr);
    grid->SetFocus();
    ASSERT_NE(::GetFocus(), app_->m_pView->m_hWnd);
    zt::testing::Click(Result(0), CPoint(20, 20));
    const HWND focus = ::GetFocus();
    EXPECT_TRUE(focus == app_->m_pView->m_hWnd || ::IsChild(app_->m_pView->m_hWnd, focus))
        << "the click left the focus outside the view";
    EXPECT_EQ(frame().GetActiveView(), app_->m_pView);
}

TEST_F(ViewModeMenu, ARightClickOrTheKeyboardOffersTheResultWindowsModesAndRunsTheChosenOne) {
    StartWithMenus();
    const HWND result = Result(0);
    const CRect at = WindowRect(result);
    const std::vector<Offered> show{{44303, L"Show result"}};

    menus_->choose = 44303;
    zt::testing::Click(result, CPoint(at.Width() / 3, at.Height() / 4), WM_RBUTTONDOWN);
    ASSERT_EQ(menus_->asked.size(), 1u);
    const zt::user::Question& q = menus_->asked[0];
    EXPECT_EQ(q.kind, L"PopupMenu");
    EXPECT_EQ(q.owner, frame().m_hWnd);
    EXPECT_EQ(Choices(q), show);
    const CPoint clicked = at.TopLeft() + CSize(at.Width() / 3, at.Height() / 4);
    EXPECT_EQ(q.text, L"(" + std::to_wstring(clicked.x) + L", " + std::to_wstring(clicked.y) + L")");
    EXPECT_EQ(Runs(engine(0), 44303), 1);

    // After the main frame moved (which tells no child), the click still finds the window.
    frame().SetWindowPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    zt::testing::PumpUntilIdle();
    const CRect moved = WindowRect(result);
    ASSERT_NE(moved.TopLeft(), at.TopLeft());
    menus_->choose = 0;
    zt::testing::Click(result, CPoint(5, 5), WM_RBUTTONDOWN);
    ASSERT_EQ(menus_->asked.size(), 2u);
    EXPECT_EQ(Choices(menus_->asked[1]), show);
    EXPECT_EQ(Runs(engine(0), 44303), 1) << "closed without a choice";

    // From the keyboard: the menu of what the view shows, at its middle.
    const CPoint middle = moved.CenterPoint();
    const std::wstring atMiddle = L"(" + std::to_wstring(middle.x) + L", " + std::to_wstring(middle.y) + L")";
    menus_->choose = 44303;
    zt::testing::PressKey(VK_APPS);
    ASSERT_EQ(menus_->asked.size(), 3u);
    EXPECT_EQ(Choices(menus_->asked[2]), show);
    EXPECT_EQ(menus_->asked[2].text, atMiddle);
    zt::user::InjectKey(VK_SHIFT, true);
    zt::testing::PressKey(VK_F10);
    zt::user::InjectKey(VK_SHIFT, false);
    zt::testing::PumpUntilIdle();
    ASSERT_EQ(menus_->asked.size(), 4u);
    EXPECT_EQ(menus_->asked[3].text, atMiddle);
    EXPECT_EQ(Runs(engine(0), 44303), 3);

    // A right click on the view's other tab (core 1's window) offers that core's menu.
    app_->m_pView->ActivateTab(1);
    zt::testing::PumpUntilIdle();
    menus_->choose = 44303;
    zt::testing::Click(Result(1), CPoint(10, 10), WM_RBUTTONDOWN);
    ASSERT_EQ(menus_->asked.size(), 5u);
    EXPECT_EQ(Runs(engine(1), 44303), 1);
    EXPECT_EQ(Runs(engine(0), 44303), 3);
}

// The person's own way, headless: the right click shows the menu at the pointer, and a click on
// its entry, routed by the window system to the menu's window, runs the command.
TEST_F(ViewModeMenu, ARightClickShowsTheMenuAtThePointerAndAClickOnItsEntryRunsIt) {
    Start();
    zt::testing::ScriptedResponder person;
    const HWND result = Result(0);
    const CRect at = WindowRect(result);
    const CPoint clicked = at.TopLeft() + CSize(at.Width() / 3, at.Height() / 4);
    CRect shown;
    person.ChooseInMenu([&](HWND menu) {
        ::GetWindowRect(menu, &shown);
        const CPoint entry(shown.left + 40, shown.top + 12);
        zt::user::InjectMouse(WM_MOUSEMOVE, entry);
        zt::user::InjectMouse(WM_LBUTTONDOWN, entry);
        zt::user::InjectMouse(WM_LBUTTONUP, entry);
    });
    zt::testing::Click(result, CPoint(at.Width() / 3, at.Height() / 4), WM_RBUTTONDOWN);
    ASSERT_EQ(person.Asked().size(), 1u);
    EXPECT_EQ(shown.TopLeft(), clicked);
    EXPECT_EQ(Runs(engine(0), 44303), 1);
}

// A right click on a toolbar or the menu bar offers the pane context menu: the "Toolbars"
// entry (in the program's language) with both toolbars, then the docking panes, each checked
// while shown; the chosen one is hidden or shown.
TEST_F(ViewModeMenu, ARightClickOnABarOffersThePaneMenu) {
    Start();
    zt::testing::ScriptedResponder person;
    std::vector<std::pair<std::wstring, bool>> bars, panes;
    auto choose = [&](std::vector<int> keys) {
        person.ChooseInMenu([&, keys](HWND menu) {
            auto* popup = DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(menu));
            ASSERT_NE(popup, nullptr);
            auto entries = [](HMENU m, int from) {
                std::vector<std::pair<std::wstring, bool>> out;
                for (int i = from; i < ::GetMenuItemCount(m); ++i) {
                    wchar_t text[128] = {};
                    ::GetMenuStringW(m, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
                    out.emplace_back(
                        text, (::GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
                }
                return out;
            };
            bars = entries(::GetSubMenu(popup->GetHMenu(), 0), 0);
            bars.insert(bars.begin(), entries(popup->GetHMenu(), 0).front());
            panes = entries(popup->GetHMenu(), 2);
            for (int key : keys) {
                zt::user::InjectKey(key, true);
                zt::user::InjectKey(key, false);
            }
        });
    };
    CZentrigoExToolBar& standard = frame().m_wndToolBar;
    choose({VK_DOWN, VK_RIGHT, VK_RETURN});
    CRect r;
    standard.GetItemRect(0, &r);
    zt::testing::Click(standard.m_hWnd, r.CenterPoint(), WM_RBUTTONDOWN);
    ASSERT_EQ(person.Asked().size(), 1u);
    const std::wstring toolbars = engine(0).GetLang()->GetTextByKey(L"MENU_VIEW_TOOLBARS", L"?");
    ASSERT_GE(bars.size(), 3u);
    EXPECT_EQ(bars[0].first, toolbars);
    EXPECT_EQ(bars[1], (std::pair<std::wstring, bool>{
                           engine(0).GetLang()->GetTextByKey(L"TOOLBAR_STANDARD", L"?"), true}));
    EXPECT_FALSE(panes.empty());
    for (const auto& [text, checked] : panes)
        EXPECT_FALSE(text.empty());
    EXPECT_FALSE(standard.IsVisible());

    // From the menu bar: the standard toolbar unchecked now, and shown again when chosen.
    choose({VK_DOWN, VK_RIGHT, VK_RETURN});
    zt::testing::Click(frame().m_wndMenuBar.m_hWnd, CPoint(5, 5), WM_RBUTTONDOWN);
    ASSERT_EQ(person.Asked().size(), 2u);
    ASSERT_GE(bars.size(), 2u);
    EXPECT_FALSE(bars[1].second);
    EXPECT_TRUE(standard.IsVisible());
}

// The other right-click menus keep working alone: the docking menu of a pane's caption opens once
// (not a second menu for the same click) and moves the graph pane into the view; while that tab
// hides the result window, the result window keeps no rectangle, so a right click on the graph
// offers no view-mode menu.
TEST_F(ViewModeMenu, ThePanesDockingMenuOpensAloneAndAHiddenResultWindowOffersNothing) {
    StartWithMenus();
    CZentrigoExGraph* graph = app_->m_pGraph;
    ASSERT_NE(graph, nullptr);
    const CRect pane = WindowRect(graph->m_hWnd);
    menus_->choose = AFX_PANE_MENU_TABBED_DOCUMENT;
    zt::user::InjectMouse(WM_RBUTTONDOWN, CPoint(pane.left + 20, pane.top + 5));
    zt::user::InjectMouse(WM_RBUTTONUP, CPoint(pane.left + 20, pane.top + 5));
    zt::testing::PumpUntilIdle();
    ASSERT_EQ(menus_->asked.size(), 1u);
    std::vector<std::wstring> texts;
    for (const auto& c : menus_->asked[0].choices)
        texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Floating", L"Docking", L"Tabbed document", L"Auto Hide",
                                                L"Hide"}));
    CZentrigoExView& view = *app_->m_pView;
    const int tab = view.FindTab(graph->m_hWnd);
    ASSERT_GT(tab, 0);
    view.ActivateTab(tab);
    zt::testing::PumpUntilIdle();
    ASSERT_FALSE(::IsWindowVisible(Result(0)));
    EXPECT_EQ(Stored(0, 1), CRect(-1, -1, -1, -1));

    menus_->choose = 0;
    const HWND curves = engine(0).GetGraph()->GetWindow();
    ASSERT_TRUE(::IsWindowVisible(curves));
    zt::testing::Click(curves, CPoint(30, 30), WM_RBUTTONDOWN);
    zt::testing::PressKey(VK_APPS);
    EXPECT_EQ(menus_->asked.size(), 1u);

    view.ActivateTab(0);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(Stored(0, 1), WindowRect(Result(0)));
}

// The lookup: the first stored rectangle in ascending id that holds the point decides, and an id
// the table does not know offers no menu. The clicks go to the tab strip below the result
// window, which the result window's own rectangle does not hold.
TEST_F(ViewModeMenu, TheFirstStoredRectangleInAscendingIdDecides) {
    StartWithMenus();
    const CRect result = WindowRect(Result(0));
    const HWND tabs = app_->m_pView->m_wndTabs.m_hWnd;
    const CRect strip = WindowRect(tabs);
    ASSERT_GT(strip.bottom, result.bottom + 4);
    const CPoint point(strip.right - 20, (result.bottom + strip.bottom) / 2);
    ASSERT_EQ(::WindowFromPoint(point), tabs);
    const CRect holds(point - CSize(5, 5), CSize(10, 10));
    const CRect elsewhere(point + CSize(30, 30), CSize(10, 10));
    struct Case {
        std::vector<std::pair<int, CRect>> reported;
        std::vector<int> offered; // empty: no menu
    };
    const std::vector<Case> cases = {
        {{{3, holds}, {4, holds}}, {}},                    // 3 is not in the table
        {{{64, holds}}, {}},                               // nor is 64
        {{{2, holds}, {4, holds}}, {44317, 44318, 44319}}, // the lower id
        {{{256, elsewhere}, {512, holds}}, {44320, 44321, 44322}},
        {{{0x200000, holds}}, {44301}},
        {{{8, elsewhere}}, {}},
    };
    int asked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto& [id, rect] : cases[i].reported)
            Report(id, rect);
        zt::testing::Click(tabs, ClientPoint(tabs, point), WM_RBUTTONDOWN);
        if (cases[i].offered.empty()) {
            EXPECT_EQ(static_cast<int>(menus_->asked.size()), asked);
        } else {
            ASSERT_EQ(static_cast<int>(menus_->asked.size()), asked + 1);
            std::vector<int> ids;
            for (const auto& c : menus_->asked.back().choices)
                ids.push_back(c.id);
            EXPECT_EQ(ids, cases[i].offered);
            asked = static_cast<int>(menus_->asked.size());
        }
        for (const auto& [id, rect] : cases[i].reported)
            app_->Core(0)->proc.OnResultAlign(id, nullptr, nullptr, 0, 0);
    }
    // The three texts of a three-entry mode, in order.
    Report(2, holds);
    zt::testing::Click(tabs, ClientPoint(tabs, point), WM_RBUTTONDOWN);
    ASSERT_FALSE(menus_->asked.empty());
    EXPECT_EQ(
        Choices(menus_->asked.back()),
        (std::vector<Offered>{{44317, L"Show result"}, {44318, L"Aura"}, {44319, L"White background"}}));
}

// On a virtual X display the person works through X input: a right click on the live result
// window, or the context-menu key, shows the view-mode menu as a menu at the point on the server
// (no caption, drawn as the menu bar's drop-downs), the entry under the pointer highlighted, and
// the person's click on it runs the engine's command.
class ViewModeMenuOnADisplay : public app_test::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
        x_ = xcb_connect(xvfb_.Name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    }
    void TearDown() override {
        // Closing asks the person nothing.
        zt::user::SetResponder(std::make_shared<Menus>());
        ProgramFixture::TearDown();
        if (x_ != nullptr) xcb_disconnect(x_);
        if (xvfb_.Running()) zt::user::CloseDisplay();
    }

    // The popup menu under a point just inside its corner at `at`, or null.
    static HWND MenuAt(CPoint at, HWND notThis) {
        const HWND w = ::WindowFromPoint(at + CSize(6, 6));
        if (w == nullptr || w == notThis) return nullptr;
        const LONG style = ::GetWindowLongW(w, GWL_STYLE);
        return (style & WS_POPUP) != 0 && (style & WS_CAPTION) == 0 ? w : nullptr;
    }

    // The person, on a connection of its own: opens a menu with `open`, waits until the menu
    // shows its first entry on the server at `at`, then works in it with `choose` (given the
    // connection and the menu's window). The test's thread pumps meanwhile until finished().
    // False when no menu showed within the bound.
    bool InMenu(const std::function<void(xcb_connection_t*)>& open, CPoint at,
                const std::function<void(xcb_connection_t*, HWND)>& choose,
                const std::function<bool()>& finished) {
        std::atomic<bool> chosen{false}, done{false};
        std::atomic<HWND> shown{nullptr};
        const HWND result = engine(0).GetWindow();
        std::thread person([&] {
            xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
            open(x);
            xcb_flush(x);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && !chosen && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const HWND menu = WaitForMenu(x, at, result);
                if (menu == nullptr) continue;
                shown = menu;
                choose(x, menu);
                xcb_flush(x);
                chosen = true;
            }
            // The connection stays until the program took the input: input a client sends is
            // dropped with the client. At the bound a menu still open is closed without a choice.
            while (!done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!done)
                if (const HWND menu = shown.load()) ::PostMessage(menu, WM_CLOSE, 0, 0);
            xcb_disconnect(x);
        });
        PumpUntil(finished, std::chrono::seconds(60));
        done = true;
        person.join();
        if (chosen) {
            EXPECT_FALSE(::IsWindow(shown.load())) << "the menu closed with the choice";
        }
        return chosen;
    }
    // The popup menu whose corner is at `at` once the server shows its first entry; null until then.
    HWND WaitForMenu(xcb_connection_t* x, CPoint at, HWND notThis) {
        const HWND menu = ::WindowFromPoint(at + CSize(6, 6));
        if (menu == nullptr || menu == notThis) return nullptr;
        const LONG style = ::GetWindowLongW(menu, GWL_STYLE);
        if ((style & WS_POPUP) == 0 || (style & WS_CAPTION) != 0) return nullptr;
        const xcb_window_t native = zt::user::NativeWindowOf(menu);
        CRect r;
        ::GetWindowRect(menu, &r);
        const auto pixels = native != 0 ? zt::testing::ShownPixels(x, native, r.Width(), r.Height())
                                        : std::vector<std::uint32_t>{};
        return !pixels.empty() && Ink(pixels, r.Width(), 2, 22) >= 20 ? menu : nullptr;
    }
    // The pointer to a screen point, through the server.
    void MoveTo(xcb_connection_t* x, CPoint p) {
        xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(p.x),
                            std::int16_t(p.y), 0);
        xcb_flush(x);
    }
    static void Press(xcb_connection_t* x, int button) {
        xcb_test_fake_input(x, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x);
    }
    // The menu's picture and the screen's, as the server shows them, kept as PNG files.
    void Keep(xcb_connection_t* x, HWND menu, const std::string& name) {
        CRect r;
        ::GetWindowRect(menu, &r);
        app_test::WritePixelsPng(
            zt::testing::ShownPixels(x, zt::user::NativeWindowOf(menu), r.Width(), r.Height()), r.Width(),
            r.Height(), app_test::SnapshotFile(name + "-menu.png"));
        app_test::WritePixelsPng(zt::testing::ShownPixels(x, root_, 1024, 768), 1024, 768,
                                 app_test::SnapshotFile(name + "-screen.png"));
    }
    // The view-mode menu: the pointer rests on its entry (which shows highlighted), then clicks it.
    bool OpenAndChoose(const std::function<void(xcb_connection_t*)>& open, CPoint at,
                       const std::string& name) {
        const int before = Runs(engine(0), 44303);
        return InMenu(
            open, at,
            [&](xcb_connection_t* x, HWND menu) {
                CRect r;
                ::GetWindowRect(menu, &r);
                MoveTo(x, CPoint(r.left + 40, r.top + 12));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Keep(x, menu, name);
                Press(x, 1);
            },
            [&] { return Runs(engine(0), 44303) > before; });
    }
    void WaitUntilShown() {
        frame().MoveWindow(0, 0, 1000, 740);
        const xcb_window_t native = zt::user::NativeWindowOf(frame().m_hWnd);
        ASSERT_NE(native, 0u);
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto* a = xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, native), nullptr);
                const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
                return viewable;
            },
            std::chrono::seconds(30)));
    }
    // Dispatches until done() holds, waiting in real time between passes: a wait on the queue
    // would take the program's manual clock, which never reaches its end.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MSG msg;
            while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessage(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    static int Ink(const std::vector<std::uint32_t>& pixels, int width, int top, int bottom) {
        int n = 0;
        for (int y = std::max(0, top); y < bottom && size_t(y) * width < pixels.size(); ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = pixels[size_t(y) * width + x];
                n += ((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96 ? 1 : 0;
            }
        return n;
    }

    zt::testing::VirtualDisplay xvfb_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
};

TEST_F(ViewModeMenuOnADisplay, ARightClickOrTheMenuKeyOnTheLiveResultWindowOpensItsMenu) {
    Start();
    WaitUntilShown();
    const CPoint centre = [&] {
        CRect r;
        ::GetWindowRect(engine(0).GetWindow(), &r);
        return r.CenterPoint();
    }();
    ASSERT_TRUE(OpenAndChoose(
        [&](xcb_connection_t* x) {
            MoveTo(x, centre);
            Press(x, 3);
        },
        centre, "view-mode-menu-click"))
        << "no menu showed";
    EXPECT_EQ(Runs(engine(0), 44303), 1);

    const xcb_keycode_t menuKey = zt::testing::KeycodeOf(x_, 0xFF67);
    ASSERT_NE(menuKey, 0) << "the server's keyboard has no context-menu key";
    const xcb_window_t native = zt::user::NativeWindowOf(frame().m_hWnd);
    ASSERT_TRUE(OpenAndChoose(
        [&](xcb_connection_t* x) {
            xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, native, XCB_CURRENT_TIME);
            xcb_test_fake_input(x, XCB_KEY_PRESS, menuKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x, XCB_KEY_RELEASE, menuKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        },
        centre, "view-mode-menu-key"))
        << "no menu showed";
    EXPECT_EQ(Runs(engine(0), 44303), 2);
}

// The toolbar's tip: the pointer resting on a button shows it after the delay (the program's
// clock is moved on while the loop runs), below the pointer; the pointer leaving the program's
// window takes the tip and the button's highlight away.
TEST_F(ViewModeMenuOnADisplay, ATipShowsOnAToolbarButtonAndGoesWhenThePointerLeaves) {
    Start();
    WaitUntilShown();
    CZentrigoExToolBar& bar = frame().m_wndToolBar;
    CToolTipCtrl* tips = bar.GetToolTip();
    ASSERT_NE(tips, nullptr);
    CRect button;
    bar.GetItemRect(0, &button);
    bar.ClientToScreen(&button);
    // The button's corner as the server shows it: the bar's face while not hovered.
    const xcb_window_t shownFrame = zt::user::NativeWindowOf(frame().m_hWnd);
    const auto Corner = [&] {
        const auto pixels = zt::testing::ShownPixels(x_, shownFrame, 1000, 740);
        return pixels.empty() ? 0u : pixels[size_t(button.top + 2) * 1000 + size_t(button.left + 2)];
    };
    const std::uint32_t plain = Corner();
    MoveTo(x_, button.CenterPoint());
    EXPECT_TRUE(PumpUntil([&] { return Corner() != plain; }, std::chrono::seconds(30))) << "no highlight";
    const auto rest = [&](const std::function<bool()>& done) {
        return PumpUntil(
            [&] {
                clock_.Advance(20);
                return done();
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(rest([&] { return tips->IsWindowVisible() != FALSE; })) << "no tip showed";
    CRect tip;
    tips->GetWindowRect(&tip);
    EXPECT_GT(tip.top, button.CenterPoint().y);
    // Until the server shows the tip's text.
    const xcb_window_t native = zt::user::NativeWindowOf(tips->m_hWnd);
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto pixels = zt::testing::ShownPixels(x_, native, tip.Width(), tip.Height());
            return !pixels.empty() && Ink(pixels, tip.Width(), 2, tip.Height() - 2) > 10;
        },
        std::chrono::seconds(30)));
    app_test::WritePixelsPng(zt::testing::ShownPixels(x_, root_, 1024, 768), 1024, 768,
                             app_test::SnapshotFile("toolbar-tip-screen.png"));

    // Off the program's window, onto the bare screen.
    MoveTo(x_, CPoint(1015, 760));
    ASSERT_TRUE(rest([&] { return tips->IsWindowVisible() == FALSE; })) << "the tip stayed";
    app_test::WritePixelsPng(zt::testing::ShownPixels(x_, root_, 1024, 768), 1024, 768,
                             app_test::SnapshotFile("toolbar-left-screen.png"));
    EXPECT_TRUE(PumpUntil([&] { return Corner() == plain; }, std::chrono::seconds(30)))
        << "the button stays highlighted";
}

// A right click on a toolbar opens the pane context menu there: its "Toolbars" entry opens the
// list of bars, and a click on the first hides that toolbar.
TEST_F(ViewModeMenuOnADisplay, ARightClickOnAToolbarOpensThePaneMenu) {
    Start();
    WaitUntilShown();
    CZentrigoExToolBar& bar = frame().m_wndToolBar;
    ASSERT_TRUE(bar.IsVisible());
    CRect button;
    bar.GetItemRect(0, &button);
    bar.ClientToScreen(&button);
    const CPoint at = button.CenterPoint();
    ASSERT_TRUE(InMenu(
        [&](xcb_connection_t* x) {
            MoveTo(x, at);
            Press(x, 3);
        },
        at,
        [&](xcb_connection_t* x, HWND menu) {
            CRect r;
            ::GetWindowRect(menu, &r);
            MoveTo(x, CPoint(r.left + 40, r.top + 12));
            Press(x, 1);
            // The list of bars opens beside it.
            HWND list = nullptr;
            for (int i = 0; i < 100 && list == nullptr; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                list = WaitForMenu(x, CPoint(r.right - 2, r.top + 1), menu);
            }
            if (list == nullptr) return;
            CRect l;
            ::GetWindowRect(list, &l);
            MoveTo(x, CPoint(l.left + 40, l.top + 12));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Keep(x, list, "pane-menu");
            Press(x, 1);
        },
        [&] { return !bar.IsVisible(); }))
        << "no menu showed";
    EXPECT_FALSE(bar.IsVisible());
}

} // namespace
} // namespace view_menu_test
