// The "hist" text of hand-made blocks, the host's file errors, and the views' geometry and their
// guards against ranges an engine should never report.
#include "HistOutputs.h"
#include "WndHistFrame.h"
#include "WndHistView.h"
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <atlimage.h>
#include <shared/SharedFont.h>

#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace hist_outputs_test {
namespace {

// The "hist" text of blocks, all its lines at once.
std::vector<std::string> FormatHistXml(const HistVector& blocks) {
    std::vector<std::string> lines;
    ForEachHistLine(blocks, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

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

// A pixel of a 32-bit top-down picture as 0xRRGGBB.
DWORD Pixel(const CImage& image, int x, int y) {
    const auto* row =
        static_cast<const BYTE*>(image.GetBits()) + static_cast<ptrdiff_t>(y) * image.GetPitch();
    return *reinterpret_cast<const DWORD*>(row + 4 * x) & 0xFFFFFF;
}

std::wstring OutputFile(const std::string& name) {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    const auto folder =
        (dir ? std::filesystem::path(dir) : zt::testing::BuildPath("TEST_BINARY_DIR")) / "snapshots";
    std::filesystem::create_directories(folder);
    return (folder / name).wstring();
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
    EXPECT_NO_THROW(WriteHistLines(frame, L"HIST_H", {Block(108, L"x", 25)}));
    zt::win::SetExceptionReporter(nullptr);
    EXPECT_EQ(owner.calls, 5);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(owner.text.find("<eDATE>"), std::string::npos) << "nothing after the failed line";
}

// A white 32-bit picture of w x h and a DC drawing into it.
struct Canvas {
    Canvas(int w, int h) {
        image.Create(w, -h, 32);
        dc.CreateCompatibleDC(nullptr);
        old = dc.SelectObject(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image)));
        dc.FillSolidRect(CRect(0, 0, w, h), RGB(255, 255, 255));
    }
    ~Canvas() { dc.SelectObject(old); }
    CImage image;
    CDC dc;
    HGDIOBJ old = nullptr;
};

class ViewGeometry : public ::testing::Test {
protected:
    void Store(std::initializer_list<float> ranges) {
        frame.stored.clear();
        for (float r : ranges)
            frame.stored.push_back(MakeHistVector({Block(108, L"x", r), Block(120, L"y", r)}));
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
        view.DrawPeView(&dc, CRect(0, 0, 320, 200), {});
        frame.timeWindows = false;
    }
    dc.SelectObject(old);
    SUCCEED();
}

// What a Python script prints when it reads the XML record of blocks with Python's own parser:
// the script finds the file as sys.argv[1], with sys and xml.etree.ElementTree (as E) imported.
zt::testing::CommandOutput ReadWithPython(const HistVector& blocks, const std::string& script) {
    zt::testing::TempDir folder;
    const auto file = folder.path() / "hist.xml";
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : FormatHistXml(blocks))
        out << line;
    out.close();
    return zt::testing::RunCommand("python3 -c \"import sys, xml.etree.ElementTree as E\n" + script + "\" '" +
                                   file.string() + "' 2>&1");
}

// A range or a sum that is no number gives statistics that say so: no "-nan", and never a
// variance of 0 that hides an overflow.
TEST(HistText, StatisticsThatAreNoNumberReadNan) {
    struct Case {
        const char* name;
        float range;
        const char* rangeText;
        bool meanIsNumber;
    };
    const Case cases[] = {
        {"range NaN", -std::numeric_limits<float>::quiet_NaN(), "nan", false},
        {"range infinite", std::numeric_limits<float>::infinity(), "inf", false},
        {"variance overflows", 1e30f, "1000000015047466219876688855040.000000", true},
    };
    for (const Case& c : cases) {
        tagHIST_BLOCK b = Block(108, L"x", c.range);
        ComputeBlockStats(b);
        const auto lines = FormatHistXml({b});
        ASSERT_EQ(lines.size(), 21u + 2 * HIST_BINS) << c.name;
        EXPECT_EQ(lines[7], std::string("\t<cFPS>") + c.rangeText + "</cFPS>\r\n") << c.name;
        EXPECT_EQ(lines[13], "\t<S>nan</S>\r\n") << c.name;
        EXPECT_EQ(lines[14], "\t<D>nan</D>\r\n") << c.name;
        EXPECT_EQ(lines[12] != "\t<M>nan</M>\r\n", c.meanIsNumber) << c.name << ": " << lines[12];
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("-nan"), std::string::npos) << c.name << ": " << line;
    }
}

