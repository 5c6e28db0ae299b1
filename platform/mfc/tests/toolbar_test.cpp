// Tool bars in a docking frame: pictures in every look, clicks and command states, tool tips,
// their place in the layout, and their saved states (with damaged values ignored).
#include "bars_fixture.h"

#include <chrono>

namespace bars_test {
namespace {

class ToolBarIntegration : public BarsFixture {};

TEST_F(ToolBarIntegration, FrameShowsTheMenuBarAndBothToolbars) {
    CRect menuRect, topRect, leftRect;
    frame->menuBar.GetWindowRect(&menuRect);
    frame->topBar.GetWindowRect(&topRect);
    frame->leftBar.GetWindowRect(&leftRect);
    EXPECT_LT(menuRect.top, topRect.top);           // the menu bar first, then the top bar
    EXPECT_GE(leftRect.top, topRect.bottom);        // the left bar below them
    EXPECT_GT(leftRect.Height(), leftRect.Width()); // laid out as a column
    EXPECT_EQ(frame->menuBar.GetCount(), 3);
    EXPECT_EQ(frame->topBar.GetCount(), 4);
    EXPECT_EQ(menuRect.Height(), 16 + 2); // the bar's row height and its borders
    EXPECT_EQ(topRect.Height(), 22 + 2);  // the locked button size

    const Picture shot = Shot(frame->m_hWnd, "bars_frame");
    HWND top = frame->m_hWnd;
    auto pixelOf = [&](CMFCToolBar& bar, int index) {
        CRect r;
        bar.GetItemRect(index, &r);
        const CRect at = InWindow(top, bar.m_hWnd, r);
        return shot.At(at.CenterPoint().x, at.CenterPoint().y);
    };
    EXPECT_EQ(pixelOf(frame->topBar, 0), Rgb(kRed));
    EXPECT_EQ(pixelOf(frame->topBar, 3), Rgb(kBlue));
    EXPECT_EQ(pixelOf(frame->leftBar, 0), Rgb(kYellow));
    // Save is disabled by its handler: a grey shape, not green.
    const std::uint32_t save = pixelOf(frame->topBar, 1);
    const int r = static_cast<int>(save >> 16), g = static_cast<int>((save >> 8) & 0xFF),
              b = static_cast<int>(save & 0xFF);
    EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), 16) << std::hex << save;
    // The menu bar's first entry shows its text.
    CRect fileRect;
    frame->menuBar.GetItemRect(0, &fileRect);
    EXPECT_GT(InkIn(shot, InWindow(top, frame->menuBar.m_hWnd, fileRect)), 10);
}

TEST_F(ToolBarIntegration, BarsFollowTheLook) {
    struct Look {
        CRuntimeClass* manager;
        const char* name;
    };
    const Look looks[] = {{RUNTIME_CLASS(CMFCVisualManager), "plain"},
                          {RUNTIME_CLASS(CMFCVisualManagerOfficeXP), "officexp"},
                          {RUNTIME_CLASS(CMFCVisualManagerWindows), "windows"},
                          {RUNTIME_CLASS(CMFCVisualManagerOffice2003), "office2003"},
                          {RUNTIME_CLASS(CMFCVisualManagerVS2005), "vs2005"},
                          {RUNTIME_CLASS(CMFCVisualManagerVS2008), "vs2008"},
                          {RUNTIME_CLASS(CMFCVisualManagerOffice2007), "office2007"},
                          {RUNTIME_CLASS(CMFCVisualManagerWindows7), "windows7"}};
    std::vector<std::uint32_t> faces;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        CMFCVisualManager::SetDefaultManager(look.manager);
        frame->RedrawWindow(nullptr, nullptr,
                            RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME | RDW_ALLCHILDREN);
        const Picture shot = Shot(frame->m_hWnd, std::string("bars_look_") + look.name);
        HWND top = frame->m_hWnd;
        CRect r;
        frame->menuBar.GetItemRect(0, &r);
        EXPECT_GT(InkIn(shot, InWindow(top, frame->menuBar.m_hWnd, r)), 10); // "File" readable
        frame->topBar.GetItemRect(0, &r);
        const CRect open = InWindow(top, frame->topBar.m_hWnd, r);
        EXPECT_EQ(shot.At(open.CenterPoint().x, open.CenterPoint().y), Rgb(kRed));
        faces.push_back(shot.At(open.right + 1, open.top + 1));
    }
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
    std::sort(faces.begin(), faces.end());
    EXPECT_GT(std::unique(faces.begin(), faces.end()) - faces.begin(), 3); // the bars' face changes
}

