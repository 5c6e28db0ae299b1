/*
 * Draws the level bar and keeps it current without painting from the callers' threads. The setters
 * store a number or a text and raise m_dirty; OnTimer lowers the flag and repaints, so many
 * changes between two ticks cost one paint. The colour fields raise no flag, so a new colour shows
 * at the next paint. OnPaint builds the frame in a memory bitmap, the bar with its texts first and
 * the hatch over it, and copies it to the window in one step. OnSize sizes the fonts through
 * UpdateFonts.
 */
#include "ColorProcress.h"

#include <algorithm>
#include <cmath>
#include <iterator>

IMPLEMENT_DYNCREATE(CColorProcress, CStatic)

BEGIN_MESSAGE_MAP(CColorProcress, CStatic)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintMs = 40;
// Relaxed order is enough because each number is read on its own; nothing else is published
// through these atomics.
constexpr auto kRelaxed = std::memory_order_relaxed;

// A font height of unit x factor, truncated; a factor that gives no finite height gives 0.
int ScaledHeight(int unit, float factor) {
    const double height = double(unit) * double(factor);
    if (!std::isfinite(height)) return 0;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    return static_cast<int>(std::clamp(height, -32767.0, 32767.0));
}

} // namespace

// m_channelCount is declared before m_channels in the class and so is initialised first; the array
// size depends on that order.
CColorProcress::CColorProcress(int channels)
    : m_channelCount(std::max(channels, 1)), m_channels(std::make_unique<LEVEL_CHANNEL[]>(m_channelCount)) {}

CColorProcress::~CColorProcress() {
    // While the members the handlers use still exist.
    if (m_hWnd != nullptr) DestroyWindow();
}

void CColorProcress::SetChannelRange(int channel, float min, float max) {
    if (channel < 0 || channel >= m_channelCount) return;
    LEVEL_CHANNEL& c = m_channels[channel];
    if (c.min.load(kRelaxed) == min && c.max.load(kRelaxed) == max) return;
    c.min.store(min, kRelaxed);
    c.max.store(max, kRelaxed);
    MarkDirty(); // not m_hWnd: owners call from other threads while the window is made
}

void CColorProcress::SetChannelValue(int channel, float value) {
    if (channel < 0 || channel >= m_channelCount) return;
    LEVEL_CHANNEL& c = m_channels[channel];
    // An unchanged value costs no repaint. NaN is never equal to itself, so storing it again marks
    // the control dirty each time.
    if (c.value.load(kRelaxed) == value) return;
    c.value.store(value, kRelaxed);
    MarkDirty();
}

void CColorProcress::SetOverrideText(const CStringW& text) {
    CSingleLock guard(&m_lock, TRUE);
    m_overrideText = text;
    MarkDirty();
}

void CColorProcress::SetLabel(const CStringW& text) {
    CSingleLock guard(&m_lock, TRUE);
    m_label = text;
    MarkDirty();
}

// The unit comes from the tighter side. A 40 x 240 control takes min(240 / 6, 40 / 3) = 13, so
// with the default factors the value font is 13 high and the label font 6. A 240 x 40 control
// takes min(240 / 8, 40) = 30, and both fonts are 30 high because the label then uses the value's
// factor.
void CColorProcress::UpdateFonts(int width, int height) {
    int unit;
    if (width < height) {
        m_labelFactor = m_tallLabelFactor;
        unit = std::min(height / 6, width / 3);
    } else {
        m_labelFactor = m_valueFontFactor;
        unit = std::min(width / 8, height);
    }
    m_valueFont.SetHeight(ScaledHeight(unit, m_valueFontFactor));
    m_labelFont.SetHeight(ScaledHeight(unit, m_labelFactor));
}

