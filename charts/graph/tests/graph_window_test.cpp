// The graph window and its renderer: the exported operations, bands, markers, labels, the
// sweep under out-of-order pushes and full redraws, zoom and scroll, and the render thread.
// The renderer's steps run on the test's thread under the manual clock, which keeps the
// render thread waiting, unless a test drives the thread through the clock.
#include "ZtGraphBase.h"
#include "ZtGraphDX.h"

#include <gdi/ddraw_window.h>
#include <testing/clock.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace graph_window_test {
namespace {

// Tests open a real frame with the graph as its child, call the graph's operations, and look at
// the renderer's state and pixels. A push stores its value under the renderer's lock and moves the
// latest time; a render pass then lays out if a layout change was counted, sweeps, draws into
// surface and shadow, and adds the labels. Most tests run that pass themselves while the manual
// clock holds the render thread, so the results do not depend on timing. CreateDX must come before
// anything that should reach a renderer, and the windows must go before the clock does.
constexpr DWORD kCurve = 0x000000;

// The fixture's Open is called by the tests that need windows. The others use the overlay or a
// graph of their own and leave these members without a window.
class GraphWindowTest : public ::testing::Test {
protected:
    // The frame comes first because the graph is created as its child, and the renderer's window
    // exists only after CreateDX. Pumping at the end handles the messages from creation, so that
    // they do not arrive in the middle of a test.
    void Open(int width, int height) {
        ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                   nullptr, nullptr));
        ASSERT_TRUE(
            graph.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, width, height), &frame, 1));
        graph.CreateDX();
        dx = graph.Renderer();
        ASSERT_NE(dx, nullptr);
        ASSERT_NE(dx->GetSafeHwnd(), nullptr);
        zt::testing::PumpUntilIdle();
    }
    // Destroys the windows while the clock still exists. The checks cover tests that never called
    // Open or stopped halfway through it.
    void TearDown() override {
        if (graph.GetSafeHwnd()) graph.DestroyWindow();
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }

    // One pass of the render thread while visible.
    void Render() {
        // A layout is needed only after a counted change. Relayout brings the count back to 0, so
        // the next call goes straight to the frame.
        if (dx->m_layoutChanges != 0) dx->Relayout();
        dx->RenderFrame();
    }

    // The graph as drawn, without labels: the renderer's shadow.
    DWORD Shadow(int x, int y) {
        // The picture's row 0 is the image's last row. With a height of 60, y = 0 reads image row
        // 59 and y = 59 reads image row 0, which is why the pitch is subtracted for each row.
        CImage& s = dx->m_shadow;
        const BYTE* row0 =
            static_cast<const BYTE*>(s.GetBits()) + static_cast<ptrdiff_t>(s.GetHeight() - 1) * s.GetPitch();
        return reinterpret_cast<const DWORD*>(row0 - static_cast<ptrdiff_t>(y) * s.GetPitch())[x];
    }
    int CountInShadow(DWORD pixel, int width, int height) {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += Shadow(x, y) == pixel;
        return n;
    }

    zt::testing::ManualClock clock; // first: the render thread waits on it
    CWnd frame;
    CZtGraphBase graph;
    // Points at the renderer the graph returns. It is null until Open has run.
    CZtGraphDX* dx = nullptr;
};

// Without a renderer the setters do nothing, questions answer false, 0 or null, and pushes report
// false, so a host may call in any order.
TEST_F(GraphWindowTest, EveryMemberBeforeCreateDXAnswersForAMissingRenderer) {
    CZtGraphBase lone;
    lone.AddGraph(1, 0);
    lone.RemoveGraph(1);
    lone.RemoveAll();
    lone.SetName(1, L"a");
    lone.SetTag(1, L"b");
    lone.SetPeriod(2.0);
    lone.Reset(1.0);
    lone.Reset(ULONGLONG{5});
    lone.SetMarker(1, 0xFF, L"m");
    // Given values of their own, so that the check on min shows that a failed GetMinMax does not
    // write to its outputs.
    float min = 3, max = 4;
    EXPECT_EQ(lone.GetCount(), 0);
    EXPECT_EQ(lone.GetID(0), 0);
    EXPECT_FALSE(lone.IsSet(1));
    EXPECT_FALSE(lone.Enable(1, true));
    EXPECT_FALSE(lone.IsEnabled(1));
    EXPECT_EQ(lone.GetName(1), nullptr);
    EXPECT_EQ(lone.GetTag(1), nullptr);
    EXPECT_FALSE(lone.SetMinMax(1, 0, 1, false));
    EXPECT_FALSE(lone.GetMinMax(1, &min, &max));
    EXPECT_EQ(min, 3);
    EXPECT_FALSE(lone.SetDiffMode(1, true));
    EXPECT_FALSE(lone.GetDiffMode(1));
    EXPECT_FALSE(lone.SetDiffPeriod(0, 1.0));
    EXPECT_EQ(lone.GetDiffPeriod(0), 0.0);
    EXPECT_EQ(lone.GetPeriod(), 0.0);
    EXPECT_FALSE(lone.PushVar(1, 1.0, 1.0f));
    EXPECT_FALSE(lone.PushVar(1, ULONGLONG{1}, 1.0f));
    EXPECT_FALSE(lone.PushMarker(1, 1.0));
    EXPECT_EQ(lone.Renderer(), nullptr);
    EXPECT_EQ(lone.GetSafeHwnd(), nullptr);
}

