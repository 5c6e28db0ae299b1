// A small application through its whole life: start, document template, frame, view and
// document in their order, a timer, commands along the route, a menu update pass, a modal
// dialog answered by the responder, a snapshot, and the close in its order with the exit code.
#include <afxwinappex.h>
#include <afxdialogex.h>

#include <testing/clock.h>
#include <testing/png_read.h>
#include <testing/registry.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace lifecycle_test {
namespace {

// What the application did, and what the frame saw before it went; reset by the test.
std::vector<std::string> events;
// One popup item as the update pass left it. The state keeps only the MF_GRAYED and MF_CHECKED
// bits, so other flags, such as the separator's, do not enter the comparison.
struct MenuItem {
    UINT id;
    std::wstring text;
    UINT state;
};
// Copied out by the frame's script, because the popup is a local there and is gone by the time the
// test compares it after AfxWinMain returns.
std::vector<MenuItem> menuAfterPass;
std::wstring frameTitle;
// Empty means that no snapshot was saved; the test stops at that before it reads any pixel.
std::filesystem::path snapshotFile;
CPoint viewOrigin; // the view's client origin in the frame's snapshot

enum : UINT {
    ID_ROUTE_1 = 32801, // view, document, frame and application handle it
    ID_ROUTE_2,         // document, frame and application
    ID_ROUTE_3,         // frame and application
    ID_ROUTE_4,         // application only
    ID_RANGE_FIRST = 32900,
    ID_RANGE_LAST = 32909,
    ID_MENU_ENABLE = 33001,
    ID_MENU_CHECK,
    ID_MENU_RENAME,
    ID_MENU_REMOVE,
    ID_MENU_AFTER_REMOVED,
    ID_MENU_NO_HANDLER,
    IDD_NAME = 200,
    IDC_NAME = 1001,
};
constexpr COLORREF kViewColour = RGB(0, 128, 255);

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    TestDoc() { events.push_back("doc made"); }
    ~TestDoc() override { events.push_back("doc deleted"); }
    BOOL OnNewDocument() override {
        events.push_back("doc new");
        return CDocument::OnNewDocument();
    }
    // Recorded twice in a run: once from within CDocument::OnNewDocument, which empties the
    // document first, and once as the document closes.
    void DeleteContents() override { events.push_back("doc delete contents"); }

protected:
    // Registered but not expected to run: the view comes earlier on the command route and handles
    // this command, so a "doc 1" among the events means the routing order broke.
    afx_msg void OnRoute1() { events.push_back("doc 1"); }
    afx_msg void OnRoute2() { events.push_back("doc 2"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(ID_ROUTE_1, OnRoute1)
ON_COMMAND(ID_ROUTE_2, OnRoute2)
END_MESSAGE_MAP()

class NameDlg : public CDialogEx {
public:
    NameDlg() : CDialogEx(IDD_NAME) {}
    CString name;

protected:
    // The same call serves both directions. When OK is pressed, it copies the text of the edit
    // control into name, which is why the caller can read name after DoModal returns IDOK.
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NAME, name); }
};

class TestView : public CView {
    DECLARE_DYNCREATE(TestView)
public:
    ~TestView() override { events.push_back("view deleted"); }
    // The event text itself tells whether the document was already attached, so a view updated too
    // early fails the comparison of events. The timer starts here and drives everything after
    // start-up.
    void OnInitialUpdate() override {
        events.push_back(GetDocument() != nullptr ? "view initial update with doc" : "view initial update");
        CView::OnInitialUpdate();
        SetTimer(1, 100, nullptr);
    }
    // Fills the client area, then outlines a rectangle with a one-pixel pen. Rectangle leaves out
    // its right and bottom bounds, so (10, 10, 60, 40) draws its edges at columns 10 and 59 and
    // rows 10 and 39; the pixel checks at 59 and 60 rely on this.
    void OnDraw(CDC* dc) override {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(&r, kViewColour);
        CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
        CPen* old = dc->SelectObject(&pen);
        // The hollow brush leaves the inside of the rectangle in the view's colour.
        dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(10, 10, 60, 40);
        // The pen is a local, so it must be out of the device context before its destructor
        // deletes it.
        dc->SelectObject(old);
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        events.push_back("view create");
        return CView::OnCreate(cs);
    }
    afx_msg void OnTimer(UINT_PTR id) {
        events.push_back("timer " + std::to_string(id));
        // One tick is enough: a timer left running could fire again as the clock advances, adding
        // a second "timer 1" and posting the script twice.
        KillTimer(id);
        // The rest of the script runs from the frame's queue.
        GetParentFrame()->PostMessage(WM_USER + 10);
    }
    afx_msg void OnRoute1() { events.push_back("view 1"); }
    // Records the offset within the range, whose two ends are both included: the script sends
    // 32903, which gives "view range 3".
    afx_msg void OnRange(UINT id) { events.push_back("view range " + std::to_string(id - ID_RANGE_FIRST)); }
    afx_msg void OnUpdateEnable(CCmdUI* ui) {
        events.push_back("update enable");
        ui->Enable(FALSE);
    }
    afx_msg void OnUpdateCheck(CCmdUI* ui) {
        events.push_back("update check");
        ui->SetCheck(1);
    }
    afx_msg void OnUpdateRename(CCmdUI* ui) {
        events.push_back("update rename");
        ui->SetText(L"Renamed");
    }
    // Removes the item while the pass is still walking the menu. Remove stands at position 3 and
    // After at 4; once Remove is gone, After slides to 3, and the pass has to visit it there
    // instead of skipping to the next position.
    afx_msg void OnUpdateRemove(CCmdUI* ui) {
        events.push_back("update remove at " + std::to_string(ui->m_nIndex));
        ui->m_pMenu->RemoveMenu(ui->m_nIndex, MF_BYPOSITION);
    }
    afx_msg void OnUpdateAfterRemoved(CCmdUI* ui) {
        events.push_back("update after removed at " + std::to_string(ui->m_nIndex));
    }
    // Does nothing when run, but its map entries matter: the framework greys an item that has no
    // command handler unless its update handler sets the enabled state. Check, Rename and After
    // stay enabled because of it.
    afx_msg void OnMenuCommand() {}
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
ON_WM_CREATE()
ON_WM_TIMER()
ON_COMMAND(ID_ROUTE_1, OnRoute1)
ON_COMMAND_RANGE(ID_RANGE_FIRST, ID_RANGE_LAST, OnRange)
ON_UPDATE_COMMAND_UI(ID_MENU_ENABLE, OnUpdateEnable)
ON_UPDATE_COMMAND_UI(ID_MENU_CHECK, OnUpdateCheck)
ON_UPDATE_COMMAND_UI(ID_MENU_RENAME, OnUpdateRename)
ON_UPDATE_COMMAND_UI(ID_MENU_REMOVE, OnUpdateRemove)
ON_UPDATE_COMMAND_UI(ID_MENU_AFTER_REMOVED, OnUpdateAfterRemoved)
ON_COMMAND(ID_MENU_ENABLE, OnMenuCommand)
ON_COMMAND(ID_MENU_CHECK, OnMenuCommand)
ON_COMMAND(ID_MENU_RENAME, OnMenuCommand)
ON_COMMAND(ID_MENU_AFTER_REMOVED, OnMenuCommand)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)
public:
    ~TestFrame() override { events.push_back("frame deleted"); }
    // Fixes the window at 240 by 160, the size the test expects of the snapshot image.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        cs.x = cs.y = 0;
        cs.cx = 240;
        cs.cy = 160;
        return CFrameWnd::PreCreateWindow(cs);
    }
    // Runs inside CFrameWnd::OnCreate, and the base call here creates the view. Recording before
    // each base call is what yields "frame create", "frame client", "view create", from the
    // outside in.
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override {
        events.push_back("frame client");
        return CFrameWnd::OnCreateClient(cs, context);
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        events.push_back("frame create");
        return CFrameWnd::OnCreate(cs);
    }
    // Recorded before the base call, since that call carries the whole shutdown of the document
    // and its frame, including the deletion of this object. Nothing after it may use the frame's
    // members.
    afx_msg void OnClose() {
        events.push_back("frame close");
        CFrameWnd::OnClose();
    }
    afx_msg void OnDestroy() {
        events.push_back("frame destroy");
        CFrameWnd::OnDestroy();
    }
    afx_msg void OnRoute1() { events.push_back("frame 1"); }
    afx_msg void OnRoute2() { events.push_back("frame 2"); }
    afx_msg void OnRoute3() { events.push_back("frame 3"); }
    afx_msg LRESULT OnScript(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_COMMAND(ID_ROUTE_1, OnRoute1)
ON_COMMAND(ID_ROUTE_2, OnRoute2)
ON_COMMAND(ID_ROUTE_3, OnRoute3)
ON_MESSAGE(WM_USER + 10, OnScript)
END_MESSAGE_MAP()

LRESULT TestFrame::OnScript(WPARAM, LPARAM) {
    // SendMessage returns only after the handler has run, so the five events are recorded in this
    // order and before those of the menu pass.
    for (UINT id :
         {UINT(ID_ROUTE_1), UINT(ID_ROUTE_2), UINT(ID_ROUTE_3), UINT(ID_ROUTE_4), UINT(ID_RANGE_FIRST + 3)})
        SendMessage(WM_COMMAND, id);

    // A popup's update pass: enable, check, rename, and an item that removes itself.
    CMenu popup;
    popup.CreatePopupMenu();
    popup.AppendMenu(MF_STRING, ID_MENU_ENABLE, L"Enable");
    popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenu(MF_STRING, ID_MENU_CHECK, L"Check");
    popup.AppendMenu(MF_STRING, ID_MENU_REMOVE, L"Remove");
    popup.AppendMenu(MF_STRING, ID_MENU_AFTER_REMOVED, L"After");
    popup.AppendMenu(MF_STRING, ID_MENU_RENAME, L"Rename");
    popup.AppendMenu(MF_STRING, ID_MENU_NO_HANDLER, L"Nobody");
    // Starts the update pass as opening the popup would, without showing it. The zero lParam marks
    // it as an ordinary menu and not the window menu. As the message is sent, the menu is already
    // updated when the loop below reads it.
    SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.m_hMenu), 0);
    menuAfterPass.clear();
    // Reads by position, since a separator has no command ID to look up. Seven items went in and
    // one removed itself, so six are read.
    for (UINT i = 0; i < popup.GetMenuItemCount(); ++i) {
        CString text;
        popup.GetMenuString(i, text, MF_BYPOSITION);
        menuAfterPass.push_back({popup.GetMenuItemID(static_cast<int>(i)), text.GetString(),
                                 popup.GetMenuState(i, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED)});
    }

    NameDlg dlg;
    if (dlg.DoModal() == IDOK) events.push_back("dialog ok " + std::string(CStringA(dlg.name)));

    CString text;
    GetWindowText(text);
    frameTitle = text.GetString();
    CRect frameRect;
    GetWindowRect(&frameRect);
    CPoint origin(0, 0);
    GetActiveView()->ClientToScreen(&origin);
    // The snapshot covers the whole window, with its caption and borders, while the view draws in
    // its own client coordinates. This offset turns a view point into an image pixel.
    viewOrigin = CPoint(origin - frameRect.TopLeft());
    // Paint messages otherwise wait until the queue has nothing else, which cannot happen while
    // this handler is still running.
    UpdateWindow();
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    snapshotFile = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / "mfc-lifecycle.png";
    std::filesystem::create_directories(snapshotFile.parent_path());
    if (FAILED(zt::user::SaveSnapshotPng(m_hWnd, snapshotFile.wstring().c_str()))) snapshotFile.clear();
    // Posted, not sent: closing deletes this frame, so the handler must have returned first.
    PostMessage(WM_CLOSE);
    return 0;
}

