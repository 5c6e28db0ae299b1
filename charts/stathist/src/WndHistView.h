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
    // The panel of one vector; call under the frame's lock, after PrepareRange. spaceBelow: the
    // room under the panel, down to the next one, for the axis fractions.
    void DrawPanel(CDC* dc, const CRect& rect, size_t vector, int spaceBelow = 0);
    // A text of a panel and the box it is drawn at.
    struct PanelText {
        CString text;
        CRect box;
        COLORREF colour = 0;
        bool insidePanel = true; // else an axis fraction under it
    };
    // The texts of a panel placed so that none covers another: "N 100%", the range, every shown
    // block's date and statistics, and the axis numbers that find room. Smaller text, then
    // columns, then fewer axis numbers make the room; a block's date goes before its statistics.
    // Leaves the font at the height chosen, returned through fh. Under the frame's lock, after
    // PrepareRange.
    std::vector<PanelText> LayoutPanelTexts(CDC* dc, const CRect& rect, size_t vector, int spaceBelow,
                                            int& fh);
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
    // The block lines of a panel in text height fh placed clear of the boxes in taken, or none
    // when they find no room; withDates false leaves the dates out.
    bool PlaceBlockLines(CDC* dc, const CRect& rect, size_t vector, int fh, bool withDates,
                         const std::vector<CRect>& taken, std::vector<PanelText>& out);
    // The numbers of the major lines of XGrid clear of the boxes in taken and of each other; the
    // fractions under the rectangle only where they end above fractionsBottom.
    std::vector<PanelText> XGridNumbers(CDC* dc, const CRect& rect, double step, double range,
                                        const std::vector<CRect>& taken, int fractionsBottom);
    // The lines of the grid; with numbers, also its numbers in the selected font.
    void XGrid(CDC* dc, const CRect& rect, double step, double range, bool numbers = true);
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
