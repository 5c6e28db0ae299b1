// The tab control on its own, as a view uses it: tabs chosen with the mouse, the parent asked
// first and able to refuse, tabs removed, and the scroll buttons.
#include "testing/build_paths.h"
#include "bars_test_util.h"

#include <afxcontrolbars.h>
#include <afxvisualmanager.h>

#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace tabctrl_test {
namespace {

// The parent of the tab control: records the questions and the changes, refuses when told.
class Host : public CWnd {
public:
    std::vector<int> asked, changed;
    bool refuse = false;
    afx_msg LRESULT OnChanging(WPARAM wParam, LPARAM) {
        asked.push_back(static_cast<int>(wParam));
        return refuse ? 1 : 0;
    }
    afx_msg LRESULT OnChanged(WPARAM wParam, LPARAM) {
        changed.push_back(static_cast<int>(wParam));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Host, CWnd)
ON_REGISTERED_MESSAGE(AFX_WM_CHANGING_ACTIVE_TAB, OnChanging)
ON_REGISTERED_MESSAGE(AFX_WM_CHANGE_ACTIVE_TAB, OnChanged)
END_MESSAGE_MAP()

class TabCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  400, 300, nullptr, nullptr));
        CRect client;
        host.GetClientRect(&client);
        ASSERT_TRUE(
            tabs.Create(CMFCTabCtrl::STYLE_FLAT, client, &host, 1, CMFCBaseTabCtrl::LOCATION_BOTTOM, FALSE));
        for (LPCTSTR title : {L"Core 1", L"Core 2", L"Core 3"}) {
            auto page = std::make_unique<CWnd>();
            ASSERT_TRUE(page->Create(AfxRegisterWndClass(0), title, WS_CHILD, CRect(0, 0, 10, 10), &host, 0));
            tabs.AddTab(page.get(), title, static_cast<UINT>(-1), FALSE);
            pages.push_back(std::move(page));
        }
        zt::testing::PumpUntilIdle();
        host.asked.clear();
        host.changed.clear();
    }
    void TearDown() override {
        host.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }
    void ClickTab(int tab) {
        CRect r;
        ASSERT_TRUE(tabs.GetTabRect(tab, r));
        zt::testing::Click(tabs.m_hWnd, r.CenterPoint());
    }

    Host host;
    CMFCTabCtrl tabs;
    std::vector<std::unique_ptr<CWnd>> pages;
};

TEST_F(TabCtrl, AClickAsksTheParentAndShowsTheChosenTab) {
    ASSERT_EQ(tabs.GetTabsNum(), 3);
    EXPECT_EQ(tabs.GetActiveTab(), 0); // the first tab added became active
    ClickTab(2);
    EXPECT_EQ(host.asked, std::vector<int>{2});
    EXPECT_EQ(host.changed, std::vector<int>{2});
    EXPECT_EQ(tabs.GetActiveTab(), 2);
    EXPECT_TRUE(pages[2]->IsWindowVisible());
    EXPECT_FALSE(pages[0]->IsWindowVisible());
    // The tab's window fills the area above the tabs, which sit at the bottom.
    CRect area, page;
    tabs.GetWndArea(area);
    pages[2]->GetWindowRect(&page);
    tabs.ScreenToClient(&page);
    EXPECT_EQ(page, area);
    CRect client, tab;
    tabs.GetClientRect(&client);
    tabs.GetTabRect(2, tab);
    EXPECT_EQ(tab.top >= area.bottom, true);
    EXPECT_LE(tab.bottom, client.bottom);
    // Clicking the active tab asks nothing.
    ClickTab(2);
    EXPECT_EQ(host.asked.size(), 1u);
}

TEST_F(TabCtrl, ARefusedChangeKeepsTheOldTab) {
    host.refuse = true;
    ClickTab(1);
    EXPECT_EQ(host.asked, std::vector<int>{1});
    EXPECT_TRUE(host.changed.empty());
    EXPECT_EQ(tabs.GetActiveTab(), 0);
    EXPECT_TRUE(pages[0]->IsWindowVisible());
    EXPECT_FALSE(pages[1]->IsWindowVisible());
    EXPECT_FALSE(tabs.SetActiveTab(2));
    EXPECT_EQ(tabs.GetActiveTab(), 0);
}

