// The colour level control in a real window: its pictures (saved as PNG and read back with
// libpng), its 40 ms repaint on the manual clock, and its clicks.
#include "ColorProcress.h"
#include "window_picture.h"

#include <testing/program_folder.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace color_procress_test {
namespace {

namespace fs = std::filesystem;

constexpr COLORREF kGreen = 0x00E000, kRed = 0x0000E0, kYellow = 0x00E0E0, kWhite = 0xFFFFFF;

using app_test::Picture;

// The window's picture through a file of its own.
Picture Shot(HWND window) {
    zt::testing::TempDir dir;
    return app_test::Shot(window, dir / "shot.png");
}

// A parent pane that records the clicks it receives.
class Pane : public CWnd {
public:
    std::vector<std::string> clicks;

protected:
    afx_msg void OnLButtonDown(UINT, CPoint p) { clicks.push_back("down " + Where(p)); }
    afx_msg void OnLButtonUp(UINT, CPoint p) { clicks.push_back("up " + Where(p)); }
    static std::string Where(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Pane, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// Counts the level paints, through the drawing hook.
class CountingLevel : public CColorProcress {
public:
    using CColorProcress::CColorProcress;
    int draws = 0;
    void DrawLevel(CDC* dc, const RECT& rect) override {
        ++draws;
        CColorProcress::DrawLevel(dc, rect);
    }
};

class LevelControl : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "ARIALUNI.TTF");
        ASSERT_TRUE(
            pane.CreateEx(0, nullptr, L"pane", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr));
    }
    void TearDown() override { pane.DestroyWindow(); }
    void Make(CColorProcress& control, int width, int height, int x = 0, int y = 0) {
        ASSERT_TRUE(control.Create(L"", WS_CHILD | WS_VISIBLE, CRect(x, y, x + width, y + height), &pane, 0));
    }
    // The owners' usual settings, then the picture after the next tick.
    Picture Settle(CColorProcress& control) {
        zt::testing::AdvanceAndPump(clock, 40);
        return Shot(control);
    }
    zt::testing::ProgramFolder folder;
    zt::testing::ManualClock clock;
    Pane pane;
};

TEST_F(LevelControl, TheBarFillsFromTheLeftOrTheBottomByValueAndRange) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int width, height;
        float min, max, value;
        const wchar_t* override;
        int extent;    // filled pixels from the left (wide) or the bottom (tall)
        bool valueInk; // text drawn
    } cases[] = {
        {"wide half", 200, 40, 0, 1, 0.5f, L"", 100, true},
        {"tall quarter", 40, 200, 0, 1, 0.25f, L"", 50, true},
        {"above max, text kept", 200, 40, 0, 100, 150, L"", 200, true},
        {"ten times max, no text", 200, 40, 0, 100, 1000, L"", 200, false},
        {"below min", 200, 40, 10, 20, 5, L"", 0, true},
        {"empty range, override", 200, 40, 0, 0, 0, L"NDI", 0, true},
        {"inverted range", 200, 40, 5, 1, 3, L"", 0, true},
        {"not a number", 200, 40, 0, 1, kNaN, L"", 0, false},
        {"infinite max", 200, 40, 0, std::numeric_limits<float>::infinity(), 3, L"", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CColorProcress control;
        Make(control, c.width, c.height);
        control.SetChannelRange(0, c.min, c.max);
        control.SetChannelValue(0, c.value);
        control.SetOverrideText(c.override);
        const Picture p = Settle(control);
        ASSERT_EQ(p.width, c.width);
        const bool wide = c.height < c.width;
        int extent = 0;
        if (wide)
            while (extent < p.width && p.At(extent, 1) == kGreen)
                ++extent;
        else
            while (extent < p.height && p.At(1, p.height - 1 - extent) == kGreen)
                ++extent;
        EXPECT_EQ(extent, c.extent);
        // Beyond the bar: only the background, and text.
        if (wide && extent < p.width) {
            EXPECT_EQ(p.At(p.width - 1, 1), kWhite);
        }
        const CRect ink = p.Ink();
        EXPECT_EQ(!ink.IsRectEmpty(), c.valueInk);
        if (!ink.IsRectEmpty()) {
            EXPECT_NEAR(ink.CenterPoint().x, c.width / 2, 3);
            EXPECT_NEAR(ink.CenterPoint().y, c.height / 2, 4);
        }
        control.DestroyWindow();
    }
}

