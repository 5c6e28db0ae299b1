// The docking frame: panes docked, tabbed, floating and auto-hidden around a view; ShowPane;
// smart docking, the pane menu, tabs and splitters driven by the mouse; the idle command pass.
#include "docking_frame.h"

namespace docking_test {
namespace {

TEST_F(Docking, EdgePanesAndFixedBarsSurroundTheView) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CRect client;
    frame->GetClientRect(&client);
    const CRect bar = RectIn(&frame->toolbar, frame), view = RectIn(&frame->view, frame);
    const CRect files = RectIn(&frame->files, frame), classes = RectIn(&frame->classes, frame);
    const CRect output = RectIn(&frame->output, frame), props = RectIn(&frame->props, frame);
    EXPECT_EQ(bar, CRect(0, 0, client.right, 24));
    // Left: the two panes share the edge's height, one above the other, 180 wide.
    EXPECT_EQ(files.left, 0);
    EXPECT_EQ(files.top, 24);
    EXPECT_EQ(files.Width(), 180);
    EXPECT_EQ(classes.left, 0);
    EXPECT_EQ(classes.top, files.bottom + CDockingManager::kSplitter);
    EXPECT_EQ(classes.bottom, client.bottom);
    EXPECT_EQ(props.right, client.right);
    EXPECT_EQ(props.Width(), 160);
    EXPECT_EQ(output.Height(), 120);
    EXPECT_EQ(output.bottom, client.bottom);
    EXPECT_EQ(output.left, files.right + CDockingManager::kSplitter);
    EXPECT_EQ(output.right, props.left - CDockingManager::kSplitter);
    EXPECT_EQ(view, CRect(files.right + CDockingManager::kSplitter, 24,
                          props.left - CDockingManager::kSplitter, output.top - CDockingManager::kSplitter));
    // The caption is outside the client area; the pane's content fills the client area.
    CRect paneClient;
    frame->files.GetClientRect(&paneClient);
    EXPECT_EQ(paneClient.Width(), 180);
    EXPECT_LT(paneClient.Height(), files.Height());
    EXPECT_GT(frame->files.adjusted, 0);
    EXPECT_TRUE(frame->files.IsDocked());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_LEFT);
}

// The whole layout: Files and Classes tabbed on the left, Properties floating, Output hidden
// on the bottom edge's bar.
TEST_F(Docking, DefaultLayoutTabsFloatsAndAutoHides) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(frame->classes.GetParentTabbedPane(), container);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    ASSERT_EQ(tabs->GetTabsNum(), 2);
    EXPECT_EQ(tabs->GetTabWnd(0)->m_hWnd, frame->files.m_hWnd);
    EXPECT_EQ(tabs->GetTabWnd(1)->m_hWnd, frame->classes.m_hWnd);
    EXPECT_EQ(tabs->GetActiveTab(), 1);
    CString caption;
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Classes");
    EXPECT_TRUE(container->IsDocked());
    EXPECT_EQ(RectIn(container, frame).Width(), 180);
    EXPECT_TRUE(frame->files.IsTabbed());
    EXPECT_TRUE(frame->classes.IsVisible());
    EXPECT_FALSE(frame->files.IsWindowVisible()); // behind the active tab

    CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(frame->props.IsFloating());
    CRect floating;
    mini->GetWindowRect(&floating);
    EXPECT_EQ(floating, CRect(500, 300, 700, 500));
    EXPECT_TRUE(frame->props.IsVisible());

    EXPECT_TRUE(frame->output.IsAutoHideMode());
    EXPECT_FALSE(frame->output.IsWindowVisible());
    EXPECT_TRUE(frame->output.IsVisible()); // its button is on the bar
    const CRect bar = frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.Height(), CDockingManager::kAutoHideBarSize);
    const CRect view = RectIn(&frame->view, frame);
    EXPECT_EQ(view.bottom, bar.top);
    EXPECT_EQ(view.right, client.right);
}