class TestApp : public CWinAppEx {
public:
    explicit TestApp(zt::testing::ManualClock& clock) : clock_(clock) {}
    TestFrame* frame = nullptr;

    BOOL InitInstance() override {
        events.push_back("init");
        CWinAppEx::InitInstance();
        SetRegistryKey(L"ZtTest");
        // The application takes over the template and deletes it at the end.
        AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame),
                                              RUNTIME_CLASS(TestView)));
        CCommandLineInfo info;
        ParseCommandLine(info);
        // With no arguments on the command line, the default shell command is a new file. It makes
        // the document, frame and view, so all their creation events fall between "init" and "init
        // done".
        if (!ProcessShellCommand(info)) return FALSE;
        frame = static_cast<TestFrame*>(m_pMainWnd);
        events.push_back("init done");
        return TRUE;
    }
    // The 3 becomes the result of AfxWinMain, whatever the base class returns.
    int ExitInstance() override {
        events.push_back("exit");
        CWinAppEx::ExitInstance();
        return 3;
    }
    BOOL SaveState(LPCTSTR section, CFrameImpl* impl) override {
        events.push_back("save state");
        return CWinAppEx::SaveState(section, impl);
    }
    BOOL OnIdle(LONG count) override {
        // The base reports FALSE once no idle work is left. Each such pass moves the clock by 100,
        // the same figure as the view's timer period, so the test needs no real waiting.
        const BOOL more = CWinAppEx::OnIdle(count);
        // Time moves only while the application waits.
        if (!more) clock_.Advance(100);
        return more;
    }

