/*
 * Paints the frame's histogram vectors, either as one panel per vector stacked downwards or, with
 * timeWindows set, as a single plot whose points are joined into a path. Painting runs through
 * DrawTo, which takes the frame's lock, lets go of it while asking the owner for texts and
 * palette, computes the common range and only then lays out and draws. Texts are measured and
 * placed before they are drawn, and the drawing uses the font height that the layout left behind.
 * A right click repeats the panel layout to find the panel hit and reports it to the frame's
 * owner.
 */
#include "WndHistView.h"

#include "HistOutputs.h"
#include "WndHistFrame.h"
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

// COLORREF keeps red in the lowest byte and blue in the third, so 0xE07F00 is red 0, green 0x7F,
// blue 0xE0, and 0x00007F is a dark red.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrid = 0xE07F00;
constexpr COLORREF kMajor = 0xE00000;
constexpr COLORREF kFirstCurve = 0x007F00;
constexpr COLORREF kSecondCurve = 0x00007F;
// Lies outside the 24-bit colours RGB can make, so it can't clash with a real one. DrawSegment
// reads it as "colour by direction" for a line and as "no fill" for a dot.
constexpr COLORREF kNone = static_cast<COLORREF>(-1);
// A grid never draws more lines than this, whatever range the engine reported.
constexpr int kMaxGridLines = 4000;
// The text height a panel's labels take when they find room: a twenty-fifth of the panel, but no
// less than this.
constexpr int kMinTextHeight = 10;
// Smaller panels shrink their text down to this height before anything is left out.
constexpr int kSmallestTextHeight = 8;

// A panel 500 pixels high gives 20; one below 275 gets the minimum of 10.
int PanelTextHeight(int panelHeight) {
    return std::max(panelHeight / 25, kMinTextHeight);
}

// Edges that merely touch do not count: spans 0 to 10 and 10 to 20 are apart. Text lines can
// therefore be stacked directly on one another or right under a label.
bool Overlaps(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool OverlapsAny(const CRect& box, const std::vector<CRect>& taken) {
    return std::any_of(taken.begin(), taken.end(), [&](const CRect& t) { return Overlaps(box, t); });
}

CString RangeLabel(float range, bool seconds) {
    CString label;
    label.Format(L"%0.2f %s", static_cast<double>(range), seconds ? L"s" : L"Hz");
    return label;
}

// Whether the vector's range is in seconds (a block of the variables 126 or 127).
bool InSeconds(const HistVector& blocks) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const tagHIST_BLOCK& b) { return b.id == 126 || b.id == 127; });
}

// Live data wins as soon as there is any. The reference points into the frame, so keep frame->lock
// held for as long as it is used.
const HistVectors& Source(const CWndHistFrame& frame) {
    return frame.live.empty() ? frame.stored : frame.live;
}

// Blocks alternate by index: even ones belong to the first curve, odd ones to the second. The same
// parity picks the pen and the text colour, so the three must change together.
bool Shown(const CWndHistFrame& frame, size_t j) {
    return j % 2 == 0 ? frame.showFirst.load() : frame.showSecond.load();
}

// A range the grids and curves can be scaled by.
bool Usable(double range) {
    // Zero is what PrepareRange yields without data, and dividing by it would spoil each scaled
    // coordinate.
    return std::isfinite(range) && range > 0;
}

CString Text(const wchar_t* format, double value) {
    CString s;
    s.Format(format, value);
    return s;
}

// GDI's coordinate range; farther points are clipped anyway.
constexpr double kMaxCoordinate = 1 << 27;

// A device coordinate (truncated); false for a value that is no number.
bool Coordinate(double value, int& out) {
    // Must come before the clamp: a NaN passes through std::clamp unchanged, and casting it to int
    // is undefined.
    if (!std::isfinite(value)) return false;
    out = static_cast<int>(std::clamp(value, -kMaxCoordinate, kMaxCoordinate));
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CWndHistView, CWnd)
ON_WM_PAINT()
ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

void CWndHistView::SetFontHeight(int height) {
    // The font is shared by the whole view, so a new height affects whatever is drawn next. Call
    // this while the font is not selected into a DC, and select it afterwards, as the callers here
    // do.
    if (height != fontHeight) {
        fontHeight = height;
        font.SetHeight(height);
    }
}

void CWndHistView::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kWhite);
    DrawAll(&dc);
}

