// One curve of a sweeping time graph, or with id 0 the renderer's axis item spanning all
// bands (grid, cursor, markers, time labels): its settings, points and markers, filter,
// range, band and time grid, and its drawing into the renderer's 32-bit pixels.
// Every member runs with the renderer's lock held; the drawing members only while the
// renderer has a surface locked (IGraphOwner::GetSurfaceLock).
#pragma once

#include <climits>
#include <cstdint>

#include <atlstr.h>
#include <windows.h>

#include "GraphOwner.h"
#include "GraphRing.h"
#include "ZtFltDiff.h"
#include "ZtGraphAutoRange.h"
#include "shared/mmx_array.h"

class CZtGraphItem {
public:
    struct tagVPNT {
        std::uint64_t time;
        float value; // a marker keeps its id here, as an int of the same size
        std::uint8_t drawn;
    };
    struct tagXINFO {
        std::uint32_t color; // pixel colour of the column's background
        std::uint32_t kind;  // 0 normal, 1 major grid line, 2 minor grid line
        std::int64_t offset; // microseconds from the window start
    };
    enum { XINFO_NORMAL = 0, XINFO_MAJOR = 1, XINFO_MINOR = 2 };
    static constexpr int NO_PEN = static_cast<int>(0xF0000000u);

    // owner: the renderer, which outlives its curves.
    explicit CZtGraphItem(IGraphOwner* owner, int id = 0, std::uint64_t layoutKey = 0);
    virtual ~CZtGraphItem() = default;
    CZtGraphItem(const CZtGraphItem&) = delete;
    CZtGraphItem& operator=(const CZtGraphItem&) = delete;

    bool PushValue(std::uint64_t time, float value);
    bool AddMarker(int id, std::uint64_t time);
    void Clear();
    void Layout(int band, int height);
    void DrawItem();
    void SweepClear();
    void UpdateLabels();
    void ResetDrawn();

    // Drawing steps, public for the renderer's axis item.
    void FillColumns(int a, int b);
    void DrawMarkers();
    void DrawCurve();
    // Columns left of clipLeft are left as they are (the previous sweep's, where a curve draws it).
    void DrawLine(int x0, int y0, int x1, int y1, DWORD colour, int clipLeft = INT_MIN);

    // Column of time t in the band, left edge included; kept near the band for any t.
    int Position(std::uint64_t t) const;
    int ValueRow(float v) const;

    IGraphOwner* m_owner;
    DWORD m_background = 0xFFFFFF;
    DWORD m_curveColor = 0x000000;
    DWORD m_majorColor = 0x7F7FFF;
    DWORD m_minorColor = 0xC0FFC0;
    COLORREF m_valueLabelColor = 0xA0000000;
    COLORREF m_timeLabelColor = 0xA04040FF;
    DWORD m_cursorColor = 0x4040FF;
    CString m_name;
    CString m_tag;
    int m_id;
    std::uint64_t m_layoutKey;
    RECT m_rect{};
    CZtFltDiff m_filter;
    GraphRing<tagVPNT> m_markers;
    GraphRing<tagVPNT> m_points;
    bool m_newData = false;
    bool m_rangeChanged = false;
    CZtGraphAutoRange m_range;
    std::int64_t m_period = 1;
    std::int64_t m_windowStart = -1;
    std::int64_t m_labelWindowStart = -1;
    int m_penX = NO_PEN;
    int m_penY = 0;
    bool m_penPrevious = false; // the pen's point belongs to the previous sweep
    wchar_t m_format[32] = L"%g";
    mmx_array<tagXINFO> m_grid;

private:
    std::int64_t Period() const; // the owner's P, at least 1
    void BuildGrid();
    void PutPixel(int x, int y, DWORD colour, int clipLeft = INT_MIN);
    int CursorColumn() const;
    void DrawCursor();
    void FormatValue(float v, wchar_t* text, int size) const;
    void SetRangeLabels();
};