// Ids decide the order in which GetID counts: 7 comes before 9, although 9 has the lower band
// order. An index outside the list gives 0.
TEST_F(GraphWindowTest, CurvesAreAddedFoundAndSetById) {
    Open(200, 100);
    graph.AddGraph(9, 0);
    graph.AddGraph(7, 2);
    graph.PushVar(7, 1.0, 1.0f);
    graph.AddGraph(7, 2); // replaces curve 7 with its data
    EXPECT_EQ(graph.GetCount(), 2);
    EXPECT_EQ(graph.GetID(0), 7);
    EXPECT_EQ(graph.GetID(1), 9);
    EXPECT_EQ(graph.GetID(2), 0);
    EXPECT_EQ(graph.GetID(-1), 0);
    {
        // FindCurveLocked expects the lock to be held, and the pointer it returns may be used only
        // as long as that lasts. The block ends the hold before the next call on the graph.
        CSingleLock hold(&dx->m_lock, TRUE);
        CZtGraphItem* c = dx->FindCurveLocked(7);
        ASSERT_NE(c, nullptr);
        // The key holds the order in its upper 32 bits and the id below, so sorting by it goes by
        // order first and then by id: 2 * 4294967296 + 7 = 8589934599.
        EXPECT_EQ(c->m_layoutKey, 8589934599ull);
        EXPECT_TRUE(c->m_points.IsEmpty());
    }
    EXPECT_FALSE(graph.IsEnabled(7));
    EXPECT_TRUE(graph.Enable(7, true));
    EXPECT_TRUE(graph.IsEnabled(7));
    EXPECT_FALSE(graph.Enable(8, true));

    graph.SetName(7, L"Pulse");
    // A null text is stored as an empty one, which keeps a known curve distinct from an unknown
    // one, where the getters return null.
    graph.SetTag(7, nullptr);
    EXPECT_STREQ(graph.GetName(7), L"Pulse");
    EXPECT_STREQ(graph.GetTag(7), L"");
    EXPECT_EQ(graph.GetName(8), nullptr);

    // The result tells whether anything changed: the same call again gives false, and switching to
    // the automatic range with equal limits gives true. An unknown id gives false too.
    EXPECT_TRUE(graph.SetMinMax(7, 0, 100, false));
    EXPECT_FALSE(graph.SetMinMax(7, 0, 100, false));
    EXPECT_TRUE(graph.SetMinMax(7, 0, 100, true));
    EXPECT_FALSE(graph.SetMinMax(8, 0, 100, true));
    float min = -1, max = -1;
    EXPECT_TRUE(graph.GetMinMax(7, &min, &max));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    EXPECT_TRUE(graph.GetMinMax(7, nullptr, nullptr));

    EXPECT_TRUE(graph.SetDiffMode(7, true));
    EXPECT_TRUE(graph.GetDiffMode(7));
    EXPECT_FALSE(graph.GetDiffMode(9));
    // Id 0 addresses all curves at once, so curve 9 has the new period as well.
    EXPECT_TRUE(graph.SetDiffPeriod(0, 2.5));
    EXPECT_EQ(graph.GetDiffPeriod(0), 2.5);
    EXPECT_EQ(graph.GetDiffPeriod(9), 2.5);
    EXPECT_FALSE(graph.SetDiffPeriod(8, 1.0));
    EXPECT_EQ(graph.GetDiffPeriod(8), 0.0);

    graph.RemoveGraph(7);
    graph.RemoveGraph(8);
    EXPECT_EQ(graph.GetCount(), 1);
    graph.RemoveAll();
    EXPECT_EQ(graph.GetCount(), 0);
    EXPECT_TRUE(graph.SetDiffPeriod(0, 1.0)) << "true with no curves";
    EXPECT_EQ(graph.GetDiffPeriod(0), 0.0);
}