void CWndHistView::DrawAll(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    DrawTo(dc, client);
}

// Expects `hold` locked and returns it locked, but releases it in between so that the owner's
// GetLang and GetEngine run without frame->lock. Anything read from the frame before this call may
// have changed by the time it returns.
CWndHistView::HostAnswers CWndHistView::AskHostLocked(CSingleLock& hold) {
    HostAnswers answers;
    if (!frame->timeWindows || Source(*frame).empty()) return answers;
    hold.Unlock();
    auto lang = [this](const wchar_t* key) {
        // A failed lookup gives an empty text. The last character is overwritten with a
        // terminator, so even a reply that fills the buffer ends within it.
        std::vector<wchar_t> buffer(1024, L'\0');
        if (!frame->owner->GetLang(key, buffer.data(), 1024)) return CString();
        buffer.back() = L'\0';
        return CString(buffer.data());
    };
    answers.psy = lang(L"STR_UNITS_PSY");
    answers.ekkal = lang(L"STR_UNITS_EKKAL");
    CZtEngineLD* engine = frame->owner->GetEngine();
    // The colours are copied out so that drawing doesn't need the engine again. GetPal must supply
    // at least as many entries as answers.palette holds; a null engine or palette leaves
    // hasPalette untouched.
    if (const RGBQUAD* palette = engine ? engine->GetPal() : nullptr) {
        std::copy(palette, palette + answers.palette.size(), answers.palette.begin());
        answers.hasPalette = true;
    }
    hold.Lock();
    return answers;
}

void CWndHistView::DrawTo(CDC* dc, const CRect& rect) {
    // Held until the drawing is done, apart from the gap inside AskHostLocked. That call comes
    // first so that the range, the mode and the panels are all read after the gap, from one state
    // of the data.
    CSingleLock hold(&frame->lock, TRUE);
    const HostAnswers host = AskHostLocked(hold);
    PrepareRange();
    if (frame->timeWindows) {
        DrawPeView(dc, rect, host);
        return;
    }
    const std::vector<CRect> panels = LayoutPanels(rect);
    for (size_t i = 0; i < panels.size(); ++i) {
        // The free strip under a panel reaches to the next panel's top, or to the bottom of `rect`
        // for the last one. The grid's fraction labels may use it.
        const int next = i + 1 < panels.size() ? panels[i + 1].top : rect.bottom;
        DrawPanel(dc, panels[i], i, next - panels[i].bottom);
    }
}

// Reads the frame's data, so the caller holds the lock. Painting and hit testing both use it,
// which makes a click land on the panel as it was laid out.
std::vector<CRect> CWndHistView::LayoutPanels(const CRect& rect) const {
    const int a = static_cast<int>(Source(*frame).size());
    std::vector<CRect> panels;
    if (a == 0) return panels;
    // With 2 vectors in a 600 by 410 area, q is 400 / 2 = 200, d is min(300, 200) = 200 and e is
    // 190. The panels start 5 and 205 below the top, with 10 pixels between them.
    const int q = (rect.Height() - 10) / a;
    const int d = std::min(rect.Width() / 2, q);
    const int e = d * 19 / 20;
    for (int i = 0; i < a; ++i) {
        const int top = rect.top + 5 + i * d;
        panels.emplace_back(rect.left + 5, top, rect.right - 5, top + e);
    }
    return panels;
}

// One range serves all panels, so their x axes can be compared. It is 0 without data; a NaN mFPS
// loses the comparison in std::max and is ignored.
void CWndHistView::PrepareRange() {
    float m = 0;
    for (const HistVectorPtr& v : Source(*frame))
        for (const tagHIST_BLOCK& b : *v)
            m = std::max(m, b.mFPS);
    const float r = std::ceil(m);
    // Rounds up only when that adds less than half a unit: 29.7 becomes 30, while 29.3 stays. An
    // infinite maximum makes the difference NaN and stays infinite, which Usable then rejects.
    range = r - m < 0.5f ? r : m;
}

