// The menu bar and the tool bars in a docking frame: pictures, clicks, command states, the
// keyboard, popups changed by the frame, saved button states and the customise dialog.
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
namespace {

// The menu and button ids lie within 40001 to 40099, the range the message map hands to
// OnCommandRange, so a new command must stay inside it to be recorded. The two bar ids lie outside
// it and also name the saved state's registry keys: the top bar's is "ToolBar-41002".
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
HMENU MakeMenu() {
    // Sub-menus are built before the menus that hold them, since MF_POPUP needs the child's
    // finished handle. Once attached, a child belongs to its parent, so destroying the returned
    // bar frees the whole tree and the caller has one handle to release.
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

// Opaque colours as alpha, red, green, blue. Snapshot pixels carry no alpha, so tests compare them
// with Rgb() of these values.
constexpr std::uint32_t kRed = 0xFFE02020u, kGreen = 0xFF20B020u, kBlue = 0xFF2040E0u, kYellow = 0xFFE0C020u;

// An icon of one colour with a clear one-pixel border.
PixelFn Solid(std::uint32_t colour) {
    // Fits 16 by 16 icons only, as 15 is the last row and column. The colour fills 1 to 14 both
    // ways, so a pixel read at the middle of a button lands well inside it.
    return [colour](int x, int y) { return (x == 0 || y == 0 || x == 15 || y == 15) ? 0u : colour; };
}

// A button whose tip is its own.
class TipButton : public CMFCToolBarButton {
public:
    using CMFCToolBarButton::CMFCToolBarButton;
    // TRUE tells the bar to take this text in place of the button's caption; the tool tip test
    // expects this sentence, not "Copy".
    BOOL OnGetCustomToolTipText(CString& text) override {
        text = L"Copy the selection";
        return TRUE;
    }
};

// A menu bar whose entries are 16 pixels high, sized as a plain tool bar.
class SlimMenuBar : public CMFCMenuBar {
public:
    // The frame test's expected bar height of 16 + 2 rests on this value.
    int CalcMaxButtonHeight() override { return 16; }
    // Goes past CMFCMenuBar's own sizing straight to the tool bar's.
    CSize CalcSize(BOOL vertDock) override { return CMFCToolBar::CalcSize(vertDock); }
};

// The frame under test. Its OnCreate builds the bars, OnShowPopupMenu edits popups before they
// show, and the update handlers set states during idle time and when a popup opens. It must be
// allocated with new, because a CFrameWnd deletes itself with its window. The unnamed namespace
// keeps it a separate class from the BarsFrame of bars_fixture.h.
class BarsFrame : public CFrameWndEx {
public:
    SlimMenuBar menuBar;
    CMFCToolBar topBar, leftBar;
    // Command ids in order of arrival. Tests compare the whole vector, so a stray, repeated or
    // reordered command fails them as well as a lost one.
    std::vector<UINT> commands;
    int resets = 0;
    // Must be set before Create(), because OnCreate loads the icons from here through FillBars.
    std::filesystem::path iconDir;

    // Loads a 16 pixel icon from iconDir, adds it to the bar's locked images and returns a new
    // button that refers to it by index. The bar that receives the button through InsertButton
    // owns it. The icon handle can go at once, since the image list keeps its own picture.
    CMFCToolBarButton* IconButton(CMFCToolBar& bar, UINT id, const wchar_t* name, const wchar_t* text) {
        const std::wstring path = (iconDir / name).wstring();
        HICON icon =
            static_cast<HICON>(::LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16,
                                            LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS));
        const int image = bar.GetLockedImages()->AddIcon(icon, TRUE);
        ::DestroyIcon(icon);
        // The last argument marks the button as locked, so its index is looked up in the locked
        // images, where the icon was just added.
        return new CMFCToolBarButton(id, image, text, FALSE, TRUE);
    }

    // Insertion order fixes the indices the tests use: Open 0, Save 1, the separator 2 and Copy 3
    // on the top bar, Standard 0 and Status bar 1 on the left one. The separator takes no image,
    // so Copy is button 3 but image 2.
    void FillBars() {
        for (CMFCToolBar* bar : {&topBar, &leftBar}) {
            bar->RemoveAllButtons();
            bar->m_bLocked = TRUE;
            // The image size has to be known before the first icon is added, so both bars are set
            // up before any button is made.
            bar->GetLockedImages()->SetImageSize(CSize(16, 16));
            bar->SetLockedSizes(CSize(22, 22), CSize(16, 16));
        }
        topBar.InsertButton(IconButton(topBar, ID_OPEN, L"open.ico", L"Open"));
        topBar.InsertButton(IconButton(topBar, ID_SAVE, L"save.ico", L"Save"));
        topBar.InsertSeparator();
        // Loaded here and not through IconButton, because this button must be a TipButton.
        HICON copy = static_cast<HICON>(::LoadImageW(nullptr, (iconDir / L"copy.ico").wstring().c_str(),
                                                     IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
        topBar.InsertButton(
            new TipButton(ID_COPY, topBar.GetLockedImages()->AddIcon(copy, TRUE), L"Copy", FALSE, TRUE));
        ::DestroyIcon(copy);
        leftBar.InsertButton(IconButton(leftBar, ID_STANDARD, L"standard.ico", L"Standard"));
        leftBar.InsertButton(IconButton(leftBar, ID_STATUS, L"status.ico", L"Status bar"));
    }

protected:
    // Reached through ON_WM_CREATE. Returning -1 at any step makes the frame's Create() fail,
    // which SetUp asserts on. The base class goes first, as the bars need a working frame as their
    // parent.
    int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWndEx::OnCreate(cs) == -1) return -1;
        if (!menuBar.Create(this, AFX_DEFAULT_TOOLBAR_STYLE, AFX_IDW_MENUBAR)) return -1;
        menuBar.SetPaneStyle(menuBar.GetPaneStyle() | CBRS_SIZE_DYNAMIC | CBRS_TOOLTIPS | CBRS_FLYBY);
        HMENU menu = MakeMenu();
        // TRUE makes this the default menu, the one a reset brings back. The bar works from its
        // own copy, so the source menu can be destroyed right after.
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
        // The frame has to accept docking before its panes do, and each pane before it is docked.
        // The order of the DockPane calls then stacks the menu bar above the top bar, which the
        // frame test checks.
        EnableDocking(CBRS_ALIGN_ANY);
        menuBar.EnableDocking(CBRS_ALIGN_ANY);
        topBar.EnableDocking(CBRS_ALIGN_ANY);
        leftBar.EnableDocking(CBRS_ALIGN_LEFT);
        DockPane(&menuBar);
        DockPane(&topBar);
        DockPane(&leftBar);
        return 0;
    }
    // Changes the popup's working menu through its handle before the base class lets it show, so
    // the popup's rows come from the edited menu. It runs for sub-menus too: Edit loses Paste and
    // gets a longer Undo, View gets its first entry renamed and checked.
    BOOL OnShowPopupMenu(CMFCPopupMenu* popup) override {
        CMenu* menu = CMenu::FromHandle(popup->GetHMenu());
        for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
            // An entry that opens a sub-menu reports the id -1, so this comparison passes over it.
            if (menu->GetMenuItemID(static_cast<int>(i)) == ID_UNDO)
                menu->ModifyMenu(i, MF_BYPOSITION | MF_STRING, ID_UNDO, L"&Undo typing");
        }
        for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
            if (menu->GetMenuItemID(static_cast<int>(i)) == ID_PASTE) menu->RemoveMenu(i, MF_BYPOSITION);
        }
        // A sub-menu entry renamed and checked, as the program marks its tool bars' menu.
        CString first;
        menu->GetMenuString(0, first, MF_BYPOSITION);
        // Recognises the View popup by its first entry's text, as a sub-menu entry has no command
        // id to test. Each popup starts from a fresh copy, so the old text is there again at every
        // opening.
        if (first == L"&Toolbars") {
            // The sub-menu's handle is passed again because ModifyMenu replaces the whole entry;
            // without it the entry would no longer open anything.
            menu->ModifyMenu(0, MF_BYPOSITION | MF_POPUP,
                             reinterpret_cast<UINT_PTR>(menu->GetSubMenu(0)->m_hMenu), L"&Toolbars and bars");
            // Comes after ModifyMenu, whose flags would otherwise clear the check mark.
            menu->CheckMenuItem(0, MF_BYPOSITION | MF_CHECKED);
        }
        return CFrameWndEx::OnShowPopupMenu(popup);
    }
    void OnCommandRange(UINT id) { commands.push_back(id); }
    void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdateStatus(CCmdUI* ui) { ui->SetCheck(1); }
    void OnUpdateGrid(CCmdUI* ui) { ui->SetText(L"&Grid lines"); }
    // Serves two kinds of update. For a popup m_pMenu is set and the entry is removed by position
    // while the update pass is still walking the menu, so that pass has to cope with a menu that
    // shrinks under it. For a bar m_pMenu is null and the button is disabled.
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

