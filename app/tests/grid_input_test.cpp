// The settings grids as a person uses them: clicks and keys given to the window system, which
// routes them by its own hit test and focus, reach the grid of each pane and its rows.
#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExProp.h"
#include "ZentrigoExPropPack.h"
#include "program_fixture.h"

#include <testing/ui.h>

#include <gtest/gtest.h>

namespace grid_input_test {
namespace {

class GridInput : public app_test::ProgramFixture {
protected:
    CZentrigoExProp& Pane(int id) {
        auto* info = frame().m_pPropPack->FindPane(id);
        auto* pane = info != nullptr ? dynamic_cast<CZentrigoExProp*>(info->pane) : nullptr;
        EXPECT_NE(pane, nullptr) << id;
        return *pane;
    }
    static CMFCPropertyGridProperty* Row(CZentrigoExProp& pane, const wchar_t* name) {
        for (const auto& item : pane.Items())
            if (item->name == name) return item->row;
        ADD_FAILURE() << "no row " << CStringA(name).GetString();
        return nullptr;
    }
};

TEST_F(GridInput, Probe) {
    Start();
    CZentrigoExProp& pane = Pane(2103);
    auto& grid = pane.Grid();
    EXPECT_TRUE(::IsWindowEnabled(grid.m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(grid.m_hWnd));
    CMFCPropertyGridProperty* row = Row(pane, L"Threshold");
    ASSERT_NE(row, nullptr);
    CRect r = row->GetRect();
    zt::testing::Click(grid.m_hWnd, CPoint(r.left + 30, r.CenterPoint().y));
    EXPECT_EQ(grid.GetCurSel(), row);
    EXPECT_EQ(::GetFocus(), grid.m_hWnd);
}

} // namespace
} // namespace grid_input_test
