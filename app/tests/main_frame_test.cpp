// The whole program in this process with two cores, its clock manual: the docking frame with its
// menu bar from menu.xml, both toolbars and one view tab per core; command routing and states
// through the engine; looks; saved and loaded configurations; damaged configuration files.
#include "ZTImages.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExDoc.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExMenu.h"
#include "ZentrigoExOverview.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExToolBar.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExView.h"
#include "program_fixture.h"
#include "window_picture.h"

#include <afxdockablepane.h>
#include <afxpopupmenu.h>
#include <afxvisualmanager.h>
#include <standin/script.h>
#include <testing/counting_responder.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/responder.h>
#include <user/snapshot.h>
#include <win/config_file.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace main_frame_test {
namespace {

namespace fs = std::filesystem;
namespace script = zt::standin::script;

using app_test::Picture;
using app_test::Shot;

// The rectangle of a window in its frame's client coordinates.
CRect InFrame(CWnd& frame, HWND window) {
    CRect rect;
    ::GetWindowRect(window, &rect);
    frame.ScreenToClient(&rect);
    return rect;
}

int Count(const std::vector<script::Call>& calls, const char* operation, const std::wstring& arguments) {
    int n = 0;
    for (const auto& call : calls)
        if (call.operation == operation && call.arguments == arguments) ++n;
    return n;
}

// The program with two cores, started from a program folder holding the configuration files
// (replaced where a test gives its own).
class MainFrame : public app_test::ProgramFixture {
protected:
    // Runs fn while a helper thread moves the manual clock to the end of every wait (the cores
    // pause for half a second around a configuration load).
    template <class F> void WithClockRunning(F fn) {
        std::atomic<bool> stop{false};
        std::thread runner([&] {
            while (!stop)
                clock_.AdvanceToNextWait(20);
        });
        fn();
        stop = true;
        runner.join();
    }
    // The button of a command on a bar, or null.
    static CMFCToolBarButton* Button(CMFCToolBar& bar, UINT id) {
        const int index = bar.CommandToIndex(id);
        return index >= 0 ? bar.GetButton(index) : nullptr;
    }
    // Opens the menu bar entry with that caption and answers its popup's HMENU (closed again by
    // the caller through CloseMenu).
    CMFCPopupMenu* Drop(const wchar_t* caption) {
        CZentrigoExMenu& bar = frame().m_wndMenuBar;
        for (int i = 0; i < bar.GetCount(); ++i)
            if (bar.GetButton(i)->m_strText == caption) {
                EXPECT_TRUE(bar.DropDownMenu(i));
                return bar.GetDroppedDownMenu();
            }
        ADD_FAILURE() << "no menu entry " << CStringA(caption).GetString();
        return nullptr;
    }
    CZentrigoExPropPack& pack() { return *frame().m_pPropPack; }
    // Whether each pane of the set is shown, by pane id.
    std::map<int, bool> PanesShown() {
        std::map<int, bool> shown;
        for (const auto& [id, info] : pack().PaneRecords())
            shown[id] = info.pane->IsVisible() != FALSE;
        return shown;
    }
    // The row of a property pane whose name (its language key) is `name`; null when none.
    CMFCPropertyGridProperty* Row(int paneId, const wchar_t* name) {
        auto* info = pack().FindPane(paneId);
        auto* pane = info != nullptr ? dynamic_cast<CZentrigoExProp*>(info->pane) : nullptr;
        if (pane == nullptr) return nullptr;
        for (const auto& item : pane->Items())
            if (item->name == name) return item->row;
        return nullptr;
    }
    // A pane file of the configuration with one text replaced (before the program starts).
    void Edit(const char* file, const std::string& from, const std::string& to) {
        std::ifstream in(Config() / file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(Config() / file, std::ios::trunc) << text;
    }
    // Writes the screen to snapshots/<name> below the test folder, to be looked at.
    static void SaveScreen(const char* name) {
        EXPECT_EQ(zt::user::SaveSnapshotPng(nullptr, app_test::SnapshotFile(name).wstring().c_str()), S_OK);
    }
    // The text a property row shows as its value; "<none>" when there is no such row.
    std::wstring ShownText(int paneId, const wchar_t* name) {
        CMFCPropertyGridProperty* row = Row(paneId, name);
        return row != nullptr ? std::wstring(row->FormatProperty().GetString()) : L"<none>";
    }
    static std::vector<std::wstring> Captions(CMFCToolBar& bar) {
        std::vector<std::wstring> captions;
        for (int i = 0; i < bar.GetCount(); ++i)
            captions.emplace_back(bar.GetButton(i)->m_strText.GetString());
        return captions;
    }
};

TEST_F(MainFrame, ShowsMenuToolbarsAndOneTabPerCoreInTwoLooks) {
    Start();
    CZentrigoExFrame& f = frame();
    EXPECT_EQ(Captions(f.m_wndMenuBar),
              (std::vector<std::wstring>{L"File", L"Video", L"View", L"Settings", L"Help"}));
    ASSERT_NE(f.m_wndToolBar.m_hWnd, nullptr);
    ASSERT_NE(f.m_wndToolBarZT.m_hWnd, nullptr);
    EXPECT_EQ(f.m_wndToolBar.GetButtonSize(), CSize(30, 30));
    EXPECT_EQ(f.m_wndToolBar.GetImageSize(), CSize(24, 24));
    // Every button has its picture; the two bars have their own image lists.
    for (CMFCToolBar* bar :
         {static_cast<CMFCToolBar*>(&f.m_wndToolBar), static_cast<CMFCToolBar*>(&f.m_wndToolBarZT)})
        for (int i = 0; i < bar->GetCount(); ++i) {
            if (!bar->GetButton(i)->IsSeparator()) {
                EXPECT_GE(bar->GetButton(i)->GetImage(), 0) << i;
            }
        }
    // The standard bar along the top under the menu bar, the second one on the left.
    const CRect menu = InFrame(f, f.m_wndMenuBar.m_hWnd);
    const CRect first = InFrame(f, f.m_wndToolBar.m_hWnd);
    const CRect second = InFrame(f, f.m_wndToolBarZT.m_hWnd);
    EXPECT_GE(first.top, menu.bottom);
    EXPECT_LT(second.right, second.Height());
    EXPECT_GE(second.top, first.bottom);

    CZentrigoExView& view = *app_->m_pView;
    ASSERT_EQ(view.m_wndTabs.GetTabsNum(), 2);
    CString label;
    view.m_wndTabs.GetTabLabel(1, label);
    EXPECT_EQ(label, CString(L"ZT 2"));
    EXPECT_EQ(view.m_wndTabs.GetTabWnd(1)->m_hWnd, engine(1).GetWindow());
    EXPECT_EQ(::GetParent(engine(0).GetWindow()), view.m_wndTabs.m_hWnd);
    EXPECT_NE(::GetWindowLongW(engine(0).GetWindow(), GWL_STYLE) & 0x100, 0);

    // Two looks: the bars are drawn in each look's colours.
    const fs::path out = fs::temp_directory_path();
    f.SetApplicationLook(44075);
    zt::testing::PumpUntilIdle();
    const Picture tabbed = Shot(f.m_hWnd, out / "zentrigoex_frame_look44075.png");
    f.SetApplicationLook(44070);
    zt::testing::PumpUntilIdle();
    const Picture plain = Shot(f.m_hWnd, out / "zentrigoex_frame_look44070.png");
    EXPECT_EQ(app_->GetInt(L"ApplicationLook", 0), 44070);
    ASSERT_EQ(tabbed.width, plain.width);
    ASSERT_GT(tabbed.width, 0);
    CRect firstOnScreen;
    ::GetWindowRect(f.m_wndToolBar.m_hWnd, &firstOnScreen);
    CRect frameOnScreen;
    f.GetWindowRect(&frameOnScreen);
    const CPoint inBar(firstOnScreen.right - frameOnScreen.left - 4,
                       firstOnScreen.top - frameOnScreen.top + firstOnScreen.Height() / 2);
    EXPECT_NE(tabbed.At(inBar.x, inBar.y), plain.At(inBar.x, inBar.y));
    // The about button's picture: its blue disc is on the bar in both looks.
    CRect about;
    f.m_wndToolBar.GetItemRect(f.m_wndToolBar.CommandToIndex(41003), &about);
    f.m_wndToolBar.ClientToScreen(&about);
    CRect window;
    f.GetWindowRect(&window);
    about.OffsetRect(-window.left, -window.top);
    for (const Picture* picture : {&tabbed, &plain}) {
        const COLORREF c = picture->At(about.CenterPoint().x + 5, about.CenterPoint().y + 3);
        EXPECT_GT(GetBValue(c), 150) << std::hex << c;
        EXPECT_LT(GetRValue(c), 120) << std::hex << c;
    }
}

TEST_F(MainFrame, TheSecondTabMakesCoreTwoCurrentAndCommandsReachItsEngine) {
    Start();
    CZentrigoExView& view = *app_->m_pView;
    EXPECT_EQ(app_->CurrentCoreIndex(), 0);
    // A click on the second tab, where the tab control draws it.
    CRect tabs;
    view.m_wndTabs.GetClientRect(&tabs);
    bool switched = false;
    for (int x = 80; x < 300 && !switched; x += 6) {
        zt::testing::Click(view.m_wndTabs.m_hWnd, CPoint(x, tabs.bottom - 8));
        switched = view.m_wndTabs.GetActiveTab() == 1;
    }
    ASSERT_TRUE(switched);
    EXPECT_EQ(app_->CurrentCoreIndex(), 1);

    script::ClearCalls(engine(0));
    script::ClearCalls(engine(1));
    frame().SendMessage(WM_COMMAND, 44318); // the aura command, as the menu sends it
    Idle();
    EXPECT_EQ(Count(script::Calls(engine(1)), "OnMenu", L"44318"), 1);
    EXPECT_EQ(Count(script::Calls(engine(0)), "OnMenu", L"44318"), 0);
    // The state of the toolbar's aura button came from core 2 as well.
    EXPECT_GE(Count(script::Calls(engine(1)), "GetMenuState", L"44318"), 1);
    EXPECT_EQ(Count(script::Calls(engine(0)), "GetMenuState", L"44318"), 0);
    CMFCToolBarButton* aura = Button(frame().m_wndToolBarZT, 44318);
    ASSERT_NE(aura, nullptr);
    EXPECT_NE(aura->m_nStyle & TBBS_CHECKED, 0u);

    // The tab control's scroll buttons move between the tabs, within their number.
    auto scroll = [&view](UINT button) {
        view.m_wndTabs.SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(view.m_wndTabs.m_hWnd));
        return view.m_wndTabs.GetActiveTab();
    };
    EXPECT_EQ(scroll(CMFCTabCtrl::ID_SCROLL_RIGHT), 1);
    EXPECT_EQ(scroll(CMFCTabCtrl::ID_SCROLL_FIRST), 0);
    EXPECT_EQ(app_->CurrentCoreIndex(), 0);
    EXPECT_EQ(scroll(CMFCTabCtrl::ID_SCROLL_LEFT), 0);
    EXPECT_EQ(scroll(CMFCTabCtrl::ID_SCROLL_LAST), 1);
    EXPECT_EQ(app_->CurrentCoreIndex(), 1);

