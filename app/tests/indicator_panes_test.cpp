// The indicator panes of the default pane set in a real docking frame, following the current
// core's variables changed and raised on the engine's thread: their values, texts and colours
// (pictures saved as PNG and read back with libpng).
#include "NewVarEvent.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExLDR.h"
#include "ZentrigoExQT.h"
#include "ZentrigoExSV.h"
#include "ZentrigoExVPos.h"
#include "pane_fixture.h"
#include "window_picture.h"

#include <standin/script.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace indicator_panes_test {
namespace {

namespace script = zt::standin::script;
using app_test::Picture;

constexpr COLORREF kRed = 0x0000E0, kYellow = 0x00E0E0, kGreen = 0x00E000, kWhite = 0xFFFFFF;

class IndicatorPanes : public app_test::PaneFixture {
protected:
    void SetUp() override {
        UseProgramFolderWithFont();
        StartApp(L"ZtIndicators");
        ASSERT_TRUE(MakeFrame({1000, 700}));
    }
    // Puts the values without events, then raises `id` on the engine's thread.
    void Raise(int id, std::initializer_list<std::tuple<int, int, COleVariant>> values) {
        for (const auto& [var, mode, value] : values)
            script::SetValue(Engine(), var, 0, mode, value);
        script::RaiseEvent(Engine(), id, 0, true);
        ASSERT_TRUE(script::WaitForEvents(Engine()));
    }
    // A pane's level control in the frame's picture (which holds the whole window).
    CRect InPicture(CWnd& control) {
        CRect at, frame;
        control.GetWindowRect(&at);
        frame_->GetWindowRect(&frame);
        at.OffsetRect(-frame.left, -frame.top);
        return at;
    }
    // The colour near the bar's start, after the control's repaint timer: inside any bar that is
    // not empty, away from the texts.
    COLORREF BarStart(CZentrigoExLDR* pane, const std::string& name) {
        zt::testing::AdvanceAndPump(clock_, 40);
        const CRect level = InPicture(pane->m_level);
        const Picture picture = Snapshot(name);
        return picture.At(level.left + 2, level.bottom - 3);
    }
    Picture Snapshot(const std::string& name) {
        return app_test::Shot(frameWnd_, app_test::SnapshotFile(name));
    }
};

TEST_F(IndicatorPanes, TheDefaultSetHasEveryIndicatorFillingItsPane) {
    for (int id : {2201, 2202, 2203}) {
        auto* pane = Pane<CZentrigoExLDR>(id);
        ASSERT_NE(pane, nullptr) << id;
        ASSERT_NE(pane->m_level.GetSafeHwnd(), nullptr) << id;
        CRect client, level;
        pane->GetClientRect(&client);
        pane->m_level.GetWindowRect(&level);
        pane->ScreenToClient(&level);
        EXPECT_EQ(level, client) << id;
    }
    EXPECT_NE(Pane<CZentrigoExSV>(2202), nullptr);
    EXPECT_NE(Pane<CZentrigoExQT>(2203), nullptr);
}

// The engines already run while panes are made: no event may reach a pane that is not whole. A
// pane listens from the creation of its window until the window goes.
TEST_F(IndicatorPanes, APaneListensOnlyWhileItHasItsWindow) {
    for (const char* kind : {"ldr", "sv", "qt", "vpos", "property"}) {
        SCOPED_TRACE(kind);
        const int before = CNewVarEvent::ListenerCount();
        std::unique_ptr<CDockablePaneZT::CPropertiesWndBase> pane(frame_->pack.CreatePaneObject(kind, 2299));
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(CNewVarEvent::ListenerCount(), before);
        ASSERT_TRUE(pane->CreateEx(0, L"pane", frame_, CRect(0, 0, 200, 100), TRUE, 2299,
                                   WS_CHILD | WS_VISIBLE | CBRS_LEFT, AFX_CBRS_REGULAR_TABS,
                                   AFX_DEFAULT_DOCKING_PANE_STYLE));
        EXPECT_EQ(CNewVarEvent::ListenerCount(), before + 1);
        // Events of the engine's thread walk the list while the window goes.
        script::RaiseEvent(Engine(), 107, 0, true);
        pane->DestroyWindow();
        EXPECT_EQ(CNewVarEvent::ListenerCount(), before);
        ASSERT_TRUE(script::WaitForEvents(Engine()));
    }
}

TEST_F(IndicatorPanes, DetectorShowsItsVerdictOrPercentage) {
    auto* ldr = Pane<CZentrigoExLDR>(2201);
    ASSERT_NE(ldr, nullptr);
    struct Case {
        const wchar_t* text;
        float value;
        COLORREF background, shown;
    };
    const Case cases[] = {
        {L"NDI", 0.9f, kGreen, kGreen},
        {L"DI", 0.9f, kRed, kRed},
        {L"X", 0.9f, kYellow, kYellow},
        // No verdict: the percentage on a red bar over white.
        {L"", 0.42f, kWhite, kRed},
    };
    for (const Case& c : cases) {
        Raise(107, {{107, 1, COleVariant(c.value)}, {107, 2, COleVariant(c.text)}});
        EXPECT_EQ(ldr->m_level.m_bkColor.load(), c.background) << CStringA(c.text).GetString();
        EXPECT_EQ(BarStart(ldr, "indicator_ldr.png"), c.shown) << CStringA(c.text).GetString();
    }
    // Another core's event does not reach the current core's pane.
    app_->CreateCoreRecords(2);
    script::SetRunFolder(app_->m_cores[1]->engine, folder_.path());
    script::SetValue(app_->m_cores[1]->engine, 107, 0, 2, COleVariant(L"NDI"));
    script::RaiseEvent(app_->m_cores[1]->engine, 107, 0, true);
    ASSERT_TRUE(script::WaitForEvents(app_->m_cores[1]->engine));
    EXPECT_EQ(ldr->m_level.m_bkColor.load(), kWhite);
}

TEST_F(IndicatorPanes, LevelAgainstThresholdAndQualityColours) {
    auto* sv = Pane<CZentrigoExSV>(2202);
    auto* qt = Pane<CZentrigoExQT>(2203);
    ASSERT_NE(sv, nullptr);
    ASSERT_NE(qt, nullptr);
    struct Level {
        float level;
        COLORREF colour;
    };
    for (const Level& c :
         {Level{0.30f, kYellow}, Level{0.20f, kGreen}, Level{0.50f, kRed}, Level{0.9f, kRed}}) {
        Raise(145, {{145, 1, COleVariant(c.level)}, {143, 1, COleVariant(0.5f)}});
        EXPECT_EQ(sv->m_level.m_barColor.load(), c.colour) << c.level;
        EXPECT_EQ(BarStart(sv, "indicator_sv.png"), c.colour) << c.level;
    }
    struct Quality {
        float value;
        COLORREF colour;
    };
    for (const Quality& c : {Quality{79.9f, kYellow}, Quality{80.0f, kGreen}, Quality{30.0f, kRed}}) {
        Raise(10117, {{10115, 1, COleVariant(c.value)}, {10116, 1, COleVariant(2, VT_INT)}});
        EXPECT_EQ(qt->m_level.GetBarColour(), c.colour) << c.value;
        EXPECT_EQ(BarStart(qt, "indicator_qt.png"), c.colour) << c.value;
    }
}

// A value that is no number replaces the shown one with nothing: no text, an empty bar.
TEST_F(IndicatorPanes, AValueThatIsNoNumberDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int pane;
        std::function<void(float)> raise;
    };
    const Case cases[] = {
        {"ldr", 2201,
         [&](float v) {
             Raise(107, {{107, 1, COleVariant(v)}, {107, 2, COleVariant(L"")}});
         }},
        {"sv", 2202,
         [&](float v) {
             Raise(145, {{145, 1, COleVariant(v)}, {143, 1, COleVariant(0.5f)}});
         }},
        {"qt", 2203,
         [&](float v) {
             Raise(10117, {{10115, 1, COleVariant(v * 100)}, {10116, 1, COleVariant(0, VT_INT)}});
         }},
    };
    for (const Case& c : cases) {
        auto* pane = Pane<CZentrigoExLDR>(c.pane);
        ASSERT_NE(pane, nullptr) << c.name;
        for (float bad : {nan, inf, -inf}) {
            c.raise(0.42f);
            c.raise(bad);
            zt::testing::AdvanceAndPump(clock_, 40);
            const CRect level = InPicture(pane->m_level);
            const Picture picture = Snapshot(std::string("indicator_") + c.name + "_no_number.png");
            int drawn = 0;
            for (int y = level.top; y < level.bottom; ++y)
                for (int x = level.left; x < level.right; ++x)
                    drawn += picture.At(x, y) != kWhite;
            EXPECT_EQ(drawn, 0) << c.name << " " << bad;
        }
    }
}