protected:
    afx_msg void OnRoute1() { events.push_back("app 1"); }
    afx_msg void OnRoute4() { events.push_back("app 4"); }
    DECLARE_MESSAGE_MAP()

private:
    // Borrowed, so the clock must outlive the application; the test declares it first.
    zt::testing::ManualClock& clock_;
};
BEGIN_MESSAGE_MAP(TestApp, CWinAppEx)
ON_COMMAND(ID_ROUTE_1, OnRoute1)
ON_COMMAND(ID_ROUTE_4, OnRoute4)
END_MESSAGE_MAP()

// The colour of a pixel of a PNG file, read with libpng.
std::optional<COLORREF> PngPixel(const std::filesystem::path& file, int x, int y, int* width, int* height) {
    const auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    // An unreadable file leaves width and height untouched, and the empty result equals no colour,
    // so the caller's check fails.
    if (!png) return std::nullopt;
    *width = png->width;
    *height = png->height;
    // Three bytes per pixel in rows without padding: in an image 240 wide, the pixel (2, 1) starts
    // at byte (240 + 2) * 3 = 726.
    const png_byte* p = &png->bytes[(static_cast<size_t>(y) * png->width + static_cast<size_t>(x)) * 3];
    return RGB(p[0], p[1], p[2]);
}