// The value text is checked against the same text drawn as the override text of an empty bar:
// both are placed and drawn alike, so the pictures match only when the texts do.
TEST_F(LevelControl, TheValueTextHasTheDigitsTheRangeAsksFor) {
    const struct {
        float max, value;
        const wchar_t* format;
        const wchar_t* text;
    } cases[] = {
        {1, 0.5f, L"", L"0.5"},    {1, 0.25f, L"", L"0.25"},        {1, 1, L"", L"1"},
        {1, 0, L"", L"0"},         {50, 25, L"", L"25.0"},          {200, 150, L"", L"150"},
        {100, 150, L"", L"150.0"}, {100, 42, L"%0.0f %%", L"42 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(CStringW(c.text)).GetString());
        CColorProcress value, expected;
        Make(value, 200, 40);
        Make(expected, 200, 40, 0, 100);
        value.m_barColor = kWhite; // an invisible bar leaves only the text
        value.m_valueFormat = c.format;
        value.SetChannelRange(0, 0, c.max);
        value.SetChannelValue(0, c.value);
        expected.SetChannelRange(0, 0, 0);
        expected.SetOverrideText(c.text);
        const Picture a = Settle(value), b = Shot(expected);
        EXPECT_FALSE(a.Ink().IsRectEmpty());
        EXPECT_EQ(a.rgb, b.rgb);
        value.DestroyWindow();
        expected.DestroyWindow();
    }
}

TEST(LevelColour, TheColourMapDecidesByStepOrByNearestKey) {
    const struct {
        bool step;
        std::map<float, COLORREF> map;
        float value;
        COLORREF colour;
    } cases[] = {
        {true, {{0, kRed}, {50, kYellow}, {80, kGreen}}, 49.9f, kRed},
        {true, {{0, kRed}, {50, kYellow}, {80, kGreen}}, 50, kYellow},
        {true, {{0, kRed}, {50, kYellow}, {80, kGreen}}, 80, kGreen},
        {true, {{0, kRed}, {50, kYellow}, {80, kGreen}}, 100, kGreen},
        {true, {{0, kRed}, {50, kYellow}, {80, kGreen}}, 0, 0x123456}, // at min: background
        {true, {{20, kRed}}, 10, 0xABCDEF},                            // below every key: bar colour
        {false, {{0, kRed}, {10, kGreen}}, 5, kGreen},                 // a tie takes the larger key
        {false, {{0, kRed}, {10, kGreen}}, 4.9f, kRed},
        {false, {{0, kRed}, {10, kGreen}}, 50, kGreen},
        {false, {}, 5, 0xABCDEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CColorProcress control;
        control.m_stepLookup = c.step;
        control.m_colorMap = c.map;
        control.m_bkColor = 0x123456;
        control.m_barColor = 0xABCDEF;
        control.SetChannelRange(0, 0, 100);
        control.SetChannelValue(0, c.value);
        EXPECT_EQ(control.GetBarColour(), c.colour);
    }
}

TEST_F(LevelControl, TheSecondChannelIsAHatchedBlockFromTheBottom) {
    constexpr COLORREF kHatch = 0xE04040;
    const struct {
        const char* name;
        float min, max, value;
        int height; // 0: nothing drawn
    } cases[] = {
        {"half", 0, 100, 50, 50},          {"above max stays inside", 0, 100, 250, 100},
        {"at min", 0, 100, 0, 0},          {"empty range", 50, 50, 60, 0},
        {"inverted range", 100, 0, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CColorProcress control(2);
        Make(control, 60, 100);
        control.m_hatchColor = kHatch;
        control.SetChannelRange(0, 0, 0); // no bar, no value text
        control.SetChannelRange(1, c.min, c.max);
        control.SetChannelValue(1, c.value);
        const Picture p = Settle(control);
        const int top = 100 - c.height;
        int hatched = 0, outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool inside = c.height > 0 && x >= 2 && x < 58 && y >= top;
                if (p.At(x, y) == kWhite) continue;
                if (!inside) ++outside;
                if (inside && p.At(x, y) == kHatch) ++hatched;
            }
        EXPECT_EQ(outside, 0);
        if (c.height == 0) {
            EXPECT_EQ(hatched, 0);
            continue;
        }
        // Outlined with the black pen, hatched between, and the background shows through.
        EXPECT_TRUE(p.Dark(2, top + c.height / 2) && p.Dark(57, top + c.height / 2));
        EXPECT_TRUE(p.Dark(30, top) && p.Dark(30, 99));
        EXPECT_GT(hatched, c.height * 56 / 10);
        EXPECT_EQ(p.At(1, 99), kWhite);
        EXPECT_EQ(p.At(58, 99), kWhite);
        control.DestroyWindow();
    }
}

TEST_F(LevelControl, TheLabelSitsNearTheTopOfATallControlAndAtTheLeftOfAWideOne) {
    const struct { int width, height; } sizes[] = {{50, 200}, {200, 50}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.width);
        CColorProcress control;
        Make(control, 1, 1); // as the overview makes it, sized later
        control.m_tallLabelFactor = 2.0f;
        control.MoveWindow(0, 0, s.width, s.height); // the fonts follow the size
        control.SetChannelRange(0, 0, 0);            // only the label leaves ink
        control.SetLabel(L"2");
        const CRect ink = Settle(control).Ink();
        ASSERT_FALSE(ink.IsRectEmpty());
        if (s.width < s.height) {
            EXPECT_NEAR(ink.CenterPoint().x, s.width / 2, 3);
            EXPECT_GT(ink.top, 5);
            EXPECT_LT(ink.bottom, s.height / 3);
        } else {
            EXPECT_NEAR(ink.CenterPoint().y, s.height / 2, 4);
            EXPECT_GT(ink.left, 5);
            EXPECT_LT(ink.right, 40);
        }
        control.DestroyWindow();
    }
}

TEST_F(LevelControl, RepaintsOnTheTickAfterAChangeOnlyAndAtOnceOnASizeChange) {
    CountingLevel control(1);
    Make(control, 200, 40);
    zt::testing::AdvanceAndPump(clock, 200);
    int draws = control.draws;
    ASSERT_GT(draws, 0);

    zt::testing::AdvanceAndPump(clock, 200); // nothing changed
    EXPECT_EQ(control.draws, draws);

    control.SetChannelValue(0, 0.5f);
    control.SetChannelRange(0, 0, 2);
    control.SetLabel(L"1");
    zt::testing::PumpUntilIdle();
    EXPECT_EQ(control.draws, draws); // owners never paint
    zt::testing::AdvanceAndPump(clock, 40);
    EXPECT_EQ(control.draws, ++draws); // one paint for all three changes
    EXPECT_EQ(Shot(control).At(49, 1), kGreen);

    control.SetChannelValue(0, 0.5f); // the same value: nothing to do
    control.SetChannelRange(0, 0, 2);
    zt::testing::AdvanceAndPump(clock, 80);
    EXPECT_EQ(control.draws, draws);

    control.SetOverrideText(L"x");
    zt::testing::AdvanceAndPump(clock, 80);
    EXPECT_EQ(control.draws, ++draws);

    control.MoveWindow(0, 0, 100, 40);
    EXPECT_GT(control.draws, draws);
    EXPECT_EQ(Shot(control).At(24, 1), kGreen);
    control.DestroyWindow();
}

TEST_F(LevelControl, OwnersMaySetValuesAndTextsFromAnotherThreadWhileItPaints) {
    CColorProcress control(2);
    Make(control, 120, 40);
    control.SetChannelRange(0, 0, 100);
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (int i = 0; i < 2000; ++i) {
            control.SetChannelValue(0, float(i % 101));
            control.SetChannelValue(1, float(i % 37));
            CStringW text;
            text.Format(L"%i%%", i % 101);
            control.SetOverrideText(text);
            control.SetLabel(i % 2 ? L"1" : L"");
            control.m_bkColor = i % 2 ? 0xFFFFFF : 0xF0F0F0; // the last settings are the ones checked
            control.m_hatchColor = i % 3 ? 0x00E000 : 0x0000E0;
            control.m_barColor = 0x00E000;
        }
        done = true;
    });
    for (int ticks = 0; !done && ticks < 100'000; ++ticks)
        zt::testing::AdvanceAndPump(clock, 40);
    owner.join();
    zt::testing::AdvanceAndPump(clock, 40);
    // The last settings show: 1999 % 101 = 80 of 100 fills 96 of 120 pixels.
    const Picture p = Shot(control);
    EXPECT_EQ(p.At(95, 1), kGreen);
    EXPECT_EQ(p.At(96, 1), kWhite);
    control.DestroyWindow();
}