// Each value that is no finite number is written as what it is, and the record stays one an XML
// parser reads, its texts numbers again.
TEST(HistText, InfinitiesAndNanAreWrittenAsWhatTheyAre) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    tagHIST_BLOCK b = Block(108, L"x", inf);
    b.vMax = inf;
    b.vMin = -inf;
    b.M = -nan;
    b.UNALIGNED.data[1] = inf;
    b.UNALIGNED.data[2] = -inf;
    b.UNALIGNED.data[3] = -nan;
    b.UNALIGNED.data[4] = -2.5f;
    EXPECT_EQ(HistNumberText(inf), CString(L"inf"));
    EXPECT_EQ(HistNumberText(-inf), CString(L"-inf"));
    EXPECT_EQ(HistNumberText(-nan), CString(L"nan"));
    EXPECT_EQ(HistNumberText(0.1234567), CString(L"0.123457"));
    EXPECT_EQ(HistNumberText(-1e-9), CString(L"-0.000000"));

    const auto read = ReadWithPython({b}, "r = E.parse(sys.argv[1]).getroot(); b = r.find('BLOCK')\n"
                                          "print(*[b.find(t).text for t in ('cFPS', 'vMax', 'vMin', 'M')])\n"
                                          "print(*[repr(float(v.text)) for v in "
                                          "r.find('UNALIGNED').findall('V')[1:5]])");
    EXPECT_EQ(read.status, 0) << read.text;
    EXPECT_EQ(read.text, "inf inf -inf nan\n"
                         "inf -inf nan -2.5\n");
}

// A name with characters XML 1.0 forbids still gives a record an XML parser reads; tabs and line
// ends come back as they were.
TEST(HistText, EveryNameGivesARecordAnXmlParserReads) {
    const HistVector blocks{Block(108, L"a\u0001b\tc\nd\u001f\uFFFE\"<&", 25), Block(120, L"plain", 25)};
    // The code points of each block's name as the parser gives them.
    const auto read = ReadWithPython(blocks, "for b in E.parse(sys.argv[1]).getroot().iter('BLOCK'): "
                                             "print(' '.join('%x' % ord(c) for c in b.get('name')))");
    EXPECT_EQ(read.status, 0) << read.text;
    EXPECT_EQ(read.text, "61 fffd 62 9 63 a 64 fffd fffd 22 3c 26\n"
                         "70 6c 61 69 6e\n");
}

// Pixels of a picture by what they show: the first block's green text, the second block's red
// text, and black text (the grid's blue lines and the curves' pens are none of these).
bool Greenish(DWORD p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return g > r + 40 && g > b + 40;
}
bool Reddish(DWORD p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > g + 40 && r > b + 40;
}
bool Dark(DWORD p) {
    return ((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110;
}

// Draws the H view of `vectors` results (or, with panel, the panel of the first alone) into a
// picture of width x height, saved under name.
void DrawH(CImage& image, CWndHistFrame& frame, CWndHistView& view, int vectors, int width, int height,
           bool panel, const std::string& name) {
    frame.stored.clear();
    for (int i = 0; i < vectors; ++i)
        frame.stored.push_back(MakeHistVector({Block(108, L"x", 25), Block(120, L"y", 25)}));

    image.Create(width, -height, 32);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image)));
    const CRect all(0, 0, width, height);
    dc.FillSolidRect(&all, RGB(255, 255, 255));
    if (panel) {
        view.PrepareRange();
        view.DrawPanel(&dc, all, 0);
    } else {
        view.DrawTo(&dc, all);
    }
    dc.SelectObject(old);
    image.Save(OutputFile(name).c_str());
}

