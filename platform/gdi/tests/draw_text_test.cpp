#include "text_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <time.h>

namespace draw_text_test {
namespace {

using texttest::Extent;
using texttest::SelectedFont;
using texttest::Surface;

namespace {

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

struct DrawTextFixture : ::testing::Test {
    Surface s{200, 80};
    SelectedFont font{s.dc(), L"Arial", -16};
    TEXTMETRICW tm{};
    void SetUp() override {
        SetBkMode(s.dc(), TRANSPARENT);
        GetTextMetricsW(s.dc(), &tm);
    }
};

} // namespace

TEST_F(DrawTextFixture, SingleLineAlignsInItsRectangle) {
    const RECT box{20, 10, 180, 70};
    const SIZE e = Extent(s.dc(), L"Tag");
    const struct {
        UINT format;
        int left, top; // of the expected cell
    } cases[] = {
        {DT_SINGLELINE | DT_LEFT, 20, 10},
        {DT_SINGLELINE | DT_CENTER, 20 + (160 - e.cx) / 2, 10},
        {DT_SINGLELINE | DT_RIGHT, 180 - e.cx, 10},
        {DT_SINGLELINE | DT_VCENTER, 20, 10 + (60 - e.cy) / 2},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 180 - e.cx, 70 - e.cy},
        {DT_VCENTER | DT_BOTTOM, 20, 10}, // vertical placement needs a single line
    };
    for (const auto& c : cases) {
        s.Fill(RGB(255, 255, 255));
        RECT r = box;
        const int h = DrawTextW(s.dc(), L"Tag", -1, &r, c.format);
        const RECT cell{c.left, c.top, c.left + e.cx, c.top + e.cy};
        EXPECT_TRUE(Inside(s.Ink(), cell)) << "format " << c.format << " ink " << s.Ink() << " cell " << cell;
        EXPECT_LE(s.Ink().left - cell.left, 3) << "format " << c.format;
        EXPECT_EQ(h, c.top - box.top + e.cy) << "format " << c.format;
        EXPECT_EQ(r, box); // drawing leaves the rectangle alone
    }
}

TEST_F(DrawTextFixture, CalcRectMeasuresWithoutDrawing) {
    const struct {
        const wchar_t* text;
        UINT format;
        int width; // of the box given
        int lines;
        const wchar_t* widest; // the widest line, or null: the result keeps the box's width
    } cases[] = {
        {L"alpha beta", DT_SINGLELINE, 10, 1, L"alpha beta"},
        {L"alpha beta", DT_WORDBREAK, Extent(s.dc(), L"alpha beta").cx - 1, 2, nullptr},
        {L"alpha beta", DT_WORDBREAK, Extent(s.dc(), L"alpha beta").cx, 1, nullptr},
        {L"alpha\nbeta", 0, 200, 2, L"alpha"},
        {L"alpha\r\nbeta\rgamma", 0, 200, 3, L"gamma"},
        {L"alpha\r\nbeta", DT_SINGLELINE, 400, 1, L"alpha\r\nbeta"},
        {L"", 0, 50, 1, L""},
    };
    for (const auto& c : cases) {
        RECT r{5, 7, 5 + c.width, 8};
        const int h = DrawTextW(s.dc(), c.text, -1, &r, c.format | DT_CALCRECT);
        EXPECT_EQ(h, c.lines * tm.tmHeight) << "case " << (&c - cases);
        EXPECT_EQ(r.top, 7);
        EXPECT_EQ(r.bottom, 7 + c.lines * tm.tmHeight) << "case " << (&c - cases);
        EXPECT_EQ(r.right - r.left, c.widest ? Extent(s.dc(), c.widest).cx : c.width)
            << "case " << (&c - cases);
    }
    EXPECT_EQ(s.Ink(), (RECT{0, 0, 0, 0}));
}

TEST_F(DrawTextFixture, WordBreakDrawsOneLineBelowTheOther) {
    const SIZE e = Extent(s.dc(), L"alpha");
    RECT r{10, 5, 10 + e.cx + 4, 75};
    DrawTextW(s.dc(), L"alpha alpha", -1, &r, DT_WORDBREAK);
    const RECT ink = s.Ink();
    EXPECT_GT(ink.bottom, 5 + tm.tmHeight); // a second line
    EXPECT_LE(ink.bottom, 5 + 2 * tm.tmHeight);
    EXPECT_LE(ink.right, 10 + e.cx + 1); // neither line is wider than the word
}

TEST_F(DrawTextFixture, EndEllipsisKeepsTheLongestPrefixThatFits) {
    const std::wstring text = L"A long caption that does not fit";
    const int box = Extent(s.dc(), L"A long capt").cx + 2;
    RECT calc{0, 0, box, 0};
    DrawTextW(s.dc(), text.c_str(), -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(calc.right, box);
    // The shown text is the longest prefix that fits with "...".
    size_t keep = 0;
    while (keep < text.size() && Extent(s.dc(), text.substr(0, keep + 1) + L"...").cx <= box)
        ++keep;
    EXPECT_EQ(calc.right, Extent(s.dc(), text.substr(0, keep) + L"...").cx);

    RECT r{10, 10, 10 + box, 40};
    DrawTextW(s.dc(), text.c_str(), -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_TRUE(Inside(s.Ink(), r));
    // Short text keeps all of itself.
    RECT wide{0, 0, 500, 0};
    DrawTextW(s.dc(), L"ok", -1, &wide, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_EQ(wide.right, Extent(s.dc(), L"ok").cx);
}

TEST_F(DrawTextFixture, PrefixesUnderlineTheNextCharacterUnlessNoPrefix) {
    RECT r{0, 0, 300, 0};
    DrawTextW(s.dc(), L"&File && more&", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, Extent(s.dc(), L"File & more").cx);
    r = RECT{0, 0, 300, 0};
    DrawTextW(s.dc(), L"&File", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r.right, Extent(s.dc(), L"&File").cx);

    // The underline lies below the baseline under the F only.
    Surface plain(100, 40), marked(100, 40);
    for (Surface* p : {&plain, &marked}) {
        SelectedFont f(p->dc(), L"Arial", -16);
        RECT box{5, 5, 95, 35};
        DrawTextW(p->dc(), p == &marked ? L"&File" : L"File", -1, &box, DT_SINGLELINE);
    }
    const int wF = Extent(s.dc(), L"F").cx;
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (plain.At(x, y) != marked.At(x, y)) {
                ++changed;
                EXPECT_GT(y, 5 + tm.tmAscent - 1);
                EXPECT_LT(y, 5 + tm.tmHeight);
                EXPECT_GE(x, 5);
                EXPECT_LT(x, 5 + wF);
            }
    EXPECT_GE(changed, wF - 1);
}

TEST(DrawTextLongLines, EndEllipsisTrimsInTimeLinearInTheLength) {
    // The cost of trimming 4 MB against 400 KB: about 10 when linear, about 100 when each
    // dropped character sums the line again. A worker draws so that a hang fails the test.
    struct Draw {
        std::size_t length;
        std::atomic<bool> done{false};
        double seconds = 0;
        RECT ink{};
    };
    auto run = [](Draw& d) {
        {
            Surface s(300, 40);
            SelectedFont f(s.dc(), L"Arial", -16);
            const std::wstring text(d.length, L'x');
            RECT box{10, 5, 290, 35};
            // The thread's own processor time, which other load on the machine hardly changes.
            auto cpu = [] {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
            };
            const double start = cpu();
            DrawTextW(s.dc(), text.c_str(), int(text.size()), &box,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            d.seconds = cpu() - start;
            d.ink = s.Ink();
        }
        // Only once the surface and font are gone: the test may end as soon as this is seen.
        d.done = true;
    };
    auto timed = [&](std::size_t length) {
        auto d = std::make_shared<Draw>();
        d->length = length;
        std::thread worker([d, run] { run(*d); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!d->done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A drawing that never ends is left behind, failing the test; one that ended is joined.
        if (d->done)
            worker.join();
        else
            worker.detach();
        return d;
    };
    double small = 1e9;
    for (int i = 0; i < 2; ++i) {
        auto d = timed(400'000);
        ASSERT_TRUE(d->done) << "400 KB did not draw in minutes";
        small = std::min(small, d->seconds);
    }
    auto big = timed(4'000'000);
    ASSERT_TRUE(big->done) << "4 MB did not draw in minutes";
    EXPECT_LT(big->seconds / std::max(small, 1e-4), 40.0) << big->seconds << " s against " << small << " s";
    // The trimmed line still ends inside its box.
    EXPECT_GT(big->ink.right, 200);
    EXPECT_LE(big->ink.right, 290);
}

} // namespace
} // namespace draw_text_test
