// The pane set against the stand-in engine: frame.xml and its includes build docked and tabbed
// property panes in a real docking frame, the rows show and edit engine variables through
// injected input, events refresh them on the panes' timer (manual clock), broken pane files
// leave the broken part out, and the rows' expanded states and the layout survive a restart.
#include "PropertiesWndProp.h"
#include "ZentrigoExProp.h"
#include "pane_fixture.h"
#include "window_picture.h"

#include <standin/script.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <user/input.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace panes_test {
namespace {

namespace script = zt::standin::script;
namespace fs = std::filesystem;
using ITEM = CDockablePaneZT::CPropertiesWnd::ITEM;

class Panes : public app_test::PaneFixture {
protected:
    void SetUp() override { StartApp(L"ZtPanes"); }
    void UseConfig(const fs::path& file) { config_ = file; }
    void MakeFrame() { PaneFixture::MakeFrame({900, 600}, true); }
    // Closes the frame the way the program does: panes store their state, then the workspace.
    void Close() {
        frame_->pack.StoreStates();
        ASSERT_TRUE(app_->CWinAppEx::SaveState());
        frame_->DestroyWindow();
        zt::testing::PumpUntilIdle();
        app_->m_pMainWnd = nullptr;
        frame_ = nullptr;
    }
    static ITEM* Row(CZentrigoExProp* pane, const char* tag) {
        for (const auto& item : pane->Items())
            if (item->values[0].idTag == tag) return item.get();
        return nullptr;
    }
    static ITEM* Group(CZentrigoExProp* pane, const wchar_t* name) {
        for (const auto& item : pane->Items())
            if (item->group && item->name == name) return item.get();
        return nullptr;
    }
    std::vector<std::wstring> PutVars() {
        std::vector<std::wstring> calls;
        for (const auto& call : script::Calls(Engine()))
            if (call.operation == "PutVar") calls.push_back(call.arguments);
        return calls;
    }
    static CPoint ValueOf(CZentrigoExProp* pane, ITEM* item) {
        return {pane->Grid().GetLeftColumnWidth() + 30, item->row->GetRect().CenterPoint().y};
    }
    static void Type(const std::wstring& keys) {
        for (wchar_t k : keys)
            zt::testing::PressKey(k);
    }
};

TEST_F(Panes, TheDefaultSetIsDockedAndTabbedAsItsFilesSayAndShowsLiveValues) {
    script::SetValue(Engine(), 145, 0, 1, COleVariant(0.25f)); // ZT_LEVEL
    script::SetValue(Engine(), 143, 0, 1, COleVariant(0.5f));  // ZT_LEVEL_THRESHOLD
    MakeFrame();
    EXPECT_TRUE(frame_->pack.Messages().empty());
    // The four property panes, the indicator and video-position panes, the engine-window panes.
    ASSERT_EQ(frame_->pack.PaneList().size(), 13u);
    CZentrigoExProp *results = Pane(2101), *progress = Pane(2102), *settings = Pane(2103),
                    *windows = Pane(2104);
    ASSERT_TRUE(results && progress && settings && windows);
    // "results": one tabbed container on the right; "settings": docked, "Windows" below it.
    CBaseTabbedPane* tabs = results->GetParentTabbedPane();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(progress->GetParentTabbedPane(), tabs);
    EXPECT_EQ(tabs->GetTabsNum(), 2);
    EXPECT_EQ(settings->GetParentTabbedPane(), nullptr);
    EXPECT_EQ(windows->GetParentTabbedPane(), nullptr);
    EXPECT_TRUE(settings->IsDocked());
    EXPECT_TRUE(windows->IsDocked());
    CRect s, w, t, client;
    settings->GetWindowRect(&s);
    windows->GetWindowRect(&w);
    tabs->GetWindowRect(&t);
    frame_->ScreenToClient(&s);
    frame_->ScreenToClient(&w);
    frame_->ScreenToClient(&t);
    frame_->GetClientRect(&client);
    EXPECT_LT(s.left, client.Width() / 3);
    EXPECT_GE(w.top, s.bottom - 1);
    EXPECT_GT(t.right, client.Width() * 2 / 3);
    EXPECT_TRUE(results->IsShowDefault());
    EXPECT_FALSE(progress->IsShowDefault());

    // The rows hold the engine's values, formatted by their files.
    ITEM* level = Row(results, "ZT_LEVEL");
    ITEM* threshold = Row(settings, "ZT_LEVEL_THRESHOLD");
    ASSERT_TRUE(level && threshold);
    EXPECT_EQ(level->row->FormatProperty(), L"0.250");
    EXPECT_EQ(threshold->row->FormatProperty(), L"0.50");
    EXPECT_EQ(Row(settings, "ZT_HIST_PAIR")->row->FormatProperty(), L"First pair");
    EXPECT_EQ(Row(settings, "ZT_INFO_CORE_MAX")->row->FormatProperty(), L"8");
    // The engine colours the level's cell; edit rows have the light green name cell.
    EXPECT_EQ(level->valueBackground, RGB(224, 224, 0));
    EXPECT_EQ(threshold->background, RGB(224, 255, 224));
    // "Cores" starts collapsed as its file says.
    ASSERT_NE(Group(settings, L"Cores"), nullptr);
    EXPECT_FALSE(Group(settings, L"Cores")->row->IsExpanded());

    // Show the results tab, and let the panes fit their grids after the last layout.
    tabs->GetUnderlyingWindow()->SetActiveTab(tabs->GetUnderlyingWindow()->GetTabFromHwnd(results->m_hWnd));
    zt::testing::AdvanceAndPump(clock_, 250);
    // The container is captioned with the active pane's title, which the pane asks its pack for.
    CString caption;
    tabs->GetWindowText(caption);
    EXPECT_EQ(caption, L"Results");
    frame_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    zt::testing::PumpUntilIdle();
    const app_test::Picture picture = app_test::Shot(frameWnd_, app_test::SnapshotFile("panes-default.png"));
    ASSERT_GT(picture.width, 0);
    // The level's value cell: a quarter filled with the progress green, the rest the engine's
    // yellow; the threshold's name cell is light green. The picture holds the whole window.
    CRect window;
    frame_->GetWindowRect(&window);
    auto inPicture = [&](CWnd* grid, CRect r) {
        grid->ClientToScreen(&r);
        r.OffsetRect(-window.left, -window.top);
        return r;
    };
    CRect cell = level->row->GetRect();
    cell.left = results->Grid().GetLeftColumnWidth();
    cell = inPicture(&results->Grid(), cell);
    const int y = cell.bottom - 3;
    EXPECT_EQ(picture.At(cell.left + 3, y), RGB(0, 224, 0));
    EXPECT_EQ(picture.At(cell.left + cell.Width() / 4 - 6, y), RGB(0, 224, 0));
    EXPECT_EQ(picture.At(cell.left + cell.Width() / 4 + 6, y), RGB(224, 224, 0));
    EXPECT_EQ(picture.At(cell.right - 3, y), RGB(224, 224, 0));
    CRect name = inPicture(&settings->Grid(), threshold->row->GetRect());
    EXPECT_EQ(picture.At(name.left + settings->Grid().GetLeftColumnWidth() - 4, name.bottom - 3),
              RGB(224, 255, 224));
    // Each grid fills its pane.
    for (CZentrigoExProp* pane : {results, settings, windows}) {
        CRect paneClient, grid;
        pane->GetClientRect(&paneClient);
        pane->Grid().GetClientRect(&grid);
        EXPECT_EQ(grid.Size(), paneClient.Size()) << pane->GetPaneId();
    }
}

TEST_F(Panes, AnEditReachesTheEngineAndAnEngineChangeShowsAfterTheTimer) {
    MakeFrame();
    CZentrigoExProp* settings = Pane(2103);
    ITEM* threshold = Row(settings, "ZT_LEVEL_THRESHOLD");
    ASSERT_NE(threshold, nullptr);
    script::ClearCalls(Engine());
    zt::testing::Click(settings->Grid().m_hWnd, ValueOf(settings, threshold));
    ASSERT_TRUE(threshold->row->IsInPlaceEditing());
    Type(L"2");
    zt::testing::PressKey(VK_RETURN);
    // id 143, index 0, VT_R8 (5), mode 1.
    EXPECT_EQ(PutVars(), std::vector<std::wstring>{L"143,0,5,1"});
    EXPECT_FLOAT_EQ(Engine().GetVar(143, 0, VT_R4, 1).fltVal, 2.0f);

    // The engine changes a variable: the row follows on the next tick, not before.
    ITEM* level = Row(Pane(2101), "ZT_LEVEL");
    script::SetValue(Engine(), 145, 0, 1, COleVariant(0.625f));
    script::RaiseEvent(Engine(), 145, 0, false);
    EXPECT_NE(level->row->FormatProperty(), L"0.625");
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_EQ(level->row->FormatProperty(), L"0.625");

    // An option is written as its number; a bool row as a VT_BOOL.
    script::ClearCalls(Engine());
    ITEM* pair = Row(settings, "ZT_HIST_PAIR");
    pair->row->SetValue(COleVariant(L"Second pair"));
    settings->SendMessage(AFX_WM_PROPERTY_CHANGED, 2, reinterpret_cast<LPARAM>(pair->row));
    EXPECT_EQ(PutVars(), std::vector<std::wstring>{L"15,0,3,1"});
    EXPECT_EQ(Engine().GetVar(15, 0, VT_INT, 1).lVal, 1);
}

TEST_F(Panes, ARefusedValueKeepsTheOldOneAndLosesNoLaterWrite) {
    MakeFrame();
    CZentrigoExProp* settings = Pane(2103);
    ITEM* channels = Row(settings, "ZT_CHANNEL_MASK");
    ITEM* step = Row(settings, "ZT_BT_STEP");
    ASSERT_TRUE(channels && step);
    script::ClearCalls(Engine());
    zt::testing::Click(settings->Grid().m_hWnd, ValueOf(settings, channels));
    ASSERT_TRUE(channels->row->IsInPlaceEditing());
    Type(L"12X");
    zt::testing::PressKey(VK_RETURN);
    EXPECT_TRUE(channels->row->IsInPlaceEditing()); // refused: the editor stays
    // A click on another row cannot end the refused edit.
    zt::testing::Click(settings->Grid().m_hWnd, ValueOf(settings, step));
    EXPECT_FALSE(step->row->IsInPlaceEditing());
    // While the edit is refused the row is not overwritten by a refresh.
    script::RaiseEvent(Engine(), 13, 0, false);
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_TRUE(channels->row->IsInPlaceEditing());
    zt::testing::PressKey(VK_ESCAPE);
    EXPECT_FALSE(channels->row->IsInPlaceEditing());
    EXPECT_EQ(channels->row->FormatProperty(), L"1");
    EXPECT_TRUE(PutVars().empty());
    // Dropping the refused text opens the rows again: the next edit is written and read back.
    zt::testing::Click(settings->Grid().m_hWnd, ValueOf(settings, step));
    ASSERT_TRUE(step->row->IsInPlaceEditing());
    Type(L"4");
    zt::testing::PressKey(VK_RETURN);
    EXPECT_EQ(PutVars(), std::vector<std::wstring>{L"24,0,22,1"});
    script::SetValue(Engine(), 24, 0, 1, COleVariant(9, VT_INT));
    script::RaiseEvent(Engine(), 24, 0, false);
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_EQ(step->row->FormatProperty(), L"9");
}

struct Variant {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // name, content
    std::vector<int> panes;                                 // ids that must exist
    const wchar_t* message;                                 // part of the message
};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string PaneXml(int id, const std::string& kind = "property", const std::string& rows = "") {
    return "<" + kind + " id=\"" + std::to_string(id) + "\" title=\"P" + std::to_string(id) + "\">" +
           "<item type=\"float\" name=\"Level\" id=\"ZT_LEVEL\" src=\"engine\"/>" + rows + "</" + kind + ">";
}

TEST_F(Panes, BrokenPaneFilesLeaveThatPartOutWithAMessage) {
    const Variant variants[] = {
        {"missing include",
         {{"frame.xml",
           "<frame>" + PaneXml(3001) + "<include>gone.xml</include>" + PaneXml(3002) + "</frame>"}},
         {3001, 3002},
         L"gone.xml\" does not exist"},
        {"include cycle",
         {{"frame.xml", "<frame>" + PaneXml(3001) + "<include>a.xml</include></frame>"},
          {"a.xml", "<panes>" + PaneXml(3002) + "<include>frame.xml</include></panes>"}},
         {3001, 3002},
         L"include cycle"},
        {"unknown kind",
         {{"frame.xml",
           "<frame>" + PaneXml(3001, "gauge") + PaneXml(3002) + PaneXml(3003, "Property") + "</frame>"}},
         {3002},
         L"unknown kind \"gauge\""},
        {"duplicate id",
         {{"frame.xml", "<frame>" + PaneXml(3001) + PaneXml(3001) + PaneXml(3002) + "</frame>"}},
         {3001, 3002},
         L"repeats the id"},
        {"unknown variable",
         {{"frame.xml", "<frame>" +
                            PaneXml(3001, "property",
                                    "<item type=\"int\" name=\"Bad\" id=\"ZT_NO_SUCH\" src=\"engine\"/>") +
                            "</frame>"}},
         {3001},
         L"unknown variable \"ZT_NO_SUCH\""},
        {"not well-formed include",
         {{"frame.xml", "<frame><include>bad.xml</include>" + PaneXml(3001) + "</frame>"},
          {"bad.xml", "<panes><property"}},
         {3001},
         L"bad.xml\" is not well-formed XML"},
        // Rows are walked recursively: a file nested past any pane set would exhaust the stack.
        {"nested too deep",
         {{"frame.xml", "<frame>" + PaneXml(3001) + "<include>deep.xml</include></frame>"},
          {"deep.xml",
           "<panes>" +
               PaneXml(3002, "property", Repeat("<item name=\"G\">", 100'000) + Repeat("</item>", 100'000)) +
               "</panes>"}},
         {3001},
         L"deep.xml\" is nested more than 64 levels deep"},
        // A name that is no text of the locale once stood for an exception nobody caught.
        {"include name not UTF-8",
         {{"frame.xml", "<frame><include>\xfb\xfc.xml</include>" + PaneXml(3001) + "</frame>"}},
         {3001},
         L".xml\" does not exist"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        zt::testing::TempDir dir;
        for (const auto& [name, content] : v.files)
            std::ofstream(dir.path() / name) << content;
        UseConfig(dir.path() / "frame.xml");
        MakeFrame();
        std::vector<int> ids;
        for (const auto* info : frame_->pack.PaneList())
            ids.push_back(info->id);
        EXPECT_EQ(ids, v.panes);
        bool said = false;
        for (const CStringW& m : frame_->pack.Messages())
            said = said || m.Find(v.message) >= 0;
        EXPECT_TRUE(said) << CStringA(frame_->pack.Messages().empty()
                                          ? L""
                                          : frame_->pack.Messages()[0].GetString())
                                 .GetString();
        // The rest works: rows are read.
        ASSERT_NE(Pane(v.panes.front()), nullptr);
        EXPECT_NE(Row(Pane(v.panes.front()), "ZT_LEVEL"), nullptr);
        frame_->DestroyWindow();
        zt::testing::PumpUntilIdle();
        app_->m_pMainWnd = nullptr;
        frame_ = nullptr;
    }
}

TEST_F(Panes, ExpandedStatesAndTheLayoutSurviveARestart) {
    MakeFrame();
    ITEM* cores = Group(Pane(2103), L"Cores");
    ITEM* analysis = Group(Pane(2103), L"Analysis");
    ASSERT_TRUE(cores && analysis);
    cores->row->Expand(TRUE);
    analysis->row->Expand(FALSE);
    // The user floats the Windows pane.
    ASSERT_TRUE(Pane(2104)->FloatPane(CRect(300, 200, 500, 400)));
    zt::testing::PumpUntilIdle();
    Close();

    MakeFrame();
    EXPECT_TRUE(Group(Pane(2103), L"Cores")->row->IsExpanded());
    EXPECT_FALSE(Group(Pane(2103), L"Analysis")->row->IsExpanded());
    EXPECT_TRUE(Pane(2104)->IsFloating());
    EXPECT_EQ(Pane(2101)->GetParentTabbedPane(), Pane(2102)->GetParentTabbedPane());
}

// The panes' timers read rows on the UI thread while the live engine raises events for them on
// its own thread; run under ThreadSanitizer. The timers keep running until events reached the
// rows between several of their ticks, however fast either side runs.
TEST_F(Panes, TimersAndEngineEventsShareTheRowsSafely) {
    MakeFrame();
    CZentrigoExProp* results = Pane(2101);
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (int i = 0; !stop; ++i) {
            script::SetValue(Engine(), 145, 0, 1, COleVariant(static_cast<float>(i % 1000) / 1000));
            script::RaiseEvent(Engine(), 145, 0, true);
            script::RaiseEvent(Engine(), 47, 0, true);
            if (i % 64 == 63) script::WaitForEvents(Engine()); // a live engine's pace, not a flood
        }
    });
    constexpr int kTicks = 50, kTicksWithEvents = 5;
    int ticksWithEvents = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0;
         (i < kTicks || ticksWithEvents < kTicksWithEvents) && std::chrono::steady_clock::now() < deadline;
         ++i) {
        if (i % 10 == 0) results->Reload(); // a rebuild while events come
        const int before = Row(results, "ZT_LEVEL")->eventCount.load();
        zt::testing::AdvanceAndPump(clock_, 40);
        if (Row(results, "ZT_LEVEL")->eventCount.load() > before) ++ticksWithEvents;
    }
    stop = true;
    engine.join();
    EXPECT_TRUE(script::WaitForEvents(Engine()));
    EXPECT_GE(ticksWithEvents, kTicksWithEvents); // the events did reach the rows while the timers ran
    script::SetValue(Engine(), 145, 0, 1, COleVariant(0.5f));
    script::RaiseEvent(Engine(), 145, 0, false);
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_EQ(Row(results, "ZT_LEVEL")->row->FormatProperty(), L"0.500");
}

