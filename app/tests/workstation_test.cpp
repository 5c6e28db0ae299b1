// The whole program in this process with two cores of the stand-in engine and the default
// configuration: the panes the application keeps and what it does with them (core changes, the
// engine's show requests, the graph pane's move into the view), and the whole workstation on the
// screen with the overview, read back from its snapshot.
#include "ZentrigoExAI.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExGraph.h"
#include "ZentrigoExHist.h"
#include "ZentrigoExHistStat.h"
#include "ZentrigoExLD.h"
#include "ZentrigoExLDR.h"
#include "ZentrigoExOverview.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "ZentrigoExQT.h"
#include "ZentrigoExSV.h"
#include "ZentrigoExVPos.h"
#include "ZentrigoExView.h"
#include "program_fixture.h"

#include <afxvisualmanager.h>
#include <png.h>
#include <standin/script.h>
#include <testing/png_read.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace workstation_test {
namespace {

namespace fs = std::filesystem;
namespace script = zt::standin::script;

// A window's rectangle in the client coordinates of another.
CRect InFrame(CWnd& frame, HWND window) {
    CRect rect;
    ::GetWindowRect(window, &rect);
    frame.ScreenToClient(&rect);
    return rect;
}

// A PNG read back with libpng.
struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    COLORREF At(CPoint p) const {
        const png_byte* px = &rgb[(static_cast<size_t>(p.y) * width + p.x) * 3];
        return RGB(px[0], px[1], px[2]);
    }
    // How many pixels of a screen rectangle match.
    template <class F> int Count(const CRect& r, F match) const {
        int n = 0;
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(height, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(width, r.right); ++x)
                n += match(At(CPoint(x, y))) ? 1 : 0;
        return n;
    }
    // How many different colours a screen rectangle holds (up to a bound).
    int Colours(const CRect& r) const {
        std::vector<COLORREF> seen;
        Count(r, [&seen](COLORREF c) {
            if (seen.size() < 64 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
            return false;
        });
        return static_cast<int>(seen.size());
    }
};

Picture ReadPng(const fs::path& file) {
    auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    if (!png) {
        ADD_FAILURE() << "unreadable PNG " << file;
        return {};
    }
    return Picture{png->width, png->height, std::move(png->bytes)};
}

CRect OnScreen(HWND window) {
    CRect r;
    ::GetWindowRect(window, &r);
    return r;
}

class Workstation : public app_test::ProgramFixture {};

// The panes the application keeps, one per kind: a core switch has every host pane show the new
// core's windows (the statistics pane too, which is not kept) and the indicator panes fill theirs;
// the engine's show requests, raised on its thread, hide and show the graph pane; the factory sets
// a kind's pointer and the pane's going clears it.
TEST_F(Workstation, ThePanesTheApplicationKeepsFollowACoreSwitchAndTheEnginesShowRequests) {
    Start();
    CZentrigoExApp& app = *app_;
    CZentrigoExPropPack& pack = *frame().m_pPropPack;
    auto kindOf = [&pack](const CWnd* pane) {
        for (const auto* info : pack.PaneList())
            if (info->pane == pane) return info->kind;
        return CStringA("(not a pane of the set)");
    };
    EXPECT_EQ(kindOf(app.m_pGraph), "graph");
    EXPECT_EQ(kindOf(app.m_pHist), "histogram");
    EXPECT_EQ(kindOf(app.m_pLD), "ld");
    EXPECT_EQ(kindOf(app.m_pAI), "ai");
    EXPECT_EQ(kindOf(app.m_pLDR), "ldr");
    EXPECT_EQ(kindOf(app.m_pSV), "sv");
    EXPECT_EQ(kindOf(app.m_pQT), "qt");
    EXPECT_EQ(kindOf(app.m_pVPos), "vpos");
    ASSERT_NE(pack.FindPane(2303), nullptr);
    auto* stat = dynamic_cast<CZentrigoExHistStat*>(pack.FindPane(2303)->pane);
    ASSERT_NE(stat, nullptr);

    struct Hosted {
        CWnd* pane;
        HWND (*of)(CZtEngineExNS::CZtEngineExLD&);
    };
    const Hosted hosted[] = {
        {app.m_pGraph, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetGraph()->GetWindow(); }},
        {app.m_pHist, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetHist()->GetWindow(); }},
        {stat, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetStat(0)->GetWindow(L"H"); }},
        {app.m_pLD, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetLDW()->GetLdwWindow(); }},
        {app.m_pAI, [](CZtEngineExNS::CZtEngineExLD& e) { return e.GetCapture()->GetCaptureWindow(); }},
    };
    for (int core : {1, 0}) {
        SCOPED_TRACE(core);
        app.m_pView->ActivateTab(core);
        Idle();
        ASSERT_EQ(app.CurrentCoreIndex(), core);
        for (const Hosted& h : hosted) {
            SCOPED_TRACE(kindOf(h.pane).GetString());
            EXPECT_EQ(::GetParent(h.of(engine(core))), h.pane->m_hWnd);
            EXPECT_TRUE(::IsWindowVisible(h.of(engine(core))));
            EXPECT_FALSE(::IsWindowVisible(h.of(engine(1 - core))));
        }
        for (CZentrigoExLDR* indicator :
             {app.m_pLDR, static_cast<CZentrigoExLDR*>(app.m_pSV), static_cast<CZentrigoExLDR*>(app.m_pQT)}) {
            CRect client;
            indicator->GetClientRect(&client);
            EXPECT_EQ(InFrame(*indicator, indicator->m_level.m_hWnd), client);
        }
    }

    const int histWidth = InFrame(frame(), app.m_pHist->m_hWnd).Width();
    for (bool shown : {false, true}) {
        script::SetValue(engine(0), ZT_INFO_WND_GRAPHS, 0, 1, COleVariant(short(shown ? -1 : 0), VT_BOOL));
        script::RaiseEvent(engine(0), ZT_INFO_WND_GRAPHS, 0, true);
        ASSERT_TRUE(script::WaitForEvents(engine(0)));
        zt::testing::PumpUntilIdle(); // the request, handed over to the frame's thread
        Idle();
        EXPECT_EQ(app.m_pGraph->IsVisible() != FALSE, shown);
        // The frame's idle pass gave the graph pane's room to the others, and took it back.
        const int width = InFrame(frame(), app.m_pHist->m_hWnd).Width();
        if (shown)
            EXPECT_EQ(width, histWidth);
        else
            EXPECT_GT(width, histWidth);
    }

    struct Kind {
        const char* kind;
        void* (*kept)(CZentrigoExApp&);
    };
    const Kind kinds[] = {
        {"graph", [](CZentrigoExApp& a) -> void* { return a.m_pGraph; }},
        {"histogram", [](CZentrigoExApp& a) -> void* { return a.m_pHist; }},
        {"ld", [](CZentrigoExApp& a) -> void* { return a.m_pLD; }},
        {"ai", [](CZentrigoExApp& a) -> void* { return a.m_pAI; }},
        {"ldr", [](CZentrigoExApp& a) -> void* { return a.m_pLDR; }},
        {"sv", [](CZentrigoExApp& a) -> void* { return a.m_pSV; }},
        {"qt", [](CZentrigoExApp& a) -> void* { return a.m_pQT; }},
        {"vpos", [](CZentrigoExApp& a) -> void* { return a.m_pVPos; }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        CDockablePaneZT::CPropertiesWndBase* later = pack.CreatePaneObject(k.kind, 9999);
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(k.kept(app), dynamic_cast<void*>(later));
        delete later;
        EXPECT_EQ(k.kept(app), nullptr);
    }
}

