// The engine-window host panes of the default pane set with two started cores of the stand-in
// engine: the current core's windows re-parented into their panes and sized with them, the other
// core's hidden, and the graph and histogram items their elements (templates and pushes) add.
#include "ZentrigoExGraph.h"
#include "ZentrigoExHist.h"
#include "ZentrigoExHistStat.h"
#include "ZentrigoExProp.h"
#include "pane_fixture.h"
#include "window_picture.h"

#include <standin/script.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

namespace host_panes_test {
namespace {

namespace script = zt::standin::script;

class HostPanes : public app_test::PaneFixture {
protected:
    void SetUp() override {
        UseProgramFolderWithFont();
        StartApp(L"ZtHostPanes");
        app_->CreateCoreRecords(2);
        for (CORE* core : app_->m_cores) {
            script::SetRunFolder(core->engine, folder_.path());
            script::SetLive(core->engine, false);
        }
        app_->m_pCurrentCore = app_->m_cores[0];
        ASSERT_TRUE(LoadFrame({1200, 800}));
        for (CORE* core : app_->m_cores) {
            ASSERT_NE(core->engine.Start(frameWnd_), nullptr);
            core->started = 1;
        }
        ShowFrame();
    }
    void TearDown() override {
        for (CORE* core : app_->m_cores)
            if (core->started) core->engine.Stop();
        PaneFixture::TearDown();
    }
    // Every host pane places the current core's window, as the view has them do on a core change.
    void Rehost() {
        for (int id : {2301, 2302, 2303, 2304, 2305})
            Pane<CZentrigoExHostPane>(id)->HostEngineWindow();
    }
};

TEST_F(HostPanes, TheCurrentCoresWindowsFillTheirPanesAndFollowTheCurrentCore) {
    Rehost();
    struct Window {
        int pane;
        HWND (*of)(CZtEngineExNS::CZtEngineExLD&);
    };
    const Window windows[] = {
        {2301, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetGraph()->GetWindow(); }},
        {2302, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetHist()->GetWindow(); }},
        {2303, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetStat(0)->GetWindow(L"H"); }},
        {2304, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetLDW()->GetLdwWindow(); }},
        {2305, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetCapture()->GetCaptureWindow(); }},
    };
    for (int current : {0, 1, 0}) {
        app_->m_pCurrentCore = app_->m_cores[size_t(current)];
        Rehost();
        for (const Window& w : windows) {
            auto* pane = Pane<CZentrigoExHostPane>(w.pane);
            ASSERT_NE(pane, nullptr) << w.pane;
            HWND shown = w.of(Engine(current));
            HWND hidden = w.of(Engine(1 - current));
            EXPECT_EQ(::GetParent(shown), pane->m_hWnd) << w.pane;
            EXPECT_TRUE(::IsWindowVisible(shown)) << w.pane;
            EXPECT_FALSE(::IsWindowVisible(hidden)) << w.pane;
            CRect client, at;
            pane->GetClientRect(&client);
            ::GetWindowRect(shown, &at);
            pane->ScreenToClient(&at);
            EXPECT_EQ(at, client) << w.pane;
        }
    }
    // Sized with its pane.
    auto* graph = Pane<CZentrigoExGraph>(2301);
    graph->MoveWindow(0, 0, 333, 144);
    CRect client, at;
    graph->GetClientRect(&client);
    ::GetWindowRect(Engine(0).GetGraph()->GetWindow(), &at);
    EXPECT_EQ(at.Size(), client.Size());
    EXPECT_EQ(graph->Hosted(), Engine(0).GetGraph()->GetWindow());
    EXPECT_EQ(Pane<CZentrigoExHistStat>(2303)->Tag(), CStringW(L"H"));
}

// A current core whose engine has no windows (stopped): the panes host nothing and fill
// themselves, rather than keep the window of the core shown before.
TEST_F(HostPanes, ACoreWithoutWindowsLeavesThePanesToTheirOwnFill) {
    Rehost();
    const HWND graphOfCore0 = Engine(0).GetGraph()->GetWindow();
    ASSERT_EQ(Pane<CZentrigoExGraph>(2301)->Hosted(), graphOfCore0);
    Engine(1).Stop();
    app_->m_cores[1]->started = 0;
    app_->m_pCurrentCore = app_->m_cores[1];
    Rehost();
    for (int id : {2301, 2302, 2303, 2304, 2305}) {
        auto* pane = Pane<CZentrigoExHostPane>(id);
        EXPECT_EQ(pane->Hosted(), nullptr) << id;
        for (HWND child = ::GetWindow(pane->m_hWnd, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT))
            EXPECT_FALSE(::IsWindowVisible(child)) << id;
    }
    zt::testing::PumpUntilIdle();
    CRect frame;
    frame_->GetWindowRect(&frame);
    auto* graph = Pane<CZentrigoExGraph>(2301);
    CRect client;
    graph->GetClientRect(&client);
    graph->ClientToScreen(&client);
    auto picture = zt::user::Snapshot(frameWnd_);
    ASSERT_NE(picture, nullptr);
    const CPoint centre(client.CenterPoint().x - frame.left, client.CenterPoint().y - frame.top);
    const BYTE* px = picture->Row(centre.y) + centre.x * 4;
    EXPECT_EQ(RGB(px[2], px[1], px[0]), RGB(255, 255, 255));
}