TEST_F(ToolBarIntegration, HiddenAndFloatingBarsLeaveTheRow) {
    CRect menuRect, leftRect;
    frame->menuBar.GetWindowRect(&menuRect);
    frame->ShowPane(&frame->topBar, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->topBar.IsVisible());
    frame->leftBar.GetWindowRect(&leftRect);
    EXPECT_EQ(leftRect.top, menuRect.bottom); // the left bar moved up into the top bar's row
    frame->ShowPane(&frame->topBar, TRUE, FALSE, FALSE);
    EXPECT_TRUE(frame->topBar.IsVisible());

    const CSize size = frame->topBar.CalcFixedLayout(FALSE, TRUE);
    ASSERT_TRUE(
        frame->GetDockingManager()->FloatPane(&frame->topBar, CRect(CPoint(200, 150), size + CSize(8, 30))));
    Pump();
    EXPECT_TRUE(frame->topBar.IsFloating());
    frame->leftBar.GetWindowRect(&leftRect);
    EXPECT_EQ(leftRect.top, menuRect.bottom);
    // A floating bar still sends its commands to the frame.
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 0));
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));
}

TEST_F(ToolBarIntegration, SavedStatesBringBarsBackWhereTheyWere) {
    const CString profile = app.GetRegSectionPath(L"Docking");
    CRect before;
    frame->topBar.GetWindowRect(&before);
    ASSERT_TRUE(frame->topBar.SaveState(profile));
    ASSERT_TRUE(frame->leftBar.SaveState(profile));
    const CSize size = frame->topBar.CalcFixedLayout(FALSE, TRUE);
    const CRect floatRect(CPoint(200, 150), size + CSize(8, 30));
    ASSERT_TRUE(frame->GetDockingManager()->FloatPane(&frame->topBar, floatRect));
    ASSERT_TRUE(frame->topBar.IsFloating());
    CRect floated;
    frame->topBar.GetParentMiniFrame()->GetWindowRect(&floated);
    frame->ShowPane(&frame->leftBar, FALSE, FALSE, FALSE);
    // Floating and hidden are saved too.
    const CString moved = app.GetRegSectionPath(L"Moved");
    ASSERT_TRUE(frame->topBar.SaveState(moved));
    ASSERT_TRUE(frame->leftBar.SaveState(moved));

    ASSERT_TRUE(frame->topBar.LoadState(profile));
    ASSERT_TRUE(frame->leftBar.LoadState(profile));
    Pump();
    EXPECT_FALSE(frame->topBar.IsFloating());
    EXPECT_TRUE(frame->leftBar.IsVisible());
    EXPECT_TRUE(frame->topBar.IsDocked());
    CRect after;
    frame->topBar.GetWindowRect(&after);
    // Docked again in a row of its own at the top (after the bars docked meanwhile).
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.Height(), before.Height());

    ASSERT_TRUE(frame->topBar.LoadState(moved));
    ASSERT_TRUE(frame->leftBar.LoadState(moved));
    Pump();
    EXPECT_TRUE(frame->topBar.IsFloating());
    CRect mini;
    frame->topBar.GetParentMiniFrame()->GetWindowRect(&mini);
    EXPECT_TRUE(mini == floated) << mini.left << "," << mini.top << " " << mini.Width() << "x"
                                 << mini.Height() << " vs " << floated.left << "," << floated.top << " "
                                 << floated.Width() << "x" << floated.Height();
    EXPECT_FALSE(frame->leftBar.IsVisible());
}

