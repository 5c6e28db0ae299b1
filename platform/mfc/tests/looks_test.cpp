// The looks: the docking frame drawn in two of them, read back from snapshot files, and every
// look with a palette of its own.
#include "docking_frame.h"

#include <gdi/icon.h>
#include <testing/png_read.h>
#include <png.h>

#include <fstream>

namespace docking_test {

// A PNG read back with libpng: RGB rows.
struct Png {
    // The defaults describe an empty picture. A filled one holds three bytes for each pixel, rows
    // from the top with no padding between them, which is the layout At relies on.
    int width = 0, height = 0;
    std::vector<png_byte> pixels;
    COLORREF At(CPoint p) const {
        // Rows come first, then columns, then three bytes a pixel: in a picture 100 wide, the
        // point (2, 1) starts at byte (1 * 100 + 2) * 3 = 306. The point must lie inside the
        // picture, since the index is used as it is.
        const png_byte* px = &pixels[(static_cast<size_t>(p.y) * width + static_cast<size_t>(p.x)) * 3];
        return RGB(px[0], px[1], px[2]);
    }
};
std::optional<Png> ReadPng(const std::filesystem::path& file) {
    // Asking for PNG_FORMAT_RGB is what makes the step of three bytes in Png::At right; a format
    // with alpha would need four.
    auto read = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    if (!read) return std::nullopt;
    return Png{read->width, read->height, std::move(read->bytes)};
}
std::filesystem::path SnapshotPath(const std::string& name) {
    // Without the variable the pictures go below the current directory.
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    auto path = std::filesystem::path(dir != nullptr ? dir : ".") / "snapshots" / name;
    // The folder has to exist before a snapshot or icon is written into it. An existing folder is
    // no error, so each call may repeat this.
    std::filesystem::create_directories(path.parent_path());
    return path;
}
// A point of the frame's snapshot from a point of a window's client area.
CPoint InFrame(TestFrame* frame, CWnd* wnd, CPoint client) {
    // Both points are taken to screen coordinates and subtracted. The window rectangle is used,
    // not the client area, because the snapshot starts at the window's outer corner. With the
    // frame at (100, 50), a client point that lies at (130, 90) on the screen becomes (30, 40) in
    // the picture.
    CRect frameRect;
    frame->GetWindowRect(&frameRect);
    wnd->ClientToScreen(&client);
    return CPoint(client.x - frameRect.left, client.y - frameRect.top);
}

TEST_F(Docking, EachLookDrawsTheFrameInItsOwnColours) {
    TestFrame* frame = MakeFrame();
    CBaseTabbedPane* container = frame->files.GetParentTabbedPane();
    ASSERT_NE(container, nullptr);
    CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
    CDockingManager* manager = frame->GetDockingManager();
    struct Look {
        const char* name;
        CRuntimeClass* cls;
    } looks[] = {{"office2007", RUNTIME_CLASS(CMFCVisualManagerOffice2007)},
                 {"vs2008", RUNTIME_CLASS(CMFCVisualManagerVS2008)}};
    // One caption colour per look, in the order of the table, for the comparison after the loop.
    std::vector<COLORREF> captions;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // The look has to be switched before the redraw and before GetPalette is asked, so that
        // the pixels and the expected colours come from the same manager.
        CMFCVisualManager::SetDefaultManager(look.cls);
        // RDW_ALLCHILDREN reaches the panes and tabs, RDW_FRAME their non-client parts such as the
        // captions, and RDW_UPDATENOW paints before the call returns. Pixels left from the
        // previous look would otherwise end up in the snapshot.
        frame->RedrawWindow(nullptr, nullptr,
                            RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME | RDW_ALLCHILDREN);
        zt::testing::PumpUntilIdle();
        const auto file = SnapshotPath(std::string("docking-") + look.name + ".png");
        ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(frame->m_hWnd, file.wstring().c_str())));
        // The screen too, with the floating pane over the frame in the same look.
        const auto screenFile = SnapshotPath(std::string("docking-screen-") + look.name + ".png");
        // With a null window the picture is of the screen, so screen coordinates index it directly
        // and InFrame is not needed for the checks on the floating pane.
        ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(nullptr, screenFile.wstring().c_str())));
        const auto screen = ReadPng(screenFile);
        ASSERT_TRUE(screen.has_value());
        CPaneFrameWnd* mini = frame->props.GetParentMiniFrame();
        ASSERT_NE(mini, nullptr);
        CRect miniRect, propsRect;
        mini->GetWindowRect(&miniRect);
        frame->props.GetWindowRect(&propsRect);
        // The point is measured from two windows: across from the mini-frame's right edge, and up
        // from the pane's top edge, which puts it in the strip of the mini-frame just above the
        // pane, its caption.
        EXPECT_EQ(screen->At(CPoint(miniRect.right - 30, propsRect.top - 3)),
                  CMFCVisualManager::GetInstance()->GetPalette().captionFace);
        EXPECT_EQ(screen->At(propsRect.CenterPoint()), kPropsColour);
        const auto png = ReadPng(file);
        ASSERT_TRUE(png.has_value());
        const zt::mfc::LookPalette& palette = CMFCVisualManager::GetInstance()->GetPalette();

        CRect r;
        frame->view.GetClientRect(&r);
        // The panes' own colours are fixed constants, so they must come out the same in both
        // looks; the checks on captions and bars below follow the palette instead.
        EXPECT_EQ(png->At(InFrame(frame, &frame->view, r.CenterPoint())), kViewColour);
        frame->classes.GetClientRect(&r);
        EXPECT_EQ(png->At(InFrame(frame, &frame->classes, r.CenterPoint())), kClassesColour);
        // The container's caption, lower half (the upper half may be lighter), away from its text.
        CRect window;
        container->GetWindowRect(&window);
        CPoint client(0, 0);
        container->ClientToScreen(&client);
        CRect frameRect;
        frame->GetWindowRect(&frameRect);
        // The column comes from the container's window edge and the row from its client origin,
        // three pixels up into the caption. Both are screen values, so the frame's corner is
        // subtracted by hand: a client top at 200 with the frame's top at 50 gives row 147.
        const COLORREF caption =
            png->At(CPoint(window.left + 110 - frameRect.left, client.y - 3 - frameRect.top));
        EXPECT_EQ(caption, palette.captionFace);
        captions.push_back(caption);
        // The tab strip beyond the last tab, and the auto-hide bar beyond its button.
        tabs->GetClientRect(&r);
        EXPECT_EQ(png->At(InFrame(frame, tabs, CPoint(r.right - 3, r.bottom - 4))), palette.tabAreaFace);
        // The rectangle goes through InFrame with the frame as its own window, so it is read as
        // client coordinates of the frame.
        const CRect bar = manager->GetAutoHideBarRect(CDockingManager::EdgeBottom);
        EXPECT_EQ(png->At(InFrame(frame, frame, CPoint(bar.right - 3, bar.CenterPoint().y))),
                  palette.autoHideBarFace);
    }
    // The checks in the loop compare each look with its own palette, so they would also pass if
    // switching the manager changed nothing. This one fails in that case.
    EXPECT_NE(captions[0], captions[1]);
}

