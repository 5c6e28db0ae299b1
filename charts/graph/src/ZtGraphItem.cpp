/*
 * Stores a graph item's timed points and markers, trims each to a span of one period, and turns
 * them into a band with a time grid, labels and a curve. PushValue and AddMarker touch no pixels:
 * they raise m_newData, and the renderer later calls DrawItem with a surface locked. Layout has to
 * come first, because it sets the band's rectangle and builds the column grid that clearing and
 * time labels read. A moved value range travels as m_rangeChanged from PushValue to DrawItem,
 * which then redraws the whole band.
 */
#include "ZtGraphItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Copies the bits instead of converting, so every id survives, even those a float could not
// represent. The result may be a NaN (id -1 is one) and must not be used in arithmetic; MarkerId
// in the drawing code copies the bits back.
float MarkerValue(int id) {
    float v;
    std::memcpy(&v, &id, sizeof v);
    return v;
}

// Columns of the grid spacing the major lines (step) and the minor lines (step / 10) by
// powers of ten of microseconds, the finest that leaves room for labels.
struct GridSteps {
    std::uint64_t step;
    std::uint64_t minor;
};

// Tries ever coarser steps until a minor step is at least g columns wide and a major one 4 * g; if
// none fits, the coarsest stays. With a period of 60000000, 1200 columns and g = 5, minor steps of
// 10000 and 100000 give 0 and 2 columns, then 1000000 gives 20, so major lines stand 10 s apart
// and minor ones 1 s.
GridSteps ChooseGridSteps(std::int64_t period, std::uint64_t columns, int g) {
    const auto p = static_cast<unsigned __int128>(period);
    GridSteps s{1, 1};
    for (int x : {1000, 100, 10, 1}) {
        // Steps below 1 us would leave the minor step 0 for the remainders below.
        const double e = std::ceil(std::log10(static_cast<double>(period) / x));
        const int exponent = std::clamp(std::isfinite(e) ? static_cast<int>(e) : 0, 0, 18);
        s.step = 1;
        for (int i = 0; i < exponent; ++i)
            s.step *= 10;
        s.minor = std::max<std::uint64_t>(s.step / 10, 1);
        const auto cols = static_cast<unsigned __int128>(columns);
        if (cols * s.minor / p >= static_cast<unsigned>(g) && cols * s.step / p >= 4u * g) break;
    }
    return s;
}

} // namespace

CZtGraphItem::CZtGraphItem(IGraphOwner* owner, int id, std::uint64_t layoutKey)
    : m_owner(owner), m_id(id), m_layoutKey(layoutKey), m_markers(65536), m_points(2048) {}

// The lower bound of 1 matters because the period is used as a divisor for columns and grid steps.
std::int64_t CZtGraphItem::Period() const {
    return std::max<LONGLONG>(m_owner->GetPeriod(), 1);
}

bool CZtGraphItem::PushValue(std::uint64_t time, float value) {
    // A NaN or an infinity has no row and would poison the filter's sum and the range's
    // ordering; such a value is not stored.
    if (!std::isfinite(value)) return true;
    const float stored = m_filter.Apply(time, value);
    if (!std::isfinite(stored)) return true;

    bool dropped = false;
    tagVPNT old{};
    if (m_points.Append({time, stored, 0}, &dropped, &old)) {
        // The full ring's oldest point leaves the range with it.
        if (dropped && m_range.Remove(old.value)) m_rangeChanged = true;
        if (m_range.Add(stored)) m_rangeChanged = true;
    }

    const auto period = static_cast<std::uint64_t>(Period());
    // A span of exactly one period is kept. The newest point is never dropped, since its distance
    // to itself is 0. Each value leaves m_range together with its point, so the range covers the
    // stored points only.
    while (!m_points.IsEmpty() && m_points.Newest().time - m_points.Oldest().time > period) {
        if (m_range.Remove(m_points.Oldest().value)) m_rangeChanged = true;
        m_points.DropOldest();
    }
    m_newData = true;
    return true;
}

// Markers bypass the filter and the range, because their value field holds an id and not a
// measurement.
bool CZtGraphItem::AddMarker(int id, std::uint64_t time) {
    m_period = Period();
    m_markers.Append({time, MarkerValue(id), 0});
    const auto period = static_cast<std::uint64_t>(m_period);
    while (!m_markers.IsEmpty() && m_markers.Newest().time - m_markers.Oldest().time > period)
        m_markers.DropOldest();
    m_newData = true;
    return true;
}

void CZtGraphItem::Clear() {
    m_points.Clear();
    m_markers.Clear();
    m_range.Clear();
    m_newData = true;
}

// DrawCurve walks back from the newest point to the last one marked drawn, so clearing every flag
// makes it start again at the oldest.
void CZtGraphItem::ResetDrawn() {
    for (std::uint64_t i = 0; i < m_points.Count(); ++i)
        m_points.At(i).drawn = 0;
    for (std::uint64_t i = 0; i < m_markers.Count(); ++i)
        m_markers.At(i).drawn = 0;
}

void CZtGraphItem::Layout(int band, int height) {
    const RECT layout = m_owner->GetLayoutRect();
    m_rect.left = layout.left;
    m_rect.right = layout.right;
    m_rect.top = layout.top + band * height;
    m_rect.bottom = m_rect.top + height;
    m_period = Period();
    // The grid has one entry per pixel column and must be resized, with m_period set, before
    // BuildGrid fills it.
    m_grid.resize(static_cast<std::uint64_t>(std::max<LONG>(m_rect.right - m_rect.left, 0)), true);
    ResetDrawn();
    BuildGrid();
}