TEST(AppLifecycle, StartsRunsAndClosesInTheDesignedOrder) {
    // The records are globals and outlive a run, so anything left from an earlier one must go
    // before comparing.
    events.clear();
    zt::testing::TempRegistry registry;
    zt::win::ResetRegistryStores();
    zt::testing::ManualClock clock;
    zt::testing::ScriptedResponder responder;
    // The 1001 is the value of IDC_NAME and must change with it. The text passes from the edit
    // control through DDX_Text into name and ends as the event "dialog ok hello".
    responder.Answer(L"Dialog", IDOK, L"1001=hello");
    zt::mfc::DialogTemplate name;
    name.caption = L"Name";
    name.size = CSize(200, 80);
    name.items = {{L"Edit", L"", IDC_NAME, WS_TABSTOP, CRect(10, 10, 190, 30)},
                  {L"Button", L"OK", IDOK, BS_DEFPUSHBUTTON, CRect(10, 45, 90, 70)},
                  {L"Button", L"Cancel", IDCANCEL, BS_PUSHBUTTON, CRect(110, 45, 190, 70)}};
    // Must come before AfxWinMain, since the dialog opens and closes within that call.
    AfxRegisterDialogTemplate(IDD_NAME, name);

    menuAfterPass.clear();
    frameTitle.clear();
    snapshotFile.clear();
    // AfxWinMain is not handed an application; it finds the one that registered itself on
    // construction, so this object must exist first.
    TestApp app(clock);
    char program[] = "lifecycle";
    char* argv[] = {program};
    EXPECT_EQ(AfxWinMain(1, argv), 3);
    const std::vector<std::string> expected = {
        "init", "doc made", "frame create", "frame client", "view create", "doc new", "doc delete contents",
        "view initial update with doc", "init done", "timer 1",
        // Commands: view, document, frame, application, in that order.
        "view 1", "doc 2", "frame 3", "app 4", "view range 3",
        // The update pass asks each handled item once; the one after the removed item is asked at
        // the position it moved to.
        "update enable", "update check", "update remove at 3", "update after removed at 3", "update rename",
        "dialog ok hello",
        // Close: the frame, the workspace, the document's frames, the document, the end.
        "frame close", "save state", "frame destroy", "view deleted", "frame deleted", "doc delete contents",
        "doc deleted", "exit"};
    // Compares the whole sequence, so an extra, missing or misplaced event fails, such as a second
    // handler answering the same command.
    EXPECT_EQ(events, expected);
    auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, L"Dialog");
    EXPECT_EQ(asked[0].caption, L"Name");
    EXPECT_EQ(app.m_pMainWnd, nullptr);

    // The pass left: Enable greyed, the separator, Check checked, After, Renamed, and the item
    // without a handler greyed; Remove is gone.
    const std::vector<std::tuple<UINT, std::wstring, UINT>> menu = {
        {ID_MENU_ENABLE, L"Enable", MF_GRAYED}, {0, L"", 0},
        {ID_MENU_CHECK, L"Check", MF_CHECKED},  {ID_MENU_AFTER_REMOVED, L"After", 0},
        {ID_MENU_RENAME, L"Renamed", 0},        {ID_MENU_NO_HANDLER, L"Nobody", MF_GRAYED}};
    ASSERT_EQ(menuAfterPass.size(), menu.size());
    for (size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menuAfterPass[i].id, std::get<0>(menu[i])) << i;
        EXPECT_EQ(menuAfterPass[i].text, std::get<1>(menu[i])) << i;
        EXPECT_EQ(menuAfterPass[i].state, std::get<2>(menu[i])) << i;
    }
    EXPECT_EQ(frameTitle, L"Untitled - " + std::wstring(app.m_pszAppName));

    // The snapshot shows the frame with its view: the view's colour, and its black rectangle.
    ASSERT_FALSE(snapshotFile.empty());
    int width = 0, height = 0;
    // View point (100, 60) lies right of and below the rectangle, so only the background fill can
    // colour it.
    EXPECT_EQ(PngPixel(snapshotFile, viewOrigin.x + 100, viewOrigin.y + 60, &width, &height), kViewColour);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 160);
    EXPECT_EQ(PngPixel(snapshotFile, viewOrigin.x + 10, viewOrigin.y + 20, &width, &height), RGB(0, 0, 0));
    EXPECT_EQ(PngPixel(snapshotFile, viewOrigin.x + 59, viewOrigin.y + 20, &width, &height), RGB(0, 0, 0));
    EXPECT_EQ(PngPixel(snapshotFile, viewOrigin.x + 60, viewOrigin.y + 20, &width, &height), kViewColour);
    zt::win::ResetRegistryStores();
}