// The range handler also keeps the entries usable: MFC greys a menu command that has no handler.
// OnCreate is not virtual, so without ON_WM_CREATE the frame would come up with no bars.
BEGIN_MESSAGE_MAP(BarsFrame, CFrameWndEx)
ON_WM_CREATE()
ON_COMMAND_RANGE(40001, 40099, OnCommandRange)
ON_UPDATE_COMMAND_UI(ID_SAVE, OnUpdateSave)
ON_UPDATE_COMMAND_UI(ID_STATUS, OnUpdateStatus)
ON_UPDATE_COMMAND_UI(ID_GRID, OnUpdateGrid)
ON_UPDATE_COMMAND_UI(ID_RULER, OnUpdateRuler)
ON_REGISTERED_MESSAGE(AFX_WM_RESETMENU, OnResetMenu)
END_MESSAGE_MAP()

class BarsApp : public CWinAppEx {
public:
    // Sets the registry root that GetRegSectionPath builds on; the tests that save and load state
    // need it.
    BarsApp() { SetRegistryKey(L"ZtBarsTest"); }
};

// Messages as the application's loop handles them: the bars see keys before the windows.
void Pump() {
    MSG msg;
    // Returns when the queue is empty and does not wait for later messages. A message that
    // PreTranslateMessage takes is not dispatched, which is how Alt, letters and outside clicks
    // reach the menu bar while the frame has the focus.
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        CWinThread* thread = AfxGetApp();
        if (thread != nullptr && thread->PreTranslateMessage(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}
// Press and release are pumped separately, so everything the press starts, such as opening a
// popup, is finished before the release arrives.
void Key(int virtualKey) {
    zt::user::InjectKey(virtualKey, true);
    Pump();
    zt::user::InjectKey(virtualKey, false);
    Pump();
}

std::filesystem::path SnapshotPath(const std::string& name) {
    // Pictures go to the test binary directory when the variable is set, otherwise to the
    // temporary directory. An existing folder is not an error, and a later run with the same name
    // writes to the same path.
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const auto folder =
        (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "snapshots";
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

// Saves a window's picture as PNG and reads it back with libpng.
Picture Shot(HWND window, const std::string& name) {
    const auto path = SnapshotPath(name);
    // These are EXPECT checks, so a failed save or read marks the test as failed but still returns
    // a picture, which may be empty. Some callers ignore the result and only want the file.
    EXPECT_EQ(zt::user::SaveSnapshotPng(window, path.wstring().c_str()), S_OK);
    Picture picture;
    EXPECT_TRUE(ReadPng(path, picture)) << path;
    return picture;
}

// A rectangle of a child window in the coordinates of `top`'s snapshot.
CRect InWindow(HWND top, HWND child, CRect rect) {
    ::MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    CRect window;
    ::GetWindowRect(top, &window);
    // Subtracts the window's corner, not the client area's, because the snapshot includes the
    // caption and borders. With the window at (100, 80), a button corner at screen (110, 130)
    // becomes (10, 50).
    rect.OffsetRect(-window.left, -window.top);
    return rect;
}

// Clears the alpha byte: kRed, 0xFFE02020, becomes 0x00E02020, the form in which snapshot pixels
// are compared.
std::uint32_t Rgb(std::uint32_t argb) {
    return argb & 0x00FFFFFFu;
}

// Gives each test a fresh application and a visible frame with its bars filled and updated. Tests
// inject input, pump the queue, then look at the frame's records, the bars' state or a snapshot.
class BarsIntegration : public ::testing::Test {
protected:
    // The order matters: icons are written before Create(), which loads them, and the frame
    // becomes the main window before Idle(), so that the update handlers have run once. Tests rely
    // on Save being disabled and Status bar checked from the start.
    void SetUp() override {
        CMFCPopupMenu::SetForceMenuFocus(FALSE);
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
        // Cleared before the window goes, because MFC posts a quit message when the application's
        // main window is destroyed, and that would disturb the queue for later tests.
        app.m_pMainWnd = nullptr;
        if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        Pump();
    }
    // The application's idle time: command states of the bars.
    void Idle() {
        Pump();
        // The first Pump empties the queue, OnIdle asks the frame for the buttons' states, and the
        // second Pump delivers what that pass caused, such as repaints.
        app.OnIdle(0);
        Pump();
    }
    // The result is in the bar's client coordinates, as Click() expects; snapshots need InWindow()
    // as well.
    CPoint Centre(CMFCToolBar& bar, int index) {
        CRect r;
        bar.GetItemRect(index, &r);
        return r.CenterPoint();
    }

    // Declared before app, so it exists when BarsApp's constructor sets the registry key and is
    // destroyed after the application.
    zt::testing::TempRegistry registry;
    zt::testing::TempDir icons;
    BarsApp app;
    BarsFrame* frame = nullptr;
    zt::testing::ScriptedResponder responder;
};

TEST_F(BarsIntegration, FrameShowsTheMenuBarAndBothToolbars) {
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
    // Reads the pixel at the middle of a button, which falls in the coloured part of its icon.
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
    // Red needs no mask because the snapshot's top byte is clear.
    const int r = static_cast<int>(save >> 16), g = static_cast<int>((save >> 8) & 0xFF),
              b = static_cast<int>(save & 0xFF);
    // Grey means the three channels lie close together. The enabled green, 0x20B020, has a spread
    // of 0xB0 - 0x20 = 144 and would fail the limit of 16.
    EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), 16) << std::hex << save;
    // The menu bar's first entry shows dark text.
    CRect fileRect;
    frame->menuBar.GetItemRect(0, &fileRect);
    const CRect file = InWindow(top, frame->menuBar.m_hWnd, fileRect);
    // Counts pixels whose red and blue are both below 0x60. Asking for more than ten keeps a few
    // stray dark pixels from passing as text.
    int dark = 0;
    for (int y = file.top; y < file.bottom; ++y)
        for (int x = file.left; x < file.right; ++x)
            if ((shot.At(x, y) & 0xFF) < 0x60 && ((shot.At(x, y) >> 16) & 0xFF) < 0x60) ++dark;
    EXPECT_GT(dark, 10);
}

// Ink of a menu bar entry: pixels far from the bar's background.
int InkIn(const Picture& shot, const CRect& rect) {
    // The pixel just inside the corner stands for the background, so the rectangle must have no
    // text there.
    const std::uint32_t face = shot.At(rect.left + 1, rect.top + 1);
    int ink = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const std::uint32_t p = shot.At(x, y);
            // Sums the differences of the three channels, 0 to 765. On a face of 0xF0F0F0 black
            // text scores 720 and counts, while a light shade of 0xC0C0C0 scores 144 and does not.
            int distance = 0;
            for (int shift : {0, 8, 16})
                distance += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                     static_cast<int>((face >> shift) & 0xFF));
            if (distance > 200) ++ink;
        }
    return ink;
}