TEST_F(Docking, ShowPaneSlidesAnAutoHiddenPaneInAndOut) {
    TestFrame* frame = MakeFrame();
    const CRect viewBefore = RectIn(&frame->view, frame);
    frame->ShowPane(&frame->output, TRUE, FALSE, TRUE);
    zt::testing::PumpUntilIdle();
    EXPECT_TRUE(frame->output.IsSlidIn());
    EXPECT_TRUE(frame->output.IsWindowVisible());
    const CRect slid = RectIn(&frame->output, frame);
    // Over the view, against the bar, as high as it was docked; the view keeps its place.
    EXPECT_EQ(slid.bottom, viewBefore.bottom);
    EXPECT_EQ(slid.Height(), 120);
    EXPECT_EQ(RectIn(&frame->view, frame), viewBefore);
    EXPECT_EQ(::GetWindow(frame->m_hWnd, GW_CHILD), frame->output.m_hWnd); // on top

    // A click on its button slides it back; another slides it in again.
    const CRect button = frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom);
    zt::testing::Click(frame->GetDockingManager()->GetAutoHideBarWindow(CDockingManager::EdgeBottom),
                       CPoint(8, 8));
    EXPECT_FALSE(frame->output.IsSlidIn());
    EXPECT_FALSE(frame->output.IsWindowVisible());
    zt::testing::Click(frame->GetDockingManager()->GetAutoHideBarWindow(CDockingManager::EdgeBottom),
                       CPoint(8, 8));
    EXPECT_TRUE(frame->output.IsSlidIn());
    EXPECT_FALSE(button.IsRectEmpty());

    // Hidden: no button, no room for the bar.
    frame->ShowPane(&frame->output, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->output.IsVisible());
    EXPECT_TRUE(frame->GetDockingManager()->GetAutoHideBarRect(CDockingManager::EdgeBottom).IsRectEmpty());
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(RectIn(&frame->view, frame).bottom, client.bottom);

    // Pinned again: docked on its edge with its height.
    frame->ShowPane(&frame->output, TRUE, FALSE, FALSE);
    frame->output.ToggleAutoHide();
    EXPECT_FALSE(frame->output.IsAutoHideMode());
    EXPECT_TRUE(frame->output.IsDocked());
    EXPECT_EQ(RectIn(&frame->output, frame).Height(), 120);
    EXPECT_EQ(RectIn(&frame->output, frame).bottom, client.bottom);
}

TEST_F(Docking, ShowPaneHidesAndShowsDockedTabbedAndFloatingPanes) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    // One tab hidden: the other stays; both hidden: the container goes from the layout.
    frame->ShowPane(&frame->classes, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->classes.IsVisible());
    EXPECT_TRUE(frame->files.IsVisible());
    EXPECT_EQ(container->GetUnderlyingWindow()->GetActiveTab(), 0);
    frame->ShowPane(&frame->files, FALSE, FALSE, FALSE);
    EXPECT_FALSE(container->IsWindowVisible());
    EXPECT_EQ(RectIn(&frame->view, frame).left, 0);
    frame->ShowPane(&frame->classes, TRUE, FALSE, TRUE);
    EXPECT_TRUE(container->IsWindowVisible());
    EXPECT_TRUE(frame->classes.IsVisible());
    EXPECT_FALSE(frame->files.IsVisible());
    EXPECT_EQ(RectIn(&frame->view, frame).left, 180 + CDockingManager::kSplitter);

    frame->ShowPane(&frame->props, FALSE, FALSE, FALSE);
    EXPECT_FALSE(frame->props.IsVisible());
    EXPECT_FALSE(frame->props.GetParentMiniFrame()->IsWindowVisible());
    frame->ShowPane(&frame->props, TRUE, FALSE, FALSE);
    EXPECT_TRUE(frame->props.GetParentMiniFrame()->IsWindowVisible());
}

