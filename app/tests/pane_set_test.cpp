// The pane set as frame.xml gives it: the side word of a group's later pane puts it on that side
// of the group's first pane at every edge, panes docked beside a first pane or tabbed onto it
// keep the order of the file, and every row of the file is shown.
#include "ZentrigoExProp.h"
#include "pane_fixture.h"
#include "window_picture.h"

#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>
#include <standin/script.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pane_set_test {
namespace {

namespace fs = std::filesystem;

class PaneSet : public app_test::PaneFixture {
protected:
    void SetUp() override { StartApp(L"ZtPaneSet"); }
    // A pane set of the given pane elements in a file of its own.
    void Build(const std::string& panes, CSize size = {1400, 1000}, bool quiet = true) {
        std::ofstream(dir_.path() / "frame.xml") << "<frame>" << panes << "</frame>";
        config_ = dir_.path() / "frame.xml";
        ASSERT_TRUE(MakeFrame(size, true));
        if (quiet) {
            ASSERT_TRUE(frame_->pack.Messages().empty()) << CStringA(frame_->pack.Messages()[0]).GetString();
        }
    }
    CRect RectOf(int id) {
        CWnd* pane = Pane<CWnd>(id);
        EXPECT_NE(pane, nullptr) << id;
        if (pane == nullptr) return {};
        CRect r;
        pane->GetWindowRect(&r);
        frame_->ScreenToClient(&r);
        return r;
    }
    zt::testing::TempDir dir_;
};

std::string PaneXml(int id, const char* align, const std::string& tab) {
    return "<property id=\"" + std::to_string(id) + "\" title=\"P" + std::to_string(id) + "\" align=\"" +
           align + "\" tab=\"" + tab + "\" size=\"200,200\"/>";
}

// Each side word on a group at each edge of the frame: the pane lies on that side of the group's
// first pane; a word that is no side docks it next along the edge.
TEST_F(PaneSet, EachSideWordDocksThePaneOnThatSideOfTheGroupsFirstPane) {
    const char* edges[] = {"left", "top", "right", "bottom"};
    const char* sides[] = {"left", "right", "top", "bottom", "middle"};
    std::string panes;
    for (int e = 0; e < 4; ++e) {
        const std::string group = std::string("g") + edges[e];
        panes += PaneXml(3000 + 10 * e, edges[e], group);
        for (int s = 0; s < 5; ++s)
            panes += PaneXml(3001 + 10 * e + s, edges[e], group + "/" + sides[s]);
    }
    Build(panes);
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(edges[e]);
        const CRect first = RectOf(3000 + 10 * e);
        const CRect left = RectOf(3001 + 10 * e), right = RectOf(3002 + 10 * e), top = RectOf(3003 + 10 * e),
                    bottom = RectOf(3004 + 10 * e), other = RectOf(3005 + 10 * e);
        EXPECT_FALSE(first.IsRectEmpty());
        // On that side, and beside the first pane rather than past its corner.
        auto across = [&](const CRect& r) { return r.top < first.bottom && r.bottom > first.top; };
        auto along = [&](const CRect& r) { return r.left < first.right && r.right > first.left; };
        EXPECT_LE(left.right, first.left);
        EXPECT_TRUE(across(left));
        EXPECT_GE(right.left, first.right);
        EXPECT_TRUE(across(right));
        EXPECT_LE(top.bottom, first.top);
        EXPECT_TRUE(along(top));
        EXPECT_GE(bottom.top, first.bottom);
        EXPECT_TRUE(along(bottom));
        if (e == 0 || e == 2) {
            EXPECT_GE(other.top, first.bottom); // down the side edges
            EXPECT_TRUE(along(other));
        } else {
            EXPECT_GE(other.left, first.right); // along the top and bottom edges
            EXPECT_TRUE(across(other));
        }
        for (const CRect& r : {left, right, top, bottom, other})
            EXPECT_FALSE(r.IsRectEmpty());
        EXPECT_EQ(Pane<CDockablePane>(3001 + 10 * e)->GetCurrentAlignment(),
                  Pane<CDockablePane>(3000 + 10 * e)->GetCurrentAlignment());
    }
    frame_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    zt::testing::PumpUntilIdle();
    EXPECT_GT(app_test::Shot(frameWnd_, app_test::SnapshotFile("pane-sides.png")).width, 0);
}