TEST_F(HostPanes, ItemsTemplatesAndPushesReachEveryCoresGraphAndHistogram) {
    const auto items = script::GraphItems(Engine(0));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, Engine(0).Tag2Id(L"ZT_LEVEL"));
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[0].automatic);
    EXPECT_FLOAT_EQ(items[0].max, 1.0f);
    // From the template, pushed with id 2: its push text stands in place of push="*".
    EXPECT_EQ(items[1].id, Engine(0).Tag2Id(L"ZT_HIST_AMP2"));
    EXPECT_TRUE(items[1].enabled);
    EXPECT_TRUE(items[1].automatic);
    // Every core's window gets the items, so that each core's tab shows the same curves.
    const auto second = script::GraphItems(Engine(1));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].id, Engine(1).Tag2Id(L"ZT_HIST_AMP2"));
    EXPECT_TRUE(second[1].automatic);

    // Histogram items reach every core too; a tag the engine does not know goes as 0, and an
    // item without "id" is left out.
    auto* hist = Pane<CZentrigoExHist>(2302);
    ASSERT_NE(hist, nullptr);
    pugi::xml_document histDoc;
    ASSERT_TRUE(histDoc.load_string(R"(<hist><item group="ZT_LEVEL" id="ZT_NERVOUS"/>
        <item group="ZT_LEVEL" id="NO_SUCH_TAG"/><item group="NO_SUCH_GROUP" id="ZT_NERVOUS"/>
        <item group="ZT_LEVEL"/></hist>)"));
    const size_t before = script::HistItems(Engine(1)).size();
    ASSERT_EQ(script::HistItems(Engine(0)).size(), before);
    hist->LoadItems(histDoc.document_element());
    for (int core : {0, 1}) {
        const int level = Engine(core).Tag2Id(L"ZT_LEVEL"), nervous = Engine(core).Tag2Id(L"ZT_NERVOUS");
        const auto histItems = script::HistItems(Engine(core));
        ASSERT_EQ(histItems.size(), before + 3) << "core " << core;
        EXPECT_EQ(histItems[before], std::make_pair(level, nervous));
        EXPECT_EQ(histItems[before + 1], std::make_pair(level, 0));
        EXPECT_EQ(histItems[before + 2], std::make_pair(0, nervous));
    }

    auto* graph = Pane<CZentrigoExGraph>(2301);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<graph>
        <push id="9"/>
        <item id="ZT_NERVOUS" enabled="yes"/>
        <item id="ZT_PRESSURE" enabled="1"/>
        <item id="NO_SUCH_TAG" enabled="1"/>
        <template><item id="%" push="*"/></template>
        <push id="ZT_AGGRESSIVE" push='auto="1"'/>
        <template><item id="ZT_LDR"/><push id="x"/></template>
        <push id="again"/>
      </graph>)"));
    graph->LoadItems(doc.document_element());
    const auto more = script::GraphItems(Engine(0));
    // A push before any template adds nothing; "yes" is not enabled; an unknown tag is skipped; a
    // template pushing itself ends at the nesting bound, having added its item only once.
    ASSERT_EQ(more.size(), 6u);
    EXPECT_FALSE(more[2].enabled);
    EXPECT_TRUE(more[3].enabled);
    EXPECT_EQ(more[4].id, Engine(0).Tag2Id(L"ZT_AGGRESSIVE"));
    EXPECT_TRUE(more[4].automatic);
    EXPECT_EQ(more[5].id, Engine(0).Tag2Id(L"ZT_LDR"));
}

TEST_F(HostPanes, GraphItemSettingsComeBackAfterARestart) {
    const int level = Engine(0).Tag2Id(L"ZT_LEVEL");
    // The operator changes the item in the engine's window; the core stops with the program.
    Engine(0).GetGraph()->SetMinMax(level, 0.25f, 0.75f, true);
    Engine(0).GetGraph()->Enable(level, false);
    Engine(0).Stop();
    app_->m_cores[0]->started = 0;
    // The next start loads the pane set again: its element's values, then the stored ones.
    ASSERT_NE(Engine(0).Start(frameWnd_), nullptr);
    app_->m_cores[0]->started = 1;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<graph><item id="ZT_LEVEL" enabled="true" min="0" max="1"/></graph>)"));
    Pane<CZentrigoExGraph>(2301)->LoadItems(doc.document_element());
    const auto items = script::GraphItems(Engine(0));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].id, level);
    EXPECT_FLOAT_EQ(items[0].min, 0.25f);
    EXPECT_FLOAT_EQ(items[0].max, 0.75f);
    EXPECT_TRUE(items[0].automatic);
    EXPECT_FALSE(items[0].enabled);
}