TEST_F(Panes, AValueListJoinsItsChildrensTextsWithTwoBlanksEmptyOnesIncluded) {
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml") << R"(<frame>
  <property id="3002" title="Lists" align="right">
    <item type="vlist" name="All">
      <item type="text" name="Url" id="ZT_HTTP_STORAGE_URL" src="engine"/>
      <item type="int" name="Mask" id="ZT_CHANNEL_MASK" src="engine"/>
    </item>
    <item type="vlist2" name="First two">
      <item type="int" name="Mask" id="ZT_CHANNEL_MASK" src="engine"/>
      <item type="text" name="Url" id="ZT_HTTP_STORAGE_URL" src="engine"/>
      <item type="int" name="Step" id="ZT_BT_STEP" src="engine"/>
    </item>
  </property>
</frame>)";
    UseConfig(dir.path() / "frame.xml");
    script::SetValue(Engine(), Engine().Tag2Id(L"ZT_HTTP_STORAGE_URL"), 0, 1, COleVariant(L""));
    script::SetValue(Engine(), Engine().Tag2Id(L"ZT_CHANNEL_MASK"), 0, 1, COleVariant(0, VT_INT));
    script::SetValue(Engine(), Engine().Tag2Id(L"ZT_BT_STEP"), 0, 1, COleVariant(5, VT_INT));
    MakeFrame();
    CZentrigoExProp* pane = Pane(3002);
    ASSERT_NE(pane, nullptr);
    auto shown = [pane](const wchar_t* name) {
        const ITEM* item = app_test::ItemNamed(*pane, name);
        return item != nullptr ? std::wstring(item->row->FormatProperty().GetString())
                               : std::wstring(L"<none>");
    };
    EXPECT_EQ(shown(L"All"), L"  0");
    EXPECT_EQ(shown(L"First two"), L"0  ");
    app_test::Shot(pane->m_hWnd, app_test::SnapshotFile("panes-value-list.png"));
}

