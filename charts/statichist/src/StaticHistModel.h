// The static-hist window's state: the histograms by key and in order, the change counts, the
// palette strip, and the drawing with its geometry.
#pragma once

#include <afxmt.h>
#include <afxwin.h>
#include <gdi/image.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

constexpr int kHistBins = 256;

// What the model asks of the window it belongs to. Called without the model's lock, so the
// host may wait for the window's thread while it answers.
class IStaticHistOwner {
public:
    virtual ~IStaticHistOwner() = default;
    // Fills the 256 counts and the scale value of histogram (a, b); they hold the last answer.
    virtual void OnHistUpdate(int a, int b, unsigned* counts, float* value) = 0;
};

struct tagSTATICHIST_ITEM {
    int a = 0;
    int b = 0;
    int row = 0;   // rows in the order first keys were first added
    int index = 0; // items of the same first key before this one
    RECT band{};   // at the last drawing
    float value = 0;
    int width = 0; // at the last drawing
    unsigned int counts[kHistBins]{};
    POINT points[kHistBins]{}; // at the last drawing
    CPen pen;                  // made at the first drawing
    COLORREF colour = 0;
};

namespace zt::statichist {
// The band of `row` among `rows` rows in rect, above a strip of stripHeight pixels.
RECT RowBand(const RECT& rect, int stripHeight, int rows, int row);
// The polyline's horizontal extent for a histogram with `value` in a row whose largest value is
// rowMax (at least 0.1). Values that are not finite count as 0.
int HistWidth(int bandWidth, float value, float rowMax);
// The 256 points of a histogram scaled to its largest count; false (points untouched) when all
// counts are 0.
bool HistPoints(const RECT& band, int width, const unsigned int* counts, POINT* points);
} // namespace zt::statichist

class CStaticHistModel {
public:
    explicit CStaticHistModel(std::unique_ptr<IStaticHistOwner> owner) : m_owner(std::move(owner)) {}

    bool AddHist(int a, int b);
    void UpdateHists();
    void SetPal(RGBQUAD* palette) { m_palette.store(palette, std::memory_order_release); }
    void Draw(CDC* dc, const CRect& rect);
    void CountChange() { m_change.fetch_add(1, std::memory_order_relaxed); }
    // True (once per change) when something changed since the last call.
    bool TakeChange();

    int Rows();
    // The item (a, b), or null; the items live as long as the model.
    tagSTATICHIST_ITEM* Find(int a, int b);

private:
    void DrawPaletteLocked(CDC* dc, const CRect& rect, int stripHeight, const RGBQUAD* palette);
    // The largest value of each row (at least 0.1), by row.
    std::vector<float> RowMaximaLocked();

    const std::unique_ptr<IStaticHistOwner> m_owner; // the window's side
    // Guards the maps, the list, every item and the palette image.
    CCriticalSection m_lock;
    std::map<int, std::map<int, tagSTATICHIST_ITEM*>> m_firstKeys;
    std::list<std::unique_ptr<tagSTATICHIST_ITEM>> m_items; // insertion order; owns the items
    std::atomic<int> m_change{0};
    std::atomic<int> m_drawn{0};
    CImage m_palImage;                        // 256 x 1, made at the first drawing with a palette
    std::atomic<RGBQUAD*> m_palette{nullptr}; // the host's 256 entries, not copied
    COLORREF m_background = 0xFFFFFF;
};