// A pane that paints its client area itself.
class SelfPaintedPane : public CDockablePane {
public:
    static constexpr COLORREF kFill = RGB(10, 200, 200);
    afx_msg void OnPaint() {
        // CPaintDC validates the update region; without it WM_PAINT would keep coming and the
        // pumping in the test would not settle.
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        // The fill covers the whole client area, so a caption drawn inside that area would be
        // painted over. The handler does not call the base class, which leaves the client area to
        // this colour alone.
        dc.FillSolidRect(r, kFill);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SelfPaintedPane, CDockablePane)
ON_WM_PAINT()
END_MESSAGE_MAP()

// The caption is the pane's frame: a pane painting its own client area still has it, with its
// title, also after the title changed.
TEST_F(Docking, APaneThatPaintsItsOwnClientAreaKeepsItsCaption) {
    // This is a static switch, so it is set before MakeFrame builds the frame.
    TestFrame::fullLayout = false;
    TestFrame* frame = MakeFrame();
    auto* pane = new SelfPaintedPane; // goes with its window
    ASSERT_TRUE(pane->Create(L"Own paint", frame, CRect(0, 0, 300, 120), TRUE, 520,
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_TOP));
    pane->SetAutoDestroy(TRUE);
    frame->DockPane(pane);
    frame->RecalcLayout();
    zt::testing::PumpUntilIdle();
    const zt::mfc::LookPalette& palette = CMFCVisualManager::GetInstance()->GetPalette();
    // The first round sets the title the pane already has, the second a different one. Both write
    // the same snapshot file, which is read back before the next round replaces it.
    for (const wchar_t* title : {L"Own paint", L"Renamed"}) {
        SCOPED_TRACE(CStringA(title).GetString());
        pane->SetWindowText(title);
        zt::testing::PumpUntilIdle();
        const auto file = SnapshotPath("docking-own-paint.png");
        ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(frame->m_hWnd, file.wstring().c_str())));
        const auto png = ReadPng(file);
        ASSERT_TRUE(png.has_value());
        CRect client;
        pane->GetClientRect(&client);
        EXPECT_EQ(png->At(InFrame(frame, pane, client.CenterPoint())), SelfPaintedPane::kFill);
        // The caption strip above the client area: its face beyond the text, ink in the text.
        const int y = InFrame(frame, pane, CPoint(0, 0)).y - 3;
        const int left = InFrame(frame, pane, CPoint(0, 0)).x;
        // 200 pixels along is well past the end of either short title, so the plain caption face
        // is expected here.
        EXPECT_EQ(png->At(CPoint(left + 200, y)), palette.captionFace);
        // Counts the pixels that differ from the face in a box of 56 columns and 9 rows. As y is
        // three rows above the client area, dy from -6 to 2 covers the rows from nine above it to
        // one above it. More than 10 of the 504 pixels must differ, which leaves room for
        // differences in font rendering.
        int ink = 0;
        for (int x = left + 4; x < left + 60; ++x)
            for (int dy = -6; dy <= 2; ++dy)
                ink += png->At(CPoint(x, y + dy)) != palette.captionFace ? 1 : 0;
        EXPECT_GT(ink, 10);
    }
}