TEST_F(BarsIntegration, BarsFollowTheLook) {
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
        // Repaints everything at once, frame and child windows included, so the snapshot cannot
        // show the previous look.
        frame->RedrawWindow(nullptr, nullptr,
                            RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME | RDW_ALLCHILDREN);
        const Picture shot = Shot(frame->m_hWnd, std::string("bars_look_") + look.name);
        HWND top = frame->m_hWnd;
        CRect r;
        frame->menuBar.GetItemRect(0, &r);
        EXPECT_GT(InkIn(shot, InWindow(top, frame->menuBar.m_hWnd, r)), 10); // "File" readable
        frame->topBar.GetItemRect(0, &r);
        const CRect open = InWindow(top, frame->topBar.m_hWnd, r);
        // A look may change the bar around an icon but not the colours of an enabled one.
        EXPECT_EQ(shot.At(open.CenterPoint().x, open.CenterPoint().y), Rgb(kRed));
        // Sampled just right of Open and near its top, clear of its icon, to catch the bar's own
        // face.
        faces.push_back(shot.At(open.right + 1, open.top + 1));
    }
    // The manager is shared by the whole process, so the plain one is put back for the tests that
    // follow.
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
    std::sort(faces.begin(), faces.end());
    // Sorting brings equal colours together, which std::unique needs to drop them. The distance is
    // then the number of different faces, and at least four of the eight looks must differ.
    EXPECT_GT(std::unique(faces.begin(), faces.end()) - faces.begin(), 3); // the bars' face changes
}