// Pushed times and the graph's period are rounded to whole microseconds, while the base time and
// the filter's period are cut off: 2.0000007 s becomes 2000001 in the first case and 2000000 in
// the second.
TEST_F(GraphWindowTest, SecondsBecomeMicrosecondsRoundedOrTruncatedAndNeverNegative) {
    Open(200, 100);
    graph.AddGraph(7, 0);
    // Reads the newest stored time under the lock, which a curve's points need.
    auto stored = [&] {
        CSingleLock hold(&dx->m_lock, TRUE);
        return dx->FindCurveLocked(7)->m_points.Newest().time;
    };
    graph.Reset(0.0);
    ASSERT_TRUE(graph.PushVar(7, 3600.0, 1.0f));
    EXPECT_EQ(stored(), 3600000000ull);
    graph.PushVar(7, 2.0000007, 1.0f);
    EXPECT_EQ(stored(), 2000001ull) << "pushes round";
    graph.PushVar(7, -1.0, 1.0f);
    EXPECT_EQ(stored(), 0ull);
    // The overload for whole numbers takes microseconds directly, so 123 is stored as it is.
    graph.PushVar(7, ULONGLONG{123}, 1.0f);
    EXPECT_EQ(stored(), 123ull);

    graph.Reset(2.0000007);
    EXPECT_EQ(dx->m_baseTime, 2000000ull) << "the base time truncates";
    // Stored times count from the base. 1 s less a base of 2 s would wrap round in unsigned
    // arithmetic to a time far in the future, so it is held at 0.
    graph.PushVar(7, 1.0, 1.0f);
    EXPECT_EQ(stored(), 0ull) << "a time before the base counts as the base";
    graph.Reset(-5.0);
    EXPECT_EQ(dx->m_baseTime, 0ull);

    graph.SetDiffPeriod(7, 2.0000007);
    EXPECT_EQ(graph.GetDiffPeriod(7), 2.0);
    graph.SetPeriod(2.0000007);
    EXPECT_EQ(graph.GetPeriod(), 2.000001);
    // The shortest period is a millisecond. NaN ends up there as well, although it compares false
    // with any limit.
    for (double tiny : {0.0, -1.0, 1e-9, std::nan("")}) {
        graph.SetPeriod(tiny);
        EXPECT_EQ(graph.GetPeriod(), 0.001) << tiny;
    }
    EXPECT_FALSE(graph.PushVar(8, 1.0, 1.0f));
    // A marker needs no curve and no style for its id, unlike a value, which is refused without
    // its curve.
    EXPECT_TRUE(graph.PushMarker(3, 1.0));
}

// The second argument is the order, so curve 2 comes first, then 1, then 3. 301 rows divided by
// three bands give 100 each. The row left over belongs to no curve, while the axis covers the full
// height.
TEST_F(GraphWindowTest, EnabledCurvesGetBandsInOrderTopFirst) {
    Open(200, 301);
    graph.AddGraph(1, 2);
    graph.AddGraph(2, 1);
    graph.AddGraph(3, 3);
    for (int id : {1, 2, 3})
        graph.Enable(id, true);
    dx->Relayout();
    EXPECT_EQ(dx->m_layoutChanges, 0);
    CSingleLock hold(&dx->m_lock, TRUE);
    EXPECT_EQ(dx->FindCurveLocked(2)->m_rect.top, 0);
    EXPECT_EQ(dx->FindCurveLocked(1)->m_rect.top, 100);
    EXPECT_EQ(dx->FindCurveLocked(3)->m_rect.top, 200);
    EXPECT_EQ(dx->FindCurveLocked(3)->m_rect.bottom, 300);
    EXPECT_EQ(dx->m_axis.m_rect.bottom, 301);
}

// 200 columns over 60 s make 0.3 s a column. Styles come as COLORREF, with red in the lowest byte,
// while pixels keep red in the third: 0x0000FF given here is 0xFF0000 on the surface. A marker
// without a style gets the pixel 0x0000FF.
TEST_F(GraphWindowTest, MarkerStylesColourTheLinesAndMinusOneIsDashed) {
    Open(200, 64);
    graph.SetMarker(-1, 0x0000FF, nullptr);
    graph.SetMarker(4, RGB(0, 200, 0), L"four");
    graph.AddGraph(1, 0);
    graph.Enable(1, true);
    graph.Reset(0.0);
    graph.PushMarker(-1, 3.0); // column 10
    graph.PushMarker(4, 6.0);  // column 20
    graph.PushMarker(5, 9.0);  // column 30, no style
    // Moves the latest time to column 40, beyond all three markers.
    graph.PushVar(1, 12.0, 0.0f);
    Render();
    for (int y = 0; y < 64; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(Shadow(10, y) == 0xFF0000, (y & 8) == 0);
        EXPECT_EQ(Shadow(20, y), 0x00C800u);
        // Column 31 is beside the marker's own column 30 and belongs to its line, which is three
        // columns wide.
        EXPECT_EQ(Shadow(31, y), 0x0000FFu);
    }
    CSingleLock hold(&dx->m_lock, TRUE);
    EXPECT_EQ(dx->m_markerStyles[4].text, CString(L"four"));
    EXPECT_EQ(dx->m_markerStyles[-1].text, CString(L""));
}