TEST_F(Docking, EveryLookHasAPaletteOfItsOwn) {
    // Each entry is a manager class and a variant. The variant is the 3D tabs switch for
    // CMFCVisualManagerWindows and the style for Office 2007; -1 marks a class for which the loop
    // sets no variant. The null class asks for the default manager.
    std::vector<std::pair<CRuntimeClass*, int>> looks = {
        {nullptr, -1},
        {RUNTIME_CLASS(CMFCVisualManagerOfficeXP), -1},
        {RUNTIME_CLASS(CMFCVisualManagerWindows), 0},
        {RUNTIME_CLASS(CMFCVisualManagerWindows), 1},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2003), -1},
        {RUNTIME_CLASS(CMFCVisualManagerVS2005), -1},
        {RUNTIME_CLASS(CMFCVisualManagerVS2008), -1},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_ObsidianBlack},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Silver},
        {RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Aqua},
        {RUNTIME_CLASS(CMFCVisualManagerWindows7), -1}};
    std::vector<std::vector<COLORREF>> seen;
    for (const auto& [cls, style] : looks) {
        // The variant is static state of the manager class, so it is set before SetDefaultManager
        // and GetPalette, which then see the right one.
        if (cls == RUNTIME_CLASS(CMFCVisualManagerWindows))
            CMFCVisualManagerWindows::m_b3DTabsXPTheme = style == 1;
        if (cls == RUNTIME_CLASS(CMFCVisualManagerOffice2007))
            CMFCVisualManagerOffice2007::SetStyle(static_cast<CMFCVisualManagerOffice2007::Style>(style));
        CMFCVisualManager::SetDefaultManager(cls);
        const zt::mfc::LookPalette& p = CMFCVisualManager::GetInstance()->GetPalette();
        // Two looks may share some of these values but not all seven. The two flags are cast to
        // COLORREF so that one vector comparison covers colours and flags together.
        std::vector<COLORREF> key = {p.frameFace,
                                     p.captionFace,
                                     p.activeTabFace,
                                     p.tabFace,
                                     p.autoHideBarFace,
                                     static_cast<COLORREF>(p.tabs3D),
                                     static_cast<COLORREF>(p.gradientCaption)};
        // The number printed on a failure is the index in the table of the look that repeats an
        // earlier one, counted from 0.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << seen.size();
        seen.push_back(key);
    }
    // Both settings outlive this test because they are static, so they are put back for the tests
    // that run after it in the same process.
    CMFCVisualManagerWindows::m_b3DTabsXPTheme = FALSE;
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
}