// A delayed show or hide leaves the layout to the frame's next idle pass, which makes it once.
TEST_F(Docking, ADelayedShowPaneLaysTheFrameOutAtItsNextIdle) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    const CRect view = RectIn(&frame->view, frame);
    frame->ShowPane(&frame->props, FALSE, TRUE, FALSE);
    EXPECT_FALSE(frame->props.IsVisible());
    EXPECT_EQ(RectIn(&frame->view, frame), view);
    IdlePass(frame);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(RectIn(&frame->view, frame).right, client.right);
    frame->props.ShowPane(TRUE, TRUE, FALSE);
    IdlePass(frame);
    EXPECT_EQ(RectIn(&frame->view, frame), view);
    EXPECT_FALSE(frame->GetDockingManager()->IsLayoutPending());
}

TEST_F(Docking, ClosingTheLastTabDestroysTheContainer) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    const HWND containerWnd = container->m_hWnd;
    // Docking one tab elsewhere leaves a container of one.
    ASSERT_TRUE(frame->files.DockToFrameWindow(CBRS_ALIGN_RIGHT));
    EXPECT_FALSE(frame->files.IsTabbed());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_RIGHT);
    ASSERT_TRUE(::IsWindow(containerWnd));
    EXPECT_EQ(container->GetTabsNum(), 1);
    // The last one out: the container is gone and its place with it.
    ASSERT_TRUE(container->RemovePane(&frame->classes));
    zt::testing::PumpUntilIdle();
    EXPECT_FALSE(::IsWindow(containerWnd));
    EXPECT_FALSE(frame->classes.IsTabbed());
    for (CBasePane* pane : frame->GetDockingManager()->GetPanes())
        EXPECT_NE(pane->m_hWnd, containerWnd);
    EXPECT_TRUE(::IsWindow(frame->classes.m_hWnd));
}

TEST_F(Docking, DockToWindowSharesTheTargetsPlace) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    // Properties below Output on the bottom edge becomes: Output, then Properties beside it.
    ASSERT_TRUE(frame->props.DockToWindow(&frame->output, CBRS_ALIGN_RIGHT));
    zt::testing::PumpUntilIdle();
    const CRect output = RectIn(&frame->output, frame), props = RectIn(&frame->props, frame);
    EXPECT_EQ(frame->props.GetCurrentAlignment(), CBRS_ALIGN_BOTTOM);
    EXPECT_EQ(props.top, output.top);
    EXPECT_EQ(props.Height(), output.Height());
    EXPECT_EQ(props.left, output.right + CDockingManager::kSplitter);
    // Attaching to a pane makes a container in its place.
    CDockablePane* container = nullptr;
    ASSERT_NE(frame->classes.AttachToTabWnd(&frame->output, DM_SHOW, TRUE, &container), nullptr);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(RectIn(container, frame), output);
    EXPECT_EQ(static_cast<CBaseTabbedPane*>(container)->GetTabsNum(), 2);
}