// Panes docked on one side of the first pane lie there in the file's order, on every side, and
// tabs stand in the file's order.
TEST_F(PaneSet, PanesBesideTheFirstAndTabsKeepTheFilesOrder) {
    std::string panes = PaneXml(3100, "top", "row");
    for (int i = 1; i <= 5; ++i)
        panes += PaneXml(3100 + i, "top", "row/right");
    panes += PaneXml(3200, "left", "stack");
    for (int i = 1; i <= 3; ++i)
        panes += PaneXml(3200 + i, "left", "stack/bottom");
    for (int i = 4; i <= 5; ++i)
        panes += PaneXml(3200 + i, "left", "stack/top");
    panes += PaneXml(3300, "bottom", "ahead");
    for (int i = 1; i <= 3; ++i)
        panes += PaneXml(3300 + i, "bottom", "ahead/left");
    for (int i = 0; i <= 4; ++i)
        panes += PaneXml(3400 + i, "right", "tabs");
    // Tabs and sides in one group: the first pane's container takes its place between them.
    panes += PaneXml(3500, "bottom", "mixed") + PaneXml(3501, "bottom", "mixed/right") +
             PaneXml(3502, "bottom", "mixed") + PaneXml(3503, "bottom", "mixed/right");
    Build(panes);
    CBaseTabbedPane* mixed = Pane<CDockablePane>(3500)->GetParentTabbedPane();
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(Pane<CDockablePane>(3502)->GetParentTabbedPane(), mixed);
    CRect m;
    mixed->GetWindowRect(&m);
    frame_->ScreenToClient(&m);
    EXPECT_GE(RectOf(3501).left, m.right);
    EXPECT_GE(RectOf(3503).left, RectOf(3501).right);

    // Right of the first pane: first, 1, 2, ... 5 from left to right.
    for (int i = 1; i <= 5; ++i)
        EXPECT_GE(RectOf(3100 + i).left, RectOf(3099 + i).right) << i;
    // Below: first, 1, 2, 3 from top to bottom; above: 4, then 5, then the first.
    for (int i = 1; i <= 3; ++i)
        EXPECT_GE(RectOf(3200 + i).top, RectOf(3199 + i).bottom) << i;
    EXPECT_LE(RectOf(3204).bottom, RectOf(3205).top);
    EXPECT_LE(RectOf(3205).bottom, RectOf(3200).top);
    // Left of the first pane: 1, 2, 3, then the first.
    EXPECT_LE(RectOf(3301).right, RectOf(3302).left);
    EXPECT_LE(RectOf(3302).right, RectOf(3303).left);
    EXPECT_LE(RectOf(3303).right, RectOf(3300).left);

    CBaseTabbedPane* container = Pane<CDockablePane>(3400)->GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    ASSERT_EQ(tabs->GetTabsNum(), 5);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(tabs->GetTabWnd(i)->GetDlgCtrlID(), 3400 + i) << i;
}

// A row on a variable the engine does not know is shown with its children, and only left out of
// the id index; the pack tells the unknown tag.
TEST_F(PaneSet, RowsOnUnknownVariablesAreShownWithTheirChildren) {
    zt::standin::script::SetValue(Engine(), 145, 0, 1, COleVariant(0.25f)); // ZT_LEVEL
    Build(R"(<property id="3001" title="Rows" align="left" size="320,400">
               <item name="GrpUnknown" id="ZT_NO_SUCH">
                 <item type="float" name="Level" id="ZT_LEVEL" src="engine" format="%.3f"/>
               </item>
               <item type="int" name="RowUnknown" id="ZT_ALSO_UNKNOWN" src="engine"/>
             </property>)",
          {800, 500}, false);
    auto* pane = Pane(3001);
    ASSERT_NE(pane, nullptr);
    using ITEM = CDockablePaneZT::CPropertiesWnd::ITEM;
    ITEM* group = app_test::ItemNamed(*pane, L"GrpUnknown");
    ITEM* level = app_test::ItemNamed(*pane, L"Level");
    ITEM* row = app_test::ItemNamed(*pane, L"RowUnknown");
    ASSERT_TRUE(group && level && row);
    ASSERT_TRUE(group->row && level->row && row->row);
    EXPECT_EQ(level->parent, group);
    EXPECT_TRUE(group->row->IsGroup());
    EXPECT_EQ(level->row->GetParent(), group->row);
    EXPECT_EQ(level->row->FormatProperty(), L"0.250");
    CRect grid;
    pane->Grid().GetClientRect(&grid);
    for (ITEM* item : {group, level, row}) {
        const CRect r = item->row->GetRect();
        EXPECT_FALSE(r.IsRectEmpty()) << CStringA(item->name).GetString();
        EXPECT_TRUE(grid.PtInRect(r.CenterPoint())) << CStringA(item->name).GetString();
    }
    const std::vector<ITEM*> indexed = pane->IndexedItems();
    EXPECT_EQ(indexed, std::vector<ITEM*>{level});
    bool told = false;
    for (const CStringW& m : frame_->pack.Messages())
        told = told || m.Find(L"unknown variable \"ZT_ALSO_UNKNOWN\"") >= 0;
    EXPECT_TRUE(told);
    frame_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    zt::testing::PumpUntilIdle();
    EXPECT_GT(app_test::Shot(frameWnd_, app_test::SnapshotFile("pane-unknown-rows.png")).width, 0);
}

} // namespace
} // namespace pane_set_test