    // The core commands of the menu choose the tab back.
    engine(1).OnMenu(44800);
    EXPECT_EQ(view.m_wndTabs.GetActiveTab(), 0);
    EXPECT_EQ(app_->CurrentCoreIndex(), 0);
}

TEST_F(MainFrame, ADisabledEngineCommandIsDisabledInTheMenuAndOnTheToolbar) {
    Start();
    script::SetMenuState(engine(0), ZT_CMD_SAVE_CONFIG, 0, 0, L"MENU_SETTINGS_SAVE");
    // A command the engine withdraws: out of its menus, and never enabled on a toolbar.
    script::SetMenuState(engine(0), 44319, -1, 0, L"MENU_VIEW_MODE_WHITEBG");
    script::SetMenuState(engine(0), 44008 + 1, 1, 0, L"Second camera");
    Idle();
    CMFCToolBarButton* save = Button(frame().m_wndToolBar, ZT_CMD_SAVE_CONFIG);
    CMFCToolBarButton* load = Button(frame().m_wndToolBar, ZT_CMD_LOAD_CONFIG);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_NE(save->m_nStyle & TBBS_DISABLED, 0u);
    EXPECT_EQ(load->m_nStyle & TBBS_DISABLED, 0u);
    CMFCToolBarButton* white = Button(frame().m_wndToolBarZT, 44319);
    ASSERT_NE(white, nullptr);
    EXPECT_NE(white->m_nStyle & TBBS_DISABLED, 0u);

    CMFCPopupMenu* settings = Drop(L"Settings");
    ASSERT_NE(settings, nullptr);
    HMENU menu = settings->GetHMenu();
    EXPECT_NE(::GetMenuState(menu, ZT_CMD_SAVE_CONFIG, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(::GetMenuState(menu, ZT_CMD_LOAD_CONFIG, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // Cores: one entry per core; languages: the engine's two; default sets: the engine's three
    // (the others are withdrawn by the engine when the menu opens).
    HMENU cores = nullptr, languages = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        if (std::wstring(text) == L"Cores") cores = ::GetSubMenu(menu, i);
        if (std::wstring(text) == L"Language") languages = ::GetSubMenu(menu, i);
    }
    ASSERT_NE(cores, nullptr);
    ASSERT_EQ(::GetMenuItemCount(cores), 2);
    EXPECT_EQ(::GetMenuItemID(cores, 0), 44800u);
    EXPECT_EQ(::GetMenuItemID(cores, 1), 44801u);
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(::GetMenuItemCount(languages), 2);
    settings->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();

    // A sub-menu entry is checked while one of its commands is the checked one of a group.
    for (int flags : {3, 1}) {
        script::SetMenuState(engine(0), 44318, 1, flags, L"MENU_VIEW_MODE_AURA");
        CMFCPopupMenu* view = Drop(L"View");
        ASSERT_NE(view, nullptr);
        ASSERT_NE(::GetSubMenu(view->GetHMenu(), 0), nullptr);
        EXPECT_EQ((::GetMenuState(view->GetHMenu(), 0, MF_BYPOSITION) & MF_CHECKED) != 0, flags == 3);
        view->CloseMenu(TRUE);
        zt::testing::PumpUntilIdle();
    }

    // The video group holds the engine's cameras when the menu is built.
    frame().RebuildMenu();
    CMFCPopupMenu* video = Drop(L"Video");
    ASSERT_NE(video, nullptr);
    std::vector<std::wstring> cameras;
    for (int i = 0; i < ::GetMenuItemCount(video->GetHMenu()); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(video->GetHMenu(), static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        if (*text) cameras.emplace_back(text);
    }
    EXPECT_EQ(cameras, (std::vector<std::wstring>{L"Synthetic camera", L"Second camera"}));
    video->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();
}

TEST_F(MainFrame, EveryMenuAsksTheEngineWithTheBuffersItsContractAsksFor) {
    Start();
    // Opening a menu asks the engine for the states of its commands and of its sub-menus' ones.
    CZentrigoExMenu& bar = frame().m_wndMenuBar;
    script::ClearCalls(engine(0));
    for (int i = 0; i < bar.GetCount(); ++i) {
        const CString caption = bar.GetButton(i)->m_strText;
        SCOPED_TRACE(CStringA(caption).GetString());
        CMFCPopupMenu* popup = Drop(caption);
        ASSERT_NE(popup, nullptr);
        popup->CloseMenu(TRUE);
        zt::testing::PumpUntilIdle();
        EXPECT_EQ(script::ContractBreaches(engine(0)), std::vector<std::string>{});
    }
    EXPECT_GT(Count(script::Calls(engine(0)), "GetMenuState", L"44318"), 0); // in View's sub-menu
}

TEST_F(MainFrame, ASecondAppearanceOfACommandRunsTheEngineCommandThroughTheIdMap) {
    std::ofstream(Config() / "menu.xml") << R"(<menu>
  <popup name="MENU_FILE">
    <item id="ID_FILE_CLOSE" name="MENU_FILE_CLOSE"/>
    <item id="ID_VIEW_MODE_AURA" name="MENU_VIEW_MODE_AURA" cname="MENU_VIEW_MODE_WHITEBG"/>
    <item id="60001" name="MENU_HELP_ABOUT"/>
    <item id="ID_VIEW_MODE_AURA" name="MENU_VIEW_MODE_AURA"/>
  </popup>
</menu>)";
    Start();
    const auto& map = frame().m_wndMenuBar.IdMap();
    // The fresh id skips the one a decimal id already took.
    ASSERT_EQ(map.count(60001), 1u);
    EXPECT_EQ(map.at(60001).engineId, 60001);
    ASSERT_EQ(map.count(60003), 1u);
    EXPECT_EQ(map.at(60003).engineId, 44318);
    EXPECT_EQ(frame().m_wndMenuBar.MapCommandToEngine(60003), 44318);
    EXPECT_EQ(frame().m_wndMenuBar.MapCommandToEngine(44037), 44037);
    auto* lang = engine(0).GetLang();
    EXPECT_EQ(frame().m_wndMenuBar.GetCommandTextId(44318, true), lang->GetTextId(L"MENU_VIEW_MODE_WHITEBG"));
    EXPECT_EQ(frame().m_wndMenuBar.GetCommandTextId(60003, true), lang->GetTextId(L"MENU_VIEW_MODE_AURA"));
    EXPECT_EQ(frame().m_wndMenuBar.GetCommandTextId(1234, false), 0);

    // The second entry is enabled like the first and runs the same engine command.
    CMFCPopupMenu* file = Drop(L"File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(::GetMenuState(file->GetHMenu(), 60003, MF_BYCOMMAND) & MF_GRAYED, 0u);
    file->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();
    script::ClearCalls(engine(0));
    frame().SendMessage(WM_COMMAND, 60003);
    EXPECT_EQ(Count(script::Calls(engine(0)), "OnMenu", L"44318"), 1);
}

// The frame's own commands listed twice: the second About and simple-mode entries are enabled
// and run what the first ones run.
TEST_F(MainFrame, ASecondAppearanceOfAFrameCommandRunsItToo) {
    std::ofstream(Config() / "menu.xml") << R"(<menu>
  <popup name="MENU_FILE">
    <item id="41003" name="MENU_HELP_ABOUT"/>
    <item id="ID_VIEW_SIMPLE" name="MENU_VIEW_SIMPLE"/>
    <item id="41003" name="MENU_HELP_ABOUT"/>
    <item id="ID_VIEW_SIMPLE" name="MENU_VIEW_SIMPLE"/>
  </popup>
</menu>)";
    Start();
    std::map<int, UINT> second; // command -> the id of its second entry
    for (const auto& [id, mapped] : frame().m_wndMenuBar.IdMap())
        if (id >= CZentrigoExMenu::kFirstFreshId) second[mapped.engineId] = static_cast<UINT>(id);
    ASSERT_EQ(second.size(), 2u);
    const UINT about = second.at(41003), simple = second.at(32866);

    CMFCPopupMenu* file = Drop(L"File");
    ASSERT_NE(file, nullptr);
    for (const UINT id : {41003u, about, 32866u, simple})
        EXPECT_EQ(::GetMenuState(file->GetHMenu(), id, MF_BYCOMMAND) & MF_GRAYED, 0u) << id;
    file->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();

    frame().SendMessage(WM_COMMAND, simple);
    EXPECT_EQ(app_->GetInt(L"bSimple", 0), 1);
    frame().SendMessage(WM_COMMAND, simple);
    EXPECT_EQ(app_->GetInt(L"bSimple", 1), 0);
    // The About dialog opens, and the person's answer closes it.
    auto person = std::make_shared<zt::testing::CountingResponder>(L"Dialog", IDOK);
    zt::user::SetResponder(person);
    frame().SendMessage(WM_COMMAND, about);
    zt::user::SetResponder(nullptr);
    EXPECT_EQ(person->asked.load(), 1);
}

TEST_F(MainFrame, ASavedConfigurationBringsBackLayoutLookAndSettings) {
    Start();
    CZentrigoExFrame& f = frame();
    // A docked pane, as the pane set docks its panes, and the first toolbar floating.
    CDockablePane pane;
    ASSERT_TRUE(pane.Create(L"Probe", &f, CRect(0, 0, 200, 200), TRUE, 5001,
                            WS_CHILD | WS_VISIBLE | CBRS_RIGHT | CBRS_FLOAT_MULTI));
    pane.EnableDocking(CBRS_ALIGN_ANY);
    f.DockPane(&pane);
    f.GetDockingManager()->FloatPane(&f.m_wndToolBar, CRect(300, 300, 700, 340));
    f.SetApplicationLook(44073);
    engine(0).PutVar(143, 0, COleVariant(17, VT_INT), 1);
    f.RecalcLayout();
    zt::testing::PumpUntilIdle();
    const CRect paneRect = InFrame(f, pane.m_hWnd);
    const CRect barZT = InFrame(f, f.m_wndToolBarZT.m_hWnd);
    const fs::path file = engineFolder_ / "setup.xml";
    {
        // Through the menu command, as a user saves it.
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"FileSave", IDOK, file.wstring());
        engine(0).OnMenu(ZT_CMD_SAVE_CONFIG);
    }
    ASSERT_TRUE(fs::exists(file));

    // Another layout, look and threshold.
    f.ShowPane(&pane, FALSE, FALSE, FALSE);
    f.SetApplicationLook(44080);
    engine(0).PutVar(143, 0, COleVariant(99, VT_INT), 1);
    f.RecalcLayout();
    zt::testing::PumpUntilIdle();
    ASSERT_FALSE(::IsWindowVisible(pane.m_hWnd));

    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"FileOpen", IDOK, file.wstring());
        WithClockRunning([&] { engine(0).OnMenu(ZT_CMD_LOAD_CONFIG); });
    }
    zt::testing::PumpUntilIdle();
    EXPECT_TRUE(::IsWindowVisible(pane.m_hWnd));
    EXPECT_EQ(InFrame(f, pane.m_hWnd), paneRect);
    EXPECT_EQ(InFrame(f, f.m_wndToolBarZT.m_hWnd), barZT);
    EXPECT_EQ(CZentrigoExFrame::s_nAppLook, 44073u);
    EXPECT_EQ(app_->GetInt(L"ApplicationLook", 0), 44073);
    EXPECT_EQ(engine(0).GetVar(143, 0, VT_INT, 1).intVal, 17);
    pane.DestroyWindow();
}

TEST_F(MainFrame, ADamagedConfigurationIsRefusedAndTheLayoutKept) {
    Start();
    CZentrigoExFrame& f = frame();
    CDockablePane pane;
    ASSERT_TRUE(pane.Create(L"Probe", &f, CRect(0, 0, 200, 200), TRUE, 5001,
                            WS_CHILD | WS_VISIBLE | CBRS_RIGHT | CBRS_FLOAT_MULTI));
    pane.EnableDocking(CBRS_ALIGN_ANY);
    f.DockPane(&pane);
    const fs::path good = engineFolder_ / "good.xml";
    ASSERT_TRUE(f.SaveConfiguration(good.wstring().c_str()));
    f.ShowPane(&pane, FALSE, FALSE, FALSE);
    engine(0).PutVar(143, 0, COleVariant(99, VT_INT), 1);
    f.RecalcLayout();
    zt::testing::PumpUntilIdle();
    const CRect barZT = InFrame(f, f.m_wndToolBarZT.m_hWnd);

    // A cut file, and a well-formed one whose stored layout value is not hex.
    std::ifstream in(good);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path cut = engineFolder_ / "cut.xml";
    std::ofstream(cut) << text.substr(0, text.size() / 2);
    std::string bad = text;
    const size_t at = bad.find("type=\"binary\">");
    ASSERT_NE(at, std::string::npos);
    bad.insert(at + 14, "zz");
    const fs::path damaged = engineFolder_ / "damaged.xml";
    std::ofstream(damaged) << bad;

    for (const fs::path& file : {cut, damaged}) {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"FileOpen", IDOK, file.wstring());
        responder.Answer(L"MessageBox", IDOK);
        WithClockRunning([&] { engine(0).OnMenu(ZT_CMD_LOAD_CONFIG); });
        zt::testing::PumpUntilIdle();
        ASSERT_EQ(responder.Asked().size(), 2u) << file;
        EXPECT_EQ(responder.Asked()[1].text,
                  std::wstring(engine(0).GetLang()->GetTextByKey(L"MESSAGE_SETTINGS_LOAD_FAILED", nullptr)));
        EXPECT_FALSE(::IsWindowVisible(pane.m_hWnd)) << file;
        EXPECT_EQ(InFrame(f, f.m_wndToolBarZT.m_hWnd), barZT) << file;
        EXPECT_EQ(engine(0).GetVar(143, 0, VT_INT, 1).intVal, 99) << file;
    }
    pane.DestroyWindow();
}

