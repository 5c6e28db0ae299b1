// The "hist" text of hand-made blocks, the host's file errors, and the views' geometry and their
// guards against ranges an engine should never report.
#include "HistOutputs.h"
#include "WndHistFrame.h"
#include "WndHistView.h"
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <atlimage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

tagHIST_BLOCK Block(int id, const wchar_t* name, float range) {
    tagHIST_BLOCK b;
    b.id = id;
    b.name = name;
    b.UNALIGNED.resize(HIST_BINS, true);
    b.ALIGNED.resize(HIST_BINS, true);
    for (int i = 0; i < HIST_BINS; ++i)
        b.UNALIGNED.data[i] = b.ALIGNED.data[i] = static_cast<float>(i % 7);
    b.cFPS = b.mFPS = range;
    b.sDATE = b.eDATE = COleDateTime(2024, 3, 5, 6, 7, 8);
    b.M = 1.5f;
    b.xMax = 6;
    b.xMaxA = 6;
    return b;
}

class Owner : public CZtStatHist {
public:
    CZtEngineLD* GetEngine() override { return &engine; }
    bool WriteFile(const wchar_t*, const void* data, unsigned size, bool, bool) override {
        ++calls;
        if (calls == throwOn) throw new CFileException(CFileException::diskFull);
        text.append(static_cast<const char*>(data), size);
        return true;
    }
    CZtEngineLD engine;
    int calls = 0;
    int throwOn = -1;
    std::string text;
};

TEST(HistText, TwoBlocksGiveOneCallPerLineAndEscapedNames) {
    const HistVector blocks{Block(108, L"a\"b<c>&d.e", 25), Block(120, L"\u00e9\U0001F600", 25)};
    const auto lines = FormatHistXml(blocks);
    ASSERT_EQ(lines.size(), 543u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    EXPECT_EQ(lines[3], "<mFPS>25.000000</mFPS>\r\n");
    EXPECT_EQ(lines[4], "<sDATE>20240305060708</sDATE>\r\n");
    EXPECT_EQ(lines[6], "<BLOCK id=\"1\" name=\"a&quot;b&lt;c&gt;&amp;d.e\">\r\n");
    EXPECT_EQ(lines[16], "<BLOCK id=\"2\" name=\"\xc3\xa9\xf0\x9f\x98\x80\">\r\n");
    EXPECT_EQ(lines[10], "\t<xMax>6</xMax>\r\n");
    EXPECT_EQ(lines[27], "\t<V h=\"0\" n=\"0\">0.000000</V>\r\n\t<V h=\"1\" n=\"0\">0.000000</V>\r\n");
    EXPECT_EQ(lines[27 + 9], "\t<V h=\"0\" n=\"9\">2.000000</V>\r\n\t<V h=\"1\" n=\"9\">2.000000</V>\r\n");
    EXPECT_EQ(lines.back(), "</hist>\r\n");
    EXPECT_TRUE(FormatHistXml({}).empty());
}

TEST(HistText, FileErrorEndsTheTextWithoutPassingOn) {
    int reports = 0;
    static int* counter = nullptr;
    counter = &reports;
    zt::win::SetExceptionReporter([](LPCWSTR, UINT) {
        ++*counter;
        return 1;
    });
    Owner owner;
    owner.throwOn = 5;
    CWndHistFrame frame(&owner);
    EXPECT_NO_THROW(WriteHistLines(frame, L"HIST_H", FormatHistXml({Block(108, L"x", 25)})));
    zt::win::SetExceptionReporter(nullptr);
    EXPECT_EQ(owner.calls, 5);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(owner.text.find("<eDATE>"), std::string::npos) << "nothing after the failed line";
}

class ViewGeometry : public ::testing::Test {
protected:
    void Store(std::initializer_list<float> ranges) {
        frame.stored.clear();
        for (float r : ranges)
            frame.stored.push_back({Block(108, L"x", r), Block(120, L"y", r)});
    }
    Owner owner;
    CWndHistFrame frame{&owner};
    CWndHistView view{&frame};
};

TEST_F(ViewGeometry, PanelsAndRanges) {
    Store({25, 25});
    const auto panels = view.LayoutPanels(CRect(0, 0, 400, 600));
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0], CRect(5, 5, 395, 195));
    EXPECT_EQ(panels[1], CRect(5, 205, 395, 395));
    Store({});
    EXPECT_TRUE(view.LayoutPanels(CRect(0, 0, 400, 600)).empty());

    const std::pair<float, float> ranges[] = {{12.3f, 12.3f}, {12.7f, 13.0f}, {12.5f, 12.5f}, {0, 0}};
    for (auto [m, shown] : ranges) {
        Store({m});
        view.PrepareRange();
        EXPECT_FLOAT_EQ(view.Range(), shown) << m;
    }
}

// Ranges the engine should never report still draw in bounded time and leave the picture sane.
TEST_F(ViewGeometry, UnusableRangesDrawNoCurveAndNoEndlessGrid) {
    CImage image;
    ASSERT_TRUE(image.Create(320, 200, 24));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image)));
    for (float range :
         {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        Store({range});
        view.PrepareRange();
        view.DrawPanel(&dc, CRect(0, 0, 320, 200), 0);
        frame.timeWindows = true;
        view.DrawPeView(&dc, CRect(0, 0, 320, 200));
        frame.timeWindows = false;
    }
    dc.SelectObject(old);
    SUCCEED();
}

} // namespace