TEST_F(HostPanes, GraphPaneHidesItselfWhileImagesAreReplaced) {
    auto* graph = Pane<CZentrigoExGraph>(2301);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->IsWindowVisible());
    script::SetValue(Engine(0), 10083, 0, 1, COleVariant(short(VARIANT_TRUE), VT_BOOL));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_TRUE(graph->IsAutoHidden());
    EXPECT_FALSE(graph->IsWindowVisible());
    script::SetValue(Engine(0), 10083, 0, 1, COleVariant(short(VARIANT_FALSE), VT_BOOL));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_FALSE(graph->IsAutoHidden());
    EXPECT_TRUE(graph->IsWindowVisible());

    // Hidden by the operator: the replacement neither hides it again nor shows it afterwards.
    graph->ShowPane(FALSE, FALSE, FALSE);
    script::SetValue(Engine(0), 10083, 0, 1, COleVariant(short(VARIANT_TRUE), VT_BOOL));
    zt::testing::AdvanceAndPump(clock_, 100);
    script::SetValue(Engine(0), 10083, 0, 1, COleVariant(short(VARIANT_FALSE), VT_BOOL));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_FALSE(graph->IsWindowVisible());
}

TEST_F(HostPanes, TheDefaultWorkstationShowsEveryPaneKindWithLiveData) {
    Rehost();
    zt::testing::AdvanceAndPump(clock_, 250);
    zt::testing::TempDir dir;
    const app_test::Picture before = app_test::Shot(frameWnd_, dir / "before.png");
    script::StepFrames(Engine(0), 60, false);
    script::StepFrames(Engine(1), 60, false);
    zt::testing::AdvanceAndPump(clock_, 250);
    const app_test::Picture picture =
        app_test::Shot(frameWnd_, app_test::SnapshotFile("workstation-default.png"));
    ASSERT_GT(picture.width, 0);
    ASSERT_EQ(before.width, picture.width);
    CRect frame;
    frame_->GetWindowRect(&frame);
    const auto areaOf = [&](HWND window) {
        CRect at;
        ::GetWindowRect(window, &at);
        at.OffsetRect(-frame.left, -frame.top);
        return at;
    };
    struct Counts {
        int bright = 0, changed = 0;
    };
    const auto count = [&](const CRect& at) {
        Counts n;
        for (int y = at.top; y < at.bottom; ++y)
            for (int x = at.left; x < at.right; ++x) {
                n.bright += picture.Dark(x, y) ? 0 : 1;
                n.changed += picture.At(x, y) != before.At(x, y) ? 1 : 0;
            }
        return n;
    };
    // Each engine window fills its pane with its own dark background, draws the core's data over
    // it, and its drawing follows the frames.
    for (int id : {2301, 2302, 2303, 2304, 2305}) {
        auto* pane = Pane<CZentrigoExHostPane>(id);
        ASSERT_NE(pane, nullptr) << id;
        ASSERT_NE(pane->Hosted(), nullptr) << id;
        const CRect at = areaOf(pane->Hosted());
        EXPECT_TRUE(picture.Dark(at.right - 3, at.top + 3)) << id;
        const Counts n = count(at);
        EXPECT_GT(n.bright, 0) << id;
        EXPECT_GT(n.changed, 0) << id;
    }
    // The detector and level indicators and the results rows follow the frames too.
    for (int id : {2201, 2202, 2101}) {
        auto* pane = Pane<CWnd>(id);
        ASSERT_NE(pane, nullptr) << id;
        EXPECT_GT(count(areaOf(pane->m_hWnd)).changed, 0) << id;
    }
    // The results row counts the current core's frames: its start's and the 60 stepped.
    const int frames = Engine(0).GetVar(Engine(0).Tag2Id(L"ZT_NEW_RESULT"), 0, VT_INT, 1).intVal;
    EXPECT_GE(frames, 61);
    bool shown = false;
    for (const auto& item : Pane(2101)->Items())
        if (item->values[0].idTag == "ZT_NEW_RESULT") {
            shown = true;
            EXPECT_EQ(item->row->FormatProperty(), CStringW(std::to_wstring(frames).c_str()));
        }
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace host_panes_test