TEST_F(IndicatorPanes, QualityProgressHatchesUntilTheMeasurementEnds) {
    auto* qt = Pane<CZentrigoExQT>(2203);
    ASSERT_NE(qt, nullptr);
    Raise(10117, {{10115, 1, COleVariant(90.0f)}, {10116, 1, COleVariant(1, VT_INT)}});
    const CRect level = InPicture(qt->m_level);
    auto hatched = [&](const Picture& picture) {
        int blue = 0;
        for (int y = level.top; y < level.bottom; ++y)
            for (int x = level.left; x < level.right; ++x)
                if (picture.At(x, y) == RGB(0x40, 0x40, 0xE0)) ++blue;
        return blue;
    };
    Raise(10005, {{10005, 1, COleVariant(0.5f)}});
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_GT(hatched(Snapshot("indicator_qt_progress.png")), 0);
    Raise(10005, {{10005, 1, COleVariant(1.0f)}});
    zt::testing::AdvanceAndPump(clock_, 40);
    EXPECT_EQ(hatched(Snapshot("indicator_qt_done.png")), 0);
}

TEST_F(IndicatorPanes, VideoPositionLaysOutItsSliderAndButtonByShape) {
    auto* vpos = Pane<CZentrigoExVPos>(2204);
    ASSERT_NE(vpos, nullptr);
    // Wide: the button at the right, 100 wide up to 100 high, else square; tall: the button on
    // top, 30 high up to 30 wide, else square.
    for (const CSize size : {CSize(300, 40), CSize(400, 150), CSize(40, 300), CSize(20, 300)}) {
        vpos->MoveWindow(0, 0, size.cx, size.cy);
        CRect client;
        vpos->GetClientRect(&client);
        vpos->LayoutControls();
        CRect button, slider;
        vpos->m_button.GetWindowRect(&button);
        vpos->ScreenToClient(&button);
        vpos->m_slider.GetWindowRect(&slider);
        vpos->ScreenToClient(&slider);
        const int w = client.Width(), h = client.Height();
        if (h < w) {
            const int b = h <= 100 ? 100 : h;
            EXPECT_EQ(button, CRect(w - b, 0, w, h)) << size.cx;
            EXPECT_EQ(slider, CRect(0, 0, w - b, h)) << size.cx;
            EXPECT_FALSE(vpos->m_slider.GetStyle() & TBS_VERT) << size.cx;
        } else {
            const int b = w <= 30 ? 30 : w;
            EXPECT_EQ(button, CRect(0, 0, w, b)) << size.cx;
            EXPECT_EQ(slider, CRect(0, b, w, h)) << size.cx;
            EXPECT_TRUE(vpos->m_slider.GetStyle() & TBS_VERT) << size.cx;
        }
    }
    // The 300 x 40 pane of the example: a 100-wide button whatever the caption takes.
    vpos->MoveWindow(0, 0, 300, 40);
    CRect button;
    vpos->m_button.GetWindowRect(&button);
    EXPECT_EQ(button.Width(), 100);
}

