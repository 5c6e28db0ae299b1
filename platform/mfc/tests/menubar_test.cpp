// The menu bar in a docking frame: Alt and letters, popups changed by the frame and by the
// command-state pass, the mouse, the customise dialog's reset and rebuilding from a menu.
#include "bars_fixture.h"

namespace bars_test {
namespace {

class MenuBarIntegration : public BarsFixture {};

TEST_F(MenuBarIntegration, AClickOutsideClosesTheOpenMenu) {
    zt::testing::Click(frame->menuBar.m_hWnd, Centre(frame->menuBar, 0));
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Shot(nullptr, "bars_screen_file_menu");
    // The mouse passes through the loop's first step, as in the application.
    CRect client;
    frame->GetClientRect(&client);
    const CPoint inside(client.right - 20, client.bottom - 20);
    CPoint screen = inside;
    frame->ClientToScreen(&screen);
    zt::user::InjectMouse(WM_LBUTTONDOWN, screen);
    zt::user::InjectMouse(WM_LBUTTONUP, screen);
    Pump();
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    // The same for the bar selected from the keyboard.
    Key(VK_MENU);
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 0);
    zt::user::InjectMouse(WM_LBUTTONDOWN, screen);
    zt::user::InjectMouse(WM_LBUTTONUP, screen);
    Pump();
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), -1);
    EXPECT_TRUE(frame->commands.empty());
}

TEST_F(MenuBarIntegration, AltThenLettersOpenMenusAndFireItems) {
    // Alt alone selects the bar; F opens File; O fires Open.
    Key(VK_MENU);
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 0);
    Key('F');
    CMFCPopupMenu* popup = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMenuItemCount(), 4);
    // Save is disabled: its letter does nothing and the menu stays.
    Key('S');
    EXPECT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Key('O');
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));

    // Alt held with V opens View; T, O go down two levels; G fires Grid.
    zt::user::InjectKey(VK_MENU, true);
    Pump();
    Key('V');
    zt::user::InjectKey(VK_MENU, false);
    Pump();
    CMFCPopupMenu* view = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(view, nullptr);
    CString entry;
    CMenu::FromHandle(view->GetHMenu())->GetMenuString(0, entry, MF_BYPOSITION);
    EXPECT_EQ(entry, CString(L"&Toolbars and bars"));
    EXPECT_TRUE(::GetMenuState(view->GetHMenu(), 0, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(::GetMenuState(view->GetHMenu(), 1, MF_BYPOSITION) &
                MF_CHECKED); // Status bar, by its handler
    Shot(view->m_hWnd, "bars_view_popup");
    Key('T');
    Key('O');
    CMFCPopupMenu* tools = CMFCPopupMenu::GetActiveMenu();
    ASSERT_NE(tools, nullptr);
    // The update pass renamed Grid and removed Ruler by position.
    EXPECT_EQ(tools->GetMenuItemCount(), 1);
    CString text;
    CMenu::FromHandle(tools->GetHMenu())->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text, CString(L"&Grid lines"));
    Shot(tools->m_hWnd, "bars_tools_popup");
    Key('G');
    EXPECT_EQ(CMFCPopupMenu::GetActiveMenu(), nullptr);
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN, ID_GRID}));

    // The arrows move between the bar's menus.
    Key(VK_MENU);
    Key('F');
    Key(VK_RIGHT);
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 1);
    Key(VK_LEFT);
    Key(VK_LEFT);
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 2); // round from File to Edit
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu()->GetMenuItemCount(), 2);
    Key(VK_ESCAPE);

    // Escape closes without a command.
    Key(VK_MENU);
    Key('E');
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Key(VK_ESCAPE);
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->commands.size(), 2u);
}