TEST_F(LevelControl, AClickReachesTheParentAsItsOwnAtTheControlsPoint) {
    CColorProcress control;
    Make(control, 100, 40, 20, 30);
    zt::testing::PumpUntilIdle();
    zt::testing::Click(control, POINT{10, 5});
    EXPECT_EQ(pane.clicks, (std::vector<std::string>{"down 10,5", "up 10,5"}));
    control.DestroyWindow();
}

TEST(LevelFonts, HeightsFollowTheShorterSideByTheFactors) {
    struct Sized : CColorProcress {
        using CColorProcress::m_labelFont;
        using CColorProcress::m_valueFont;
    };
    const struct {
        int width, height;
        float valueFactor, tallFactor;
        int value, label;
    } cases[] = {
        {200, 40, 1.0f, 0.5f, 25, 25}, // wide: unit = min(width / 8, height), the label as the value
        {400, 30, 0.8f, 0.5f, 24, 24}, // wide and low: the height decides
        {40, 200, 1.0f, 0.5f, 13, 6},  // tall: unit = min(height / 6, width / 3), the tall label factor
        {90, 600, 1.0f, 2.0f, 30, 60}, //
        {10, 20, 1.0f, 0.5f, 3, 1},    // tiny
        {0, 0, 1.0f, 0.5f, 0, 0},      // nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Sized control;
        control.m_valueFontFactor = c.valueFactor;
        control.m_tallLabelFactor = c.tallFactor;
        control.UpdateFonts(c.width, c.height);
        EXPECT_EQ(control.m_valueFont.GetHeight(), c.value);
        EXPECT_EQ(control.m_labelFont.GetHeight(), c.label);
    }
}

TEST(LevelChannels, ChannelsOutsideTheControlAreIgnored) {
    // Channel 0's value and range show in the bar's colour: 5 of 0..10 is green by the map, a
    // value of 9 would be red and a minimum of 6 would empty the bar (the background).
    const std::map<float, COLORREF> map{{2.0f, kYellow}, {5.0f, kGreen}, {9.0f, kRed}};
    const struct {
        int channels;
        int channel; // outside the control
    } cases[] = {{1, 1}, {1, -1}, {1, 7}, {0, 1}, {2, 2}, {2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, channel " << c.channel);
        CColorProcress control(c.channels);
        control.m_colorMap = map;
        control.SetChannelRange(0, 0, 10);
        control.SetChannelValue(0, 5);
        ASSERT_EQ(control.GetBarColour(), kGreen);
        control.SetChannelRange(c.channel, 6, 10);
        control.SetChannelValue(c.channel, 9);
        EXPECT_EQ(control.GetBarColour(), kGreen);
        // Channel 0 still takes its own values.
        control.SetChannelValue(0, 9);
        EXPECT_EQ(control.GetBarColour(), kRed);
    }
}

} // namespace
} // namespace color_procress_test
