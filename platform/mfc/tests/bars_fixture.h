// The test frame of the bar tests: a docking frame with a menu bar built from a menu of three
// levels and two tool bars of icons from .ico files, its command handlers recording what
// reaches it, and helpers for keys, pumping and snapshots.
#pragma once

#include "bars_test_util.h"

#include <afxmenubar.h>
#include <afxtoolbar.h>
#include <afxtoolbarscustomizedialog.h>

#include <gdi/icon.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/input.h>
#include <user/snapshot.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bars_test {

enum : UINT {
    ID_OPEN = 40001,
    ID_SAVE = 40002, // disabled by its update handler
    ID_EXIT = 40003,
    ID_STANDARD = 40011,
    ID_STATUS = 40012, // checked by its update handler
    ID_GRID = 40021,   // renamed by its update handler
    ID_RULER = 40022,  // removed by its update handler
    ID_COPY = 40031,
    ID_PASTE = 40032, // removed by the frame before the popup shows
    ID_UNDO = 40033,  // renamed by the frame before the popup shows
    ID_BAR_TOP = 41002,
    ID_BAR_LEFT = 41001,
};

// &File, &View (with &Toolbars > &Tools: three levels), &Edit.
inline HMENU MakeMenu() {
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, ID_OPEN, L"&Open");
    ::AppendMenuW(file, MF_STRING, ID_SAVE, L"&Save");
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_STRING, ID_EXIT, L"E&xit");
    HMENU tools = ::CreatePopupMenu();
    ::AppendMenuW(tools, MF_STRING, ID_GRID, L"&Grid");
    ::AppendMenuW(tools, MF_STRING, ID_RULER, L"&Ruler");
    HMENU toolbars = ::CreatePopupMenu();
    ::AppendMenuW(toolbars, MF_STRING, ID_STANDARD, L"&Standard");
    ::AppendMenuW(toolbars, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), L"T&ools");
    HMENU view = ::CreatePopupMenu();
    ::AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(toolbars), L"&Toolbars");
    ::AppendMenuW(view, MF_STRING, ID_STATUS, L"Status &bar");
    HMENU edit = ::CreatePopupMenu();
    ::AppendMenuW(edit, MF_STRING, ID_COPY, L"&Copy");
    ::AppendMenuW(edit, MF_STRING, ID_PASTE, L"&Paste");
    ::AppendMenuW(edit, MF_STRING, ID_UNDO, L"&Undo");
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"&View");
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");
    return bar;
}

constexpr std::uint32_t kRed = 0xFFE02020u, kGreen = 0xFF20B020u, kBlue = 0xFF2040E0u, kYellow = 0xFFE0C020u;

// An icon of one colour with a clear one-pixel border.
inline PixelFn Solid(std::uint32_t colour) {
    return [colour](int x, int y) { return (x == 0 || y == 0 || x == 15 || y == 15) ? 0u : colour; };
}

// A button whose tip is its own.
class TipButton : public CMFCToolBarButton {
public:
    using CMFCToolBarButton::CMFCToolBarButton;
    BOOL OnGetCustomToolTipText(CString& text) override {
        text = L"Copy the selection";
        return TRUE;
    }
};

// A menu bar whose entries are 16 pixels high, sized as a plain tool bar.
class SlimMenuBar : public CMFCMenuBar {
public:
    int CalcMaxButtonHeight() override { return 16; }
    CSize CalcSize(BOOL vertDock) override { return CMFCToolBar::CalcSize(vertDock); }
};

class BarsFrame : public CFrameWndEx {
public:
    SlimMenuBar menuBar;
    CMFCToolBar topBar, leftBar;
    std::vector<UINT> commands;
    int resets = 0;
    int saveUpdates = 0; // state passes over Save
    std::filesystem::path iconDir;