TEST_F(MenuBarIntegration, TheFrameChangesAPopupBeforeItShows) {
    // A click on Edit.
    zt::testing::Click(frame->menuBar.m_hWnd, Centre(frame->menuBar, 2));
    CMFCPopupMenu* popup = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetMenuItemCount(), 2);
    CMenu* menu = CMenu::FromHandle(popup->GetHMenu());
    CString first, second;
    menu->GetMenuString(0, first, MF_BYPOSITION);
    menu->GetMenuString(1, second, MF_BYPOSITION);
    EXPECT_EQ(first, CString(L"&Copy"));
    EXPECT_EQ(second, CString(L"&Undo typing"));

    const Picture shot = Shot(popup->m_hWnd, "bars_edit_popup");
    const CRect copy = popup->GetItemRect(0), undo = popup->GetItemRect(1);
    EXPECT_EQ(shot.height, undo.bottom + 1); // two rows and the border: Paste is gone
    // The longer caption is drawn: ink reaches further right in the second row.
    auto rightmostInk = [&](const CRect& row) {
        int right = 0;
        for (int y = row.top; y < row.bottom; ++y)
            for (int x = 0; x < shot.width - 2; ++x)
                if ((shot.At(x, y) & 0xFF) < 0x50) right = std::max(right, x);
        return right;
    };
    EXPECT_GT(rightmostInk(undo), rightmostInk(copy) + 20);

    // A click on Undo fires it; the popup leaves the bar.
    CRect windowRect;
    popup->GetWindowRect(&windowRect);
    zt::testing::Click(popup->m_hWnd, undo.CenterPoint());
    Pump();
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_UNDO}));
    // The menu bar's own menu still has Paste: each popup works on a copy.
    EXPECT_EQ(::GetMenuItemCount(::GetSubMenu(frame->menuBar.GetHMenu(), 2)), 3);
}

TEST_F(MenuBarIntegration, CustomiseDialogResetsTheMenuBar) {
    HMENU other = ::CreateMenu();
    ::AppendMenuW(other, MF_STRING, ID_EXIT, L"E&xit");
    frame->menuBar.CreateFromMenu(other, FALSE, FALSE);
    ::DestroyMenu(other);
    ASSERT_EQ(frame->menuBar.GetCount(), 1);

    responder.Answer(L"Dialog", CMFCToolBarsCustomizeDialog::kResetMenuId);
    responder.Answer(L"Dialog", IDCANCEL);
    auto* dialog = new CMFCToolBarsCustomizeDialog(frame, TRUE);
    EXPECT_TRUE(dialog->Create());
    EXPECT_EQ(frame->resets, 1);
    EXPECT_EQ(frame->menuBar.GetCount(), 3);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, L"Customize");
}

TEST_F(MenuBarIntegration, CreateFromMenuKeepsTheBarUnlessTheMenuChangedOrForced) {
    HMENU same = MakeMenu();
    CMFCToolBarButton* before = frame->menuBar.GetButton(0);
    frame->menuBar.CreateFromMenu(same, FALSE, FALSE);
    EXPECT_EQ(frame->menuBar.GetButton(0), before);
    frame->menuBar.CreateFromMenu(same, FALSE, TRUE);
    EXPECT_NE(frame->menuBar.GetButton(0), nullptr);
    EXPECT_EQ(frame->menuBar.GetCount(), 3);
    ::DestroyMenu(same);
    // The basic commands and show-all switch are process-wide.
    CList<UINT, UINT> basic;
    basic.AddTail(ID_OPEN);
    basic.AddTail(ID_COPY);
    CMFCToolBar::SetBasicCommands(basic);
    EXPECT_TRUE(CMFCToolBar::IsBasicCommand(ID_COPY));
    EXPECT_FALSE(CMFCToolBar::IsBasicCommand(ID_EXIT));
    CMFCMenuBar::SetShowAllCommands(TRUE);
    EXPECT_TRUE(CMFCMenuBar::IsShowAllCommands());
}