TEST_F(ToolBarIntegration, ClicksReachTheFrameExceptOnDisabledButtons) {
    EXPECT_TRUE(frame->topBar.GetButton(1)->m_nStyle & TBBS_DISABLED);
    EXPECT_TRUE(frame->leftBar.GetButton(1)->m_nStyle & TBBS_CHECKED);
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 0));
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 1)); // disabled
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 2)); // separator
    zt::testing::Click(frame->leftBar.m_hWnd, Centre(frame->leftBar, 0));
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN, ID_STANDARD}));
}

TEST_F(ToolBarIntegration, ToolTipsComeFromTheButtons) {
    CToolTipCtrl* tips = frame->topBar.GetToolTip();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->GetText(&frame->topBar, 1), CString(L"Open"));
    EXPECT_EQ(tips->GetText(&frame->topBar, 4), CString(L"Copy the selection"));
    EXPECT_EQ(tips->GetText(&frame->topBar, 3), CString(L"")); // the separator has none
    CMFCToolBar::SetShowTooltips(FALSE);
    frame->topBar.AdjustLayout();
    EXPECT_EQ(frame->topBar.GetToolTip(), nullptr);
    CMFCToolBar::SetShowTooltips(TRUE);
    frame->topBar.AdjustLayout();
    EXPECT_NE(frame->topBar.GetToolTip(), nullptr);
}

// The person rests the pointer on a button: its tip shows after the usual delay, below the
// pointer; moving on shows the next one sooner; leaving the bar takes the tip and the button's
// hot look away.
TEST_F(ToolBarIntegration, ATipShowsOnHoverAndGoesWithTheHighlightWhenThePointerLeaves) {
    zt::testing::ManualClock clock;
    CMFCToolBar& bar = frame->topBar;
    CToolTipCtrl* tips = bar.GetToolTip();
    ASSERT_NE(tips, nullptr);
    CRect button;
    bar.GetItemRect(0, &button);
    auto buttonPixels = [&](const std::string& name) {
        const Picture shot = Shot(bar.m_hWnd, name);
        std::vector<std::uint32_t> pixels;
        for (int y = button.top; y < button.bottom; ++y)
            for (int x = button.left; x < button.right; ++x)
                pixels.push_back(shot.At(x, y));
        return pixels;
    };
    const auto plain = buttonPixels("bars_button_plain");

    const CPoint open = Centre(bar, 0);
    zt::testing::MouseMove(bar.m_hWnd, open);
    EXPECT_NE(buttonPixels("bars_button_hot"), plain) << "the button under the pointer is hot";
    zt::testing::AdvanceAndPump(clock, 400);
    EXPECT_FALSE(tips->IsWindowVisible()) << "shown before the delay";
    zt::testing::AdvanceAndPump(clock, 150);
    ASSERT_TRUE(tips->IsWindowVisible());
    CRect tip;
    tips->GetWindowRect(&tip);
    CPoint pointer = open;
    bar.ClientToScreen(&pointer);
    EXPECT_GT(tip.top, pointer.y);
    EXPECT_EQ(tip.left, pointer.x);
    EXPECT_EQ(::WindowFromPoint(pointer), bar.m_hWnd) << "the tip hides nothing under the pointer";
    const Picture shot = Shot(tips->m_hWnd, "bars_tip_open");
    EXPECT_GT(InkIn(shot, CRect(2, 2, shot.width - 2, shot.height - 2)), 10) << "the tip's text";

    // On to Copy: its own tip, after the short delay of a tip already shown.
    zt::testing::MouseMove(bar.m_hWnd, Centre(bar, 3));
    EXPECT_FALSE(tips->IsWindowVisible());
    zt::testing::AdvanceAndPump(clock, 120);
    EXPECT_TRUE(tips->IsWindowVisible());
    const Picture copyTip = Shot(tips->m_hWnd, "bars_tip_copy");
    EXPECT_GT(copyTip.width, shot.width) << "\"Copy the selection\" is longer than \"Open\"";

    // Out of the program's windows: the tip and the hot look go.
    zt::testing::MouseMove(bar.m_hWnd, open);
    zt::user::InjectMouse(WM_MOUSEMOVE, CPoint(-40, -40));
    Pump();
    EXPECT_FALSE(tips->IsWindowVisible());
    EXPECT_EQ(buttonPixels("bars_button_left"), plain);
    // Onto the frame next to the bar: the same; a press ends a tip as well.
    zt::testing::MouseMove(bar.m_hWnd, open);
    zt::testing::AdvanceAndPump(clock, 600);
    ASSERT_TRUE(tips->IsWindowVisible());
    zt::testing::Click(bar.m_hWnd, Centre(bar, 1)); // Save is disabled: nothing runs
    EXPECT_FALSE(tips->IsWindowVisible());
    CRect client;
    frame->GetClientRect(&client);
    zt::testing::MouseMove(frame->m_hWnd, CPoint(client.right - 10, client.bottom - 10));
    zt::testing::AdvanceAndPump(clock, 600);
    EXPECT_FALSE(tips->IsWindowVisible());
    EXPECT_EQ(buttonPixels("bars_button_after"), plain);
}