void CZtGraphItem::BuildGrid() {
    const std::uint64_t columns = m_grid.count;
    if (columns == 0 || !m_grid.data) return;
    const GridSteps s = ChooseGridSteps(m_period, columns, std::max(m_owner->GetSmallIconWidth() / 3, 0));
    // Signed, so that column 0 (remainders 0) is never taken for a line.
    std::int64_t prevMajor = -1, prevMinor = -1;
    for (std::uint64_t c = 0; c < columns; ++c) {
        tagXINFO& e = m_grid.data[c];
        // The product is formed in 128 bits, since a long period times the column number could
        // overflow 64.
        const auto offset =
            static_cast<std::uint64_t>(static_cast<unsigned __int128>(m_period) * c / columns);
        e.offset = static_cast<std::int64_t>(offset);
        const auto r = static_cast<std::int64_t>(offset % s.step);
        const auto q = static_cast<std::int64_t>(offset % s.minor);
        // A remainder that falls means a multiple of the step was crossed since the previous
        // column. With a step of 10000000 and 50000 per column, column 199 has remainder 9950000
        // and column 200 has 0, so 200 is the major line. Resetting to -1 keeps the next column
        // from being taken for a line too.
        if (r < prevMajor) {
            e.color = m_majorColor;
            e.kind = XINFO_MAJOR;
            prevMajor = prevMinor = -1;
        } else if (q < prevMinor) {
            e.color = m_minorColor;
            e.kind = XINFO_MINOR;
            // prevMajor stays, so a major line right after this column is still found.
            prevMinor = -1;
        } else {
            e.color = m_background;
            e.kind = XINFO_NORMAL;
            prevMajor = r;
            prevMinor = q;
        }
    }
}

void CZtGraphItem::FormatValue(float v, wchar_t* text, int size) const {
    // Cut to the buffer and always terminated: _snwprintf leaves a full buffer open.
    _snwprintf(text, static_cast<std::size_t>(size - 1), m_format, static_cast<double>(v));
    text[size - 1] = 0;
}

void CZtGraphItem::SetRangeLabels() {
    const float min = m_range.Min(), max = m_range.Max();
    const float half = (max - min) * 0.5f;
    wchar_t text[64];
    // With the filter on, the labels show half the range's width either side of zero, not its
    // limits: a range of 2 to 10 reads 4 and -4.
    FormatValue(m_filter.m_on ? half : max, text, 64);
    m_owner->SetLabel(m_id, m_rect.right - 2, m_rect.top, text, 2, m_valueLabelColor);
    FormatValue(m_filter.m_on ? -half : min, text, 64);
    m_owner->SetLabel(m_id, m_rect.right - 2, m_rect.bottom - 1, text, 10, m_valueLabelColor);
}

void CZtGraphItem::UpdateLabels() {
    if (m_id != 0) {
        SetRangeLabels();
        return;
    }
    const std::int64_t start = m_owner->GetWindowStart();
    for (std::uint64_t c = 0; c < m_grid.count; ++c) {
        if (m_grid.data[c].kind != XINFO_MAJOR) continue;
        // Whole seconds, cut off: a start of 3660000000 plus an offset of 10000000 gives 3670,
        // shown as 1:01:10.
        const auto s =
            static_cast<long long>((static_cast<__int128>(start) + m_grid.data[c].offset) / 1000000);
        const long long h = s / 3600;
        CString text;
        if (h > 0)
            text.Format(L"%lld:%0.2lld:%0.2lld", h, s / 60 - 60 * h, s % 60);
        else if (s >= 60)
            text.Format(L"%0.2lld:%0.2lld", s / 60, s % 60);
        else
            text.Format(L"%0.2lld", s);
        m_owner->SetTimeLabel(m_id, m_rect.left + static_cast<int>(c), m_rect.bottom - 1, text, 14,
                              m_timeLabelColor);
    }
}

void CZtGraphItem::DrawItem() {
    // A new range moves the row of every point, so the band is refilled and all points are drawn
    // again. SweepClear refills it whole only because m_rangeChanged is still set.
    if (m_rangeChanged) {
        SweepClear();
        ResetDrawn();
    }
    if (!m_points.IsEmpty()) {
        // The name is text, never part of the format; the label holds at most 63 characters.
        wchar_t value[64];
        FormatValue(m_points.Newest().value, value, 64);
        std::wstring text = m_name.IsEmpty() ? value : std::wstring(m_name) + L' ' + value;
        if (text.size() > 63) text.resize(63);
        m_owner->SetLabel(m_id, m_rect.left, m_rect.top, text.c_str(), 0, m_valueLabelColor);
        if (m_range.m_auto) SetRangeLabels();
    }
    m_newData = false;
    m_period = Period();
    m_windowStart = m_owner->GetWindowStart();
    // Without a pen the first point drawn starts a new line instead of being joined to a position
    // from the old picture.
    if (m_owner->IsFullRedraw() || m_rangeChanged) m_penX = NO_PEN;
    DrawMarkers();
    DrawCurve();
    // Cleared last, because SweepClear and DrawCurve both read it during this call.
    m_rangeChanged = false;
}