// Draws from back to front: frame, grid, curves, texts. Without a usable range, the frame, the
// horizontal lines and the texts still appear.
void CWndHistView::DrawPanel(CDC* dc, const CRect& rect, size_t vector, int spaceBelow) {
    const HistVectors& source = Source(*frame);
    if (vector >= source.size()) return;
    const int W = rect.Width(), H = rect.Height();
    CPen framePen(PS_SOLID, 1, kBlack), gridPen(PS_DOT, 1, kGrid), firstPen(PS_SOLID, 2, kFirstCurve),
        secondPen(PS_SOLID, 2, kSecondCurve);
    int fh = 0;
    // Done before any drawing because it also sets the shared font to the height these boxes were
    // measured with; selecting the font below relies on that.
    const std::vector<PanelText> texts = LayoutPanelTexts(dc, rect, vector, spaceBelow, fh);
    CPen* oldPen = dc->SelectObject(&framePen);
    dc->Rectangle(&rect);

    dc->SelectObject(&gridPen);
    // Gives lines at 20, 40, 60 and 80 percent. The limit sits just under 1 so that the summed
    // rounding error of 0.2f can't add a fifth line on the frame.
    for (float f = 0.2f; f < 0.999f; f += 0.2f) {
        const int y = rect.bottom - static_cast<int>(static_cast<float>(H - 2) * f + 0.5f) - 1;
        dc->MoveTo(rect.left + 1, y);
        dc->LineTo(rect.right - 1, y);
    }
    if (Usable(range)) {
        XGrid(dc, rect, range < 1 ? 0.0025 : 0.25, range, false);
        const HistVector& blocks = *source[vector];
        std::vector<POINT> points;
        for (size_t j = 0; j < blocks.size(); ++j) {
            const tagHIST_BLOCK& b = blocks[j];
            // A flat curve would divide by zero in the y scale below, and an empty one has no
            // points.
            if (!Shown(*frame, j) || b.vMax == b.vMin || b.UNALIGNED.count == 0) continue;
            const auto n = static_cast<int>(b.UNALIGNED.count);
            points.resize(static_cast<size_t>(n));
            // A curve with a point that is no number (its range, a value or its scale) is left out.
            bool whole = true;
            for (int k = 0; k < n && whole; ++k) {
                // The samples spread over the block's own cFPS, which is then scaled to the common
                // range. With W 300, n 100, cFPS 30 and range 60, sample 50 lies 75 pixels from
                // the left, a quarter of the width.
                const float x = static_cast<float>(k * W) * b.cFPS / (static_cast<float>(n) * range) +
                                static_cast<float>(rect.left);
                // Scales vMin to 0 and vMax to H - 2, which puts the curve between one pixel above
                // the panel's bottom and one below its top.
                const float y =
                    (b.UNALIGNED.data[k] - b.vMin) * static_cast<float>(H - 2) / (b.vMax - b.vMin);
                int px = 0, py = 0;
                whole = Coordinate(std::roundf(x), px) && Coordinate(y + 0.5f, py);
                points[static_cast<size_t>(k)] = {px, rect.bottom - py - 1};
            }
            if (!whole) continue;
            dc->SelectObject(j % 2 == 0 ? &firstPen : &secondPen);
            dc->Polyline(points.data(), n);
        }
    }
    // The pens are local, so they have to leave the DC before they are destroyed.
    dc->SelectObject(oldPen);
    CFont* oldFont = dc->SelectObject(&font.m_font);
    dc->SetBkMode(TRANSPARENT);
    for (const PanelText& t : texts) {
        dc->SetTextColor(t.colour);
        // Texts inside are cut at the panel's edge. The fractions stand below the panel, where
        // that clipping would remove them entirely.
        if (t.insidePanel)
            dc->ExtTextOut(t.box.left, t.box.top, ETO_CLIPPED, &rect, t.text, nullptr);
        else
            dc->TextOut(t.box.left, t.box.top, t.text);
    }
    dc->SetTextColor(kBlack);
    dc->SelectObject(oldFont);
}