// A right click on a bar or on the frame's free area offers the pane context menu: a
// "Toolbars" sub-menu with the tool bars, checked while shown; the chosen one is hidden or
// shown. Nothing is offered while the frame has not asked for the menu.
TEST_F(ToolBarIntegration, ARightClickOnABarOffersThePaneMenu) {
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 0), WM_RBUTTONDOWN);
    EXPECT_TRUE(responder.Asked().empty());

    frame->EnablePaneMenu(TRUE, 0, CString(), 0);
    CRect shownAt;
    std::vector<std::pair<CString, bool>> entries;
    auto choose = [&](std::vector<int> keys) {
        responder.ChooseInMenu([&, keys](HWND menu) {
            ::GetWindowRect(menu, &shownAt);
            auto* popup = DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(menu));
            ASSERT_NE(popup, nullptr);
            HMENU items = popup->GetHMenu();
            entries.clear();
            CString text;
            CMenu::FromHandle(items)->GetMenuString(0, text, MF_BYPOSITION);
            entries.emplace_back(text, false);
            HMENU bars = ::GetSubMenu(items, 0);
            for (int i = 0; i < ::GetMenuItemCount(bars); ++i) {
                CMenu::FromHandle(bars)->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
                entries.emplace_back(
                    text, (::GetMenuState(bars, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
            }
            for (int key : keys) {
                zt::user::InjectKey(key, true);
                zt::user::InjectKey(key, false);
            }
        });
    };
    // Toolbars > Standard hides the top bar.
    choose({VK_DOWN, VK_RIGHT, VK_RETURN});
    const CPoint at = Centre(frame->topBar, 0);
    zt::testing::Click(frame->topBar.m_hWnd, at, WM_RBUTTONDOWN);
    ASSERT_EQ(responder.Asked().size(), 1u);
    CPoint screen = at;
    frame->topBar.ClientToScreen(&screen);
    EXPECT_EQ(shownAt.TopLeft(), screen);
    using Entries = std::vector<std::pair<CString, bool>>;
    EXPECT_EQ(entries, (Entries{{L"Toolbars", false}, {L"Standard", true}, {L"Tools", true}}));
    EXPECT_FALSE(frame->topBar.IsVisible());
    EXPECT_TRUE(frame->leftBar.IsVisible());
    EXPECT_TRUE(frame->commands.empty()) << "the entries are not the frame's commands";

    // From the menu bar: Standard now unchecked; choosing it shows the bar again.
    choose({VK_DOWN, VK_RIGHT, VK_RETURN});
    zt::testing::Click(frame->menuBar.m_hWnd, CPoint(200, 5), WM_RBUTTONDOWN);
    ASSERT_EQ(responder.Asked().size(), 2u);
    EXPECT_EQ(entries, (Entries{{L"Toolbars", false}, {L"Standard", false}, {L"Tools", true}}));
    EXPECT_TRUE(frame->topBar.IsVisible());

    // From the frame's free area (the docking area): Tools hides the left bar.
    CRect client;
    frame->GetClientRect(&client);
    CPoint free(client.right - 10, client.bottom - 10);
    frame->ClientToScreen(&free);
    ASSERT_EQ(::WindowFromPoint(free), frame->m_hWnd);
    choose({VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
    zt::testing::Click(frame->m_hWnd, CPoint(client.right - 10, client.bottom - 10), WM_RBUTTONDOWN);
    ASSERT_EQ(responder.Asked().size(), 3u);
    EXPECT_FALSE(frame->leftBar.IsVisible());
    EXPECT_TRUE(frame->topBar.IsVisible());
}

TEST_F(ToolBarIntegration, TwentyThousandButtonsGoInWithoutALayoutEach) {
    // Filling a bar button by button once took time cubic in the count: the loop gives up at
    // its deadline rather than hang.
    CMFCToolBar& bar = frame->topBar;
    // A bar changed without an explicit layout is placed before it is hit.
    CRect open;
    bar.GetItemRect(0, &open);
    bar.InsertButton(new CMFCToolBarButton(ID_SAVE, -1, L"Save"), 0);
    CRect moved;
    bar.GetItemRect(1, &moved);
    EXPECT_EQ(moved, open + CPoint(bar.GetButton(0)->Rect().Width(), 0));
    EXPECT_EQ(bar.HitTest(moved.CenterPoint()), 1);

    bar.RemoveAllButtons();
    constexpr int kCount = 20000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int inserted = 0;
    for (; inserted < kCount && std::chrono::steady_clock::now() < deadline; ++inserted) {
        if (inserted % 100 == 99)
            bar.InsertSeparator();
        else
            bar.InsertButton(
                new CMFCToolBarButton(ID_OPEN, -1, L"Open " + CString(std::to_wstring(inserted).c_str())));
    }
    ASSERT_EQ(inserted, kCount) << "inserts slowed down as the bar grew";
    bar.AdjustLayout();
    CRect first, last;
    bar.GetItemRect(0, &first);
    bar.GetItemRect(kCount - 2, &last);
    EXPECT_GT(last.left, first.right);
    EXPECT_EQ(last.top, first.top); // one row
    CToolTipCtrl* tips = bar.GetToolTip();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->GetToolCount(), kCount - kCount / 100);
    EXPECT_EQ(tips->GetText(&bar, kCount - 1), CString(L"Open 19998"));
}

TEST_F(ToolBarIntegration, AnIdleUpdateThatChangesNothingInvalidatesNothing) {
    // A bar of 20,000 buttons, states set by handlers and by no handler at all: once its states
    // are settled, idle passes leave it alone, so nothing is painted while nothing changes.
    CMFCToolBar& bar = frame->topBar;
    bar.RemoveAllButtons();
    const UINT ids[] = {ID_OPEN, ID_SAVE, ID_STATUS, 40999 /* no handler */};
    for (int i = 0; i < 20000; ++i)
        bar.InsertButton(new CMFCToolBarButton(ids[i % 4], -1, L"B"));
    bar.AdjustLayout();
    Idle();
    for (HWND window : {frame->m_hWnd, bar.m_hWnd, frame->leftBar.m_hWnd, frame->menuBar.m_hWnd})
        EXPECT_FALSE(::GetUpdateRect(window, nullptr, FALSE));
    // The pass asks only for the states of the buttons in view, not for all 5,000 Saves.
    frame->saveUpdates = 0;
    app.OnIdle(0);
    EXPECT_GT(frame->saveUpdates, 0);
    EXPECT_LT(frame->saveUpdates, 100);
    EXPECT_TRUE(bar.GetButton(1)->m_nStyle & TBBS_DISABLED);
    for (int pass = 0; pass < 3; ++pass) {
        app.OnIdle(pass);
        for (HWND window : {frame->m_hWnd, bar.m_hWnd, frame->leftBar.m_hWnd, frame->menuBar.m_hWnd})
            EXPECT_FALSE(::GetUpdateRect(window, nullptr, FALSE)) << "idle pass " << pass;
    }
    // A state that does change is shown.
    bar.GetButton(0)->m_nStyle |= TBBS_DISABLED;
    app.OnIdle(0);
    EXPECT_TRUE(::GetUpdateRect(bar.m_hWnd, nullptr, FALSE));
}

TEST_F(ToolBarIntegration, ToolbarStateComesBackAndBadValuesAreIgnored) {
    const CString profile = app.GetRegSectionPath(L"Docking");
    ASSERT_TRUE(frame->topBar.SaveState(profile));
    auto ids = [](CMFCToolBar& bar) {
        std::vector<UINT> out;
        for (int i = 0; i < bar.GetCount(); ++i)
            out.push_back(bar.GetButton(i)->m_nID);
        return out;
    };
    const std::vector<UINT> saved = ids(frame->topBar);

    frame->topBar.RemoveAllButtons();
    frame->topBar.InsertButton(new CMFCToolBarButton(ID_EXIT, -1, L"Exit"));
    ASSERT_TRUE(frame->topBar.LoadState(profile));
    EXPECT_EQ(ids(frame->topBar), saved);
    EXPECT_EQ(frame->topBar.GetButton(1)->m_strText, CString(L"Save"));
    EXPECT_TRUE(frame->topBar.GetButton(2)->IsSeparator());
    EXPECT_EQ(frame->topBar.GetButton(3)->GetImage(), 2);

    // The top bar's value under the left bar's key, and damaged values, leave the bar alone.
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, profile + L"ToolBar-41002", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<BYTE> value(4096);
    DWORD size = static_cast<DWORD>(value.size()), type = 0;
    ASSERT_EQ(::RegQueryValueExW(key, L"Buttons", nullptr, &type, value.data(), &size), ERROR_SUCCESS);
    ::RegCloseKey(key);
    value.resize(size);
    auto store = [&](const std::vector<BYTE>& bytes, DWORD valueType) {
        HKEY left = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, profile + L"ToolBar-41001", 0, nullptr, 0, KEY_WRITE,
                                    nullptr, &left, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(left, L"Buttons", 0, valueType, bytes.data(), static_cast<DWORD>(bytes.size()));
        ::RegCloseKey(left);
    };
    std::vector<BYTE> truncated(value.begin(), value.end() - 3);
    std::vector<BYTE> longer = value;
    longer.push_back(0);
    std::vector<BYTE> hugeCount = value;
    hugeCount[8] = 0xFF;
    hugeCount[11] = 0x7F;
    std::vector<BYTE> otherMagic = value;
    otherMagic[0] = 'X';
    const std::vector<UINT> left = ids(frame->leftBar);
    for (const auto& bytes : {value, truncated, longer, hugeCount, otherMagic, std::vector<BYTE>{}}) {
        store(bytes, REG_BINARY);
        EXPECT_FALSE(frame->leftBar.LoadState(profile));
        EXPECT_EQ(ids(frame->leftBar), left);
    }
    // The shared parameters (tool tips on or off) go with the profile too.
    CMFCToolBar::SetShowTooltips(FALSE);
    ASSERT_TRUE(CMFCToolBar::SaveParameters(profile));
    CMFCToolBar::SetShowTooltips(TRUE);
    ASSERT_TRUE(CMFCToolBar::LoadParameters(profile));
    EXPECT_FALSE(CMFCToolBar::GetShowTooltips());
    CMFCToolBar::SetShowTooltips(TRUE);
    EXPECT_FALSE(CMFCToolBar::LoadParameters(app.GetRegSectionPath(L"Nowhere")));

    store(value, REG_SZ);
    EXPECT_FALSE(frame->leftBar.LoadState(profile));
    EXPECT_FALSE(frame->leftBar.LoadState(app.GetRegSectionPath(L"Nowhere")));
    EXPECT_EQ(ids(frame->leftBar), left);
}

} // namespace
} // namespace bars_test
