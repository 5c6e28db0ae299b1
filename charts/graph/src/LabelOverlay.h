// Text over the graph without disturbing it: labels are drawn into a DIB over a copy of the
// renderer's shadow (which never gets text) and copied onto the surface, so a label that
// changes or moves leaves no trails.
//
// Threads: SetLabel and SetTimeLabel run on the render thread while curves draw, Clear on
// any thread, Render on the render thread. m_lock guards every field; the renderer lock
// may be held when taking it, never the other way round.
#pragma once

#include <afxmt.h>
#include <atlimage.h>

#include <cstdint>
#include <map>

#include <windows.h>

class CZtGraphDX;

struct GraphLabel {
    int id = 0;
    int x = 0, y = 0; // the anchor point
    CString text;
    int alignment = 0;
    COLORREF colour = 0;
    SIZE extent{};
    RECT rect{};         // the drawing under way
    RECT previous{};     // the previous drawing; all zero before the first
    bool changed = true; // set, moved or new since it was last drawn
};

class LabelOverlay {
public:
    // owner: the renderer, which deletes the overlay before it goes.
    explicit LabelOverlay(CZtGraphDX* owner) : m_owner(owner) {}
    LabelOverlay(const LabelOverlay&) = delete;
    LabelOverlay& operator=(const LabelOverlay&) = delete;

    // Alignment bits: 2 anchors the right edge (with 4 the centre), 8 the bottom edge (with 16
    // the middle); otherwise the anchor is the top-left corner.
    void SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour);
    void SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour);
    // Removes every label and makes the next Render run.
    void Clear();
    // Draws labels over the shadow into the surface (both addressed pixel (x, y) at byte
    // (y * width + x) * 4): those that changed since the last call, those under `drawn` (pixels
    // written into the surface since then), and those next to one of these, whose text the
    // other's refreshed area would cut into. True when it drew.
    bool Render(void* surface, const void* shadow, int height, int width, const RECT& drawn = RECT{});

    static std::uint64_t Key(int id, int x, int y);
    // For tests: the labels now held.
    std::map<std::uint64_t, GraphLabel> ValueLabels();
    std::map<std::uint64_t, GraphLabel> TimeLabels();

private:
    // Measures the label's text and places its rectangle by its anchor and alignment.
    void Place(HDC dc, GraphLabel& label);
    // The area drawing a placed label refreshes: its rectangle and its previous one, with a margin,
    // inside the surface.
    static RECT RefreshArea(const GraphLabel& label, int height, int width);
    void DrawLabel(HDC dc, GraphLabel& label, void* surface, const void* shadow, int height, int width);

    CZtGraphDX* m_owner;
    CCriticalSection m_lock; // guards everything below
    CImage m_dib;
    int m_drawn = 0;
    int m_changes = 0;
    std::map<std::uint64_t, GraphLabel> m_values;
    std::map<std::uint64_t, GraphLabel> m_times;
};