// Late pushes must not move the latest time back. Otherwise the sweep would take the way from 10 s
// to 30 s as new and refill columns that hold a drawn curve.
TEST_F(GraphWindowTest, APushBeforeTheLatestTimeErasesNothingDrawn) {
    Open(300, 60);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Enable(1, true);
    graph.Reset(0.0);
    // Values swinging between 1 and 9 every 2.5 columns give steep lines, and so enough black
    // pixels for the counts to mean something.
    for (int i = 0; i <= 60; ++i)
        graph.PushVar(1, i * 0.5, i % 2 ? 9.0f : 1.0f);
    Render();
    const int drawn = CountInShadow(kCurve, 300, 60);
    ASSERT_GT(drawn, 100);
    // A marker stamped in the past, as from a second host thread.
    graph.PushMarker(9, 10.0);
    Render();
    // A marker line covers at most 3 columns of 60 rows, so up to 180 curve pixels may disappear
    // under it.
    EXPECT_GE(CountInShadow(kCurve, 300, 60), drawn - 3 * 60) << "only the marker's columns may go";
    EXPECT_EQ(dx->m_latest, 30000000);
}

// With a period of 10 s, a step back from 30 s to 25 s is taken as a late push, but one to 2 s as
// a restart. Without this the time would stand still until the host had passed 30 s again.
TEST_F(GraphWindowTest, AJumpBackByMoreThanAPeriodStartsANewSweep) {
    Open(300, 60);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Enable(1, true);
    graph.SetPeriod(10.0);
    graph.Reset(0.0);
    for (int i = 0; i <= 60; ++i)
        graph.PushVar(1, i * 0.5, 5.0f);
    Render();
    graph.PushVar(1, 25.0, 5.0f); // within a period: a late push, the time stays
    EXPECT_EQ(dx->m_latest, 30000000);
    graph.PushVar(1, 2.0, 5.0f); // back by 28 s: a new sweep from there
    EXPECT_EQ(dx->m_latest, 2000000);
    graph.PushVar(1, 3.0, 5.0f);
    EXPECT_EQ(dx->m_latest, 3000000) << "the cursor moves on with the new times";
    Render();
    // The sweep has followed the time back, so it does not wait at 30 s for the new times to catch
    // up.
    EXPECT_EQ(dx->m_lastSwept, 3000000);
    EXPECT_GT(CountInShadow(kCurve, 300, 60), 0);
}

// Pixels already drawn belong to the old scale, so a changed range has to draw all stored points
// again.
TEST_F(GraphWindowTest, ANewRangeRedrawsTheWholeCurve) {
    Open(300, 60);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Enable(1, true);
    graph.Reset(0.0);
    for (int i = 0; i <= 60; ++i)
        graph.PushVar(1, i * 0.5, i % 2 ? 9.0f : 1.0f);
    Render();
    // The second pass brings no new data. It makes sure that the count below is of a settled
    // picture.
    Render();
    const int before = CountInShadow(kCurve, 300, 60);

    ASSERT_GT(before, 100);
    ASSERT_TRUE(graph.SetMinMax(1, 0, 20, false));
    Render();
    const int after = CountInShadow(kCurve, 300, 60);
    // Doubling the range halves the height of each swing, so about half the pixels are expected. A
    // third leaves room for rounding, yet is more than the next few values alone could give.
    EXPECT_GT(after, before / 3) << "the curve is drawn again in the new range, not only its next values";
}

// A disabled curve still stores what is pushed. Enabling it counts as a layout change, and the
// pass after that draws the stored points from the beginning.
TEST_F(GraphWindowTest, APushedValueOnADisabledCurveShowsOnceEnabled) {
    Open(200, 40);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Reset(0.0);
    graph.PushVar(1, 1.0, 2.0f);
    graph.PushVar(1, 5.0, 8.0f);
    Render();
    EXPECT_EQ(CountInShadow(kCurve, 200, 40), 0);
    graph.Enable(1, true);
    Render();
    // The line from 2 at 1 s to 8 at 5 s climbs over more than half of the 40 rows, so more than
    // 10 pixels must appear.
    EXPECT_GT(CountInShadow(kCurve, 200, 40), 10);
}

