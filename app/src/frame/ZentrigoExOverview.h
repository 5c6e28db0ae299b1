// The overview: a top-level window showing every started core at once, one view per channel of
// each core's channel mask (its result image and a level bar), and at the right a column of the
// images the engines captured most recently, newest first. A 10 ms timer follows the cores; it
// listens to the variable events of every core.
//
// Thread rule: events come on the engine's threads. Their reactions only raise counters and set
// level-control values under m_viewsLock; building, layout and painting run on the UI thread,
// which changes the view list only under that lock.
#pragma once

#include "ColorProcress.h"
#include "NewVarEvent.h"

#include <afxframewndex.h>
#include <afxmt.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

class CZentrigoExOverview : public CFrameWndEx, public CNewVarEventZT {
public:
    // One channel of one core: its result image and level bar.
    class View : public CWnd {
    public:
        View(int core, unsigned channelBit);

        int m_nCore;
        unsigned m_nChannelBit;
        std::atomic<int> m_nPending{0}; // repaints asked for by events and layouts
        BITMAPINFO m_header{};          // of the last drawn image; zero after a reset
        CColorProcress m_level{1};
        int m_nFullRepaint = 1; // the whole view must be drawn again
        CRect m_imageArea;

        // Draws the core's result image fitted into rect, keeping its aspect; rect becomes the
        // part drawn. Without an image the rect is filled blue and a full repaint stays asked.
        void DrawResultImage(CDC* dc, CRect& rect);

    protected:
        afx_msg int OnCreate(LPCREATESTRUCT cs);
        afx_msg void OnPaint();
        afx_msg BOOL OnEraseBkgnd(CDC* dc);
        DECLARE_MESSAGE_MAP()
    };

    // The column of recently captured images.
    class History : public CWnd {
    public:
        std::uint64_t m_nChecksum = ~std::uint64_t{0}; // none yet

    protected:
        afx_msg void OnPaint();
        afx_msg BOOL OnEraseBkgnd(CDC* dc);
        DECLARE_MESSAGE_MAP()
    };

    // Captured images by key (age in ms << 32 | number): ascending is newest first.
    using CaptureList = std::map<std::uint64_t, HBITMAP>;

    // How the views share the client area.
    struct LAYOUT {
        int columns = 0;
        int rows = 0;
        int cellWidth = 0;
        int cellHeight = 0;
        CRect history; // the history column
    };

    CZentrigoExOverview();
    ~CZentrigoExOverview() override;

    // Opens a new overview; with onlyIfShown, only when it was open when the program last ended.
    // Returns the overview, null when none was opened.
    static CZentrigoExOverview* OpenOverview(bool onlyIfShown);
    // The rectangle of an opening without a stored placement.
    static CRect FirstRect();
    static constexpr int kFirstWidth = 620, kFirstHeight = 600;

    // Every core's events reach the overview, not only the current core's.
    void OnEngineVar(int id, int index, int core) override;
    BOOL DestroyWindow() override;

    // One timer tick: rebuilds the views when the cores' channels changed, repaints what asked.
    void RefreshOverview();
    void BuildViews();
    void LayoutOverview();
    // The checksum of every started core's capture history; fills list when given.
    static std::uint64_t CollectCapturedImages(CaptureList* list);

    // The views' layout for n views in a client area; false when no cell has room.
    static bool ChooseLayout(int n, const CRect& client, LAYOUT& layout);
    // The part of rect an image of this size takes, fitted keeping its aspect and centred.
    static CRect FitImage(int width, int height, const CRect& rect);

    // The views in core order, then channel-bit order (UI thread).
    const std::list<View*>& Views() const { return m_views; }
    History& HistoryWnd() { return m_history; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // The started cores and their channel masks, in core order.
    std::vector<std::pair<int, unsigned>> StartedMasks() const;
    void DestroyViews();

    History m_history;
    std::list<View*> m_views; // owned
    // The (core, mask) pairs the views were built from; compared whole, so that masks moving
    // between cores rebuild the views too.
    std::vector<std::pair<int, unsigned>> m_signature;
    bool m_bBuilt = false;
    bool m_bPlacing = false;      // the stored placement is being applied
    CCriticalSection m_viewsLock; // guards m_views against walks from the engine's threads
};