TEST_F(IndicatorPanes, VideoPositionSeeksAndPausesThePlayedFile) {
    auto* vpos = Pane<CZentrigoExVPos>(2204);
    ASSERT_NE(vpos, nullptr);
    // The idle pass of the program's message loop.
    auto IdleUpdate = [&] { frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE); };
    auto state = [&] { return Engine().GetVar(10055, 0, VT_INT, 1).intVal; };
    auto position = [&] { return Engine().GetVar(10054, 0, VT_R4, 1).fltVal; };
    // No video: slider and button disabled.
    zt::testing::AdvanceAndPump(clock_, 100);
    IdleUpdate();
    EXPECT_FALSE(vpos->m_slider.IsWindowEnabled());
    EXPECT_FALSE(vpos->m_button.IsWindowEnabled());

    script::SetValue(Engine(), 10053, 0, 1, COleVariant(12.5f));
    script::SetValue(Engine(), 10054, 0, 1, COleVariant(1.25f));
    script::SetValue(Engine(), 10055, 0, 1, COleVariant(1, VT_INT));
    zt::testing::AdvanceAndPump(clock_, 100);
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_TRUE(vpos->m_slider.IsWindowEnabled());
    EXPECT_EQ(vpos->m_slider.GetRangeMax(), 12500);
    EXPECT_EQ(vpos->m_slider.GetPos(), 1250);
    IdleUpdate();
    CString text;
    vpos->m_button.GetWindowText(text);
    EXPECT_EQ(text, CString(L"1.250"));
    EXPECT_TRUE(vpos->m_button.IsWindowEnabled());
    EXPECT_EQ(vpos->m_button.GetCheck(), 0);

    // Dragging pauses and stops following the engine; releasing at 5000 seeks there next tick.
    const LPARAM slider = reinterpret_cast<LPARAM>(vpos->m_slider.m_hWnd);
    vpos->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 4000), slider);
    EXPECT_EQ(state(), 2);
    vpos->m_slider.SetPos(5000);
    script::SetValue(Engine(), 10054, 0, 1, COleVariant(2.0f));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_EQ(vpos->m_slider.GetPos(), 5000);
    vpos->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), slider);
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_FLOAT_EQ(position(), 5.0f);
    EXPECT_EQ(vpos->m_nPendingSeek, CZentrigoExVPos::kIdle);
    IdleUpdate();
    EXPECT_EQ(vpos->m_button.GetCheck(), 1);
    vpos->m_button.GetWindowText(text);
    EXPECT_EQ(text, CString(L"5.000"));

    // The button resumes, and pauses again.
    vpos->SendMessage(WM_COMMAND, MAKEWPARAM(CZentrigoExVPos::kButtonId, BN_CLICKED),
                      reinterpret_cast<LPARAM>(vpos->m_button.m_hWnd));
    EXPECT_EQ(state(), 1);
    vpos->SendMessage(WM_COMMAND, MAKEWPARAM(CZentrigoExVPos::kButtonId, BN_CLICKED),
                      reinterpret_cast<LPARAM>(vpos->m_button.m_hWnd));
    EXPECT_EQ(state(), 2);

    // A position past the end leaves the slider where it is.
    script::SetValue(Engine(), 10054, 0, 1, COleVariant(20.0f));
    zt::testing::AdvanceAndPump(clock_, 100);
    EXPECT_EQ(vpos->m_slider.GetPos(), 5000);
    Snapshot("indicator_vpos.png");
}

} // namespace
} // namespace indicator_panes_test