// Bands laid out for 200 by 100 would reach past the end of a surface of 40 by 30. A frame that
// finds this draws nothing and counts a layout change, so that the next pass fits the bands first.
TEST_F(GraphWindowTest, ASurfaceSmallerThanTheBandsWaitsForItsLayout) {
    Open(200, 100);
    graph.AddGraph(1, 0);
    graph.Enable(1, true);
    graph.Reset(0.0);
    graph.PushVar(1, 1.0, 1.0f);
    Render();
    const auto presents = zt::gdi::DirectDrawPresentCount();
    // The window shrinks between the layout and the next frame.
    dx->MoveWindow(0, 0, 40, 30, FALSE);
    // Takes back what the resize may have counted, so that the frame starts without knowing of the
    // new size. RenderFrame is then called directly, as Render would lay out again.
    dx->m_layoutChanges = 0;
    graph.PushVar(1, 2.0, 5.0f);
    dx->RenderFrame();
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), presents);
    EXPECT_GT(dx->m_layoutChanges, 0);
    Render();
    EXPECT_EQ(dx->m_layout.right, 40);
    EXPECT_EQ(dx->m_shadow.GetHeight(), 30);
    EXPECT_GT(zt::gdi::DirectDrawPresentCount(), presents);
}

// Each case pushes ten values while a fault is set, renders, and renders again without the fault.
// Only a full video memory still gives a picture at once; the other faults skip the frame and
// leave the points for a later one.
TEST_F(GraphWindowTest, SurfaceFailuresSkipFramesAndKeepTheData) {
    Open(200, 60);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Enable(1, true);
    graph.Reset(0.0);
    struct Case {
        const char* name;
        zt::gdi::DirectDrawFaults faults;
    };
    zt::gdi::DirectDrawFaults noDriver, mode, video, busy;
    noDriver.noDriver = true;
    mode.displayModeFails = true;
    video.videoMemoryFull = true; // system memory takes over
    busy.busy = true;
    // Runs on through all cases, so the later values do not fall back in time and the whole series
    // covers 0 to 19.5 s.
    double t = 0;
    for (const Case& c : {Case{"no driver", noDriver}, Case{"display mode", mode},
                          Case{"video memory", video}, Case{"busy", busy}}) {
        SCOPED_TRACE(c.name);
        zt::gdi::SetDirectDrawFaults(c.faults);
        // Makes the next Render go through Relayout while the fault is in force.
        dx->CountLayoutChange();
        const auto presents = zt::gdi::DirectDrawPresentCount();
        for (int i = 0; i < 10; ++i, t += 0.5)
            graph.PushVar(1, t, static_cast<float>(i % 3) * 4.0f);
        Render();
        const bool draws = c.faults.videoMemoryFull;
        EXPECT_EQ(zt::gdi::DirectDrawPresentCount() > presents, draws);
        zt::gdi::SetDirectDrawFaults({});
        Render();
        EXPECT_GT(zt::gdi::DirectDrawPresentCount(), presents);
    }
    // Every value pushed while nothing could be drawn is on the screen now.
    EXPECT_GT(CountInShadow(kCurve, 200, 60), 100);

    // A surface lost between frames is restored and drawn again in full.
    const int drawn = CountInShadow(kCurve, 200, 60);
    zt::gdi::LoseDirectDrawSurfaces();
    graph.PushVar(1, t, 1.0f);
    const auto presents = zt::gdi::DirectDrawPresentCount();
    // Called without a layout, so the restoring has to happen within the frame itself. The count
    // may not fall, as all columns are drawn again and not just those of the new value.
    dx->RenderFrame();
    EXPECT_GT(zt::gdi::DirectDrawPresentCount(), presents);
    EXPECT_GE(CountInShadow(kCurve, 200, 60), drawn);
}