COLORREF CColorProcress::GetBarColour() const {
    const float value = m_channels[0].value.load(kRelaxed);
    // An empty bar stays invisible; so does a value that is no number.
    if (!(value > m_channels[0].min.load(kRelaxed))) return m_bkColor;
    if (m_colorMap.empty()) return m_barColor;
    // In step mode a key holds from itself up to the next one: with keys 0 and 50, the value 49
    // takes the colour of 0 and 50 its own. A value below the first key takes m_barColor.
    if (m_stepLookup) {
        const auto above = m_colorMap.upper_bound(value);
        return above == m_colorMap.begin() ? m_barColor.load() : std::prev(above)->second;
    }
    // lower_bound finds the first key not below the value, so an exact key has distance 0 and
    // wins. With keys 0 and 50, the value 20 takes the colour of 0, and 25 is a tie that goes to
    // 50. Outside the keys the end key decides; the map is not empty here, so std::prev is valid.
    const auto above = m_colorMap.lower_bound(value);
    if (above == m_colorMap.end()) return std::prev(above)->second;
    if (above == m_colorMap.begin()) return above->second;
    const auto below = std::prev(above);
    // Equal distances: the larger key wins.
    return above->first - value <= value - below->first ? above->second : below->second;
}

CStringW CColorProcress::ValueText(float value, float max) const {
    CStringW text;
    // A value of ten times the maximum or more gives no text, and neither does NaN, as the
    // comparison is then false.
    if (!(value < 10.0f * max)) return text;
    if (!m_valueFormat.IsEmpty()) {
        // The format receives exactly one double, so it needs a floating-point conversion such as
        // "%0.2f".
        text.Format(m_valueFormat.GetString(), double(value));
    } else if (max <= 1.0f) {
        // Trailing zeros go first and then a bare point: 0.5 is formatted as "0.500" and shown as
        // "0.5", and 0 goes from "0.000" through "0." to "0".
        text.Format(L"%0.3f", double(value));
        text.TrimRight(L'0');
        text.TrimRight(L'.');
    } else if (max <= 100.0f) {
        text.Format(L"%0.1f", double(value));
    } else {
        text.Format(L"%0.0f", double(value));
    }
    return text;
}

// OnPaint comes through here for channel 0 only and calls DrawHatch directly, so an override of
// this method does not see the hatch during a paint.
void CColorProcress::DrawChannel(CDC* dc, const RECT& rect, int channel) {
    if (channel == 0)
        DrawLevel(dc, rect);
    else
        DrawHatch(dc, rect);
}

void CColorProcress::DrawLevel(CDC* dc, const RECT& rect) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    // A paint that comes before the fonts exist sizes them here, since the text is measured with
    // them below.
    if (m_valueFont.m_font.GetSafeHandle() == nullptr) UpdateFonts(w, h);
    CFont* previous = dc->SelectObject(&m_valueFont.m_font);

    const LEVEL_CHANNEL& channel = m_channels[0];
    const float min = channel.min.load(kRelaxed);
    const float max = channel.max.load(kRelaxed);
    const float value = channel.value.load(kRelaxed);
    // An inverted or unusable range shows an empty bar; so does a value that is no number.
    double lo = 0.0, hi = 1.0, fill = 0.0;
    if (!(max < min) && std::isfinite(min) && std::isfinite(max)) {
        lo = min;
        hi = max;
        fill = std::isnan(value) ? lo : double(value);
    }
    // Infinite values end at a limit of the range; lo is never above hi here, as std::clamp
    // requires.
    fill = std::clamp(fill, lo, hi);

    const CStringW valueText = ValueText(value, max);
    const CSize valueSize = dc->GetTextExtent(valueText);
    const CSize overrideSize = dc->GetTextExtent(m_overrideText);
    const int textWidth = valueSize.cx != 0 ? valueSize.cx : overrideSize.cx;
    const int textHeight = std::max(valueSize.cy, overrideSize.cy);

    const COLORREF bar = GetBarColour();
    // A wide control fills from the left, a square or tall one from the bottom. At width 200 with
    // range 0 to 50, the value 20 puts the boundary 80 pixels from the left. Bar and background
    // meet there and cover the whole rectangle, which is why nothing needs erasing first. Equal
    // limits are caught before the division.
    if (h < w) {
        const int boundary = hi == lo ? rect.left : rect.left + static_cast<int>((fill - lo) * w / (hi - lo));
        if (boundary > rect.left) dc->FillSolidRect(rect.left, rect.top, boundary - rect.left, h, bar);
        dc->FillSolidRect(boundary, rect.top, rect.right - boundary, h, m_bkColor);
    } else {
        const int boundary =
            hi == lo ? rect.bottom : rect.bottom - static_cast<int>((fill - lo) * h / (hi - lo));
        dc->FillSolidRect(rect.left, boundary, w, rect.bottom - boundary, bar);
        dc->FillSolidRect(rect.left, rect.top, w, boundary - rect.top, m_bkColor);
    }

    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->TextOut(rect.left + (w - textWidth) / 2, rect.top + (h - textHeight) / 2,
                m_overrideText.IsEmpty() ? valueText : m_overrideText);

    if (!m_label.IsEmpty()) {
        dc->SelectObject(&m_labelFont.m_font);
        const CSize label = dc->GetTextExtent(m_label);
        if (w < h)
            dc->TextOut(rect.left + (w - label.cx) / 2, rect.top + label.cy / 2, m_label);
        else
            dc->TextOut(rect.left + label.cy / 2, rect.top + (h - label.cy) / 2, m_label);
    }
    // The caller's font goes back, so the DC does not keep hold of a font that UpdateFonts may
    // replace.
    dc->SelectObject(previous);
}

