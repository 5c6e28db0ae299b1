// Drawing of a curve or of the axis item into the locked surface and its shadow.
#include "ZtGraphItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int MarkerId(const CZtGraphItem::tagVPNT& m) {
    int id;
    std::memcpy(&id, &m.value, sizeof id);
    return id;
}

DWORD* Row(void* base, int pitch, int y) {
    return reinterpret_cast<DWORD*>(static_cast<char*>(base) + y * pitch);
}

} // namespace

int CZtGraphItem::Position(std::uint64_t t) const {
    const __int128 start = m_owner->GetWindowStart();
    const __int128 latest = m_owner->GetLatestTime();
    const __int128 period = Period();
    __int128 d = static_cast<__int128>(t) - start;
    if (d < 0 && latest - static_cast<__int128>(t) <= period)
        d += period; // the previous sweep, right of the cursor
    // Times far outside the window stay just outside the band instead of overflowing.
    d = std::clamp<__int128>(d, -2 * period, 2 * period);
    const LONG width = m_rect.right - m_rect.left;
    return m_rect.left + static_cast<int>(d * width / period);
}

int CZtGraphItem::ValueRow(float v) const {
    const float min = m_range.Min(), max = m_range.Max();
    const int h = m_rect.bottom - m_rect.top;
    if (max - min == 0 || h <= 0) return (m_rect.top + m_rect.bottom) / 2;
    // Our choice: rows top .. bottom - 1 hold min .. max, so the maximum lands on the band's top row.
    // Bands are stacked here, and a maximum one row higher would draw into the band above, where
    // that curve's sweep erases it. The static histogram keeps its maximum one row above its band:
    // it has one band with free rows above it, so nothing is overwritten there.
    const float lo = -static_cast<float>(h + 1), hi = static_cast<float>(2 * h + 1);
    float q = (v - min) * static_cast<float>(h - 1) / (max - min);
    if (!std::isfinite(q)) { // a range too wide for float arithmetic
        const double wide = (static_cast<double>(v) - min) * (h - 1) / (static_cast<double>(max) - min);
        q = std::isnan(wide) ? lo : static_cast<float>(std::clamp<double>(wide, lo, hi));
    }
    // Values far outside the range stay one band beyond it, which bounds every line drawn.
    q = std::clamp(q, lo, hi);
    return m_rect.bottom - 1 - static_cast<int>(q);
}

void CZtGraphItem::PutPixel(int x, int y, DWORD colour, int clipLeft) {
    if (x < m_rect.left || x >= m_rect.right || y < m_rect.top || y >= m_rect.bottom || x < clipLeft) return;
    const SurfaceLock* lock = m_owner->GetSurfaceLock();
    if (!lock || !lock->pixels || !lock->shadow) return;
    if (x < 0 || y < 0 || y >= lock->height || (x + 1) * 4 > lock->pitch) return;
    Row(lock->pixels, lock->pitch, y)[x] = colour;
    Row(lock->shadow, lock->pitch, y)[x] = colour;
    MarkDrawn(*lock, x, y, x + 1, y + 1);
}

void CZtGraphItem::DrawLine(int x0, int y0, int x1, int y1, DWORD colour, int clipLeft) {
    // Keep the walk bounded whatever the caller passes: nothing beyond a band's size
    // outside the band is ever written anyway.
    const int w = m_rect.right - m_rect.left + 2, h = m_rect.bottom - m_rect.top + 2;
    auto clampX = [&](int x) { return std::clamp(x, m_rect.left - 2 * w, m_rect.right + 2 * w); };
    auto clampY = [&](int y) { return std::clamp(y, m_rect.top - 2 * h, m_rect.bottom + 2 * h); };
    x0 = clampX(x0), x1 = clampX(x1), y0 = clampY(y0), y1 = clampY(y1);

    PutPixel(x0, y0, colour, clipLeft);
    const int dx = x0 - x1, dy = y1 - y0;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int adx = std::abs(dx), ady = std::abs(dy);
    int x = x0, y = y0, error = 0;
    if (adx < ady) {
        while (y != y1) {
            y += sy;
            error += adx;
            if (error > 0) {
                x -= sx;
                error -= ady;
            }
            PutPixel(x, y, colour, clipLeft);
        }
    } else {
        while (x != x1) {
            x -= sx;
            error += ady;
            if (error > 0) {
                y += sy;
                error -= adx;
            }
            PutPixel(x, y, colour, clipLeft);
        }
    }
}

void CZtGraphItem::FillColumns(int a, int b) {
    const int left = m_rect.left, last = m_rect.right - 1;
    auto fill = [&](int from, int to) {
        from = std::max(from, left);
        to = std::min(to, last);
        const SurfaceLock* lock = m_owner->GetSurfaceLock();
        if (from > to || !lock || !lock->pixels || !lock->shadow || !m_grid.data) return;
        // The band may reach past a surface that shrank before the next layout.
        from = std::max(from, 0);
        to = std::min<LONGLONG>({to, lock->pitch / 4 - 1, left + static_cast<LONGLONG>(m_grid.count) - 1});
        const int top = std::max<LONG>(m_rect.top, 0), bottom = std::min<LONG>(m_rect.bottom, lock->height);
        for (int y = top; y < bottom; ++y) {
            DWORD* surface = Row(lock->pixels, lock->pitch, y);
            DWORD* shadow = Row(lock->shadow, lock->pitch, y);
            for (int x = from; x <= to; ++x)
                surface[x] = shadow[x] = m_grid.data[x - left].color;
        }
        if (top < bottom) MarkDrawn(*lock, from, top, to + 1, bottom);
    };
    if (b < a) { // the range wraps past the right edge
        if (a <= last) fill(a, last);
        if (b >= left) fill(left, b);
    } else {
        fill(a, b);
    }
    DrawMarkers();
}