// A 16 x 16 icon file of one colour (a PNG entry), loaded as the program loads pane icons.
HICON SolidIcon(const std::filesystem::path& file, COLORREF colour) {
    std::vector<BYTE> rgba(16 * 16 * 4);
    for (size_t i = 0; i < 16 * 16; ++i) {
        rgba[i * 4] = GetRValue(colour);
        rgba[i * 4 + 1] = GetGValue(colour);
        rgba[i * 4 + 2] = GetBValue(colour);
        // Full opacity makes the drawn pixels exactly the given colour, not a blend with the tab
        // behind, so a test can compare them for equality.
        rgba[i * 4 + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 16;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, libpng just reports the size needed; the second call writes into a buffer of
    // that size. The row stride of 0 means rows packed without padding, as rgba is filled.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<BYTE> png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
    png.resize(size);
    // Appends each value low byte first, in `width` bytes, as the icon format wants: 22 with a
    // width of 4 becomes 22, 0, 0, 0.
    auto put = [](std::vector<BYTE>& b, std::initializer_list<uint32_t> values, int width) {
        for (uint32_t v : values)
            for (int i = 0; i < width; ++i)
                b.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    std::vector<BYTE> ico;
    put(ico, {0, 1, 1}, 2);                // reserved, icon, one entry
    ico.insert(ico.end(), {16, 16, 0, 0}); // width, height, colours, reserved
    put(ico, {1, 32}, 2);                  // planes, bits
    // The length of the picture, then its offset in the file: 6 bytes of header and 16 of this
    // single entry make 22, so the PNG must follow directly.
    put(ico, {static_cast<uint32_t>(png.size()), 22}, 4);
    ico.insert(ico.end(), png.begin(), png.end());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when LoadImageW opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(ico.data()), std::streamsize(ico.size()));
    // The caller owns the icon and destroys it. The result is null if the file can't be loaded.
    return static_cast<HICON>(
        LoadImageW(nullptr, file.wstring().c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
}

TEST_F(Docking, TabsShowTheirPanesIconsAndIconOnlyTabsNothingElse) {
    TestFrame* frame = MakeFrame();
    CMFCBaseTabCtrl* tabs = frame->files.GetParentTabbedPane()->GetUnderlyingWindow();
    constexpr COLORREF kIconColour = RGB(255, 0, 255);
    HICON icon = SolidIcon(SnapshotPath("pane-icon.ico"), kIconColour);
    ASSERT_NE(icon, nullptr);
    // The icon is given to the pane's window, not to the tab control, so the tab has to fetch it
    // from its pane.
    frame->files.SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    CRect before;
    // Measured with the icon already set, so the narrower tab afterwards is due to the missing
    // label.
    tabs->GetTabRect(0, before);
    tabs->SetTabIconOnly(0, TRUE);
    CRect iconOnly;
    tabs->GetTabRect(0, iconOnly);
    EXPECT_LT(iconOnly.Width(), before.Width());
    zt::testing::PumpUntilIdle();
    const auto file = SnapshotPath("docking-icon-tab.png");
    ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(frame->m_hWnd, file.wstring().c_str())));
    const auto png = ReadPng(file);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->At(InFrame(frame, tabs, iconOnly.CenterPoint())), kIconColour);
    // The labelled tab beside it shows its icon at its left.
    frame->classes.SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    zt::testing::PumpUntilIdle();
    CRect labelled;
    tabs->GetTabRect(1, labelled);
    ASSERT_TRUE(SUCCEEDED(zt::user::SaveSnapshotPng(frame->m_hWnd, file.wstring().c_str())));
    const auto again = ReadPng(file);
    // Eight pixels in from the tab's left edge falls inside a 16-pixel icon drawn there, before
    // the label begins.
    EXPECT_EQ(again->At(InFrame(frame, tabs, CPoint(labelled.left + 8, labelled.CenterPoint().y))),
              kIconColour);
    // WM_SETICON does not hand over ownership. The panes let go of the icon before it is
    // destroyed, so neither keeps a dead handle.
    frame->files.SendMessage(WM_SETICON, ICON_SMALL, 0);
    frame->classes.SendMessage(WM_SETICON, ICON_SMALL, 0);
    DestroyIcon(icon);
}

} // namespace docking_test
