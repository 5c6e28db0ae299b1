/*
 * Stores the histograms and paints each as a polyline whose length shows its value and whose
 * height shows its counts. Adding and updating raise a change counter that the window polls
 * through TakeChange; drawing does not touch it. One lock guards the items: an update holds it
 * only to copy data out and back in around the host's answer, while a paint holds it from start to
 * end. Within a paint the order matters, as bands and row maxima must be known before widths, and
 * widths before points.
 */
#include "StaticHistModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace zt::statichist {

// GDI's coordinate range; wider polylines are clipped anyway.
constexpr double kMaxWidth = 1 << 27;

// Rows must not be 0; Draw checks that first. The division's remainder stays blank above the
// strip: 200 pixels with a strip of 16 and 3 rows give bands of 61, so the last ends at 183 and
// the strip starts at 184.
RECT RowBand(const RECT& rect, int stripHeight, int rows, int row) {
    const int h = (rect.bottom - rect.top - stripHeight) / rows;
    const int top = rect.top + h * row;
    return RECT{rect.left, top, rect.right, top + h};
}

// A value of 1 in a row whose maximum is 4 gets 50 of 200 pixels. Negative values give a negative
// width, drawn to the left of the band. The clamp must precede the cast, since converting an
// out-of-range double to int is undefined.
int HistWidth(int bandWidth, float value, float rowMax) {
    const double v = std::isfinite(value) ? value : 0.0;
    const double width = bandWidth * v / rowMax;
    return static_cast<int>(std::clamp(width, -kMaxWidth, kMaxWidth));
}

bool HistPoints(const RECT& band, int width, const unsigned int* counts, POINT* points) {
    const unsigned int k = *std::max_element(counts, counts + kHistBins);
    if (k == 0) {
        return false;
    }
    // A bin of a large frame times the band's height passes 32 bits: compute in 64.
    const std::int64_t height = band.bottom - band.top;
    for (int i = 0; i < kHistBins; ++i) {
        // Dividing by 255, not 256, puts bin 0 on the left edge and bin 255 exactly at left +
        // width.
        points[i].x = static_cast<LONG>(std::int64_t{i} * width / (kHistBins - 1) + band.left);
        // In a band from 0 to 61, a count of 5 with a maximum of 10 gives 61 - 30 - 1 = 30. An
        // empty bin lies on the last row, 60, and the largest count at -1, just above the band.
        points[i].y = static_cast<LONG>(band.bottom - height * counts[i] / k - 1);
    }
    return true;
}

} // namespace zt::statichist

bool CStaticHistModel::AddHist(int a, int b) {
    CSingleLock lock(&m_lock, TRUE);
    // Must be read before the next line, where operator[] enters the key.
    const bool newRow = m_firstKeys.find(a) == m_firstKeys.end();
    auto& seconds = m_firstKeys[a];
    if (seconds.count(b) != 0) {
        return false;
    }
    auto item = std::make_unique<tagSTATICHIST_ITEM>();
    item->a = a;
    item->b = b;
    // The map already holds the new key, so its size less one is the next free row: adding keys 7
    // and then 2 gives rows 0 and 1, whatever the map's sort order. A known key has at least one
    // item to take the row from.
    item->row = newRow ? static_cast<int>(m_firstKeys.size()) - 1 : seconds.begin()->second->row;
    item->index = static_cast<int>(seconds.size());
    item->colour = item->index == 0 ? RGB(0, 255, 0) : RGB(255, 0, 0);
    seconds[b] = item.get();
    m_items.push_back(std::move(item));
    CountChange();
    return true;
}

// Works on a snapshot of the item pointers, so a histogram added while the host answers waits for
// the next call. A paint between two answers shows the new data of one item beside the old data of
// another.
void CStaticHistModel::UpdateHists() {
    std::vector<tagSTATICHIST_ITEM*> items;
    {
        CSingleLock lock(&m_lock, TRUE);
        for (auto& item : m_items) {
            items.push_back(item.get());
        }
    }
    // The host answers on copies, so a paint never waits for it; items are never removed.
    for (tagSTATICHIST_ITEM* item : items) {
        unsigned int counts[kHistBins];
        float value;
        {
            CSingleLock lock(&m_lock, TRUE);
            std::copy(std::begin(item->counts), std::end(item->counts), counts);
            value = item->value;
        }
        m_owner->OnHistUpdate(item->a, item->b, counts, &value);
        CSingleLock lock(&m_lock, TRUE);
        std::copy(std::begin(counts), std::end(counts), item->counts);
        item->value = value;
    }
    // One change for the whole pass, however many items it updated.
    CountChange();
}