// A pane with sorted rows, a wide grid, row buttons and a hidden row.
constexpr char kGridPane[] = R"(<frame>
  <property id="3001" title="Grid" align="right" xscroll="1.5" sort_mode="desc" onbutton="engine:2:ZT_BT_STEP" selected="on">
    <item type="float" name="A" id="ZT_NERVOUS" src="engine" sorted="true"/>
    <item type="float" name="B" id="ZT_PRESSURE" src="engine" sorted="true"/>
    <item type="float" name="C" id="ZT_AGGRESSIVE" src="engine" sorted="true"/>
    <item type="float" name="D" id="ZT_PE_SUMMARY1" src="engine" sorted="true"/>
    <item type="int" name="Plain" id="ZT_CHANNEL_MASK" src="engine"/>
    <item type="float" name="Hidden" id="ZT_LDR" src="engine" hidden="true"/>
    <item type="int" name="Entry 2" id="ZT_INFO_CORE_ID" id2="2" src="app" button="Pick"/>
    <item type="int" name="Entry 1" id="ZT_INFO_CORE_ID" id2="1" src="app" button="Pick"/>
  </property>
</frame>)";

TEST_F(Panes, SortingButtonsHiddenRowsAndTheWideGrid) {
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml") << kGridPane;
    UseConfig(dir.path() / "frame.xml");
    for (auto [id, value] : {std::pair{169, 0.1f}, {246, 0.9f}, {247, 0.5f}, {214, 0.5f}})
        script::SetValue(Engine(), id, 0, 1, COleVariant(value));
    MakeFrame();
    CZentrigoExProp* pane = Pane(3001);
    ASSERT_NE(pane, nullptr);
    auto rowOf = [&](const wchar_t* name) { return app_test::ItemNamed(*pane, name); };

    // Sorted rows come after the others, by descending value; equal values keep their order.
    std::vector<CMFCPropertyGridProperty*> rows;
    for (const wchar_t* name : {L"A", L"B", L"Plain", L"C", L"D", L"Entry 1"})
        rows.push_back(rowOf(name)->row);
    std::sort(rows.begin(), rows.end(),
              [&](auto* a, auto* b) { return pane->Grid().CompareProperties(a, b) < 0; });
    std::vector<CString> order;
    for (auto* row : rows)
        order.push_back(row->GetName());
    EXPECT_EQ(order, (std::vector<CString>{L"Plain", L"Entry 1", L"B", L"C", L"D", L"A"}));
    pane->SendMessage(WM_COMMAND, CZentrigoExProp::kCmdSort);
    EXPECT_TRUE(pane->Grid().IsAlphabeticMode());

    // A row button writes the row's index into the named variable; that row is then highlighted.
    script::ClearCalls(Engine());
    ITEM* second = rowOf(L"Entry 2");
    ITEM* first = rowOf(L"Entry 1");
    EXPECT_TRUE(second->row->HasButton());
    EXPECT_TRUE(pane->OnItemButton(*second));
    EXPECT_EQ(PutVars(), std::vector<std::wstring>{L"24,0,22,1"});
    EXPECT_EQ(Engine().GetVar(24, 0, VT_INT, 1).lVal, 2);
    EXPECT_TRUE(pane->IsItemSelected(*second));
    EXPECT_FALSE(pane->IsItemSelected(*first));

    // The hidden row appears once its variable has had an event.
    ITEM* hidden = rowOf(L"Hidden");
    EXPECT_FALSE(hidden->row->IsVisible());
    script::RaiseEvent(Engine(), 107, 0, false);
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_TRUE(hidden->row->IsVisible());

    // "xscroll" 1.5: the grid is half as wide again as the pane and scrolls by pages of 50.
    CRect client, grid;
    pane->GetClientRect(&client);
    int low = 0, high = 0;
    pane->GetScrollRange(SB_HORZ, &low, &high);
    auto gridRect = [&] {
        pane->Grid().GetWindowRect(&grid);
        pane->ScreenToClient(&grid);
        return grid;
    };
    EXPECT_EQ(gridRect().Width(), static_cast<int>(1.5f * client.Width()));
    EXPECT_EQ(high, static_cast<int>(0.5f * client.Width()));
    pane->SendMessage(WM_HSCROLL, SB_PAGERIGHT, 0);
    EXPECT_EQ(gridRect().left, -50);
    pane->SendMessage(WM_HSCROLL, SB_ENDSCROLL, 0);
    EXPECT_EQ(gridRect().left, -50);
    pane->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 10000), 0);
    EXPECT_EQ(gridRect().left, -high);
}