TEST_F(MainFrame, BrokenConfigurationFilesAreNamedByTheirPathsOnThisSystem) {
    Start();
    zt::win::ResetConfigProblems();
    const std::wstring folder = (Config().wstring() + L"\\");
    zt::win::ReportConfigProblem(folder + L"frame.xml", L"is not XML");
    zt::win::ReportConfigProblem(folder + L"menu.xml", L"is not XML");
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"MessageBox", IDOK);
    EXPECT_TRUE(app_->ShowConfigProblems());
    ASSERT_EQ(responder.Asked().size(), 1u);
    const std::wstring text = responder.Asked()[0].text;
    for (const char* file : {"frame.xml", "menu.xml"})
        EXPECT_NE(text.find((Config() / file).wstring() + L": is not XML"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L'\\'), std::wstring::npos) << text;
}

TEST_F(MainFrame, UnknownMenuAndToolbarTagsGiveIdZeroAndBadEntriesAreLeftOut) {
    // 109572 is ID_FILE_OPEN's 44036 plus 0x10000: WM_COMMAND would carry it as that command.
    std::ofstream(Config() / "menu.xml") << R"(<menu>
  <popup name="MENU_FILE">
    <item id="ID_FILE_OPEN" name="MENU_FILE_OPEN"/>
    <item id="ID_NO_SUCH_COMMAND" name="MENU_FILE_CLOSE"/>
    <item id="109572" name="MENU_FILE_CLOSE"/>
    <widget id="ID_FILE_CLOSE" name="MENU_FILE_CLOSE"/>
    <item name="MENU_FILE_CLOSE"/>
    <separator/>
    <item id="ID_FILE_CLOSE" name="NO_SUCH_KEY"/>
  </popup>
  <bogus/>
  <popup name="MENU_HELP"><item id="41003" name="MENU_HELP_ABOUT"/></popup>
</menu>)";
    std::ofstream(Config() / "toolbar.xml") << R"(<toolbar w="24" h="24">
  <button id="ID_FILE_OPEN" name="MENU_FILE_OPEN" img="OPEN"/>
  <button id="ID_NO_SUCH_COMMAND" name="MENU_FILE_CLOSE" img="close"/>
  <button id="109572" name="MENU_FILE_CLOSE" img="close"/>
  <button id="ID_FILE_CLOSE" name="MENU_FILE_CLOSE" img="missing"/>
  <gadget/>
  <separator/>
  <button id="41003" name="MENU_HELP_ABOUT" img="about"/>
