// Update regions, WM_PAINT, back buffers and snapshots.
#include "recorder.h"

#include <testing/png_read.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

namespace paint_test {
namespace {

using namespace usertest;
using zt::testing::PumpUntilIdle;

namespace {

// Fixture that paints for the tests: its hook answers WM_PAINT for every window of the recording
// class and notes what BeginPaint reported. The other messages go on to the default procedure, so
// backgrounds are still erased with the class brush.
class Painting : public ::testing::Test {
protected:
    void SetUp() override {
        rec.SetHook([this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            // BeginPaint also empties the update region. Answering WM_PAINT without it would leave
            // the window due for painting, and the pump would be given WM_PAINT again and again.
            HDC dc = BeginPaint(h, &ps);
            painted.push_back(ps.rcPaint);
            erased.push_back(ps.fErase);
            auto it = fills.find(h);
            if (it != fills.end()) {
                HBRUSH brush = CreateSolidBrush(it->second);
                RECT all;
                // The fill covers the whole client area, not ps.rcPaint, so only the clipping of
                // the paint DC can keep pixels outside the update region unchanged.
                GetClientRect(h, &all);
                FillRect(dc, &all, brush);
                DeleteObject(brush);
            }
            EndPaint(h, &ps);
            return 0;
        });
    }
    void TearDown() override {
        rec.SetHook(nullptr); // its captures end with the test body
        // A test that failed early may have left top null or already destroyed. The hook is gone
        // by now, so messages sent during destruction get default handling.
        if (IsWindow(top)) DestroyWindow(top);
        PumpUntilIdle();
    }
    Recorder rec;
    HWND top = nullptr;
    std::vector<RECT> painted;
    std::vector<BOOL> erased;
    // Colour to fill a window with on WM_PAINT; a window without an entry keeps its erased
    // background.
    std::map<HWND, COLORREF> fills;
};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Painting, PaintComesAfterPostedMessagesWithTheInvalidationsUnited) {
    top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    // A window created visible owes a first paint. It is taken here, so that it cannot mix with
    // the invalidations below.
    PumpUntilIdle();
    painted.clear();
    rec.Watch({WM_USER, WM_PAINT, WM_ERASEBKGND});
    const RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    // Posted after both invalidations, yet expected first: WM_PAINT is produced only once the
    // queue has nothing else to give.
    PostMessage(top, WM_USER, 0, 0);
    PumpUntilIdle();
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_USER, true}, {top, WM_PAINT, true}}));
    ASSERT_EQ(painted.size(), 1u);
    // rcPaint is the bounding box of the region: (0,0)-(10,10) and (20,20)-(30,30) give
    // (0,0)-(30,30), although the region does not fill it.
    EXPECT_TRUE(Same(painted[0], RECT{0, 0, 30, 30}));
    // An erasing invalidation erases with the class brush before the paint.
    InvalidateRect(top, &a, TRUE);
    PumpUntilIdle();
    // The erase is sent from inside BeginPaint, while WM_PAINT is being handled. It is therefore
    // logged second and as not posted.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_PAINT, true}, {top, WM_ERASEBKGND, false}}));
    EXPECT_FALSE(erased.back()); // the default procedure erased
}

TEST_F(Painting, ValidationUpdateNowAndHiddenWindows) {
    top = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    rec.Watch({WM_PAINT});
    InvalidateRect(top, nullptr, TRUE);
    PumpUntilIdle();
    EXPECT_TRUE(rec.Take().empty()); // hidden: it waits
    ShowWindow(top, SW_SHOWNA);
    ValidateRect(top, nullptr);
    // The child has an update region of its own, so validating the parent alone would still leave
    // a WM_PAINT for the child.
    ValidateRect(child, nullptr);
    PumpUntilIdle();
    EXPECT_TRUE(rec.Take().empty());
    InvalidateRect(top, nullptr, FALSE);
    UpdateWindow(top);
    // No pump runs between invalidating and this check: UpdateWindow calls the window procedure
    // directly, hence an entry that is not posted.
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_PAINT, false}}));
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(rec.Take(), (std::vector<Entry>{{top, WM_PAINT, false}, {child, WM_PAINT, false}}));
    RECT r;
    EXPECT_FALSE(GetUpdateRect(top, &r, FALSE));
    PumpUntilIdle();
    EXPECT_TRUE(rec.Take().empty());
}

// Reads a PNG with libpng as 8-bit RGB; `alpha` tells whether the file carries an alpha channel.
std::vector<BYTE> ReadPng(const std::filesystem::path& file, int& width, int& height, bool* alpha = nullptr) {
    // On failure the outputs stay untouched, so a caller should preset them to values its checks
    // reject, as the snapshot test does with size 0 and alpha true.
    auto png = zt::testing::ReadPngFile(file, PNG_FORMAT_RGB);
    if (!png) return {};
    // The pixels are requested as RGB, so only the stored format can still tell whether the file
    // had alpha.
    if (alpha) *alpha = (png->storedFormat & PNG_FORMAT_FLAG_ALPHA) != 0;
    width = png->width;
    height = png->height;
    return std::move(png->bytes);
}