TEST_F(BarsIntegration, HiddenAndFloatingBarsLeaveTheRow) {
    CRect menuRect, leftRect;
    frame->menuBar.GetWindowRect(&menuRect);
    // With the delay argument FALSE the layout is redone during the call, so the rectangles can be
    // read without pumping.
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
    // Floating frees the docked row just as hiding did: the left bar touches the menu bar again.
    EXPECT_EQ(leftRect.top, menuRect.bottom);
    // A floating bar still sends its commands to the frame.
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 0));
    Pump();
    // Exactly one command, so the floating bar's mini frame neither swallows it nor repeats it.
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));
}

TEST_F(BarsIntegration, SavedStatesBringBarsBackWhereTheyWere) {
    // Two profiles are used: "Docking" holds both bars docked and visible, "Moved" holds the top
    // bar floating and the left one hidden. Loading one after the other makes each bar change in
    // both directions.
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
    // The mini frame's rectangle is kept, not the bar's, as this is what must come back exactly.
    frame->topBar.GetParentMiniFrame()->GetWindowRect(&floated);
    frame->ShowPane(&frame->leftBar, FALSE, FALSE, FALSE);
    // Floating and hidden are saved too.
    const CString moved = app.GetRegSectionPath(L"Moved");
    ASSERT_TRUE(frame->topBar.SaveState(moved));
    ASSERT_TRUE(frame->leftBar.SaveState(moved));

    // Loaded into live bars in the opposite state, so LoadState has to dock the floating bar and
    // show the hidden one, not just fill new ones.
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
    // The numbers are streamed by hand so that a failure shows both rectangles.
    EXPECT_TRUE(mini == floated) << mini.left << "," << mini.top << " " << mini.Width() << "x"
                                 << mini.Height() << " vs " << floated.left << "," << floated.top << " "
                                 << floated.Width() << "x" << floated.Height();
    EXPECT_FALSE(frame->leftBar.IsVisible());
}