// The message loop offers each message to PreTranslateMessage before the window gets it.
class PlainFrame : public CFrameWnd {
public:
    // Points at the application's list, which outlives the frame; it must be set before any
    // message arrives.
    std::vector<std::string>* seen = nullptr;

protected:
    afx_msg LRESULT OnFive(WPARAM, LPARAM) {
        seen->push_back("window 5");
        return 0;
    }
    afx_msg LRESULT OnSix(WPARAM, LPARAM) {
        seen->push_back("window 6");
        // Closing from the last message ends the run only after the fate of the earlier one has
        // been decided.
        PostMessage(WM_CLOSE);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PlainFrame, CFrameWnd)
ON_MESSAGE(WM_USER + 5, OnFive)
ON_MESSAGE(WM_USER + 6, OnSix)
END_MESSAGE_MAP()

class FilteringApp : public CWinApp {
public:
    std::vector<std::string> seen;
    BOOL InitInstance() override {
        auto* frame = new PlainFrame; // deletes itself with its window
        frame->seen = &seen;
        if (!frame->LoadFrame(0, WS_OVERLAPPEDWINDOW)) return FALSE;
        // Makes this the main window, whose destruction ends the message loop.
        m_pMainWnd = frame;
        // Both must be posted: a sent message goes straight to the window procedure and bypasses
        // PreTranslateMessage.
        frame->PostMessage(WM_USER + 5);
        frame->PostMessage(WM_USER + 6);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_USER + 5) {
            seen.push_back("filter 5");
            return TRUE; // consumed: the window never sees it
        }
        // WM_USER + 6 takes this way and is dispatched as usual, which shows that the filter stops
        // only what it consumes.
        return CWinApp::PreTranslateMessage(msg);
    }
};

TEST(AppLifecycle, TheLoopOffersMessagesToPreTranslateMessageFirst) {
    FilteringApp app;
    char program[] = "filtering";
    char* argv[] = {program};
    // ExitInstance is not overridden here, so the result is the exit code of the quit message, 0.
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    EXPECT_EQ(app.seen, (std::vector<std::string>{"filter 5", "window 6"}));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

} // namespace
} // namespace lifecycle_test