void CColorProcress::DrawHatch(CDC* dc, const RECT& rect) {
    if (m_channelCount < 2) return;
    const LEVEL_CHANNEL& channel = m_channels[1];
    const double min = channel.min.load(kRelaxed);
    const double range = double(channel.max.load(kRelaxed)) - min;
    const int h = rect.bottom - rect.top;
    // No block for an empty or inverted range. Our choice: the block is clamped to the control's
    // height, so a value beyond the maximum fills the control instead of drawing over whatever lies
    // above it.
    if (!(range > 0.0)) return;
    const double exact = std::min((channel.value.load(kRelaxed) - min) * h / range, double(h));
    // NaN passes through std::min and fails this test, so nothing is drawn for it. With range 0 to
    // 100 and height 200, the value 25 gives a block 50 pixels high.
    if (!(exact > 0.0)) return;
    const int height = static_cast<int>(std::lround(exact));
    if (height <= 0) return;

    CBrush hatch(HS_DIAGCROSS, m_hatchColor);
    CBrush* oldBrush = dc->SelectObject(&hatch);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->Rectangle(rect.left + 2, rect.bottom - height, rect.right - 2, rect.bottom);
    dc->SetBkMode(oldMode);
    // The old brush must be back before hatch is destroyed at the end of the method, as a GDI
    // object should not be deleted while selected.
    dc->SelectObject(oldBrush);
}

int CColorProcress::OnCreate(LPCREATESTRUCT cs) {
    if (CStatic::OnCreate(cs) == -1) return -1;
    // The timer starts with WM_CREATE, so a control attached to an already existing window would
    // get no repaint ticks.
    SetTimer(kRepaintTimer, kRepaintMs, nullptr);
    return 0;
}

void CColorProcress::OnTimer(UINT_PTR id) {
    if (id != kRepaintTimer) {
        CStatic::OnTimer(id);
        return;
    }
    // Cleared first, so a change made during the paint waits for the next tick.
    if (m_dirty.exchange(false, kRelaxed)) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CColorProcress::OnSize(UINT type, int cx, int cy) {
    CStatic::OnSize(type, cx, cy);
    UpdateFonts(cx, cy);
    Invalidate(FALSE);
    UpdateWindow();
}

void CColorProcress::OnPaint() {
    // Taken before anything is drawn, so a thread setting a text waits until the paint ends and
    // cannot change it between measuring and drawing.
    CSingleLock guard(&m_lock, TRUE);
    // Constructed before the early returns, because it validates the update region; without that
    // Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty()) return;
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&dc) ||
        !bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height()))
        return;
    CBitmap* oldBitmap = memory.SelectObject(&bitmap);
    DrawChannel(&memory, client, 0);
    if (m_channelCount > 1) DrawHatch(&memory, client);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // bitmap is destroyed before memory, in reverse order of declaration, so it has to be
    // deselected here.
    memory.SelectObject(oldBitmap);
}

BOOL CColorProcress::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(255, 255, 255));
    return TRUE;
}

void CColorProcress::OnLButtonDown(UINT flags, CPoint point) {
    // The owning pane treats a click on its body as its own.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
    CStatic::OnLButtonDown(flags, point);
}

void CColorProcress::OnLButtonUp(UINT flags, CPoint point) {
    // The parent handles the release before the base class does, in the same order as for the
    // press.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_LBUTTONUP, flags, MAKELPARAM(point.x, point.y));
    CStatic::OnLButtonUp(flags, point);
}