// Stores the count it compared, not a fresh read, so a change arriving in between still makes the
// next call return true.
bool CStaticHistModel::TakeChange() {
    const int change = m_change.load(std::memory_order_relaxed);
    if (change == m_drawn.load(std::memory_order_relaxed)) {
        return false;
    }
    m_drawn.store(change, std::memory_order_relaxed);
    return true;
}

int CStaticHistModel::Rows() {
    CSingleLock lock(&m_lock, TRUE);
    return static_cast<int>(m_firstKeys.size());
}

tagSTATICHIST_ITEM* CStaticHistModel::Find(int a, int b) {
    CSingleLock lock(&m_lock, TRUE);
    // Uses find because operator[] would enter the missing key and so add an empty row.
    const auto first = m_firstKeys.find(a);
    if (first == m_firstKeys.end()) {
        return nullptr;
    }
    const auto second = first->second.find(b);
    return second == first->second.end() ? nullptr : second->second;
}

// The caller holds m_lock. Starting at 0.1 keeps HistWidth from dividing by zero in rows whose
// values are all zero or negative.
std::vector<float> CStaticHistModel::RowMaximaLocked() {
    std::vector<float> maxima(m_firstKeys.size(), 0.1f);
    for (const auto& item : m_items) {
        if (std::isfinite(item->value)) {
            float& m = maxima[static_cast<size_t>(item->row)];
            m = std::max(m, item->value);
        }
    }
    return maxima;
}

void CStaticHistModel::DrawPaletteLocked(CDC* dc, const CRect& rect, int stripHeight,
                                         const RGBQUAD* palette) {
    if (m_palImage.IsNull() && !m_palImage.Create(kHistBins, 1, 32)) {
        return;
    }
    // Copied at every paint, so entries the host edits in place show up. RGBQUAD has the layout of
    // a 32-bit bitmap pixel.
    std::memcpy(m_palImage.GetBits(), palette, sizeof(RGBQUAD) * kHistBins);
    const HDC memory = ::CreateCompatibleDC(dc->GetSafeHdc());
    if (memory == nullptr) {
        return;
    }
    const HGDIOBJ old = ::SelectObject(memory, static_cast<HBITMAP>(m_palImage));
    dc->SetStretchBltMode(COLORONCOLOR);
    ::StretchBlt(dc->GetSafeHdc(), rect.left, rect.bottom - stripHeight, rect.Width(), stripHeight, memory, 0,
                 0, kHistBins, 1, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

void CStaticHistModel::Draw(CDC* dc, const CRect& rect) {
    CSingleLock lock(&m_lock, TRUE);
    dc->FillSolidRect(&rect, m_background);
    const RGBQUAD* palette = m_palette.load(std::memory_order_acquire);
    const int strip = palette != nullptr ? ::GetSystemMetrics(SM_CYSMICON) : 0;
    const int rows = static_cast<int>(m_firstKeys.size());
    // Guards RowBand's division while no histogram exists.
    if (rows > 0) {
        for (auto& item : m_items) {
            item->band = zt::statichist::RowBand(rect, strip, rows, item->row);
        }
    }
    if (palette != nullptr) {
        DrawPaletteLocked(dc, rect, strip, palette);
    }
    // Once per paint: a row's maximum per item would make a paint quadratic in the row's length.
    const std::vector<float> maxima = RowMaximaLocked();
    for (auto& item : m_items) {
        const float m = maxima[static_cast<size_t>(item->row)];
        if (item->pen.GetSafeHandle() == nullptr) {
            item->pen.CreatePen(PS_SOLID, 1, item->colour);
        }
        item->width = zt::statichist::HistWidth(item->band.right - item->band.left, item->value, m);
        if (!zt::statichist::HistPoints(item->band, item->width, item->counts, item->points)) {
            continue;
        }
        // The caller's pen goes back after each line, so no item's pen stays selected in a dc the
        // model does not own.
        CPen* old = dc->SelectObject(&item->pen);
        dc->Polyline(item->points, kHistBins);
        dc->SelectObject(old);
    }
}