// The pane menu's "tabbed document" entry moves the graph pane into a tab of the view, out of
// the docking layout, and chosen again back to its dock: a child of the frame again, without the
// view's bit, on its edge with its height, with the current core's tab in front.
TEST_F(Workstation, TheGraphPaneMovesIntoAViewTabAndBackToItsDock) {
    Start();
    CZentrigoExGraph* graph = app_->m_pGraph;
    ASSERT_NE(graph, nullptr);
    CZentrigoExView& view = *app_->m_pView;
    const int tabs = view.m_wndTabs.GetTabsNum();
    const CRect docked = InFrame(frame(), graph->m_hWnd);
    EXPECT_TRUE(graph->OnAfterShowPaneMenu(AFX_PANE_MENU_AUTOHIDE));
    EXPECT_FALSE(graph->m_bInView);

    EXPECT_TRUE(graph->OnAfterShowPaneMenu(AFX_PANE_MENU_TABBED_DOCUMENT));
    Idle();
    EXPECT_TRUE(graph->m_bInView);
    ASSERT_EQ(view.m_wndTabs.GetTabsNum(), tabs + 1);
    const int tab = view.FindTab(graph->m_hWnd);
    EXPECT_EQ(tab, tabs);
    CString label;
    view.m_wndTabs.GetTabLabel(tab, label);
    EXPECT_EQ(label, CString(L"Graphs"));
    EXPECT_EQ(::GetParent(graph->m_hWnd), view.m_wndTabs.m_hWnd);
    EXPECT_FALSE(graph->IsDocked());
    EXPECT_FALSE(graph->CanFloat());
    view.ActivateTab(tab);
    frame().RecalcLayout();
    Idle();
    EXPECT_TRUE(graph->IsWindowVisible());
    const CRect inView = InFrame(frame(), view.m_hWnd), shown = InFrame(frame(), graph->m_hWnd);
    EXPECT_EQ(shown & inView, shown);
    EXPECT_EQ(::GetParent(engine(0).GetGraph()->GetWindow()), graph->m_hWnd);

    EXPECT_TRUE(graph->OnAfterShowPaneMenu(AFX_PANE_MENU_TABBED_DOCUMENT));
    Idle();
    EXPECT_FALSE(graph->m_bInView);
    EXPECT_EQ(view.m_wndTabs.GetTabsNum(), tabs);
    EXPECT_EQ(view.ActiveTab(), 0);
    EXPECT_EQ(app_->CurrentCoreIndex(), 0);
    EXPECT_EQ(::GetParent(graph->m_hWnd), frame().m_hWnd);
    EXPECT_EQ(graph->GetStyle() & 0x100u, 0u);
    EXPECT_TRUE(graph->IsDocked());
    EXPECT_TRUE(graph->IsWindowVisible());
    EXPECT_EQ(graph->GetCurrentAlignment(), static_cast<DWORD>(CBRS_ALIGN_TOP));
    EXPECT_EQ(InFrame(frame(), graph->m_hWnd).Height(), docked.Height());
    EXPECT_LT(InFrame(frame(), graph->m_hWnd).bottom, inView.top);
}

