#include "LabelOverlay.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsZero(const RECT& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Row y of a buffer laid out top-down with `width` 32-bit pixels a row.
const BYTE* Row(const void* base, int width, int y) {
    return static_cast<const BYTE*>(base) + static_cast<size_t>(y) * width * 4;
}
BYTE* Row(void* base, int width, int y) {
    return static_cast<BYTE*>(base) + static_cast<size_t>(y) * width * 4;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

std::uint64_t LabelOverlay::Key(int id, int x, int y) {
    const auto i = static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
    const auto ux = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    const auto uy = static_cast<std::uint64_t>(static_cast<std::int64_t>(y));
    return (((i << 16) ^ ux) << 16) ^ uy;
}

void LabelOverlay::SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) {
    CSingleLock hold(&m_lock, TRUE);
    const CString value(text ? text : L"");
    auto [it, added] = m_values.try_emplace(Key(id, x, y));
    GraphLabel& l = it->second;
    if (!added && l.x == x && l.y == y && l.text == value) return;
    l.id = id;
    l.x = x;
    l.y = y;
    l.text = value;
    l.alignment = alignment;
    l.colour = colour;
    l.changed = true;
    ++m_changes;
}

void LabelOverlay::SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) {
    CSingleLock hold(&m_lock, TRUE);
    GraphLabel& l = m_times[Key(id, x, y)];
    l.id = id;
    l.x = x;
    l.y = y;
    l.text = text ? text : L"";
    l.alignment = alignment;
    l.colour = colour;
    l.changed = true;
    ++m_changes;
}

void LabelOverlay::Clear() {
    CSingleLock hold(&m_lock, TRUE);
    m_values.clear();
    m_times.clear();
    m_changes = m_drawn + 100;
}

std::map<std::uint64_t, GraphLabel> LabelOverlay::ValueLabels() {
    CSingleLock hold(&m_lock, TRUE);
    return m_values;
}

std::map<std::uint64_t, GraphLabel> LabelOverlay::TimeLabels() {
    CSingleLock hold(&m_lock, TRUE);
    return m_times;
}

bool LabelOverlay::Render(void* surface, const void* shadow, int height, int width, const RECT& drawn) {
    CSingleLock hold(&m_lock, TRUE);
    if (!surface || !shadow || width <= 0 || height <= 0) return false;
    bool all = false;
    if (m_dib.IsNull() || m_dib.GetWidth() != width || m_dib.GetHeight() != height) {
        m_dib.Destroy();
        if (!m_dib.Create(width, height, 32)) return false;
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(m_dib.GetBits()) + static_cast<ptrdiff_t>(y) * m_dib.GetPitch(),
                        Row(shadow, width, y), static_cast<size_t>(width) * 4);
        all = true;
    }
    // Time labels first, then value labels: the order they are drawn in.
    std::vector<GraphLabel*> labels;
    labels.reserve(m_times.size() + m_values.size());
    for (auto& [key, label] : m_times)
        labels.push_back(&label);
    for (auto& [key, label] : m_values)
        labels.push_back(&label);
    const bool changes = m_changes != m_drawn;
    m_drawn = m_changes;
    // Where each label's text stands now (nothing for one never drawn).
    std::vector<RECT> shown(labels.size());
    std::vector<char> draw(labels.size(), 0);
    bool any = false;
    for (size_t i = 0; i < labels.size(); ++i) {
        GraphLabel& l = *labels[i];
        if (!IsZero(l.previous)) shown[i] = RefreshArea(l, height, width);
        draw[i] = all || (changes && l.changed) || IsZero(l.previous) || Overlap(shown[i], drawn);
        any = any || draw[i];
    }
    if (!any) return changes; // a change that leaves nothing to draw (a clear) still counts
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    HGDIOBJ old = SelectObject(dc, static_cast<HBITMAP>(m_dib));
    SetBkMode(dc, TRANSPARENT);
    // A label drawn refreshes its area from the shadow, which cuts into any text there: the
    // labels there are drawn again too, until no more are reached.
    std::vector<RECT> reach(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!draw[i]) continue;
        Place(dc, *labels[i]);
        reach[i] = RefreshArea(*labels[i], height, width);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t j = 0; j < labels.size(); ++j) {
            if (draw[j]) continue;
            for (size_t i = 0; i < labels.size() && !draw[j]; ++i) {
                if (!draw[i] || !Overlap(reach[i], shown[j])) continue;
                draw[j] = 1;
                Place(dc, *labels[j]);
                reach[j] = RefreshArea(*labels[j], height, width);
                grew = true;
            }
        }
    }
    for (size_t i = 0; i < labels.size(); ++i)
        if (draw[i]) DrawLabel(dc, *labels[i], surface, shadow, height, width);
    SelectObject(dc, old);
    DeleteDC(dc);
    return true;
}

void LabelOverlay::Place(HDC dc, GraphLabel& l) {
    SIZE size{};
    GetTextExtentPoint32W(dc, l.text, l.text.GetLength(), &size);
    l.extent = size;
    int x = l.x, y = l.y;
    if ((l.alignment & 6) == 6)
        x -= size.cx / 2;
    else if (l.alignment & 2)
        x -= size.cx;
    if ((l.alignment & 24) == 24)
        y -= size.cy / 2;
    else if (l.alignment & 8)
        y -= size.cy;
    l.rect = RECT{x, y, x + size.cx, y + size.cy};
}

RECT LabelOverlay::RefreshArea(const GraphLabel& l, int height, int width) {
    // Our choice: glyphs may reach a little beyond their advance, so the refreshed area keeps a
    // margin around the text's rectangle; refreshing the bare rectangle left edges of earlier
    // texts behind as they changed.
    const LONG margin = l.extent.cy / 4 + 1;
    RECT area{l.rect.left - margin, l.rect.top - margin, l.rect.right + margin, l.rect.bottom + margin};
    if (!IsZero(l.previous)) {
        area.left = std::min(area.left, l.previous.left - margin);
        area.top = std::min(area.top, l.previous.top - margin);
        area.right = std::max(area.right, l.previous.right + margin);
        area.bottom = std::max(area.bottom, l.previous.bottom + margin);
    }
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, width);
    area.bottom = std::min<LONG>(area.bottom, height);
    return area;
}

// A placed label: its area refreshed from the shadow in the overlay's bitmap, the text drawn
// there, and the area copied onto the surface.
void LabelOverlay::DrawLabel(HDC dc, GraphLabel& l, void* surface, const void* shadow, int height,
                             int width) {
    const RECT area = RefreshArea(l, height, width);
    l.previous = l.rect;
    l.changed = false;
    if (area.left >= area.right || area.top >= area.bottom) return;

    const size_t bytes = static_cast<size_t>(area.right - area.left) * 4;
    auto dibRow = [&](int row) {
        return static_cast<BYTE*>(m_dib.GetBits()) + static_cast<ptrdiff_t>(row) * m_dib.GetPitch() +
               area.left * 4;
    };
    for (int row = area.top; row < area.bottom; ++row)
        std::memcpy(dibRow(row), Row(shadow, width, row) + area.left * 4, bytes);
    SetTextColor(dc, l.colour);
    TextOutW(dc, l.rect.left, l.rect.top, l.text, l.text.GetLength());
    for (int row = area.top; row < area.bottom; ++row)
        std::memcpy(Row(surface, width, row) + area.left * 4, dibRow(row), bytes);
}