// Returns the texts with their boxes and colours and passes the height used back in `fh`. It draws
// nothing, but leaves the view's font at that height.
std::vector<CWndHistView::PanelText> CWndHistView::LayoutPanelTexts(CDC* dc, const CRect& rect, size_t vector,
                                                                    int spaceBelow, int& fh) {
    std::vector<PanelText> texts;
    const HistVectors& source = Source(*frame);
    fh = PanelTextHeight(rect.Height());
    if (vector >= source.size()) return texts;
    const CString rangeLabel = RangeLabel(range, InSeconds(*source[vector]));
    const CString hundred(L"N 100%");
    // In the largest text that gives every line room; then without the dates; at last in the
    // smallest text with what finds room.
    auto attempt = [&](int height, bool withDates, bool lastResort) {
        fh = height;
        SetFontHeight(fh);
        CFont* oldFont = dc->SelectObject(&font.m_font);
        const CSize n = dc->GetTextExtent(hundred), r = dc->GetTextExtent(rangeLabel);
        // Each attempt starts the list afresh, which discards whatever a failed one had placed.
        // The order matters: PlaceBlockLines expects the "N 100%" box first and the range label
        // last.
        texts = {{hundred, CRect(rect.left + 1, rect.top, rect.left + 1 + n.cx, rect.top + n.cy), kBlack},
                 {rangeLabel,
                  CRect(rect.right - r.cx - 1, rect.bottom - r.cy - 1, rect.right - 1, rect.bottom - 1),
                  kBlack}};
        const bool placed =
            PlaceBlockLines(dc, rect, vector, fh, withDates, {texts[0].box, texts[1].box}, texts) ||
            lastResort;
        if (placed && Usable(range)) {
            // The grid numbers come last and give way to every text already placed, so they never
            // make an attempt fail.
            std::vector<CRect> taken;
            for (const PanelText& t : texts)
                taken.push_back(t.box);
            for (PanelText& t :
                 XGridNumbers(dc, rect, range < 1 ? 0.0025 : 0.25, range, taken, rect.bottom + spaceBelow))
                texts.push_back(std::move(t));
        }
        dc->SelectObject(oldFont);
        return placed;
    };
    // Shrinking goes before dropping the dates: a 500 pixel panel tries heights 20 down to 8 with
    // dates, and only then 20 down to 8 without them.
    for (bool withDates : {true, false})
        for (int height = PanelTextHeight(rect.Height()); height >= kSmallestTextHeight; --height)
            if (attempt(height, withDates, false)) return texts;
    attempt(kSmallestTextHeight, false, true);
    return texts;
}