// "xscroll" 2: the grid is twice as wide as the pane; the pane's own scroll bar, clicked and
// dragged as a person does, brings its right half into view.
TEST_F(Panes, TheWideGridScrollsByItsBar) {
    zt::testing::TempDir dir;
    std::string xml = kGridPane;
    xml.replace(xml.find("xscroll=\"1.5\""), 13, "xscroll=\"2\"");
    std::ofstream(dir.path() / "frame.xml") << xml;
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    CZentrigoExProp* pane = Pane(3001);
    ASSERT_NE(pane, nullptr);
    zt::testing::PumpUntilIdle();
    CRect client, window;
    pane->GetClientRect(&client);
    pane->GetWindowRect(&window);
    pane->ScreenToClient(&window);
    ASSERT_NE(pane->GetStyle() & WS_HSCROLL, 0u) << "the range shows the bar";
    int low = 0, high = 0;
    pane->GetScrollRange(SB_HORZ, &low, &high);
    EXPECT_EQ(high, client.Width());
    CRect grid;
    auto gridRect = [&] {
        pane->Grid().GetWindowRect(&grid);
        pane->ScreenToClient(&grid);
        return grid;
    };
    // The grid fills the client area above the bar.
    EXPECT_EQ(gridRect().Height(), client.Height());
    EXPECT_EQ(grid.Width(), 2 * client.Width());

    const int bar = client.bottom + 8; // the bar's middle, below the client area
    zt::testing::Click(pane->m_hWnd, CPoint(client.right - 5, bar)); // the right arrow
    EXPECT_EQ(gridRect().left, -15);
    zt::testing::Click(pane->m_hWnd, CPoint(client.right - 25, bar)); // the track right of the thumb
    EXPECT_EQ(gridRect().left, -65);
    // The thumb, dragged to the end: the grid's right edge is the pane's.
    const int thumb = 17 + (client.Width() - 2 * 17 - 17) * 65 / high + 8;
    zt::user::ForgetLastPress();
    CPoint at(thumb, bar), end(client.right, bar);
    pane->ClientToScreen(&at);
    pane->ClientToScreen(&end);
    zt::user::InjectMouse(WM_LBUTTONDOWN, at);
    zt::testing::PumpUntilIdle();
    zt::user::InjectMouse(WM_MOUSEMOVE, end);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(gridRect().left, -high) << "the grid follows the thumb";
    zt::user::InjectMouse(WM_LBUTTONUP, end);
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(gridRect().right, client.right);
    EXPECT_EQ(pane->GetScrollPos(SB_HORZ), high);
}