</toolbar>)";
    // toolbarZT.xml is cut off: the second bar is created and stays empty.
    std::ofstream(Config() / "toolbarZT.xml") << R"(<toolbar w="24" h="24"><button id=)";
    // Files the icon set must not take, and one it must.
    std::ofstream(Config() / "images" / "x.ICO.bak") << "x";
    fs::copy_file(Config() / "images" / "save.ico", Config() / "images" / "a.b.ico");
    Start();
    CZentrigoExFrame& f = frame();
    EXPECT_EQ(Captions(f.m_wndMenuBar), (std::vector<std::wstring>{L"File", L"Help"}));
    CMFCPopupMenu* file = Drop(L"File");
    ASSERT_NE(file, nullptr);
    HMENU menu = file->GetHMenu();
    // Open, the unknown tag and the missing one (id 0), the separator, Close.
    ASSERT_EQ(::GetMenuItemCount(menu), 5);
    EXPECT_EQ(::GetMenuItemID(menu, 0), 44036u);
    EXPECT_EQ(::GetMenuItemID(menu, 1), 0u);
    EXPECT_EQ(::GetMenuItemID(menu, 2), 0u);
    EXPECT_EQ(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_NE(::GetMenuState(menu, 3, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    // The widget took ID_FILE_CLOSE's id in the map: the item shows it again under a fresh one.
    EXPECT_EQ(::GetMenuItemID(menu, 4), 60002u);
    EXPECT_EQ(f.m_wndMenuBar.MapCommandToEngine(60002), 44037);
    file->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();

    CZentrigoExToolBar& bar = f.m_wndToolBar;
    ASSERT_EQ(bar.GetCount(), 5);
    EXPECT_EQ(bar.GetButton(0)->m_nID, 44036u);
    EXPECT_GE(bar.GetButton(0)->GetImage(), 0);
    EXPECT_EQ(bar.GetButton(1)->m_nID, 0u); // the unknown tag
    EXPECT_FALSE(bar.GetButton(1)->IsSeparator());
    EXPECT_EQ(bar.GetButton(2)->m_nID, 44037u);
    EXPECT_EQ(bar.GetButton(2)->GetImage(), -1);
    EXPECT_TRUE(bar.GetButton(3)->IsSeparator());
    EXPECT_EQ(bar.GetButton(4)->m_nID, 41003u);
    ASSERT_NE(bar.Icons(), nullptr);
    EXPECT_EQ(bar.Icons()->m_icons.count(L"a.b"), 1u);
    EXPECT_EQ(bar.Icons()->m_icons.count(L"x"), 0u);
    EXPECT_EQ(bar.Icons()->m_icons.count(L"x.ico"), 0u);
    EXPECT_EQ(f.m_wndToolBarZT.GetCount(), 0);

    // The program still answers: a command of the menu reaches the engine.
    script::ClearCalls(engine(0));
    frame().SendMessage(WM_COMMAND, 57606);
    EXPECT_EQ(Count(script::Calls(engine(0)), "OnMenu", L"57606"), 1);
}

TEST_F(MainFrame, SimpleModeSwitchesTheFirstToolbarsFile) {
    // The detector pane stays in the simple mode; every other pane leaves it.
    Edit("panes_indicators.xml", "tab=\"indicators\"", "tab=\"indicators\" show=\"always\"");
    Start();
    CZentrigoExFrame& f = frame();
    std::map<int, bool> all = PanesShown();
    ASSERT_GE(all.size(), 12u);
    for (auto& [id, shown] : all) {
        EXPECT_TRUE(shown) << id;
        shown = true;
    }
    std::map<int, bool> simple = all;
    for (auto& [id, shown] : simple)
        shown = id == 2201;
    const int normal = f.m_wndToolBar.GetCount();
    const int firstIcon = f.m_wndToolBar.GetButton(0)->GetImage();
    f.SendMessage(WM_COMMAND, 32866);
    EXPECT_EQ(app_->GetInt(L"bSimple", 0), 1);
    EXPECT_TRUE(f.GetToolbarXmlPath().Right(19) == L"\\toolbar_simple.xml");
    EXPECT_LT(f.m_wndToolBar.GetCount(), normal);
    // The icons already added keep their places in the image list.
    EXPECT_EQ(f.m_wndToolBar.GetButton(0)->GetImage(), firstIcon);
    EXPECT_EQ(PanesShown(), simple);
    f.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveScreen("simple-mode.png");
    f.SendMessage(WM_COMMAND, 32866);
    EXPECT_EQ(app_->GetInt(L"bSimple", 1), 0);
    EXPECT_EQ(f.m_wndToolBar.GetCount(), normal);
    EXPECT_EQ(PanesShown(), all);

    // A file without a picture size gets the small default, and the icons are taken again at
    // that size; back at 24 they are taken at 24 again.
    std::ofstream(Config() / "toolbar_simple.xml")
        << R"(<toolbar><button id="ID_FILE_OPEN" name="MENU_FILE_OPEN" img="open"/></toolbar>)";
    f.SendMessage(WM_COMMAND, 32866);
    EXPECT_EQ(f.m_wndToolBar.GetImageSize(), CSize(16, 16));
    EXPECT_EQ(f.m_wndToolBar.GetButtonSize(), CSize(22, 22));
    EXPECT_EQ(f.m_wndToolBar.GetLockedImages()->GetImageSize(), CSize(16, 16));
    EXPECT_GE(f.m_wndToolBar.GetButton(0)->GetImage(), 0);
    f.SendMessage(WM_COMMAND, 32866);
    EXPECT_EQ(f.m_wndToolBar.GetLockedImages()->GetImageSize(), CSize(24, 24));
    EXPECT_GE(f.m_wndToolBar.GetButton(0)->GetImage(), 0);
}

// A layout reload (the engine's, after settings were loaded) shows the panes frame.xml marks
// "true" and hides the others.
TEST_F(MainFrame, ALayoutReloadShowsThePanesMarkedShownAndHidesTheOthers) {
    Start();
    frame().ReloadLayout();
    zt::testing::PumpUntilIdle();
    for (const auto& [id, shown] : PanesShown())
        EXPECT_EQ(shown, id == 2101 || id == 2103) << id;
}

// A language command: after the engine ran it, the menu, the panes' rows and the overview take
// the new language's texts; back in the first language they return.
TEST_F(MainFrame, TheLanguageCommandTranslatesTheMenuThePanesAndTheOverviewCaption) {
    Start();
    CZentrigoExOverview* overview = CZentrigoExOverview::OpenOverview(false);
    ASSERT_NE(overview, nullptr);
    overview->SetWindowText(L"stale");
    ASSERT_NE(Row(2101, L"Levels"), nullptr);
    EXPECT_EQ(Row(2101, L"Levels")->GetName(), CString(L"Levels"));
    engine(0).PutVar(engine(0).Tag2Id(L"ZT_HIST_PAIR"), 0, COleVariant(1, VT_INT), 1);
    zt::testing::AdvanceAndPump(clock_, 100);
    ASSERT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");

    // Rebuilt rows show their values at once, before any refresh: an option row its option's
    // title like the number rows their numbers.
    engine(0).OnMenu(ZT_CMD_LANGUAGE_FIRST + 1);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
    EXPECT_EQ(ShownText(2103, L"Threshold"), L"0.50");
    EXPECT_EQ(frame().m_wndMenuBar.GetButton(0)->m_strText, CString(L"Datei"));
    ASSERT_NE(Row(2101, L"Levels"), nullptr);
    EXPECT_EQ(Row(2101, L"Levels")->GetName(), CString(L"Pegel"));
    EXPECT_EQ(Row(2102, L"Progress")->GetName(), CString(L"Fortschritt"));
    CString caption;
    overview->GetWindowText(caption);
    EXPECT_EQ(caption, CString(L"Zentrigo"));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
    SaveScreen("second-language.png");

    engine(0).OnMenu(ZT_CMD_LANGUAGE_FIRST);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(frame().m_wndMenuBar.GetButton(0)->m_strText, CString(L"File"));
    EXPECT_EQ(Row(2101, L"Levels")->GetName(), CString(L"Levels"));
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
    // A rebuild without a change of language likewise.
    pack().ReloadAll();
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
    overview->DestroyWindow();
}

// The engine's defaults and a loaded configuration change values without an event for each: the
// panes read every row again, so they show the new values at their next refresh.
TEST_F(MainFrame, DefaultsAndALoadedConfigurationRefreshEveryRow) {
    Start();
    auto shownThreshold = [this] {
        zt::testing::AdvanceAndPump(clock_, 100);
        CMFCPropertyGridProperty* row = Row(2103, L"Threshold");
        return row != nullptr && row->GetValue().vt == VT_R8 ? row->GetValue().dblVal : -1.0;
    };
    const float standard = engine(0).GetVar(143, 0, VT_R4, 1).fltVal;
    engine(0).PutVar(143, 0, COleVariant(0.25f), 1);
    engine(0).PutVar(engine(0).Tag2Id(L"ZT_HIST_PAIR"), 0, COleVariant(1, VT_INT), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(shownThreshold()), 0.25f);
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
    const fs::path file = engineFolder_ / "quarter.xml";
    ASSERT_TRUE(frame().SaveConfiguration(file.wstring().c_str()));

    WithClockRunning([&] { engine(0).OnMenu(ZT_CMD_DEFAULTS_FIRST); });
    zt::testing::PumpUntilIdle();
    EXPECT_FLOAT_EQ(engine(0).GetVar(143, 0, VT_R4, 1).fltVal, standard);
    EXPECT_FLOAT_EQ(static_cast<float>(shownThreshold()), standard);
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"First pair");

    bool loaded = false;
    WithClockRunning([&] { loaded = frame().LoadConfiguration(file.wstring().c_str()); });
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(static_cast<float>(shownThreshold()), 0.25f);
    EXPECT_EQ(ShownText(2103, L"Histogram pair"), L"Second pair");
}

// The engine's request for the progress pane (44092, both phases) shows the pane when it is
// hidden, but not in the simple mode.
TEST_F(MainFrame, TheProgressRequestShowsTheHiddenProgressPaneOutsideTheSimpleMode) {
    Start();
    CZentrigoExProp* progress = app_->m_pProgress;
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(pack().FindPane(2102)->pane, progress);
    frame().ShowPane(progress, FALSE, FALSE, FALSE);
    ASSERT_FALSE(progress->IsVisible());
    engine(0).OnMenu(44092);
    zt::testing::PumpUntilIdle();
    EXPECT_TRUE(progress->IsVisible());

    frame().SendMessage(WM_COMMAND, 32866);
    ASSERT_FALSE(progress->IsVisible());
    engine(0).OnMenu(44092);
    zt::testing::PumpUntilIdle();
    EXPECT_FALSE(progress->IsVisible());

    // The pane's going clears the application's pointer.
    frame().SendMessage(WM_CLOSE);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(app_->m_pProgress, nullptr);
}

// A pane with one row per entry of the user database: it is the application's user-database pane,
// and when the engine reports a changed database the pane takes its entries again.
TEST_F(MainFrame, AChangedUserDatabaseReloadsTheUserDatabasePane) {
    Edit("panes_measure.xml", "</panes>",
         "<property id=\"2105\" title=\"Users\" tab=\"results\">"
         "<item type=\"string\" name=\"User\" id=\"ZT_INFO_USER_DB\" src=\"app\"/></property></panes>");
    Start();
    ASSERT_NE(app_->m_pUserDb, nullptr);
    EXPECT_EQ(pack().FindPane(2105)->pane, app_->m_pUserDb);
    auto rows = [this] {
        int n = 0;
        for (const auto& item : app_->m_pUserDb->Items())
            n += !item->values.empty() && item->values[0].id == ZT_INFO_USER_DB ? 1 : 0;
        return n;
    };
    auto* db = engine(0).GetDB();
    ASSERT_NE(db, nullptr);
    const int before = db->GetItemCount();
    EXPECT_EQ(rows(), before);
    ASSERT_GE(db->NewItem(L"U0042"), 0);
    script::RaiseEvent(engine(0), ZT_CMD_DB_DIRTY, 0, false);
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_EQ(rows(), before + 1);
}

// A pane of the group "view" is a tab of the main view after the core tabs: it has no caption
// and can neither dock nor float.
TEST_F(MainFrame, APaneOfTheViewGroupIsATabOfTheView) {
    Edit("panes_settings.xml", "tab=\"settings/bottom\"", "tab=\"view\"");
    Start();
    CZentrigoExView& view = *app_->m_pView;
    CDockablePaneZT::CPropertiesWndBase* pane = pack().FindPane(2104)->pane;
    ASSERT_EQ(view.m_wndTabs.GetTabsNum(), 3);
    EXPECT_EQ(view.FindTab(pane->m_hWnd), 2);
    EXPECT_EQ(view.CoreOfTab(0), 0);
    EXPECT_EQ(view.CoreOfTab(1), 1);
    EXPECT_TRUE(pane->m_bInView);
    EXPECT_FALSE(pane->CanFloat());
    EXPECT_FALSE(pane->CanBeAttached());
    EXPECT_EQ(pane->GetStyle() & WS_CAPTION, 0u);
    EXPECT_EQ(pane->GetPaneStyle() & (CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI), 0u);
    EXPECT_FALSE(pane->IsDocked());
    // Shown through the frame, it becomes the active tab.
    frame().ShowPane(pane, TRUE, FALSE, TRUE);
    EXPECT_EQ(view.ActiveTab(), 2);
}

// The engines' stop takes the view's tabs with it.
TEST_F(MainFrame, StoppingTheEnginesRemovesTheViewsTabs) {
    Start();
    ASSERT_EQ(app_->m_pView->m_wndTabs.GetTabsNum(), 2);
    app_->StopEngines();
    EXPECT_EQ(app_->m_pView->m_wndTabs.GetTabsNum(), 0);
}

// A menu rebuild that finds the same entries leaves the bar alone: an open menu stays open.
TEST_F(MainFrame, AMenuChangeEventWithTheSameEntriesKeepsAnOpenMenuOpen) {
    Start();
    CMFCPopupMenu* file = Drop(L"File");
    ASSERT_NE(file, nullptr);
    script::RaiseEvent(engine(0), ZT_CMD_MENU_DIRTY_FIRST, 0, false);
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_EQ(frame().m_wndMenuBar.GetDroppedDownMenu(), file);
    if (CMFCPopupMenu* open = frame().m_wndMenuBar.GetDroppedDownMenu()) open->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();
}

TEST_F(MainFrame, OpenGoesThroughTheFileDialogAndTheTitleFollowsTheDocument) {
    Start();
    const fs::path document = engineFolder_ / "clip.avi";
    std::ofstream(document) << "clip";
    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"FileOpen", IDOK, document.wstring());
        frame().SendMessage(WM_COMMAND, 44036);
    }
    // The title follows one tick of the title timer after the command.
    zt::testing::AdvanceAndPump(clock_, 10);
    CString title;
    frame().GetWindowText(title);
    EXPECT_NE(title.Find(L"clip.avi"), -1) << CStringA(title).GetString();
    EXPECT_EQ(title.Right(11), CString(L" - Zentrigo"));
    // Closing takes the title after half a second.
    frame().SendMessage(WM_COMMAND, ZT_CMD_DOC_CLOSE);
    zt::testing::AdvanceAndPump(clock_, 10);
    frame().GetWindowText(title);
    EXPECT_NE(title.Find(L"clip.avi"), -1);
    zt::testing::AdvanceAndPump(clock_, 500);
    frame().GetWindowText(title);
    EXPECT_EQ(title, CString(L"Zentrigo"));
}