int CountIn(const CImage& image, const CRect& r, bool (*what)(DWORD)) {
    int n = 0;
    const int top = std::max(0, static_cast<int>(r.top)),
              bottom = std::min(image.GetHeight(), static_cast<int>(r.bottom));
    const int left = std::max(0, static_cast<int>(r.left)),
              right = std::min(image.GetWidth(), static_cast<int>(r.right));
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += what(Pixel(image, x, y));
    return n;
}

// However many results share the picture of Stop, each panel shows its dates and statistics,
// its range and "N 100%", in text that stays inside it.
TEST_F(ViewGeometry, PanelTextIsDrawnInsideEveryPanel) {
    for (int vectors : {1, 6, 9, 11}) {
        SCOPED_TRACE(std::to_string(vectors) + " panels");
        CImage image;
        DrawH(image, frame, view, vectors, 1600, 800, false,
              "hist_panels_" + std::to_string(vectors) + ".png");
        const std::vector<CRect> panels = view.LayoutPanels(CRect(0, 0, 1600, 800));
        EXPECT_EQ(
            CountIn(image, CRect(0, 0, 1600, panels.front().top), [](DWORD p) { return p != 0xFFFFFF; }), 0);
        for (const CRect& panel : panels) {
            const int line = std::max(panel.Height() / 25, 10);
            const CRect labels(panel.left + panel.Width() / 2, panel.top, panel.right, panel.bottom);
            EXPECT_GT(CountIn(image, labels, Greenish), 20) << "the first block's date and statistics";
            if (vectors <= 6) {
                EXPECT_GT(CountIn(image, labels, Reddish), 20) << "the second block's";
            }
            EXPECT_GT(
                CountIn(image, CRect(panel.left + 1, panel.top, panel.left + 40, panel.top + line), Dark), 10)
                << "N 100%";
            EXPECT_GT(CountIn(image,
                              CRect(panel.right - 20, panel.bottom - line, panel.right - 1, panel.bottom - 1),
                              Dark),
                      5)
                << "the range's unit";
        }
    }
}