TEST_F(Panes, IncludesNestTenLevelsBelowFrameXml) {
    zt::testing::TempDir dir;
    for (int level = 0; level <= 11; ++level) {
        const std::string name = level == 0 ? "frame.xml" : "i" + std::to_string(level) + ".xml";
        std::ofstream(dir.path() / name)
            << "<panes>" << PaneXml(4000 + level) << "<include>i" << level + 1 << ".xml</include></panes>";
    }
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    std::vector<int> ids;
    for (const auto* info : frame_->pack.PaneList())
        ids.push_back(info->id);
    std::vector<int> expected;
    for (int level = 0; level <= 10; ++level)
        expected.push_back(4000 + level);
    EXPECT_EQ(ids, expected);
    ASSERT_FALSE(frame_->pack.Messages().empty());
    EXPECT_GE(frame_->pack.Messages().back().Find(L"i11.xml\" is included more than 10 levels deep"), 0);
}

TEST_F(Panes, TemplatesThatPushThemselvesEndAtTheLimits) {
    // Each stamped row pushes the template again: without a limit the rows never end.
    const std::string selfPushing =
        "<item name=\"G\"><template><row><item name=\"H\"><push id=\"1\"/></item></row></template>"
        "<push id=\"1\"/></item>";
    // Four pushes in each stamp: the pushes grow fourfold per level until the stamped text runs out.
    // 300,000 characters in attributes short enough to be kept whole.
    std::string pad;
    for (int i = 0; i < 75; ++i)
        pad += " pad" + std::to_string(i) + "=\"" + std::string(4000, 'x') + "\"";
    const std::string wide = "<item name=\"G\"><template><row" + pad + "><item name=\"W\">" +
                             Repeat("<push id=\"1\"/>", 4) +
                             "</item></row></template><push id=\"1\"/></item>";
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml") << "<frame>" << PaneXml(3001, "property", selfPushing)
                                            << PaneXml(3002, "property", wide) << "</frame>";
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    auto count = [](CZentrigoExProp* pane, const wchar_t* name) {
        int n = 0;
        for (const auto& item : pane->Items())
            n += item->name == name;
        return n;
    };
    ASSERT_NE(Pane(3001), nullptr);
    ASSERT_NE(Pane(3002), nullptr);
    EXPECT_EQ(count(Pane(3001), L"H"), CZentrigoExProp::kMaxPushDepth);
    // 1 MiB of stamped text holds three of these stamps.
    EXPECT_EQ(count(Pane(3002), L"W"), 3);
    EXPECT_NE(Row(Pane(3002), "ZT_LEVEL"), nullptr);
}

