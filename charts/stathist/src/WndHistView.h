// CWndHistView: the child window filling a stat-hist frame. The H frame's view draws one panel
// per result vector (a curve per block with its date and statistics beside it); the T frame's
// draws the trajectory of the time windows. The same drawing makes the PNG images.
//
// Threads: drawing runs on the window's thread and on the thread writing images; every drawing
// holds the frame's lock.
#pragma once

#include "shared/SharedFont.h"

#include <afxmt.h>
#include <afxwin.h>

#include <array>
#include <climits>
#include <vector>

class CWndHistFrame;

class CWndHistView : public CWnd {
public:
    explicit CWndHistView(CWndHistFrame* frame) : frame(frame) {}
    ~CWndHistView() override = default;

    // What the trajectory shows of the host: its unit texts and its engine's palette.
    struct HostAnswers {
        CString psy, ekkal;
        std::array<RGBQUAD, 256> palette{};
        bool hasPalette = false;
    };

    // The frame's content into the client rectangle.
    virtual void DrawAll(CDC* dc);
    // The frame's content into rect.
    void DrawTo(CDC* dc, const CRect& rect);
    // With hold locked on the frame's lock: the host's answers when the frame shows a trajectory
    // with something in it, else none. The lock is let go while the host is asked (its answer
    // may wait for a thread that takes it), so the caller checks the frame again afterwards.
    HostAnswers AskHostLocked(CSingleLock& hold);
    // The trajectory of every vector; call under the frame's lock, after PrepareRange.
    void DrawPeView(CDC* dc, const CRect& rect, const HostAnswers& host);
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
    // fh: the panel's text height; the range label and its size as the panel measured them.
    void DrawPanelLabels(CDC* dc, const CRect& rect, size_t vector, int fh, const CString& rangeLabel,
                         CSize rangeSize);
    // Major lines' labels are drawn only where they end left of labelsEnd.
    void XGrid(CDC* dc, const CRect& rect, double step, double range, int labelsEnd = INT_MAX);
    void YGrid(CDC* dc, const CRect& rect, double step, double range);
    // A colour of -1 takes the palette's colour of the direction (black without a palette).
    void DrawSegment(CDC* dc, CPoint a, CPoint b, int width, COLORREF colour, COLORREF fill, bool dot,
                     bool head, bool reversed, const RGBQUAD* palette = nullptr);
    void SetFontHeight(int height);

    CWndHistFrame* const frame; // owns this view and outlives it
    CSharedFont font;
    int fontHeight = 0;
    float range = 0;
};
