// CWndHistView: the child window filling a stat-hist frame. The H frame's view draws one panel
// per result vector (a curve per block with its date and statistics beside it); the T frame's
// draws the trajectory of the time windows. The same drawing makes the PNG images.
//
// Threads: drawing runs on the window's thread and on the thread writing images; every drawing
// holds the frame's lock.
#pragma once

#include "shared/shared_font.h"

#include <afxwin.h>

#include <vector>

class CWndHistFrame;

class CWndHistView : public CWnd {
public:
    explicit CWndHistView(CWndHistFrame* frame) : frame(frame) {}
    ~CWndHistView() override = default;

    // The frame's content into the client rectangle.
    virtual void DrawAll(CDC* dc);
    // The frame's content into rect.
    void DrawTo(CDC* dc, const CRect& rect);
    // The trajectory of every vector; call under the frame's lock, after PrepareRange.
    void DrawPeView(CDC* dc, const CRect& rect);
    // The panel of one vector; call under the frame's lock, after PrepareRange.
    void DrawPanel(CDC* dc, const CRect& rect, size_t vector);
    // The x range of the panels from the vectors' common ranges; under the frame's lock.
    void PrepareRange();
    // One rectangle per vector, oldest first; under the frame's lock.
    std::vector<CRect> LayoutPanels(const CRect& rect) const;

    float Range() const { return range; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override { return CWnd::OnCommand(wParam, lParam); }
    afx_msg void OnPaint();
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void DrawPanelLabels(CDC* dc, const CRect& rect, size_t vector);
    void XGrid(CDC* dc, const CRect& rect, double step, double range);
    void YGrid(CDC* dc, const CRect& rect, double step, double range);
    void DrawSegment(CDC* dc, CPoint a, CPoint b, int width, COLORREF colour, COLORREF fill, bool dot,
                     bool head, bool reversed);
    void SetFontHeight(int height);

    CWndHistFrame* const frame; // owns this view and outlives it
    CSharedFont font;
    int fontHeight = 0;
    float range = 0;
};