TEST_F(Panes, SizesScrollFactorsAndCountsFromTheFileAreBoundedWithTheirReason) {
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml")
        << "<frame>"
        << "<property id=\"3001\" size=\"2000000000,2000000000\" xscroll=\"inf\"/>"
        << "<property id=\"3002\" size=\"-5,-20%\" xscroll=\"nan\">"
           "<item type=\"float\" name=\"S\" id=\"ZT_LEVEL\" src=\"engine\" scale=\"inf\"/></property>"
        << "<property id=\"3003\" size=\"99999999999999999999\" xscroll=\"1e30\"/>"
        << "<include></include>" << Repeat("<property id=\"3004\"/>", 20'000) << PaneXml(3005) << "</frame>";
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    struct Expected {
        int id;
        int width, height;
        float xscroll;
    };
    const int defaultWidth = frame_->pack.GetDefaultPaneSize().cx;
    for (const Expected& e : {Expected{3001, 1920, 1080, 0.0f}, Expected{3002, 0, 0, 0.0f},
                              Expected{3003, defaultWidth, 1080, 16.0f}}) {
        SCOPED_TRACE(e.id);
        const auto* info = frame_->pack.FindPane(e.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->width, e.width);
        EXPECT_EQ(info->height, e.height);
        EXPECT_EQ(info->xscroll, e.xscroll);
    }
    ASSERT_NE(Row(Pane(3002), "ZT_LEVEL"), nullptr);
    EXPECT_EQ(Row(Pane(3002), "ZT_LEVEL")->values[0].scale, 1.0f);
    // The widest grid the factor allows is still laid out.
    CRect client, grid;
    Pane(3003)->GetClientRect(&client);
    Pane(3003)->Grid().GetWindowRect(&grid);
    EXPECT_EQ(grid.Width(), 16 * client.Width());
    // The copies of one pane stop at the bound of one load: the pane after them is not read, and
    // only so many of their messages are kept.
    EXPECT_NE(frame_->pack.FindPane(3004), nullptr);
    EXPECT_EQ(frame_->pack.FindPane(3005), nullptr);
    EXPECT_LE(frame_->pack.Messages().size(), 400u);
    for (const wchar_t* reason :
         {L"pane \"3001\" has the size \"2000000000,2000000000\", outside 0 to 1920 by 1080",
          L"\"inf\", which is no finite number; 0 is used", L"\"1e30\", more than 16; 16 is used",
          L"\" is a folder, not a file", L"already took 10000 panes and includes",
          L"has the scale \"inf\", which is no finite number; 1 is used"}) {
        bool said = false;
        for (const CStringW& m : frame_->pack.Messages())
            said = said || m.Find(reason) >= 0;
        EXPECT_TRUE(said) << CStringA(reason).GetString();
    }
}

// A pane set of hundreds of thousands of rows once took seconds to build and kept the UI thread
// reading them all: the rows of all panes together stop at a bound, told once, and a pane built
// again (a new language) gets its rows back.
TEST_F(Panes, RowsOfAllPanesAreBoundedAndTheReasonIsToldOnce) {
    const int bound = 20000;
    const std::string row = "<item type=\"float\" name=\"R\" id=\"ZT_LEVEL\" src=\"engine\"/>";
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml")
        << "<frame><property id=\"3001\">" << Repeat(row, bound - 10) << "</property><property id=\"3002\">"
        << Repeat(row, 30) << "</property><property id=\"3003\">" << row << "</property></frame>";
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    ASSERT_NE(Pane(3001), nullptr);
    ASSERT_NE(Pane(3002), nullptr);
    ASSERT_NE(Pane(3003), nullptr);
    EXPECT_EQ(Pane(3001)->Items().size(), size_t(bound - 10));
    EXPECT_EQ(Pane(3002)->Items().size(), 10u);
    EXPECT_EQ(Pane(3003)->Items().size(), 0u);
    int told = 0;
    for (const CStringW& m : frame_->pack.Messages())
        told += m.Find(L"already hold 20000 rows") >= 0;
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(Pane(3002)->Reload());
    EXPECT_EQ(Pane(3002)->Items().size(), 10u);
}

TEST_F(Panes, LongNamesAndTitlesKeepTheirStartAndTheReasonIsToldOnce) {
    // Millions of characters in a name once had every paint and layout measure all of them.
    std::string longName;
    for (int i = 0; i < 2'000'000; ++i)
        longName += "\xC3\xA4"; // two bytes a character: the cut falls between characters
    const std::string longTitle = "T" + std::string(4'000'000, 'x');
    zt::testing::TempDir dir;
    std::ofstream(dir.path() / "frame.xml")
        << "<frame><property id=\"3001\" title=\"" << longTitle << "\">"
        << "<item type=\"float\" name=\"" << longName << "\" id=\"ZT_LEVEL\" src=\"engine\"/>"
        << "</property></frame>";
    UseConfig(dir.path() / "frame.xml");
    MakeFrame();
    ASSERT_NE(Pane(3001), nullptr);
    const auto* row = Row(Pane(3001), "ZT_LEVEL");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, CStringW(std::wstring(4096, L'\x00E4').c_str()));
    CString caption;
    Pane(3001)->GetWindowText(caption);
    EXPECT_EQ(caption.GetLength(), 4096);
    EXPECT_EQ(caption.Left(3), L"Txx");
    int told = 0;
    for (const CStringW& m : frame_->pack.Messages())
        told += m.Find(L"holds texts longer than 4096 characters") >= 0;
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace panes_test