TEST_F(MainFrame, EveryElementWithAKnownIdEntersTheIdMap) {
    std::ofstream(Config() / "menu.xml") << R"(<menu>
  <popup name="MENU_FILE">
    <separator id="ID_VIEW_MODE_AURA" name="MENU_VIEW_MODE_AURA" cname="MENU_VIEW_MODE_WHITEBG"/>
    <note id="ID_FILE_CLOSE" name="MENU_FILE_CLOSE"/>
    <note id="NO_SUCH_TAG" name="MENU_FILE_CLOSE"/>
    <item id="ID_VIEW_MODE_AURA" name="MENU_VIEW_MODE_AURA"/>
  </popup>
</menu>)";
    Start();
    const auto& map = frame().m_wndMenuBar.IdMap();
    auto* lang = engine(0).GetLang();
    const int aura = engine(0).Tag2Id(L"ID_VIEW_MODE_AURA"), close = engine(0).Tag2Id(L"ID_FILE_CLOSE");
    ASSERT_GT(aura, 0);
    ASSERT_GT(close, 0);
    ASSERT_EQ(map.count(aura), 1u);
    EXPECT_EQ(map.at(aura).engineId, aura);
    EXPECT_EQ(frame().m_wndMenuBar.GetCommandTextId(aura, true), lang->GetTextId(L"MENU_VIEW_MODE_WHITEBG"));
    ASSERT_EQ(map.count(close), 1u);
    EXPECT_EQ(map.at(close).nameId, lang->GetTextId(L"MENU_FILE_CLOSE"));
    // The item comes after the separator took the command's id: it gets a fresh one, which runs
    // the same command. The popup and the unknown tag add nothing.
    EXPECT_EQ(map.size(), 3u);
    ASSERT_EQ(map.count(60002), 1u);
    EXPECT_EQ(frame().m_wndMenuBar.MapCommandToEngine(60002), aura);
    CMFCPopupMenu* file = Drop(L"File");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(::GetMenuState(file->GetHMenu(), 60002, MF_BYCOMMAND), static_cast<UINT>(-1));
    file->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();
}