// Panes docked beside each other keep the sizes they were made with, in proportion, within the
// edge's room; a pane made without a size shares its target's room half and half.
TEST_F(Docking, PanesDockedBesideShareTheEdgeByTheSizesTheyWereMadeWith) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    auto make = [&](LPCTSTR title, UINT id, CRect rect) {
        auto* pane = new ColourPane(RGB(0, 0, 200)); // goes with its window
        EXPECT_TRUE(pane->Create(title, frame, rect, TRUE, id,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_BOTTOM));
        pane->SetAutoDestroy(TRUE);
        return pane;
    };
    // Output was made 400 wide; the two new ones 300 and 100.
    ColourPane* wide = make(L"Wide", 511, CRect(0, 0, 300, 100));
    ColourPane* narrow = make(L"Narrow", 512, CRect(0, 0, 100, 100));
    ASSERT_TRUE(wide->DockToWindow(&frame->output, CBRS_ALIGN_RIGHT));
    ASSERT_TRUE(narrow->DockToWindow(wide, CBRS_ALIGN_RIGHT));
    zt::testing::PumpUntilIdle();
    const CRect output = RectIn(&frame->output, frame), w = RectIn(wide, frame), n = RectIn(narrow, frame);
    const int room = n.right - output.left - 2 * CDockingManager::kSplitter;
    EXPECT_NEAR(output.Width(), room * 400 / 800, 1);
    EXPECT_NEAR(w.Width(), room * 300 / 800, 1);
    EXPECT_NEAR(n.Width(), room * 100 / 800, 1);
    EXPECT_EQ(w.left, output.right + CDockingManager::kSplitter);
    EXPECT_EQ(n.left, w.right + CDockingManager::kSplitter);
    EXPECT_EQ(w.Height(), output.Height());

    ColourPane* sizeless = make(L"Sizeless", 513, CRect(0, 0, 0, 0));
    ASSERT_TRUE(sizeless->DockToWindow(&frame->output, CBRS_ALIGN_LEFT));
    zt::testing::PumpUntilIdle();
    const CRect s = RectIn(sizeless, frame), o = RectIn(&frame->output, frame);
    EXPECT_EQ(o.left, s.right + CDockingManager::kSplitter);
    EXPECT_NEAR(s.Width(), o.Width(), 1);
    EXPECT_NEAR(RectIn(wide, frame).Width(), w.Width(), 1);
}

// A pane docked across its target's neighbours splits the target's place; panes docked on one
// side of the same target lie there in the order they were docked; the layout keeps the splits,
// and a split left with one pane gives that pane its room back.
TEST_F(Docking, DockToWindowPutsThePaneOnTheSideItNamesInTheOrderDocked) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    std::vector<ColourPane*> made;
    for (UINT id = 521; id <= 524; ++id) {
        auto* pane = new ColourPane(RGB(0, 0, 40 * (id - 520))); // goes with its window
        ASSERT_TRUE(pane->Create(L"Part", frame, CRect(0, 0, 100, 100), TRUE, id,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_BOTTOM));
        pane->SetAutoDestroy(TRUE);
        made.push_back(pane);
    }
    ColourPane *above1 = made[0], *above2 = made[1], *right1 = made[2], *right2 = made[3];
    ColourPane* output = &frame->output;
    // Output runs along the bottom edge: "top" and "right" are both across or along it.
    ASSERT_TRUE(above1->DockToWindow(output, CBRS_ALIGN_TOP));
    ASSERT_TRUE(above2->DockToWindow(output, CBRS_ALIGN_TOP));
    ASSERT_TRUE(right1->DockToWindow(output, CBRS_ALIGN_RIGHT));
    ASSERT_TRUE(right2->DockToWindow(output, CBRS_ALIGN_RIGHT));
    zt::testing::PumpUntilIdle();
    auto rects = [&] {
        std::vector<CRect> out;
        for (CWnd* wnd : {static_cast<CWnd*>(output), static_cast<CWnd*>(above1), static_cast<CWnd*>(above2),
                          static_cast<CWnd*>(right1), static_cast<CWnd*>(right2)})
            out.push_back(RectIn(wnd, frame));
        return out;
    };
    const std::vector<CRect> r = rects();
    const CRect o = r[0], a1 = r[1], a2 = r[2], r1 = r[3], r2 = r[4];
    constexpr int gap = CDockingManager::kSplitter;
    EXPECT_EQ(a2.top, a1.bottom + gap);
    EXPECT_EQ(o.top, a2.bottom + gap);
    EXPECT_EQ(a1.left, o.left);
    EXPECT_EQ(a1.right, r2.right); // the stack spans the split of Output and its right neighbours
    EXPECT_EQ(r1.left, o.right + gap);
    EXPECT_EQ(r2.left, r1.right + gap);
    EXPECT_EQ(r1.top, o.top);
    EXPECT_EQ(r2.bottom, o.bottom);
    EXPECT_EQ(o.bottom, RectIn(&frame->classes, frame).bottom);
    for (ColourPane* pane : made)
        EXPECT_EQ(pane->GetCurrentAlignment(), CBRS_ALIGN_BOTTOM);

    // The saved layout brings the splits back as they were.
    CDockingManager* manager = frame->GetDockingManager();
    ASSERT_TRUE(manager->ApplyLayout(manager->SerializeLayout()));
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(rects(), r);

    // The splitter between Output and its right neighbour moves room between the two.
    const CPoint between(o.right + gap / 2, o.CenterPoint().y);
    const int splitter = manager->HitSlotSplitter(between);
    ASSERT_GE(splitter, 0);
    manager->StartSlotSplitterDrag(splitter, between);
    manager->DragSlotSplitter(splitter, between + CSize(-30, 0));
    EXPECT_EQ(RectIn(output, frame).right, o.right - 30);
    EXPECT_EQ(RectIn(right1, frame).left, r1.left - 30);
    EXPECT_EQ(RectIn(right1, frame).right, r1.right);

    // Without its right neighbours Output has the stack's width again.
    manager->UndockPane(right1);
    right2->DestroyWindow();
    frame->RecalcLayout();
    EXPECT_EQ(RectIn(output, frame).left, a1.left);
    EXPECT_EQ(RectIn(output, frame).right, a1.right);
}