TEST_F(BarsIntegration, AClickOutsideClosesTheOpenMenu) {
    zt::testing::Click(frame->menuBar.m_hWnd, Centre(frame->menuBar, 0));
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Shot(nullptr, "bars_screen_file_menu");
    // The mouse passes through the loop's first step, as in the application.
    CRect client;
    frame->GetClientRect(&client);
    // Twenty pixels in from the client area's far corner, away from the bars and from the File
    // popup at the other end.
    const CPoint inside(client.right - 20, client.bottom - 20);
    CPoint screen = inside;
    frame->ClientToScreen(&screen);
    // Injected mouse input takes screen coordinates and waits in the queue until Pump(), hence the
    // conversion above.
    zt::user::InjectMouse(WM_LBUTTONDOWN, screen);
    zt::user::InjectMouse(WM_LBUTTONUP, screen);
    Pump();
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    // The same for the bar selected from the keyboard.
    Key(VK_MENU);
    // The index of the entry selected from the keyboard: 0 is File, and -1 means that no entry is
    // selected.
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 0);
    zt::user::InjectMouse(WM_LBUTTONDOWN, screen);
    zt::user::InjectMouse(WM_LBUTTONUP, screen);
    Pump();
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), -1);
    EXPECT_TRUE(frame->commands.empty());
}