TEST_F(TabCtrl, RemovingTabsMovesTheActiveTabAndKeepsTheWindows) {
    ASSERT_TRUE(tabs.SetActiveTab(1));
    host.changed.clear();
    ASSERT_TRUE(tabs.RemoveTab(1));
    EXPECT_EQ(tabs.GetTabsNum(), 2);
    // The tab that took its place is active, and the parent is told.
    EXPECT_EQ(tabs.GetActiveTab(), 1);
    EXPECT_EQ(host.changed, std::vector<int>{1});
    EXPECT_TRUE(pages[2]->IsWindowVisible());
    EXPECT_EQ(tabs.GetTabWnd(1)->m_hWnd, pages[2]->m_hWnd);
    EXPECT_EQ(tabs.GetTabFromHwnd(pages[1]->m_hWnd), -1);
    // The removed tab's window stays, hidden, a child of the control.
    EXPECT_TRUE(::IsWindow(pages[1]->m_hWnd));
    EXPECT_FALSE(pages[1]->IsWindowVisible());
    EXPECT_EQ(::GetParent(pages[1]->m_hWnd), tabs.m_hWnd);
    EXPECT_FALSE(tabs.RemoveTab(5));
    tabs.RemoveAllTabs();
    EXPECT_EQ(tabs.GetTabsNum(), 0);
    EXPECT_EQ(tabs.GetActiveTab(), -1);
    EXPECT_EQ(tabs.GetTabWnd(0), nullptr);
}

TEST_F(TabCtrl, ScrollButtonsReportAsCommandsAndScrollTheStrip) {
    const struct {
        UINT id;
        int first;
    } steps[] = {{CMFCTabCtrl::ID_SCROLL_RIGHT, 1}, {CMFCTabCtrl::ID_SCROLL_RIGHT, 2},
                 {CMFCTabCtrl::ID_SCROLL_RIGHT, 2}, {CMFCTabCtrl::ID_SCROLL_LEFT, 1},
                 {CMFCTabCtrl::ID_SCROLL_FIRST, 0}, {CMFCTabCtrl::ID_SCROLL_LAST, 2}};
    for (const auto& step : steps) {
        HWND button = ::GetDlgItem(tabs.m_hWnd, static_cast<int>(step.id));
        ASSERT_NE(button, nullptr);
        zt::testing::Click(button, CPoint(3, 3));
        EXPECT_EQ(tabs.GetFirstVisibleTab(), step.first) << step.id;
    }
    // Tabs scrolled out of the strip take no room.
    CRect r;
    tabs.GetTabRect(0, r);
    EXPECT_TRUE(r.IsRectEmpty());
}

TEST_F(TabCtrl, ScrollButtonsDrawTheirArrowsInTheLook) {
    const auto file = zt::testing::BuildPath("TEST_BINARY_DIR") / "tabctrl_scroll_buttons.png";
    ASSERT_EQ(zt::user::SaveSnapshotPng(tabs.m_hWnd, file.wstring().c_str()), S_OK);
    bars_test::Picture shot;
    ASSERT_TRUE(bars_test::ReadPng(file, shot));
    const auto& look = CMFCVisualManager::GetInstance()->GetPalette();
    auto rgb = [](COLORREF c) {
        return std::uint32_t(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
    };
    // A triangle of 16 pixels in the text colour on the strip's face; first and last add a bar.
    const struct {
        UINT id;
        int ink;
    } buttons[] = {{CMFCTabCtrl::ID_SCROLL_FIRST, 23},
                   {CMFCTabCtrl::ID_SCROLL_LEFT, 16},
                   {CMFCTabCtrl::ID_SCROLL_RIGHT, 16},
                   {CMFCTabCtrl::ID_SCROLL_LAST, 23}};
    for (const auto& button : buttons) {
        HWND h = ::GetDlgItem(tabs.m_hWnd, static_cast<int>(button.id));
        ASSERT_NE(h, nullptr);
        CRect r;
        ::GetClientRect(h, &r);
        ::MapWindowPoints(h, tabs.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        int ink = 0, face = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                ink += shot.At(x, y) == rgb(look.tabText);
                face += shot.At(x, y) == rgb(look.tabAreaFace);
            }
        EXPECT_EQ(ink, button.ink) << button.id;
        EXPECT_EQ(ink + face, r.Width() * r.Height()) << button.id;
    }
}

} // namespace
} // namespace tabctrl_test