TEST_F(Docking, SmartDockingDropsAPaneOnAnEdgeMarker) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = StartDrag(frame, &frame->files);
    ASSERT_TRUE(manager->IsDragging());
    const CRect marker = manager->GetMarkerRect(CDockingManager::EdgeRight);
    ASSERT_FALSE(marker.IsRectEmpty());
    Mouse(WM_MOUSEMOVE, ToScreen(frame, marker));
    Mouse(WM_LBUTTONUP, ToScreen(frame, marker));
    EXPECT_FALSE(manager->IsDragging());
    EXPECT_EQ(frame->files.GetCurrentAlignment(), CBRS_ALIGN_RIGHT);
    CRect client;
    frame->GetClientRect(&client);
    EXPECT_EQ(RectIn(&frame->files, frame).right, client.right);
    // Classes has the left edge to itself now.
    EXPECT_EQ(RectIn(&frame->classes, frame).top, 24);
}

TEST_F(Docking, SmartDockingOnTheCentreMarkerTabsAndElsewhereFloats) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    CDockingManager* manager = StartDrag(frame, &frame->classes);
    // Over Output: the centre marker appears on it.
    const CPoint overOutput = ToScreen(frame, RectIn(&frame->output, frame));
    Mouse(WM_MOUSEMOVE, overOutput);
    const CRect centre = manager->GetCentreMarkerRect();
    ASSERT_FALSE(centre.IsRectEmpty());
    Mouse(WM_LBUTTONUP, ToScreen(frame, centre));
    ASSERT_TRUE(frame->classes.IsTabbed());
    EXPECT_EQ(frame->classes.GetParentTabbedPane(), frame->output.GetParentTabbedPane());

    // Dropped on no marker: the pane floats where it was let go.
    StartDrag(frame, &frame->props);
    const CPoint nowhere = ToScreen(frame, CRect(300, 100, 302, 102));
    Mouse(WM_MOUSEMOVE, nowhere);
    Mouse(WM_LBUTTONUP, nowhere);
    ASSERT_TRUE(frame->props.IsFloating());
    CRect mini;
    frame->props.GetParentMiniFrame()->GetWindowRect(&mini);
    EXPECT_TRUE(mini.PtInRect(nowhere));
    // A short press is a click, not a drag.
    Mouse(WM_LBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_LBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsDocked());
    EXPECT_FALSE(manager->IsDragging());
}