TEST_F(BarsIntegration, ClicksReachTheFrameExceptOnDisabledButtons) {
    // Both flags come from the update handlers during SetUp's Idle(), not from FillBars.
    EXPECT_TRUE(frame->topBar.GetButton(1)->m_nStyle & TBBS_DISABLED);
    EXPECT_TRUE(frame->leftBar.GetButton(1)->m_nStyle & TBBS_CHECKED);
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 0));
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 1)); // disabled
    zt::testing::Click(frame->topBar.m_hWnd, Centre(frame->topBar, 2)); // separator
    zt::testing::Click(frame->leftBar.m_hWnd, Centre(frame->leftBar, 0));
    Pump();
    // Four clicks, two commands: the disabled button and the separator send nothing.
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN, ID_STANDARD}));
}

TEST_F(BarsIntegration, ToolTipsComeFromTheButtons) {
    CToolTipCtrl* tips = frame->topBar.GetToolTip();
    ASSERT_NE(tips, nullptr);
    // Tool ids are the button's index plus one, so 1 is Open, 3 the separator and 4 Copy.
    EXPECT_EQ(tips->GetText(&frame->topBar, 1), CString(L"Open"));
    EXPECT_EQ(tips->GetText(&frame->topBar, 4), CString(L"Copy the selection"));
    EXPECT_EQ(tips->GetText(&frame->topBar, 3), CString(L"")); // the separator has none
    // A process-wide switch that a bar takes up at its next AdjustLayout, so each change is
    // followed by one. It is turned on again for the other tests.
    CMFCToolBar::SetShowTooltips(FALSE);
    frame->topBar.AdjustLayout();
    EXPECT_EQ(frame->topBar.GetToolTip(), nullptr);
    CMFCToolBar::SetShowTooltips(TRUE);
    frame->topBar.AdjustLayout();
    EXPECT_NE(frame->topBar.GetToolTip(), nullptr);
}