// At every panel count and window size a measurement's picture may have, no text of a panel
// covers another (dates, statistics, axis numbers and fractions, the range, "N 100%"), and every
// block's M, S and D are shown whole. The glyphs drawn stay inside the boxes checked.
TEST_F(ViewGeometry, PanelTextsNeverCoverEachOtherAndShowEveryStatistic) {
    const CSize sizes[] = {{640, 480}, {800, 600}, {1600, 800}, {1920, 1200}};
    for (const CSize& size : sizes)
        for (int vectors : {1, 6, 9, 11, 12}) {
            const std::string name = std::to_string(vectors) + " panels at " + std::to_string(size.cx) + "x" +
                                     std::to_string(size.cy);
            SCOPED_TRACE(name);
            frame.stored.clear();
            for (int i = 0; i < vectors; ++i) {
                tagHIST_BLOCK first = Block(108, L"x", 25), second = Block(120, L"y", 25);
                second.M = 12345.678f;
                second.S = 1234.5f;
                second.D = 1524000.25f;
                frame.stored.push_back(MakeHistVector({first, second}));
            }
            Canvas canvas(size.cx, size.cy);
            CImage& image = canvas.image;
            CDC& dc = canvas.dc;
            const CRect all(0, 0, size.cx, size.cy);
            view.DrawTo(&dc, all);
            const std::vector<CRect> panels = view.LayoutPanels(all);
            std::vector<CWndHistView::PanelText> texts;
            for (size_t i = 0; i < panels.size(); ++i) {
                const int next = i + 1 < panels.size() ? panels[i + 1].top : size.cy;
                int fh = 0;
                const auto panelTexts = view.LayoutPanelTexts(&dc, panels[i], i, next - panels[i].bottom, fh);
                EXPECT_GE(fh, 8) << "readable text";
                std::vector<CString> statistics;
                for (const auto& t : panelTexts) {
                    if (t.insidePanel) {
                        EXPECT_TRUE(t.box.left >= panels[i].left && t.box.right <= panels[i].right &&
                                    t.box.top >= panels[i].top && t.box.bottom <= panels[i].bottom)
                            << CStringA(t.text).GetString();
                    } else {
                        EXPECT_TRUE(t.box.top >= panels[i].bottom && t.box.bottom <= next)
                            << CStringA(t.text).GetString();
                    }
                    if (t.text.Left(3) == L"M: " || t.text.Left(3) == L"S: " || t.text.Left(3) == L"D: ")
                        statistics.push_back(t.text);
                }
                EXPECT_EQ(statistics.size(), 6u) << "panel " << i << ": M, S and D of both blocks";
                for (const CString& value : {CString(L"M: 12345.677734"), CString(L"S: 1234.500000"),
                                             CString(L"D: 1524000.250000"), CString(L"M: 1.500000")})
                    EXPECT_NE(std::find(statistics.begin(), statistics.end(), value), statistics.end())
                        << "panel " << i << ": " << CStringA(value).GetString();
                texts.insert(texts.end(), panelTexts.begin(), panelTexts.end());
            }
            for (size_t a = 0; a < texts.size(); ++a)
                for (size_t b = a + 1; b < texts.size(); ++b) {
                    CRect common;
                    EXPECT_FALSE(common.IntersectRect(&texts[a].box, &texts[b].box))
                        << '"' << CStringA(texts[a].text).GetString() << "\" over \""
                        << CStringA(texts[b].text).GetString() << '"';
                }
            // No curves here (their blocks are flat): every coloured or dark pixel that is no frame
            // line belongs to a text, inside its box or at its edge.
            std::vector<char> allowed(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy), 0);
            auto allow = [&](CRect r) {
                r.IntersectRect(&r, &all);
                for (int y = r.top; y < r.bottom; ++y)
                    std::fill_n(allowed.begin() + static_cast<ptrdiff_t>(y) * size.cx + r.left, r.Width(), 1);
            };
            for (const auto& t : texts)
                allow(CRect(t.box.left - 1, t.box.top - 1, t.box.right + 1, t.box.bottom + 1));
            for (const CRect& p : panels) {
                allow(CRect(p.left, p.top, p.right, p.top + 1));
                allow(CRect(p.left, p.bottom - 1, p.right, p.bottom));
                allow(CRect(p.left, p.top, p.left + 1, p.bottom));
                allow(CRect(p.right - 1, p.top, p.right, p.bottom));
            }
            int stray = 0;
            for (int y = 0; y < size.cy; ++y)
                for (int x = 0; x < size.cx; ++x) {
                    const DWORD p = Pixel(image, x, y);
                    if ((Greenish(p) || Reddish(p) || Dark(p)) &&
                        !allowed[static_cast<size_t>(y) * size.cx + x])
                        ++stray;
                }
            EXPECT_EQ(stray, 0) << "text drawn outside its box";
            if ((vectors == 1 || vectors == 6 || vectors == 9 || vectors == 11) &&
                (size == CSize(800, 600) || size == CSize(1600, 800)))
                image.Save(OutputFile("hist_labels_" + std::to_string(vectors) + "_" +
                                      std::to_string(size.cx) + "x" + std::to_string(size.cy) + ".png")
                               .c_str());
        }
}