// A display change makes a new, blank surface: the next frame draws it whole (curves, grid and
// labels), not only the columns swept since.
TEST_F(GraphWindowTest, ADisplayChangeRedrawsTheNewSurfaceWhole) {
    // The size is shared by the window and by the loops that compare pixels.
    constexpr int w = 200, h = 60;
    Open(w, h);
    graph.AddGraph(1, 0);
    graph.SetMinMax(1, 0, 10, false);
    graph.Enable(1, true);
    graph.Reset(0.0);
    double t = 0;
    for (int i = 0; i < 40; ++i, t += 0.25)
        graph.PushVar(1, t, static_cast<float>(i % 3) * 4.0f);
    Render();
    // Pixels of the surface that show the shadow (the picture without labels).
    auto matching = [&] {
        SurfaceLock lock;
        lock.width = lock.height = 0;
        // A failed lock gives -1, which no count can be, so the comparisons below fail instead of
        // passing on an empty result.
        if (!dx->LockSurface(&lock)) return -1;
        CImage& s = dx->m_shadow;
        // Finds the lowest address of the shadow, whichever way its rows run. With a negative
        // pitch that is the last row, so that the same offset then names the same pixel in surface
        // and shadow.
        const BYTE* lowest = static_cast<const BYTE*>(s.GetBits()) +
                             static_cast<ptrdiff_t>(s.GetPitch() < 0 ? h - 1 : 0) * s.GetPitch();
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // One offset serves both pictures, which relies on their rows having the same
                // length in bytes.
                const size_t at =
                    static_cast<size_t>(y) * static_cast<size_t>(lock.pitch) + static_cast<size_t>(x) * 4;
                n += *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lock.pixels) + at) ==
                     *reinterpret_cast<const DWORD*>(lowest + at);
            }
        // The surface must be unlocked again before the next frame, which needs the lock for
        // itself.
        dx->UnlockSurface(&lock);
        return n;
    };
    const int before = matching();
    // Labels cover only a small part of the picture, so more than 10800 of the 12000 pixels must
    // equal the shadow.
    ASSERT_GT(before, w * h * 9 / 10);

    for (UINT message : {UINT{WM_DISPLAYCHANGE}, UINT{WM_POWERBROADCAST}}) {
        SCOPED_TRACE(message);
        // The setting says that the monitor has been switched on: four bytes of data with the
        // value 1.
        POWERBROADCAST_SETTING monitor{GUID_MONITOR_POWER_ON, 4, {1}};
        if (message == WM_DISPLAYCHANGE)
            dx->SendMessage(message, 32, MAKELPARAM(1920, 1080));
        else
            dx->SendMessage(message, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&monitor));
        // The new value is less than one column further on. If only the swept columns were drawn,
        // nearly all of the new surface would stay blank and the count would fall far below the
        // earlier one.
        graph.PushVar(1, t, 1.0f);
        t += 0.25;
        const auto presents = zt::gdi::DirectDrawPresentCount();
        Render();
        EXPECT_GT(zt::gdi::DirectDrawPresentCount(), presents);
        // The labels differ from the picture under them; a time label may have changed its text.
        EXPECT_NEAR(matching(), before, 40) << "the new surface holds the whole graph and its labels at once";
    }
}

// With Ctrl, one notch of 120 changes the zoom by 0.1, which makes the renderer's window 330 high
// in a graph of 300 and gives a scroll range of 30. Without Ctrl the wheel moves that window
// inside the graph.
TEST_F(GraphWindowTest, CtrlWheelZoomsAndTheWheelScrollsWithinTheRange) {
    Open(200, 300);
    // The keys go into the low word and the distance into the high one. The distance is signed, so
    // -120 is narrowed to a short first and travels as 0xFF88.
    auto wheel = [&](UINT keys, int delta) {
        graph.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                          MAKELPARAM(10, 10));
    };
    // The renderer's place in the graph's own coordinates, where a scroll position of 20 shows as
    // a top of -20.
    auto rendererRect = [&] {
        CRect r;
        dx->GetWindowRect(&r);
        graph.ScreenToClient(&r);
        return r;
    };
    // The zoom does not go below 1.0, so nothing changes and no scroll bar appears.
    wheel(MK_CONTROL, -120);
    EXPECT_EQ(dx->m_zoomV, 1.0f);
    EXPECT_FALSE(graph.GetStyle() & WS_VSCROLL);

    wheel(MK_CONTROL, 120);
    EXPECT_FLOAT_EQ(dx->m_zoomV, 1.1f);
    EXPECT_TRUE(graph.GetStyle() & WS_VSCROLL);
    int lo = -1, hi = -1;
    ::GetScrollRange(graph, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 30);
    EXPECT_EQ(rendererRect().Height(), 330);

    wheel(0, -120); // one notch down scrolls 20 pixels
    EXPECT_EQ(graph.GetScrollPos(SB_VERT), 20);
    EXPECT_EQ(rendererRect().top, -20);
    // A second notch would reach 40, beyond the range of 30.
    wheel(0, -120);
    EXPECT_EQ(graph.GetScrollPos(SB_VERT), 30) << "clamped to the range";
    // Five notches up would move 100 pixels, but the position stops at 0.
    wheel(0, 600);
    EXPECT_EQ(graph.GetScrollPos(SB_VERT), 0);

    // Scrolls away from the top first, so that the last check shows that leaving the zoom also
    // resets the position.
    wheel(0, -120);
    wheel(MK_CONTROL, -120); // back to 1.0: the bar goes and the graph is in view again
    EXPECT_EQ(dx->m_zoomV, 1.0f);
    EXPECT_FALSE(graph.GetStyle() & WS_VSCROLL);
    EXPECT_EQ(rendererRect().top, 0);
}