// Appends the date, M, S and D lines of the shown blocks to `out` and returns true when all of
// them fit. On false, `out` holds just the lines that found room, which the caller keeps only in
// its last resort.
bool CWndHistView::PlaceBlockLines(CDC* dc, const CRect& rect, size_t vector, int fh, bool withDates,
                                   const std::vector<CRect>& taken, std::vector<PanelText>& out) {
    const HistVector& blocks = *Source(*frame)[vector];
    struct Line {
        CString text;
        COLORREF colour;
        int width;
        int column; // one block to a column
        int row;    // in its block
        int offset; // from the column's top, as one column stacks them
    };
    std::vector<Line> lines;
    int lineHeight = fh, stacked = 0, columns = 0;
    for (size_t j = 0; j < blocks.size(); ++j) {
        const tagHIST_BLOCK& b = blocks[j];
        if (b.id != 0 && Shown(*frame, j)) {
            // The start date is used only if it is valid and from 2000 or later; otherwise the end
            // date stands in.
            const bool fromStart = b.sDATE.GetStatus() == COleDateTime::valid && b.sDATE.GetYear() >= 2000;
            const COleDateTime& date = fromStart ? b.sDATE : b.eDATE;
            const CString texts[4] = {date.Format(L"%Y-%m-%d %H:%M:%S"), L"M: " + HistNumberText(b.M),
                                      L"S: " + HistNumberText(b.S), L"D: " + HistNumberText(b.D)};
            for (int k = withDates ? 0 : 1; k < 4; ++k) {
                const CSize size = dc->GetTextExtent(texts[k]);
                lineHeight = std::max(lineHeight, static_cast<int>(size.cy));
                lines.push_back({texts[k], j % 2 == 0 ? kFirstCurve : kSecondCurve, static_cast<int>(size.cx),
                                 columns, withDates ? k : k - 1, stacked++});
            }
            ++columns;
        }
        ++stacked; // a line's room between blocks, and for a hidden one
    }
    // Nothing to place counts as success, so the caller keeps its largest text.
    if (lines.empty()) return true;
    const int perBlock = withDates ? 4 : 3;
    const CRect& rangeBox = taken.back();
    const int W = rect.Width(), H = rect.Height();
    // The lines' boxes with the columns ending at `right` and starting at `top`; false when one
    // leaves the panel or covers a taken box.
    auto place = [&](bool oneColumn, int right, int top, bool keepWhatFits) {
        // A single column is as wide as the widest line of all; otherwise each block's column has
        // its own width. Columns are set apart by one text height.
        std::vector<int> widths(oneColumn ? 1 : static_cast<size_t>(columns), 0);
        for (const Line& l : lines) {
            int& w = widths[oneColumn ? 0 : static_cast<size_t>(l.column)];
            w = std::max(w, l.width);
        }
        int total = 0;
        for (int w : widths)
            total += w;
        total += static_cast<int>(widths.size() - 1) * fh;
        // Aligned to `right`, but starting no further right than four fifths of the width and no
        // further left than the panel's edge. In a 500 pixel panel, a 60 pixel column starts at
        // 400 even if it could go further right.
        int x = std::max(static_cast<int>(rect.left) + 1,
                         std::min(static_cast<int>(rect.left) + W * 4 / 5, right - total));
        std::vector<int> lefts;
        for (int w : widths) {
            lefts.push_back(x);
            x += w + fh;
        }
        const CRect inside(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
        std::vector<PanelText> placed;
        for (const Line& l : lines) {
            const size_t c = oneColumn ? 0 : static_cast<size_t>(l.column);
            const int y = top + (oneColumn ? l.offset : l.row) * lineHeight;
            const CRect box(lefts[c], y, lefts[c] + l.width, y + lineHeight);
            const bool fits = box.left >= inside.left && box.right <= inside.right && box.top >= inside.top &&
                              box.bottom <= inside.bottom && !OverlapsAny(box, taken);
            if (fits)
                placed.push_back({l.text, box, l.colour});
            else if (!keepWhatFits)
                return false;
        }
        // Reached only once the lines have been checked, so a rejected position leaves `out` as it
        // was and the next can be tried.
        out.insert(out.end(), placed.begin(), placed.end());
        return true;
    };
    // One column is tried at all ten positions before blocks go side by side. Two shown neighbours
    // with dates take 9 rows in one column, 4 + 1 blank + 4, but only 4 rows in two.
    for (bool oneColumn : {true, false}) {
        const int rows = oneColumn ? lines.back().offset + 1 : perBlock;
        const int height = rows * lineHeight;
        // Right-aligned over the range label, or beside it down to the panel's bottom.
        for (int right : {static_cast<int>(rect.right) - fh / 4, static_cast<int>(rangeBox.left) - fh / 2})
            for (int top : {static_cast<int>(rect.top) + H / 10, static_cast<int>(rangeBox.top) - height,
                            static_cast<int>(taken.front().bottom), static_cast<int>(rect.top) + 1,
                            static_cast<int>(rect.bottom) - 1 - height})
                if (place(oneColumn, right, top, false)) return true;
    }
    // No room for every line: those that find it.
    place(false, static_cast<int>(rangeBox.left) - fh / 2, static_cast<int>(rect.top) + 1, true);
    return false;
}

// Labels every fourth line, the same ones XGrid draws as major, using the same x formula; change
// both together. The font must already be selected, since the boxes come from its measurements.
std::vector<CWndHistView::PanelText> CWndHistView::XGridNumbers(CDC* dc, const CRect& rect, double step,
                                                                double range, const std::vector<CRect>& taken,
                                                                int fractionsBottom) {
    std::vector<PanelText> numbers;
    if (!Usable(range) || !(step > 0)) return numbers;
    const int W = rect.Width(), H = rect.Height();
    // INT_MIN lets the first fraction pass the test for its left neighbour wherever it lies.
    int lastRight = rect.left, lastFraction = INT_MIN;
    for (int i = 4; i <= kMaxGridLines; i += 4) {
        const double l = i * step;
        if (!(l < range)) break;
        // With W 400 and range 20, the value 5 gives round(100.5) = 101 pixels from the left.
        const int x = rect.left + static_cast<int>(std::round(W * l / range + 0.5));
        const CString label = Text(l < 1 ? L"%0.2f" : L"%0.0f", l);
        const CSize size = dc->GetTextExtent(label);
        const int left = x - size.cx / 2;
        if (left <= lastRight) continue; // it would touch the one before
        // Moves on even if the label is then dropped for covering another text. A label skipped
        // above also skips its fraction.
        lastRight = left + size.cx;
        const CRect box(left, rect.bottom - size.cy - H / 250, left + size.cx, rect.bottom - H / 250);
        // Half a line apart from other texts, as from each other at least.
        const CRect clear(box.left - size.cy / 2, box.top, box.right + size.cy / 2, box.bottom);
        if (!OverlapsAny(clear, taken)) numbers.push_back({label, box, kBlack});
        const CString fraction = Text(L"%0.2f", l / range);
        const CSize fsize = dc->GetTextExtent(fraction);
        const CRect under(x - fsize.cx / 2, rect.bottom + H / 250, x - fsize.cx / 2 + fsize.cx,
                          rect.bottom + H / 250 + fsize.cy);
        // Fractions have their own spacing test and must end above fractionsBottom; otherwise they
        // are left out rather than drawn into the next panel.
        if (under.left > lastFraction && under.bottom <= fractionsBottom) {
            numbers.push_back({fraction, under, kBlack, false});
            lastFraction = under.right;
        }
    }
    return numbers;
}

// Draws a line at each multiple of `step` below `range`, every fourth one as major. For numbers,
// the caller must have selected the font already.
void CWndHistView::XGrid(CDC* dc, const CRect& rect, double step, double range, bool numbers) {
    if (!Usable(range) || !(step > 0)) return;
    const int W = rect.Width();
    CPen minor(PS_DOT, 1, kGrid), major(PS_DASH, 1, kMajor);
    CPen* oldPen = dc->SelectObject(&minor);
    for (int i = 1; i <= kMaxGridLines; ++i) {
        const double l = i * step;
        // Written as a negation so that a NaN would end the loop too. The range itself gets no
        // line: step 0.5 up to 10 gives 19.
        if (!(l < range)) break;
        const int x = rect.left + static_cast<int>(std::round(W * l / range + 0.5));
        dc->SelectObject(i % 4 == 0 ? &major : &minor);
        dc->MoveTo(x, rect.top);
        dc->LineTo(x, rect.bottom);
    }
    dc->SelectObject(oldPen);
    if (!numbers) return;
    dc->SetTextColor(kBlack);
    for (const PanelText& t : XGridNumbers(dc, rect, step, range, {}, INT_MAX))
        dc->TextOut(t.box.left, t.box.top, t.text);
}

// The horizontal counterpart of XGrid, counting upwards from the bottom. Major lines get their
// value left of the axis and their share of the range right of it: step 5 up to 100 labels 20, 40,
// 60 and 80.
void CWndHistView::YGrid(CDC* dc, const CRect& rect, double step, double range) {
    if (!Usable(range) || !(step > 0)) return;
    const int H = rect.Height();
    CPen minor(PS_DOT, 1, kGrid), major(PS_DASH, 1, kMajor);
    CPen* oldPen = dc->SelectObject(&minor);
    dc->SetTextColor(kBlack);
    int lastBottom = rect.bottom;
    for (int i = 1; i <= kMaxGridLines; ++i) {
        const double m = i * step;
        if (!(m < range)) break;
        const bool isMajor = i % 4 == 0;
        // With H 500 and range 100, the value 20 gives round(100.5) = 101, so the line lies 102
        // pixels above rect.bottom.
        const int y = rect.bottom - static_cast<int>(std::round(H * m / range + 0.5)) - 1;
        dc->SelectObject(isMajor ? &major : &minor);
        dc->MoveTo(rect.left + 5, y);
        dc->LineTo(rect.right - 5, y);
        if (!isMajor) continue;
        const CString label = Text(L"%0.0f", m);
        const CSize size = dc->GetTextExtent(label);
        const int top = y - size.cy / 2;
        if (top < lastBottom) {
            dc->TextOut(rect.left - H / 100 - size.cx, top, label);
            lastBottom = top + size.cy;
            const CString fraction = Text(L"%0.2f", m / range);
            const CSize fsize = dc->GetTextExtent(fraction);
            dc->TextOut(rect.left + H / 100, y - fsize.cy / 2, fraction);
        }
    }
    dc->SelectObject(oldPen);
}

// Draws a line from `a` to `b` with an optional dot at `a` and arrow strokes at `b`. Equal points
// draw the dot alone, which is how a path begins.
void CWndHistView::DrawSegment(CDC* dc, CPoint a, CPoint b, int width, COLORREF colour, COLORREF fill,
                               bool dot, bool head, bool reversed, const RGBQUAD* palette) {
    const int w = std::max(1, width);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    double ux = 1, uy = 0, tx = 1, ty = 0;
    // Equal points have length 0, so they keep the default direction to the right instead of
    // dividing by it.
    if (a != b) {
        ux = dx / len;
        uy = dy / len;
        tx = 4.0 * w * ux;
        ty = 4.0 * w * uy;
    }
    if (colour == kNone) {
        double angle = std::acos(std::clamp(ux, -1.0, 1.0));
        // Screen y grows downwards, so a positive uy means the lower half turn. The angle thus
        // runs counterclockwise from the right: straight up is a quarter turn and picks entry 64,
        // straight down picks 191.
        if (uy > 0) angle = 2 * std::numbers::pi - angle;
        const int index =
            std::clamp(static_cast<int>(std::round(angle * 255 / (2 * std::numbers::pi))), 0, 255);
        colour =
            palette ? RGB(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue) : kBlack;
    }
    CPen pen(PS_SOLID, w, colour);
    CBrush brush;
    if (fill != kNone) brush.CreateSolidBrush(fill);
    CPen* oldPen = dc->SelectObject(&pen);
    // The hollow brush lets whatever lies under a dot show through.
    CGdiObject* oldBrush = fill != kNone ? static_cast<CGdiObject*>(dc->SelectObject(&brush))
                                         : dc->SelectStockObject(NULL_BRUSH);
    if (dot) dc->Ellipse(a.x - 6 * w, a.y - 6 * w, a.x + 6 * w, a.y + 6 * w);
    if (a != b) {
        dc->MoveTo(a);
        dc->LineTo(b);
        // Lines longer than the arrow strokes, 4 * w, get them anyway; shorter ones only when
        // `head` asks for it.
        if (4 * w < static_cast<int>(std::round(len)) || head) {
            const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
            // Unreversed strokes run on beyond `b`, so the tip points back at `a`. Reversed ones
            // fold back along the line into an ordinary arrowhead at `b`, as the axes use.
            const double sign = reversed ? -1 : 1;
            for (double turn : {s, -s}) {
                const double rx = tx * c - ty * turn, ry = ty * c + tx * turn;
                dc->MoveTo(b);
                dc->LineTo(b.x + static_cast<int>(std::round(sign * rx)),
                           b.y + static_cast<int>(std::round(sign * ry)));
            }
        }
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// Plots one point per even block and joins them in order. Expects the lock held and the owner's
// answers already fetched.
void CWndHistView::DrawPeView(CDC* dc, const CRect& rect, const HostAnswers& host) {
    const HistVectors& source = Source(*frame);
    const size_t n = source.size();
    if (n == 0) return;
    const int W = rect.Width(), H = rect.Height();
    // The margins make room for the axis texts. An area of 900 by 600 gives x from 60 to 855 and y
    // from 30 to 560, so PW is 795, PH is 530 and unit is 1.
    const int x0 = rect.left + W / 15, x1 = rect.right - W / 20;
    const int y0 = rect.top + H / 20, y1 = rect.bottom - H / 15;
    const int PW = x1 - x0, PH = y1 - y0;
    const int unit = std::max(1, std::min(PW, PH) / 300);

    CPen framePen(PS_SOLID, 1, kBlack);
    CPen* oldPen = dc->SelectObject(&framePen);
    dc->Rectangle(&rect);
    dc->SelectObject(oldPen);
    SetFontHeight(PH / 25);

    DrawSegment(dc, {x0, y1}, {x0, y0}, unit, kBlack, kWhite, false, false, true);
    DrawSegment(dc, {x0, y1}, {x1, y1}, unit, kBlack, kWhite, false, false, true);
    const CRect plot(x0, y0, x1, y1);
    // Selected before the grids because their labels are measured and drawn with the DC's current
    // font.
    CFont* oldFont = dc->SelectObject(&font.m_font);
    XGrid(dc, plot, 0.5, 10.0);
    YGrid(dc, plot, 5, 100.0);

    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kBlack);
    const CString& psy = host.psy;
    const CSize a = dc->GetTextExtent(psy);
    const int xa = x0 - 5 * unit - a.cx;
    // If the unit text would start left of the area, it moves right by the overhang, and the "I"
    // beside it moves along to stay clear.
    const int shift = std::max(0, static_cast<int>(rect.left) - xa);
    dc->TextOut(xa + shift, y0, psy);
    const CString percentBracket(L"[%]");
    const CSize pb = dc->GetTextExtent(percentBracket);
    dc->TextOut(x0 - 5 * unit - pb.cx, y0 + pb.cy * 5 / 4, percentBracket);
    dc->TextOut(x0 + 5 * unit + shift, y0, CString(L"I"));
    const CString& ekkal = host.ekkal;
    const CSize e = dc->GetTextExtent(ekkal);
    dc->TextOut(x1 - e.cx, y1 - e.cy - 5 * unit, ekkal);
    const CString percent(L"%");
    const CSize p = dc->GetTextExtent(percent);
    dc->TextOut(x1 - p.cx, y1 + 5 * unit, percent);
    dc->SelectObject(oldFont);

    // Kept outside the loop over the vectors, so the path runs on from one vector's last point to
    // the next one's first.
    bool hasPrevious = false;
    CPoint previous;
    for (const HistVectorPtr& vector : source) {
        const HistVector& v = *vector;
        // Single-block vectors count only when there is no other vector.
        if (v.empty() || (n > 1 && v.size() == 1)) continue;
        bool first = true;
        for (size_t k = 0; k < v.size(); k += 2) {
            const tagHIST_BLOCK& b = v[k];
            // A range reported as infinite places no point.
            if (!(b.mFPS > 0 && b.M >= 0) || !std::isfinite(b.mFPS) || !std::isfinite(b.M) ||
                !std::isfinite(b.S))
                continue;
            // Kept inside the plot both ways: a mean far beyond the range would draw a line of
            // millions of pixels (and overflow the coordinate).
            const double fx = frame->useMean ? std::round(static_cast<float>(PW) * b.M / b.mFPS)
                                             : std::round(static_cast<double>(b.xMax) / 255.0 * PW);
            const int px = x0 + static_cast<int>(std::clamp(fx, 0.0, static_cast<double>(PW)));
            // The height falls as S grows against mFPS: S of 0 reaches the top, and a fifth of
            // mFPS or more ends at the axis. With mFPS 30, S 3 and PH 500, it is 250 + 1.
            const double fy = std::round((static_cast<double>(b.mFPS) - 5.0 * static_cast<double>(b.S)) * PH /
                                         static_cast<double>(b.mFPS)) +
                              1;
            const int py = y1 - static_cast<int>(std::clamp(fy, 0.0, static_cast<double>(PH)));
            COLORREF colour = static_cast<COLORREF>(b.colour);
            // A colour of -1 lets DrawSegment choose by direction. The very first point has no
            // direction yet and takes a fixed red.
            if (b.colour == -1) colour = hasPrevious ? kNone : RGB(0xE0, 0, 0);
            const COLORREF fill = hasPrevious ? kNone : 0xC0C0C0;
            const bool dot = v.size() < 10 || b.best;
            const bool head = k == v.size() - 1 || first || k % 10 == 0;
            const CPoint here(px, py);
            // Runs from the new point back to the previous one, so the unreversed arrow strokes
            // sit at the older point and point towards the newer.
            DrawSegment(dc, here, hasPrevious ? previous : here, unit, colour, fill, dot, head, false,
                        host.hasPalette ? host.palette.data() : nullptr);
            first = false;
            previous = here;
            hasPrevious = true;
        }
    }
}

// Tells the owner what was hit: 0 for the single plot, -1 for the first panel, -2 for the second
// and so on. The hit test uses client coordinates, while the owner gets screen ones.
void CWndHistView::OnRButtonUp(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (frame->timeWindows) {
        frame->owner->OnRClick(0, &screen);
        return;
    }
    CRect client;
    GetClientRect(&client);
    std::vector<CRect> panels;
    {
        // The inner block releases the lock before the owner is called; the copied rectangles are
        // all the search needs.
        CSingleLock hold(&frame->lock, TRUE);
        panels = LayoutPanels(client);
    }
    for (size_t k = 0; k < panels.size(); ++k)
        if (panels[k].PtInRect(point)) {
            frame->owner->OnRClick(-static_cast<int>(k + 1), &screen);
            return;
        }
    // -1000 means there are no panels at all. A click beside or between existing panels is not
    // reported.
    if (panels.empty()) frame->owner->OnRClick(-1000, &screen);
}