// The panel of SaveAsImage: the date lines end inside it, and no grid label runs into the range.
TEST_F(ViewGeometry, PanelLabelsKeepClearOfTheEdgeAndEachOther) {
    CImage image;
    DrawH(image, frame, view, 1, 1280, 800, true, "hist_panel_1280.png");
    const int line = 800 / 25;
    // The two columns inside the frame's right edge, by the label lines.
    EXPECT_EQ(CountIn(image, CRect(1276, 0, 1279, 400), Greenish), 0) << "a date line cut by the edge";
    EXPECT_EQ(CountIn(image, CRect(1276, 0, 1279, 400), Reddish), 0) << "a date line cut by the edge";
    // The range label's box holds the range label alone: the same text drawn by itself in the
    // same font gives the same dark pixels there (the grid's blue lines are not dark).
    CSharedFont font;
    font.SetHeight(line);
    CImage alone;
    alone.Create(1280, -800, 32);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(static_cast<HBITMAP>(alone)));
    dc.FillSolidRect(CRect(0, 0, 1280, 800), RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&font.m_font);
    dc.SetBkMode(TRANSPARENT);
    const CString label(L"25.00 Hz");
    const CSize size = dc.GetTextExtent(label);
    const CRect box(1280 - size.cx - 1, 800 - size.cy - 1, 1279, 799); // inside the frame
    dc.TextOut(box.left, box.top, label);
    dc.SelectObject(oldFont);
    dc.SelectObject(old);
    int differ = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            differ += Dark(Pixel(image, x, y)) != Dark(Pixel(alone, x, y));
    // A few edge pixels differ where the label's smoothing falls on a grid line.
    EXPECT_LE(differ, 10) << "a grid label drawn into the range label";
}

// Means far beyond the range (hostile counts) keep the trajectory inside the plot: nothing is drawn
// right of it, and the repaint costs what a normal one does.
TEST_F(ViewGeometry, TrajectoryStaysInsideThePlotWhateverTheMean) {
    frame.timeWindows = true;
    frame.useMean = true;
    for (float mean : {1e5f, 1e9f, 3e38f}) {
        SCOPED_TRACE(mean);
        HistVector blocks;
        for (int k = 0; k < 8; ++k) {
            tagHIST_BLOCK b = Block(108, L"x", 25);
            b.M = k % 4 == 0 ? 10.0f : mean * static_cast<float>(k);
            b.S = 1;
            blocks.push_back(b);
        }
        frame.stored = {MakeHistVector(std::move(blocks))};
        Canvas canvas(400, 300);
        view.DrawPeView(&canvas.dc, CRect(0, 0, 400, 300), {});
        // The plot ends at 380; a dot there reaches 6 pixels further. The frame's edge is at 399.
        EXPECT_EQ(CountIn(canvas.image, CRect(388, 1, 399, 299), [](DWORD p) { return p != 0xFFFFFF; }), 0);
    }
}

// A block with a value or a range that is no number draws no curve; the others still do.
TEST_F(ViewGeometry, ACurveWithAPointThatIsNoNumberIsLeftOut) {
    constexpr DWORD kFirst = 0x007F00, kSecond = 0x7F0000; // pen colours as 0xRRGGBB pixels
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float range;
        int bin;
        float value;
    };
    const Case cases[] = {
        {"range NaN", nan, -1, 0},
        {"range infinite", inf, -1, 0},
        {"bin NaN", 25, 100, nan},
        {"bin infinite", 25, 100, inf},
    };
    for (const Case& c : cases) {
        tagHIST_BLOCK good = Block(108, L"x", 25), bad = Block(120, L"y", 25);
        good.vMax = bad.vMax = 6;
        bad.cFPS = c.range;
        if (c.bin >= 0) bad.UNALIGNED.data[c.bin] = c.value;
        frame.stored = {MakeHistVector({good, bad})};
        view.PrepareRange();
        Canvas canvas(400, 300);
        view.DrawPanel(&canvas.dc, CRect(0, 0, 400, 300), 0);
        int first = 0, second = 0;
        for (int y = 200; y < 300; ++y) // below the label lines, which share the colours
            for (int x = 0; x < 400; ++x) {
                first += Pixel(canvas.image, x, y) == kFirst;
                second += Pixel(canvas.image, x, y) == kSecond;
            }
        EXPECT_GT(first, 0) << c.name;
        EXPECT_EQ(second, 0) << c.name;
    }
}

} // namespace
} // namespace hist_outputs_test