// The system keeps a sub-menu's item count in the high byte of its state: a sub-menu of eight
// items must not read as a separator in the bar or in its popup.
TEST_F(MenuBarIntegration, SubMenusOfEightItemsStaySubMenus) {
    HMENU eight = ::CreatePopupMenu();
    for (UINT i = 0; i < 8; ++i)
        ::AppendMenuW(eight, MF_STRING, ID_OPEN, L"Item");
    HMENU inner = ::CreatePopupMenu();
    ::AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(eight), L"Eight");
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"Outer");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(::CreatePopupMenu()), L"Other");
    frame->menuBar.CreateFromMenu(bar, FALSE, TRUE);
    ::DestroyMenu(bar);
    ASSERT_EQ(frame->menuBar.GetCount(), 2);
    ASSERT_TRUE(frame->menuBar.DropDownMenu(0));
    CMFCPopupMenu* popup = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(popup, nullptr);
    HMENU copied = ::GetSubMenu(popup->GetHMenu(), 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(::GetMenuItemCount(copied), 8);
    popup->CloseMenu(TRUE);
    zt::testing::PumpUntilIdle();
}

// TrackPopupMenu's menu: shown where it is asked for as the bar's drop-downs are (no caption,
// on the screen) and worked by the person's mouse and keys as the window system routes them.
class TrackedMenu : public BarsFixture {
protected:
    // Open, Save (disabled by the frame's update pass), Exit (checked), a separator, More > Copy.
    int Track(UINT flags, CPoint at) {
        HMENU more = ::CreatePopupMenu();
        ::AppendMenuW(more, MF_STRING, ID_COPY, L"&Copy");
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menu, MF_STRING, ID_OPEN, L"&Open");
        ::AppendMenuW(menu, MF_STRING, ID_SAVE, L"&Save");
        ::AppendMenuW(menu, MF_STRING | MF_CHECKED, ID_EXIT, L"E&xit");
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), L"&More");
        const int result = ::TrackPopupMenu(menu, flags, at.x, at.y, 0, frame->m_hWnd, nullptr);
        ::DestroyMenu(menu);
        return result;
    }
    // The person clicks the entry at `index` of the menu shown.
    void ClickOn(int index) {
        responder.ChooseInMenu([this, index](HWND menu) {
            shown = menu;
            ::GetWindowRect(menu, &placed);
            const CPoint p = Row(menu, index);
            zt::user::InjectMouse(WM_MOUSEMOVE, p);
            zt::user::InjectMouse(WM_LBUTTONDOWN, p);
            zt::user::InjectMouse(WM_LBUTTONUP, p);
        });
    }
    void Keys(std::vector<int> keys) {
        responder.ChooseInMenu([this, keys](HWND menu) {
            shown = menu;
            ::GetWindowRect(menu, &placed);
            for (int key : keys) {
                zt::user::InjectKey(key, true);
                zt::user::InjectKey(key, false);
            }
        });
    }
    static CPoint Row(HWND menu, int index) {
        auto* popup = DYNAMIC_DOWNCAST(CMFCPopupMenu, CWnd::FromHandlePermanent(menu));
        CPoint p = popup != nullptr ? popup->GetItemRect(index).CenterPoint() : CPoint(-100, -100);
        ::ClientToScreen(menu, &p);
        return p;
    }
    CPoint Middle() {
        CRect r;
        frame->GetWindowRect(&r);
        return r.CenterPoint();
    }

    HWND shown = nullptr;
    CRect placed;
};