int CZtGraphItem::CursorColumn() const {
    const __int128 period = Period();
    const __int128 d = std::clamp<__int128>(
        static_cast<__int128>(m_owner->GetLatestTime()) - m_owner->GetWindowStart(), -2 * period, 2 * period);
    return m_rect.left + static_cast<int>(d * (m_rect.right - m_rect.left) / period) + 1;
}

void CZtGraphItem::DrawCursor() {
    const int x = CursorColumn();
    DrawLine(x, m_rect.top, x, m_rect.bottom, m_cursorColor);
}

void CZtGraphItem::SweepClear() {
    m_windowStart = m_owner->GetWindowStart();
    m_period = Period();
    if (m_owner->IsFullRedraw() || m_rangeChanged) {
        FillColumns(m_rect.left, m_rect.right - 1);
        return;
    }
    const LONGLONG latest = m_owner->GetLatestTime(), swept = m_owner->GetLastSwept();
    if (swept == latest) return;
    const int cursor = CursorColumn();
    if (static_cast<__int128>(latest) - swept >= m_period) {
        // A jump by a whole period leaves nothing of the old sweep on screen: our choice is to
        // refill every column at once, where sweeping from the old position would wrap over the
        // area more than once.
        FillColumns(m_rect.left, m_rect.right - 1);
    } else {
        const int a = swept < 0 ? -1 : Position(static_cast<std::uint64_t>(swept)) - m_rect.left;
        FillColumns(m_rect.left + a + 1, cursor);
    }
    DrawCursor();
    m_owner->SetLastSwept(latest);
}

void CZtGraphItem::DrawMarkers() {
    for (std::uint64_t i = 0; i < m_markers.Count(); ++i)
        m_markers.At(i).drawn = 0;
    const __int128 latest = m_owner->GetLatestTime(), period = Period();
    for (std::uint64_t i = 0; i < m_markers.Count(); ++i) {
        tagVPNT& m = m_markers.At(i);
        if (static_cast<__int128>(m.time) - latest > period) break;
        const int x = Position(m.time);
        m.drawn = 1;
        if (x + 1 < m_rect.left || x - 1 >= m_rect.right) continue;
        const int id = MarkerId(m);
        DWORD colour = 0x0000FF;
        if (!m_owner->GetMarkerPixel(id, &colour)) colour = 0x0000FF;
        const bool dashed = id == -1 || id == -2; // 8 rows on, 8 off
        for (int y = m_rect.top; y < m_rect.bottom; ++y) {
            if (dashed && (y & 8)) continue;
            PutPixel(x - 1, y, colour);
            PutPixel(x, y, colour);
            PutPixel(x + 1, y, colour);
        }
    }
}

void CZtGraphItem::DrawCurve() {
    if (m_points.IsEmpty()) return;
    const std::uint64_t n = m_points.Count();
    std::uint64_t first = n;
    while (first > 0 && !m_points.At(first - 1).drawn)
        --first;
    const __int128 latest = m_owner->GetLatestTime(), period = Period();
    const std::int64_t windowStart = m_owner->GetWindowStart();
    const int width = m_rect.right - m_rect.left;
    // The previous sweep shows right of the cursor only: a sweep clears the columns up to the
    // cursor's, and a full redraw (a resize, a zoom, a new range) must leave the same picture,
    // not the previous sweep's first point in the column of the latest one.
    const int previousFrom = CursorColumn() + 1;
    for (std::uint64_t i = first; i < n; ++i) {
        tagVPNT& p = m_points.At(i);
        if (static_cast<__int128>(p.time) - latest > period) break;
        const int x = Position(p.time), y = ValueRow(p.value);
        const bool previous = static_cast<__int128>(p.time) < windowStart;
        if (x != m_penX || y != m_penY) {
            if (m_penX != NO_PEN) {
                if (x < m_penX) { // the sweep wrapped: finish at the right edge, start again at the left
                    DrawLine(m_penX, m_penY, x + width, y, m_curveColor,
                             m_penPrevious ? previousFrom : INT_MIN);
                    DrawLine(m_penX - width, m_penY, x, y, m_curveColor);
                } else {
                    DrawLine(m_penX, m_penY, x, y, m_curveColor, previous ? previousFrom : INT_MIN);
                }
            }
            if (m_penX != NO_PEN || x >= 0) {
                m_penX = x;
                m_penY = y;
                m_penPrevious = previous;
            }
        }
        p.drawn = 1;
    }

    if (!m_owner->IsFullRedraw() && !m_rangeChanged && windowStart == m_labelWindowStart) return;
    UpdateLabels();
    m_labelWindowStart = windowStart;
    if (m_rangeChanged) DrawCursor();
}