TEST(MenuFile, PopupsNestedPastTheLimitAreLeftOut) {
    zt::testing::TempDir dir;
    // Far deeper than the stack could follow.
    std::ofstream file(dir / "menu.xml");
    file << "<menu>";
    for (int i = 0; i < 100'000; ++i)
        file << "<popup name=\"P\">";
    for (int i = 0; i < 100'000; ++i)
        file << "</popup>";
    file << "</menu>";
    file.close();
    CZentrigoExMenu bar;
    CMenu menu;
    menu.CreateMenu();
    bar.LoadMenuXml(&menu, (dir / "menu.xml").wstring().c_str());
    int depth = 0;
    for (HMENU at = menu.GetSafeHmenu(); ::GetMenuItemCount(at) > 0; at = ::GetSubMenu(at, 0))
        ++depth;
    EXPECT_EQ(depth, CZentrigoExMenu::kMaxPopupDepth);
    menu.DestroyMenu();
}

TEST(MenuAndToolbarFiles, LongNamesKeepTheirStartAndTheReasonIsToldOnce) {
    // A name of millions of characters was measured in every layout pass of the bars.
    const std::string longName = "N" + std::string(8'000'000, 'x');
    zt::testing::TempDir dir;
    std::ofstream(dir / "menu.xml") << "<menu><popup name=\"" << longName << "\"><item id=\"1\" name=\""
                                    << std::string(5000, 'y') << "\"/></popup></menu>";
    std::ofstream(dir / "toolbar.xml")
        << "<toolbar w=\"24\" h=\"24\"><button id=\"1\" name=\"" << longName << "\"/></toolbar>";
    zt::win::ResetConfigProblems();
    CZentrigoExMenu menuBar;
    CMenu menu;
    menu.CreateMenu();
    menuBar.LoadMenuXml(&menu, (dir / "menu.xml").wstring().c_str());
    CString popup, item;
    menu.GetMenuString(0, popup, MF_BYPOSITION);
    ASSERT_NE(menu.GetSubMenu(0), nullptr);
    menu.GetSubMenu(0)->GetMenuString(0, item, MF_BYPOSITION);
    EXPECT_EQ(popup.GetLength(), 4096);
    EXPECT_EQ(popup.Left(2), L"Nx");
    EXPECT_EQ(item.GetLength(), 4096);
    menu.DestroyMenu();

    CZentrigoExToolBar toolBar;
    ASSERT_TRUE(toolBar.LoadToolbarXml(CString((dir / "toolbar.xml").wstring().c_str())));
    ASSERT_EQ(toolBar.GetCount(), 1);
    EXPECT_EQ(toolBar.GetButton(0)->m_strText.GetLength(), 4096);

    const std::vector<zt::win::ConfigProblem> problems = zt::win::TakeConfigProblems();
    for (const char* file : {"menu.xml", "toolbar.xml"}) {
        int told = 0;
        for (const auto& p : problems)
            told += p.file.find(CStringW(file).GetString()) != std::wstring::npos &&
                    p.reason.find(L"longer than 4096 characters") != std::wstring::npos;
        EXPECT_EQ(told, 1) << file;
    }
}

TEST(IconSet, NamesThatAreNoTextOfTheLocaleAreReadAsUtf8) {
    zt::testing::TempDir dir;
    for (const char* name : {"caf\xc3\xa9.ico", "bad\xfb.ico", "plain.ico"})
        std::ofstream(dir / name) << "x";
    CZTImages icons(nullptr, CString(dir.path().wstring().c_str()));
    EXPECT_EQ(icons.ScanIcons(16, 16), 3);
    EXPECT_EQ(icons.m_icons.count(L"caf\u00e9"), 1u);
    EXPECT_EQ(icons.m_icons.count(L"bad\ufffd"), 1u);
}

} // namespace
} // namespace main_frame_test