// Works on plain pixel vectors without a window. Render puts the changed labels onto the surface
// and takes what lies under them from the shadow, so a shorter text must bring back the pixels
// that the longer one covered.
TEST_F(GraphWindowTest, ALabelGrowingShorterLeavesNoRemains) {
    LabelOverlay overlay(nullptr);
    constexpr int w = 120, h = 30;
    // The pattern changes from pixel to pixel, so a background restored from a wrong place would
    // differ and be found.
    std::vector<DWORD> shadow(w * h), surface;
    for (int i = 0; i < w * h; ++i)
        shadow[i] = (i % 7) * 0x102030;
    surface = shadow;
    overlay.SetLabel(1, 2, 2, L"WWWWWWWWWW", 0, 0xA0000000);
    // The height comes before the width in this call. The result tells whether anything was drawn.
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    int changed = 0;
    for (int i = 0; i < w * h; ++i)
        changed += surface[i] != shadow[i];
    ASSERT_GT(changed, 20);
    EXPECT_FALSE(overlay.Render(surface.data(), shadow.data(), h, w)) << "nothing changed";

    // The same id and position form the same key, so this replaces the long text instead of adding
    // a second label.
    overlay.SetLabel(1, 2, 2, L"W", 0, 0xA0000000);
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    // The same as the short label drawn alone.
    LabelOverlay fresh(nullptr);
    std::vector<DWORD> alone = shadow;
    fresh.SetLabel(1, 2, 2, L"W", 0, 0xA0000000);
    ASSERT_TRUE(fresh.Render(alone.data(), shadow.data(), h, w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(surface[y * w + x], alone[y * w + x]) << x << "," << y;

    // Alignment: 10 anchors the bottom-right corner, 14 the middle of the bottom edge.
    overlay.SetLabel(2, 100, 20, L"ab", 10, 0);
    overlay.SetTimeLabel(0, 60, 29, L"ab", 14, 0);
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    const GraphLabel right = overlay.ValueLabels().at(LabelOverlay::Key(2, 100, 20));
    EXPECT_EQ(right.rect.right, 100);
    EXPECT_EQ(right.rect.bottom, 20);
    const GraphLabel centred = overlay.TimeLabels().begin()->second;
    // The centre of the text is at x = 60, so its left edge is half its width before that.
    EXPECT_EQ(centred.rect.left, 60 - centred.extent.cx / 2);
    EXPECT_EQ(centred.rect.bottom, 29);

    overlay.Clear();
    EXPECT_TRUE(overlay.ValueLabels().empty());
    EXPECT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w)) << "a clear makes the next render run";
}

// Labels drawn again only where needed must leave the surface as drawing them all would: a label a
// curve drew under is repaired though nothing about it changed, and a label whose neighbour's
// refreshed area cuts into it is drawn again with the neighbour.
TEST_F(GraphWindowTest, LabelsACurveOrANeighbourDisturbedAreDrawnAgain) {
    // Each case compares the surface with a fresh overlay that draws all labels at once on a copy
    // of the shadow. The overlay under test draws only a part, and must arrive at the same pixels.
    constexpr int w = 160, h = 30;
    std::vector<DWORD> shadow(w * h), surface;
    for (int i = 0; i < w * h; ++i)
        shadow[i] = (i % 5) * 0x203040;
    surface = shadow;
    LabelOverlay overlay(nullptr);
    overlay.SetLabel(1, 2, 2, L"WWW", 0, 0xA0000000);
    overlay.SetLabel(2, 120, 2, L"far", 0, 0xA0000000);
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    // Copies the rectangle, as the label itself is replaced further down while this position is
    // still in use.
    const RECT first = overlay.ValueLabels().at(LabelOverlay::Key(1, 2, 2)).rect;
    // The second label just right of the first one's text, inside its refreshed margin.
    overlay.SetLabel(3, first.right + 1, 2, L"WW", 0, 0x00F00000);
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    EXPECT_FALSE(overlay.Render(surface.data(), shadow.data(), h, w))
        << "nothing changed, nothing drawn under";

    // Builds the reference from the labels the overlay holds at this moment, and from the shadow
    // including any curve drawn into it.
    const auto drawnAlone = [&] {
        LabelOverlay fresh(nullptr);
        for (const auto& [key, l] : overlay.ValueLabels())
            fresh.SetLabel(l.id, l.x, l.y, l.text, l.alignment, l.colour);
        std::vector<DWORD> alone = shadow;
        EXPECT_TRUE(fresh.Render(alone.data(), shadow.data(), h, w));
        return alone;
    };
    const auto expectSame = [&](const char* what) {
        const auto alone = drawnAlone();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(surface[y * w + x], alone[y * w + x]) << what << " at " << x << "," << y;
    };

    // A curve's column through the first label, into surface and shadow, as curves draw.
    const int x = first.left + 2;
    for (int y = 0; y < h; ++y)
        surface[y * w + x] = shadow[y * w + x] = 0x00FF00;
    // The last argument tells the overlay where a curve has drawn, here one column with an
    // exclusive right edge. Without it no label has changed and the text would stay cut by the
    // column.
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w, RECT{x, 0, x + 1, h}));
    expectSame("after a curve drew under a label");

    // A longer text for the first label reaches into the third one.
    overlay.SetLabel(1, 2, 2, L"WWWW", 0, 0xA0000000);
    ASSERT_TRUE(overlay.Render(surface.data(), shadow.data(), h, w));
    expectSame("after a neighbour grew");
}