TEST_F(Docking, PaneMenuResultReachesThePaneAfterTheMenuCloses) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_TABBED_DOCUMENT);
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_AUTOHIDE);
    responder.Answer(L"PopupMenu", AFX_PANE_MENU_HIDE);
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsDocked()); // the pane acts on that entry itself
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->files));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->files));
    EXPECT_TRUE(frame->files.IsAutoHideMode());
    Mouse(WM_RBUTTONDOWN, CaptionPoint(&frame->output));
    Mouse(WM_RBUTTONUP, CaptionPoint(&frame->output));
    EXPECT_EQ(frame->files.menuResults,
              (std::vector<int>{AFX_PANE_MENU_TABBED_DOCUMENT, AFX_PANE_MENU_AUTOHIDE}));
    EXPECT_EQ(frame->output.menuResults, std::vector<int>{AFX_PANE_MENU_HIDE});
    EXPECT_FALSE(frame->output.IsVisible());
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 3u);
    std::vector<int> ids;
    for (const auto& choice : asked[0].choices)
        ids.push_back(choice.id);
    EXPECT_EQ(ids,
              (std::vector<int>{AFX_PANE_MENU_FLOATING, AFX_PANE_MENU_DOCKING, AFX_PANE_MENU_TABBED_DOCUMENT,
                                AFX_PANE_MENU_AUTOHIDE, AFX_PANE_MENU_HIDE}));
}

TEST_F(Docking, ClickingATabOfATabbedPaneSwitchesItsCaption) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    CRect tab;
    ASSERT_TRUE(tabs->GetTabRect(0, tab));
    zt::testing::Click(tabs->m_hWnd, tab.CenterPoint());
    EXPECT_EQ(tabs->GetActiveTab(), 0);
    CString caption;
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Files");
    EXPECT_TRUE(frame->files.IsWindowVisible());
    EXPECT_FALSE(frame->classes.IsWindowVisible());
    // A renamed pane renames its tab and, when active, the caption.
    frame->files.SetWindowText(L"Project");
    container->GetWindowText(caption);
    EXPECT_EQ(caption, L"Project");
}

TEST_F(Docking, ControlsInPanesGetTheFramesCommandStateAtIdle) {
    TestFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->props.IsFloating()); // not a descendant of the frame
    frame->refreshEnabled = false;
    IdlePass(frame);
    EXPECT_FALSE(frame->refresh.IsWindowEnabled());
    frame->refreshEnabled = true;
    frame->props.DockToFrameWindow(CBRS_ALIGN_RIGHT);
    IdlePass(frame);
    EXPECT_TRUE(frame->refresh.IsWindowEnabled());
}

TEST_F(Docking, AFloatingPaneDraggedByItsCaptionDocksOnAMarker) {
    TestFrame* frame = MakeFrame();
    CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
    ASSERT_NE(mini, nullptr);
    CRect r;
    mini->GetWindowRect(&r);
    const CPoint start(r.left + 30, r.top + 5);
    Mouse(WM_LBUTTONDOWN, start);
    Mouse(WM_MOUSEMOVE, start + CSize(-40, 10));
    CRect moved;
    mini->GetWindowRect(&moved);
    EXPECT_EQ(moved.TopLeft(), r.TopLeft() + CSize(-40, 10)); // the window follows the mouse
    CDockingManager* manager = frame->GetDockingManager();
    ASSERT_TRUE(manager->IsDragging());
    const CPoint marker = ToScreen(frame, manager->GetMarkerRect(CDockingManager::EdgeTop));
    Mouse(WM_MOUSEMOVE, marker);
    Mouse(WM_LBUTTONUP, marker);
    EXPECT_FALSE(frame->props.IsFloating());
    EXPECT_EQ(frame->props.GetCurrentAlignment(), CBRS_ALIGN_TOP);
    EXPECT_EQ(frame->GetDockingManager()->GetMiniFrames().size(), 0u);
    EXPECT_EQ(RectIn(&frame->props, frame).top, 24);
}