TEST_F(TrackedMenu, AClickOnAnEntryChoosesItInAMenuShownAtThePoint) {
    const CPoint at = Middle();
    ClickOn(2);
    EXPECT_EQ(Track(TPM_RETURNCMD | TPM_RIGHTBUTTON, at), static_cast<int>(ID_EXIT));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(placed.TopLeft(), at);
    EXPECT_FALSE(::IsWindow(shown)) << "the menu closes with the choice";
    Pump();
    EXPECT_TRUE(frame->commands.empty()) << "TPM_RETURNCMD returns the command instead of sending it";

    // Without TPM_RETURNCMD the owner gets the command; the menu is a drop-down's window.
    responder.ChooseInMenu([this](HWND menu) {
        shown = menu;
        EXPECT_EQ(::GetWindowLongW(menu, GWL_STYLE) & WS_CAPTION, 0);
        Shot(menu, "bars_tracked_menu");
        const CPoint p = Row(menu, 0);
        zt::user::InjectMouse(WM_LBUTTONDOWN, p);
        zt::user::InjectMouse(WM_LBUTTONUP, p);
    });
    EXPECT_TRUE(Track(0, at));
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));

    // The entry the owner's update pass disabled chooses nothing; the menu stays until Escape.
    responder.ChooseInMenu([](HWND menu) {
        const CPoint p = Row(menu, 1);
        zt::user::InjectMouse(WM_LBUTTONDOWN, p);
        zt::user::InjectMouse(WM_LBUTTONUP, p);
        zt::user::InjectKey(VK_ESCAPE, true);
        zt::user::InjectKey(VK_ESCAPE, false);
    });
    EXPECT_EQ(Track(TPM_RETURNCMD, at), 0);
    // TPM_NONOTIFY: no update pass, so Save is enabled and chosen.
    const int updates = frame->saveUpdates;
    ClickOn(1);
    EXPECT_EQ(Track(TPM_RETURNCMD | TPM_NONOTIFY, at), static_cast<int>(ID_SAVE));
    EXPECT_EQ(frame->saveUpdates, updates);

    // A press outside closes the menu without a choice, and the frame does not see it.
    responder.ChooseInMenu([this](HWND) {
        CRect r;
        frame->GetWindowRect(&r);
        const CPoint outside(r.left + 30, r.bottom - 30);
        zt::user::InjectMouse(WM_LBUTTONDOWN, outside);
        zt::user::InjectMouse(WM_LBUTTONUP, outside);
    });
    EXPECT_EQ(Track(TPM_RETURNCMD, at), 0);
    Pump();
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));
}

TEST_F(TrackedMenu, TheKeysMoveOpenChooseAndClose) {
    const CPoint at = Middle();
    // Up from nothing reaches the last entry (More); Right opens it with Copy highlighted.
    Keys({VK_UP, VK_RIGHT, VK_RETURN});
    EXPECT_EQ(Track(TPM_RETURNCMD, at), static_cast<int>(ID_COPY));
    Keys({VK_DOWN, VK_RETURN});
    EXPECT_EQ(Track(TPM_RETURNCMD, at), static_cast<int>(ID_OPEN));
    // A letter names its entry.
    Keys({'X'});
    EXPECT_EQ(Track(TPM_RETURNCMD, at), static_cast<int>(ID_EXIT));
    // Escape closes the open sub-menu first, then the menu.
    Keys({VK_UP, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN});
    EXPECT_EQ(Track(TPM_RETURNCMD, at), static_cast<int>(ID_OPEN));
    Keys({VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE});
    EXPECT_EQ(Track(TPM_RETURNCMD, at), 0);
    Pump();
    EXPECT_TRUE(frame->commands.empty());
}

TEST_F(TrackedMenu, TheFlagsAlignTheMenuAndItStaysOnTheScreen) {
    const CPoint at = Middle();
    Keys({VK_ESCAPE});
    Track(TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, at);
    EXPECT_EQ(placed.BottomRight(), at) << "placed " << placed.left << "," << placed.top;
    Keys({VK_ESCAPE});
    Track(TPM_RETURNCMD | TPM_CENTERALIGN | TPM_VCENTERALIGN, at);
    EXPECT_EQ(placed.CenterPoint().x, at.x);
    EXPECT_NEAR(placed.CenterPoint().y, at.y, 1);
    // At the screen's corner it opens up and to the left of the point.
    const CPoint corner(::GetSystemMetrics(SM_CXSCREEN) - 4, ::GetSystemMetrics(SM_CYSCREEN) - 4);
    Keys({VK_ESCAPE});
    Track(TPM_RETURNCMD, corner);
    EXPECT_EQ(placed.BottomRight(), corner);
    // A point off the screen still shows the whole menu.
    Keys({VK_ESCAPE});
    Track(TPM_RETURNCMD, CPoint(-50, -40));
    EXPECT_EQ(placed.TopLeft(), CPoint(0, 0));
}

} // namespace
} // namespace bars_test