// Here the render thread draws by itself and the test only moves the manual clock. The first pass
// needs 500 ms, later ones follow within steps of 40 ms.
TEST_F(GraphWindowTest, TheRenderThreadDrawsOnlyWhileTheWindowIsVisible) {
    Open(200, 100);
    graph.AddGraph(1, 0);
    graph.Enable(1, true);
    graph.Reset(0.0);
    const auto start = zt::gdi::DirectDrawPresentCount();
    // Steps the clock by ms, serving the window's timers, and lets the render thread finish its pass.
    auto step = [&](int ms) {
        zt::testing::AdvanceAndPump(clock, static_cast<std::uint64_t>(ms));
        // The thread waits on the clock again once its pass is over, so the count of presents can
        // be read without a race.
        ASSERT_TRUE(clock.AwaitWaiters(1));
    };
    // Advancing before the thread waits would lose that time, as its 500 ms would only begin
    // afterwards.
    ASSERT_TRUE(clock.AwaitWaiters(1)); // the render thread has begun its first wait
    step(480);
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), start) << "the first pass comes after 500 ms";
    // At 520 ms in total, the wait of 500 ms has run out.
    step(40); // the first pass lays out
    step(40); // the next one draws the grid
    const auto first = zt::gdi::DirectDrawPresentCount();
    EXPECT_GT(first, start);
    graph.PushVar(1, 1.0, 1.0f);
    step(40);
    EXPECT_GT(zt::gdi::DirectDrawPresentCount(), first);

    frame.ShowWindow(SW_HIDE);
    // Gives the thread time to notice that the window is hidden before the count is taken. From
    // then on no further frame may appear, even with new data.
    step(120);
    const auto hidden = zt::gdi::DirectDrawPresentCount();
    graph.PushVar(1, 2.0, 2.0f);
    step(150);
    step(150);
    EXPECT_EQ(zt::gdi::DirectDrawPresentCount(), hidden);

    frame.ShowWindow(SW_SHOW);
    // Several steps, because the thread may still be in a longer wait from the hidden time when
    // the window is shown again.
    for (int i = 0; i < 8; ++i)
        step(40);
    EXPECT_GT(zt::gdi::DirectDrawPresentCount(), hidden);
}

// Real threads and the real clock: host threads push while the render thread draws, and the
// window goes while they still do. Run under ThreadSanitizer as well.
TEST(GraphWindowIntegration, PushesFromFourThreadsWhileTheRenderThreadRuns) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr,
                               nullptr));
    // Held by a pointer so that the test can choose when the object goes, which must be after the
    // last feeder has ended.
    auto graph = std::make_unique<CZtGraphBase>();
    ASSERT_TRUE(graph->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 200), &frame, 1));
    graph->CreateDX();
    for (int id = 1; id <= 4; ++id) {
        graph->AddGraph(id, id);
        // Equal limits with the automatic range on: the scale then comes from the values
        // themselves.
        graph->SetMinMax(id, 0, 0, true);
        graph->Enable(id, true);
    }
    graph->Reset(0.0);
    const auto start = zt::gdi::DirectDrawPresentCount();
    std::atomic<bool> stop{false};
    std::vector<std::thread> feeders;
    for (int id = 1; id <= 4; ++id)
        feeders.emplace_back([&, id] {
            // Each round moves the graph's time by 1 ms and sleeps for at least 0.2 ms. A marker
            // follows every 50 rounds, and every 200 rounds the differential mode changes, so
            // points, markers and settings meet the render thread in turn.
            for (ULONGLONG t = 0; !stop; t += 1000) {
                graph->PushVar(id, t, static_cast<float>((t / 1000 + id) % 50));
                if (t % 50000 == 0) graph->PushMarker(id, t);
                if (t % 200000 == 0) graph->SetDiffMode(id, (t / 200000) % 2 == 1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    // Serve the window's timers until frames come (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // This thread owns the windows, so their messages and timers are served only while it pumps.
    // The deadline keeps a render thread that draws nothing from hanging the test.
    while (zt::gdi::DirectDrawPresentCount() < start + 5 && std::chrono::steady_clock::now() < deadline) {
        zt::testing::PumpUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(zt::gdi::DirectDrawPresentCount(), start + 5);
    graph->DestroyWindow(); // the render thread ends while the feeders go on
    // Leaves the feeders time to push into a graph whose window is already gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // The threads use the graph through its pointer, so all of them must have ended before it is
    // destroyed.
    for (auto& f : feeders)
        f.join();
    graph.reset();
    frame.DestroyWindow();
    zt::testing::PumpUntilIdle();
}

} // namespace
} // namespace graph_window_test