// The default workstation with both cores running and the overview open beside it, as the screen
// shows them: every pane kind with its caption and live content, the host panes as wide as
// frame.xml asks in proportion, and the overview's images, levels and captures.
TEST_F(Workstation, TheScreenShowsEveryPaneKindAndTheOverviewWithLiveData) {
    Start();
    CZentrigoExApp& app = *app_;
    // Opened for the first time, as a new user opens it: beside the main window.
    CZentrigoExOverview* overview = CZentrigoExOverview::OpenOverview(false);
    ASSERT_NE(overview, nullptr);
    // Two seconds of both cores: results, levels, graph samples and a capture (one each 50).
    for (int step = 0; step < 6; ++step) {
        script::StepFrames(engine(0), 10, false);
        script::StepFrames(engine(1), 10, false);
        zt::testing::AdvanceAndPump(clock_, 50);
    }
    zt::testing::AdvanceAndPump(clock_, 200);
    Idle();
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const fs::path file = fs::path(dir != nullptr ? dir : ".") / "snapshots" / "workstation-screen.png";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(zt::user::SaveSnapshotPng(nullptr, file.wstring().c_str()), S_OK);
    const Picture screen = ReadPng(file);
    ASSERT_GE(screen.width, 1900);

    const zt::mfc::LookPalette& look = CMFCVisualManager::GetInstance()->GetPalette();
    CZentrigoExPropPack& pack = *frame().m_pPropPack;
    for (const auto* info : pack.PaneList()) {
        CDockablePane* pane = info->pane;
        SCOPED_TRACE(info->kind.GetString());
        SCOPED_TRACE(info->title.GetString());
        // Visible, or the tab behind the visible one of its container.
        CBaseTabbedPane* container = pane->GetParentTabbedPane();
        CWnd* shown = container != nullptr ? static_cast<CWnd*>(container) : pane;
        ASSERT_TRUE(shown->IsWindowVisible());
        if (container != nullptr && !pane->IsWindowVisible()) continue;
        // The caption strip above the client area.
        CPoint top(0, 0);
        shown->ClientToScreen(&top);
        const CRect outer = OnScreen(shown->m_hWnd);
        const CRect captionRow(outer.left, top.y - 4, outer.right, top.y - 3);
        EXPECT_GT(screen.Count(
                      captionRow,
                      [&look](COLORREF c) { return c == look.captionFace || c == look.activeCaptionFace; }),
                  outer.Width() / 4);
        // Content: more than a plain fill (the engine's charts draw in few colours).
        CRect client;
        pane->GetClientRect(&client);
        pane->ClientToScreen(&client);
        EXPECT_GE(screen.Colours(client), 2);
    }

    // The engine windows' strip along the top: as high as the first pane asks (caption
    // included); the graph and histogram panes share it as 400 to 300.
    const CRect graph = InFrame(frame(), app.m_pGraph->m_hWnd), hist = InFrame(frame(), app.m_pHist->m_hWnd);
    EXPECT_EQ(graph.Height(), 160);
    EXPECT_NEAR(graph.Width() * 300.0 / hist.Width(), 400.0, 8.0);
    // The indicator bars in their colours: the level's (green, yellow or red) and the white rest.
    for (CZentrigoExLDR* bar : {app.m_pLDR, static_cast<CZentrigoExLDR*>(app.m_pSV)}) {
        const CRect r = OnScreen(bar->m_level.m_hWnd);
        EXPECT_GT(screen.Count(r, [](COLORREF c) { return c == 0x0000E0 || c == 0x00E0E0 || c == 0x00E000; }),
                  10);
    }
    // The video position's button shows the position.
    CString position;
    app.m_pVPos->m_button.GetWindowText(position);
    EXPECT_EQ(position, CString(L"0.000"));

    // The overview: one view per core with its image and its level bar, and the captures.
    ASSERT_EQ(overview->Views().size(), 2u);
    for (CZentrigoExOverview::View* view : overview->Views()) {
        CRect image = view->m_imageArea;
        view->ClientToScreen(&image);
        EXPECT_GT(screen.Colours(image), 16);
        EXPECT_EQ(screen.Count(image, [](COLORREF c) { return c == 0xE00000; }), 0);
    }
    const CRect history = OnScreen(overview->HistoryWnd().m_hWnd);
    EXPECT_GT(screen.Colours(history), 16);
    overview->DestroyWindow();
}

} // namespace
} // namespace workstation_test