    CMFCToolBarButton* IconButton(CMFCToolBar& bar, UINT id, const wchar_t* name, const wchar_t* text) {
        const std::wstring path = (iconDir / name).wstring();
        HICON icon =
            static_cast<HICON>(::LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16,
                                            LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS));
        const int image = bar.GetLockedImages()->AddIcon(icon, TRUE);
        ::DestroyIcon(icon);
        return new CMFCToolBarButton(id, image, text, FALSE, TRUE);
    }

    void FillBars() {
        for (CMFCToolBar* bar : {&topBar, &leftBar}) {
            bar->RemoveAllButtons();
            bar->m_bLocked = TRUE;
            bar->GetLockedImages()->SetImageSize(CSize(16, 16));
            bar->SetLockedSizes(CSize(22, 22), CSize(16, 16));
        }
        topBar.InsertButton(IconButton(topBar, ID_OPEN, L"open.ico", L"Open"));
        topBar.InsertButton(IconButton(topBar, ID_SAVE, L"save.ico", L"Save"));
        topBar.InsertSeparator();
        HICON copy = static_cast<HICON>(::LoadImageW(nullptr, (iconDir / L"copy.ico").wstring().c_str(),
                                                     IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
        topBar.InsertButton(
            new TipButton(ID_COPY, topBar.GetLockedImages()->AddIcon(copy, TRUE), L"Copy", FALSE, TRUE));
        ::DestroyIcon(copy);
        leftBar.InsertButton(IconButton(leftBar, ID_STANDARD, L"standard.ico", L"Standard"));
        leftBar.InsertButton(IconButton(leftBar, ID_STATUS, L"status.ico", L"Status bar"));
    }

protected:
    int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWndEx::OnCreate(cs) == -1) return -1;
        if (!menuBar.Create(this, AFX_DEFAULT_TOOLBAR_STYLE, AFX_IDW_MENUBAR)) return -1;
        menuBar.SetPaneStyle(menuBar.GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS | CBRS_FLYBY);
        HMENU menu = MakeMenu();
        menuBar.CreateFromMenu(menu, TRUE, FALSE);
        ::DestroyMenu(menu);
        const DWORD style =
            WS_CHILD | WS_VISIBLE | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
        if (!topBar.CreateEx(this, TBSTYLE_FLAT, style | CBRS_TOP, CRect(1, 1, 1, 1), ID_BAR_TOP)) return -1;
        if (!leftBar.CreateEx(this, TBSTYLE_FLAT, style | CBRS_LEFT, CRect(1, 1, 1, 1), ID_BAR_LEFT))
            return -1;
        topBar.SetWindowText(L"Standard");
        leftBar.SetWindowText(L"Tools");
        FillBars();
        EnableDocking(CBRS_ALIGN_ANY);
        menuBar.EnableDocking(CBRS_ALIGN_ANY);
        topBar.EnableDocking(CBRS_ALIGN_ANY);
        leftBar.EnableDocking(CBRS_ALIGN_LEFT);
        DockPane(&menuBar);
        DockPane(&topBar);
        DockPane(&leftBar);
        return 0;
    }
    BOOL OnShowPopupMenu(CMFCPopupMenu* popup) override {
        CMenu* menu = CMenu::FromHandle(popup->GetHMenu());
        for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
            if (menu->GetMenuItemID(static_cast<int>(i)) == ID_UNDO)
                menu->ModifyMenu(i, MF_BYPOSITION | MF_STRING, ID_UNDO, L"&Undo typing");
        }
        for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
            if (menu->GetMenuItemID(static_cast<int>(i)) == ID_PASTE) menu->RemoveMenu(i, MF_BYPOSITION);
        }
        // A sub-menu entry renamed and checked, as the program marks its tool bars' menu.
        CString first;
        menu->GetMenuString(0, first, MF_BYPOSITION);
        if (first == L"&Toolbars") {
            menu->ModifyMenu(0, MF_BYPOSITION | MF_POPUP,
                             reinterpret_cast<UINT_PTR>(menu->GetSubMenu(0)->m_hMenu), L"&Toolbars and bars");
            menu->CheckMenuItem(0, MF_BYPOSITION | MF_CHECKED);
        }
        return CFrameWndEx::OnShowPopupMenu(popup);
    }
    void OnCommandRange(UINT id) { commands.push_back(id); }
    void OnUpdateSave(CCmdUI* ui) {
        ++saveUpdates;
        ui->Enable(FALSE);
    }
    void OnUpdateStatus(CCmdUI* ui) { ui->SetCheck(1); }
    void OnUpdateGrid(CCmdUI* ui) { ui->SetText(L"&Grid lines"); }
    void OnUpdateRuler(CCmdUI* ui) {
        if (ui->m_pMenu != nullptr) {
            ui->m_pMenu->RemoveMenu(ui->m_nIndex, MF_BYPOSITION);
            return;
        }
        ui->Enable(FALSE);
    }
    LRESULT OnResetMenu(WPARAM, LPARAM) {
        ++resets;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

class BarsApp : public CWinAppEx {
public:
    BarsApp() { SetRegistryKey(L"ZtBarsTest"); }
};

// Messages as the application's loop handles them: the bars see keys before the windows.
inline void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        CWinThread* thread = AfxGetApp();
        if (thread != nullptr && thread->PreTranslateMessage(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}
inline void Key(int virtualKey) {
    zt::user::InjectKey(virtualKey, true);
    Pump();
    zt::user::InjectKey(virtualKey, false);
    Pump();
}

inline std::filesystem::path SnapshotPath(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const auto folder =
        (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "snapshots";
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

// Saves a window's picture as PNG and reads it back with libpng.
inline Picture Shot(HWND window, const std::string& name) {
    const auto path = SnapshotPath(name);
    EXPECT_EQ(zt::user::SaveSnapshotPng(window, path.wstring().c_str()), S_OK);
    Picture picture;
    EXPECT_TRUE(ReadPng(path, picture)) << path;
    return picture;
}

// A rectangle of a child window in the coordinates of `top`'s snapshot.
inline CRect InWindow(HWND top, HWND child, CRect rect) {
    ::MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    CRect window;
    ::GetWindowRect(top, &window);
    rect.OffsetRect(-window.left, -window.top);
    return rect;
}

inline std::uint32_t Rgb(std::uint32_t argb) {
    return argb & 0x00FFFFFFu;
}

// Ink of a menu bar entry: pixels far from the bar's background.
inline int InkIn(const Picture& shot, const CRect& rect) {
    const std::uint32_t face = shot.At(rect.left + 1, rect.top + 1);
    int ink = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const std::uint32_t p = shot.At(x, y);
            int distance = 0;
            for (int shift : {0, 8, 16})
                distance += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                     static_cast<int>((face >> shift) & 0xFF));
            if (distance > 200) ++ink;
        }
    return ink;
}

// A frame with a menu bar and two tool bars of icons, shown and updated once.
class BarsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CMFCPopupMenu::SetForceMenuFocus(FALSE);
        CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
        WriteIco(icons / "open.ico", 16, Solid(kRed));
        WriteIco(icons / "save.ico", 16, Solid(kGreen));
        WriteIco(icons / "copy.ico", 16, Solid(kBlue));
        WriteIco(icons / "standard.ico", 16, Solid(kYellow));
        WriteIco(icons / "status.ico", 16, Solid(kBlue));
        frame = new BarsFrame;
        frame->iconDir = icons.path();
        ASSERT_TRUE(frame->Create(nullptr, L"Bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 480, 300)));
        app.m_pMainWnd = frame;
        frame->RecalcLayout();
        frame->SetActiveWindow();
        frame->SetFocus();
        Idle();
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        Pump();
    }
    // The application's idle time: command states of the bars.
    void Idle() {
        Pump();
        app.OnIdle(0);
        Pump();
    }
    CPoint Centre(CMFCToolBar& bar, int index) {
        CRect r;
        bar.GetItemRect(index, &r);
        return r.CenterPoint();
    }

    zt::testing::TempRegistry registry;
    zt::testing::TempDir icons;
    BarsApp app;
    BarsFrame* frame = nullptr;
    zt::testing::ScriptedResponder responder;
};

} // namespace bars_test