TEST_F(Painting, SnapshotOfAWindowTreeIsARealPng) {
    // A 40x30 white popup; a bordered red child; a blue grandchild sticking out of it (clipped);
    // a hidden black child that must not show.
    top = MakeWindow(WS_POPUP, 0, 0, 40, 30);
    // The one-pixel border puts the child's client area at (6,6) in the popup, 18 by 8 in size.
    // The grandchild thus starts at (6+15, 6+2) = (21,8) and is cut off at x = 6+18 = 24.
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 20, 10, top);
    HWND g = MakeWindow(WS_CHILD | WS_VISIBLE, 15, 2, 10, 5, a);
    HWND hidden = MakeWindow(WS_CHILD, 0, 20, 10, 10, top);
    // The hidden child gets a colour too, so it would leave black pixels if it were painted by
    // mistake.
    fills = {{a, RGB(255, 0, 0)}, {g, RGB(0, 0, 255)}, {hidden, RGB(0, 0, 0)}};
    ShowWindow(top, SW_SHOWNA);
    PumpUntilIdle();
    zt::testing::TempDir dir;
    ASSERT_EQ(zt::user::SaveSnapshotPng(top, (dir / "tree.png").wstring().c_str()), S_OK);
    int width = 0, height = 0;
    bool alpha = true;
    const auto pixels = ReadPng(dir / "tree.png", width, height, &alpha);
    EXPECT_FALSE(alpha); // opaque: a viewer must not show the picture through
    ASSERT_EQ(width, 40);
    ASSERT_EQ(height, 30);
    auto at = [&](int x, int y) {
        // Rows are packed without padding, three bytes a pixel: (21,8) starts at byte (8*40+21)*3
        // = 1023.
        const BYTE* p = &pixels[size_t(y * width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(at(5, 5), GetSysColor(COLOR_WINDOWFRAME)); // the child's border
    EXPECT_EQ(at(6, 6), RGB(255, 0, 0));
    EXPECT_EQ(at(21, 8), RGB(0, 0, 255)); // grandchild at child-client (15, 2)
    EXPECT_EQ(at(23, 8), RGB(0, 0, 255));
    EXPECT_EQ(at(24, 8), GetSysColor(COLOR_WINDOWFRAME)); // clipped at the child's client edge
    EXPECT_EQ(at(26, 8), RGB(255, 255, 255));
    EXPECT_EQ(at(5, 25), RGB(255, 255, 255)); // the hidden child is not there

    // The comparison helper: equal within tolerance, and on a difference the actual picture
    // is written for a look.
    EXPECT_TRUE(zt::testing::SnapshotMatches(top, (dir / "tree.png").string(), 0, "tree-same"));
    // Red differs by 5 from the stored 255, which is within the tolerance of 8.
    fills[a] = RGB(250, 0, 0);
    InvalidateRect(a, nullptr, FALSE);
    EXPECT_TRUE(zt::testing::SnapshotMatches(top, (dir / "tree.png").string(), 8, "tree-close"));
    fills[a] = RGB(0, 255, 0);
    InvalidateRect(a, nullptr, FALSE);
    // Nothing pumps after the invalidation, so the difference shows only if taking the snapshot
    // paints what is pending.
    const auto result = zt::testing::SnapshotMatches(top, (dir / "tree.png").string(), 8, "tree-differs");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("tree-differs.actual.png"), std::string::npos);
}

TEST_F(Painting, BeginPaintClipsToTheUpdateRegion) {
    top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 8, 8);
    PumpUntilIdle();
    // Set after the first paint, so the window is still in its background colour and only the next
    // paint can put black on it.
    fills[top] = RGB(0, 0, 0);
    // Right and bottom are exclusive: this is columns 2 and 3 of row 2, the two '#' expected
    // below.
    const RECT part{2, 2, 4, 3};
    InvalidateRect(top, &part, FALSE);
    PumpUntilIdle();
    auto picture = zt::user::Snapshot(top);
    ASSERT_TRUE(picture);
    std::string rows;
    for (int y = 0; y < 4; ++y) {
        const auto* row = reinterpret_cast<const DWORD*>(picture->Row(y));
        for (int x = 0; x < 6; ++x)
            rows += (row[x] & 0xFFFFFF) == 0 ? '#' : '.';
        rows += '\n';
    }
    EXPECT_EQ(rows, "......\n......\n..##..\n......\n");
}

TEST_F(Painting, WindowDCsDrawIntoTheClientAreaOfTheBackBuffer) {
    top = MakeWindow(WS_POPUP | WS_BORDER, 0, 0, 12, 12);
    HDC dc = GetDC(top);
    ASSERT_TRUE(dc);
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    // Client coordinates run from 0 to 9, as the border takes one pixel of the 12 on each side.
    EXPECT_EQ(GetPixel(dc, 10, 10), CLR_INVALID); // outside the 10x10 client area
    ReleaseDC(top, dc);
    auto picture = zt::user::Snapshot(top);
    ASSERT_TRUE(picture);
    // Snapshots include the frame, so client pixel (0,0) is at row 1, column 1.
    const auto* row = reinterpret_cast<const DWORD*>(picture->Row(1));
    // The picture holds red in the high byte of the three, a COLORREF in the low one: RGB(1, 2, 3)
    // is 0x030201 there but 0x010203 here.
    EXPECT_EQ(row[1] & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(zt::user::Snapshot(reinterpret_cast<HWND>(0x12345)), nullptr);
}

} // namespace

} // namespace
} // namespace paint_test