TEST_F(Docking, ContainerCloseButtonClosesTheActiveTabAndAContainerTabsOntoAnother) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    container->ToggleAutoHide(); // a container does not auto-hide
    EXPECT_TRUE(container->IsDocked());
    EXPECT_FALSE(container->IsAutoHideMode());
    // The close button: the caption's right end.
    CRect window;
    container->GetWindowRect(&window);
    const CPoint close(window.right - 8, window.top + 8);
    Mouse(WM_LBUTTONDOWN, close);
    Mouse(WM_LBUTTONUP, close);
    EXPECT_FALSE(frame->classes.IsVisible());
    EXPECT_TRUE(frame->files.IsVisible());
    EXPECT_EQ(tabs->GetActiveTab(), 0);
    Mouse(WM_LBUTTONDOWN, close);
    Mouse(WM_LBUTTONUP, close);
    EXPECT_FALSE(container->IsWindowVisible());
    frame->ShowPane(&frame->files, TRUE, FALSE, TRUE);
    frame->ShowPane(&frame->classes, TRUE, FALSE, TRUE);

    // A container dropped into another pane brings its tabs and goes.
    const HWND containerWnd = container->m_hWnd;
    frame->output.ToggleAutoHide();
    CDockablePane* target = nullptr;
    ASSERT_NE(container->AttachToTabWnd(&frame->output, DM_SHOW, TRUE, &target), nullptr);
    zt::testing::PumpUntilIdle();
    EXPECT_FALSE(::IsWindow(containerWnd));
    ASSERT_NE(frame->output.GetParentTabbedPane(), nullptr);
    EXPECT_EQ(frame->files.GetParentTabbedPane(), frame->output.GetParentTabbedPane());
    EXPECT_EQ(frame->output.GetParentTabbedPane()->GetTabsNum(), 3);
}

TEST_F(Docking, ThePaneHoldingTheFocusHasAnActiveCaption) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    // A click on the container's caption, away from its buttons.
    Mouse(WM_LBUTTONDOWN, CaptionPoint(container));
    Mouse(WM_LBUTTONUP, CaptionPoint(container));
    IdlePass(frame);
    EXPECT_TRUE(container->IsActive());
    EXPECT_FALSE(frame->props.IsActive());
    // The focus in a control of the floating pane moves the active caption there.
    frame->refresh.SetFocus();
    IdlePass(frame);
    EXPECT_FALSE(container->IsActive());
    EXPECT_TRUE(frame->props.IsActive());
}

TEST_F(Docking, AnActivatedSlidInPaneSlidesBackWhenItLosesTheFocus) {
    TestFrame* frame = MakeFrame();
    frame->ShowPane(&frame->output, TRUE, FALSE, TRUE);
    IdlePass(frame);
    ASSERT_TRUE(frame->output.IsSlidIn());
    EXPECT_TRUE(frame->output.IsActive());
    frame->view.SetFocus();
    IdlePass(frame);
    EXPECT_FALSE(frame->output.IsSlidIn());
    EXPECT_FALSE(frame->output.IsWindowVisible());
    EXPECT_TRUE(frame->output.IsAutoHideMode());
    EXPECT_TRUE(frame->output.IsVisible()); // its button stays
}

TEST_F(Docking, DraggingTheSplitterBetweenTwoPanesMovesRoomFromOneToTheOther) {
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    const CRect files = RectIn(&frame->files, frame), classes = RectIn(&frame->classes, frame);
    const CPoint gap(files.CenterPoint().x, files.bottom + CDockingManager::kSplitter / 2);
    ASSERT_GE(frame->GetDockingManager()->HitSlotSplitter(gap), 0);
    CPoint screen = gap;
    frame->ClientToScreen(&screen);
    Mouse(WM_LBUTTONDOWN, screen);
    Mouse(WM_MOUSEMOVE, screen + CSize(0, -50));
    Mouse(WM_LBUTTONUP, screen + CSize(0, -50));
    EXPECT_EQ(RectIn(&frame->files, frame).Height(), files.Height() - 50);
    EXPECT_EQ(RectIn(&frame->classes, frame).top, classes.top - 50);
    EXPECT_EQ(RectIn(&frame->classes, frame).bottom, classes.bottom);
}

} // namespace
} // namespace docking_test