TEST_F(BarsIntegration, AltThenLettersOpenMenusAndFireItems) {
    // Alt alone selects the bar; F opens File; O fires Open.
    Key(VK_MENU);
    EXPECT_EQ(frame->menuBar.GetKeyboardItem(), 0);
    Key('F');
    CMFCPopupMenu* popup = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(popup, nullptr);
    // Open, Save, the separator and Exit: separators count as items.
    EXPECT_EQ(popup->GetMenuItemCount(), 4);
    // Save is disabled: its letter does nothing and the menu stays.
    Key('S');
    EXPECT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Key('O');
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    // Also shows that S sent nothing, as ID_SAVE would stand in front of ID_OPEN.
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_OPEN}));

    // Alt held with V opens View; T, O go down two levels; G fires Grid.
    zt::user::InjectKey(VK_MENU, true);
    Pump();
    Key('V');
    // Alt is released only after V has opened the menu; the next check shows that the release does
    // not close it.
    zt::user::InjectKey(VK_MENU, false);
    Pump();
    CMFCPopupMenu* view = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(view, nullptr);
    CString entry;
    CMenu::FromHandle(view->GetHMenu())->GetMenuString(0, entry, MF_BYPOSITION);
    EXPECT_EQ(entry, CString(L"&Toolbars and bars"));
    // Set by OnShowPopupMenu, so the update pass that follows must leave the check mark of a
    // sub-menu entry alone.
    EXPECT_TRUE(::GetMenuState(view->GetHMenu(), 0, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(::GetMenuState(view->GetHMenu(), 1, MF_BYPOSITION) &
                MF_CHECKED); // Status bar, by its handler
    Shot(view->m_hWnd, "bars_view_popup");
    Key('T');
    Key('O');
    // The active menu is the deepest open popup, here Tools, while the bar's dropped-down menu
    // would still be View.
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

    // Escape closes without a command.
    Key(VK_MENU);
    Key('E');
    ASSERT_NE(frame->menuBar.GetDroppedDownMenu(), nullptr);
    Key(VK_ESCAPE);
    EXPECT_EQ(frame->menuBar.GetDroppedDownMenu(), nullptr);
    EXPECT_EQ(frame->commands.size(), 2u);
}

TEST_F(BarsIntegration, TheFrameChangesAPopupBeforeItShows) {
    // A click on Edit.
    zt::testing::Click(frame->menuBar.m_hWnd, Centre(frame->menuBar, 2));
    CMFCPopupMenu* popup = frame->menuBar.GetDroppedDownMenu();
    ASSERT_NE(popup, nullptr);
    // Three entries in MakeMenu, less the Paste that the frame removed.
    ASSERT_EQ(popup->GetMenuItemCount(), 2);
    CMenu* menu = CMenu::FromHandle(popup->GetHMenu());
    CString first, second;
    menu->GetMenuString(0, first, MF_BYPOSITION);
    menu->GetMenuString(1, second, MF_BYPOSITION);
    EXPECT_EQ(first, CString(L"&Copy"));
    EXPECT_EQ(second, CString(L"&Undo typing"));

    const Picture shot = Shot(popup->m_hWnd, "bars_edit_popup");
    // Taken while the popup is open; the click below closes it, after which the pointer must not
    // be used.
    const CRect copy = popup->GetItemRect(0), undo = popup->GetItemRect(1);
    EXPECT_EQ(shot.height, undo.bottom + 1); // two rows and the border: Paste is gone
    // The longer caption is drawn: ink reaches further right in the second row.
    auto rightmostInk = [&](const CRect& row) {
        // Finds the last column holding a pixel whose blue is below 0x50. The two rightmost
        // columns are left out, so the popup's border is not taken for text. A row without ink
        // gives 0.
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

TEST_F(BarsIntegration, ToolbarStateComesBackAndBadValuesAreIgnored) {
    const CString profile = app.GetRegSectionPath(L"Docking");
    ASSERT_TRUE(frame->topBar.SaveState(profile));
    // Lists the ids of all buttons in order, separators included, so one comparison covers number,
    // order and content.
    auto ids = [](CMFCToolBar& bar) {
        std::vector<UINT> out;
        for (int i = 0; i < bar.GetCount(); ++i)
            out.push_back(bar.GetButton(i)->m_nID);
        return out;
    };
    const std::vector<UINT> saved = ids(frame->topBar);

    frame->topBar.RemoveAllButtons();
    // Puts a different button on the bar first, so the load has to replace the contents; adding to
    // them would leave Exit in the list.
    frame->topBar.InsertButton(new CMFCToolBarButton(ID_EXIT, -1, L"Exit"));
    ASSERT_TRUE(frame->topBar.LoadState(profile));
    EXPECT_EQ(ids(frame->topBar), saved);
    EXPECT_EQ(frame->topBar.GetButton(1)->m_strText, CString(L"Save"));
    EXPECT_TRUE(frame->topBar.GetButton(2)->IsSeparator());
    // Image 2 and not 3, because the separator has no image of its own. A restored button must
    // find its old picture.
    EXPECT_EQ(frame->topBar.GetButton(3)->GetImage(), 2);

    // The top bar's value under the left bar's key, and damaged values, leave the bar alone.
    HKEY key = nullptr;
    // Opens the saved value directly, by the key name made from the bar's id. The section path is
    // joined without a separator, so it must end in one.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, profile + L"ToolBar-41002", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<BYTE> value(4096);
    DWORD size = static_cast<DWORD>(value.size()), type = 0;
    ASSERT_EQ(::RegQueryValueExW(key, L"Buttons", nullptr, &type, value.data(), &size), ERROR_SUCCESS);
    ::RegCloseKey(key);
    // The query put the real length into size, and the vector is cut to it so that the damaged
    // copies below start from the exact bytes. A value over 4096 bytes would make the query, and
    // so the test, fail.
    value.resize(size);
    // Writes any bytes under the left bar's key. A failed ASSERT inside leaves only this lambda,
    // not the test.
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
    // Read as a little-endian signed number, the four bytes from 8 become very large but stay
    // positive, so a check for negative values alone would not stop them.
    hugeCount[8] = 0xFF;
    hugeCount[11] = 0x7F;
    std::vector<BYTE> otherMagic = value;
    otherMagic[0] = 'X';
    const std::vector<UINT> left = ids(frame->leftBar);
    // The first value is undamaged but was saved by the other bar, so a sound format is not enough
    // to be accepted. The last one is empty. After each refusal the buttons must be as before,
    // which means that a load may not clear the bar until the value has been accepted.
    for (const auto& bytes : {value, truncated, longer, hugeCount, otherMagic, std::vector<BYTE>{}}) {
        store(bytes, REG_BINARY);
        EXPECT_FALSE(frame->leftBar.LoadState(profile));
        EXPECT_EQ(ids(frame->leftBar), left);
    }
    // The shared parameters (tool tips on or off) go with the profile too.
    CMFCToolBar::SetShowTooltips(FALSE);
    ASSERT_TRUE(CMFCToolBar::SaveParameters(profile));
    // Turned on before loading, so the FALSE checked below can only come from the profile.
    CMFCToolBar::SetShowTooltips(TRUE);
    ASSERT_TRUE(CMFCToolBar::LoadParameters(profile));
    EXPECT_FALSE(CMFCToolBar::GetShowTooltips());
    CMFCToolBar::SetShowTooltips(TRUE);
    EXPECT_FALSE(CMFCToolBar::LoadParameters(app.GetRegSectionPath(L"Nowhere")));

    // The undamaged bytes again, now under the wrong registry type; a key that does not exist
    // follows.
    store(value, REG_SZ);
    EXPECT_FALSE(frame->leftBar.LoadState(profile));
    EXPECT_FALSE(frame->leftBar.LoadState(app.GetRegSectionPath(L"Nowhere")));
    EXPECT_EQ(ids(frame->leftBar), left);
}

TEST_F(BarsIntegration, CustomiseDialogResetsTheMenuBar) {
    HMENU other = ::CreateMenu();
    ::AppendMenuW(other, MF_STRING, ID_EXIT, L"E&xit");
    // Swaps in a menu with a single entry. FALSE keeps it from becoming the default, so the three
    // entries from OnCreate remain what a reset returns to.
    frame->menuBar.CreateFromMenu(other, FALSE, FALSE);
    ::DestroyMenu(other);
    ASSERT_EQ(frame->menuBar.GetCount(), 1);

    // Answers are used in order: the first presses the reset command, the second closes the
    // dialog. That is why two questions are expected below.
    responder.Answer(L"Dialog", CMFCToolBarsCustomizeDialog::kResetMenuId);
    responder.Answer(L"Dialog", IDCANCEL);
    // Not deleted here, as this dialog destroys itself when it closes.
    auto* dialog = new CMFCToolBarsCustomizeDialog(frame, TRUE);
    EXPECT_TRUE(dialog->Create());
    EXPECT_EQ(frame->resets, 1);
    // OnResetMenu only counts its calls, so the three entries were restored by the dialog's side
    // of the reset and not by the frame.
    EXPECT_EQ(frame->menuBar.GetCount(), 3);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, L"Customize");
}

TEST_F(BarsIntegration, CreateFromMenuKeepsTheBarUnlessTheMenuChangedOrForced) {
    HMENU same = MakeMenu();
    // The button's address serves as a mark: the same pointer after the call means that the bar
    // was not rebuilt for an equal menu, although the handle is a different one.
    CMFCToolBarButton* before = frame->menuBar.GetButton(0);
    frame->menuBar.CreateFromMenu(same, FALSE, FALSE);
    EXPECT_EQ(frame->menuBar.GetButton(0), before);
    frame->menuBar.CreateFromMenu(same, FALSE, TRUE);
    // Checks presence and count only, since a rebuilt button may happen to get the old one's
    // address.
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

} // namespace
} // namespace bars_test
