// The static-hist window: rows of 256-bin histograms, one row per first key, redrawn on its
// timer when the host reported new data. The host derives from it, fills OnHistUpdate and calls
// UpdateHists; AddHist, UpdateHists and SetPal may be called from any thread, everything else
// on the window's thread.
#pragma once

#include <afxwin.h>

#include <atomic>

class CStaticHistModel;

class AFX_EXT_CLASS CZtStaticHist : public CWnd {
    DECLARE_DYNAMIC(CZtStaticHist)
public:
    CZtStaticHist();
    ~CZtStaticHist() override;

    // Adds the histogram (a, b); false when it exists.
    bool AddHist(int a, int b);
    // Asks the host for every histogram's counts and value, in the order they were added.
    // The override runs without the model's lock: it may wait for the window's thread.
    virtual void OnHistUpdate(int a, int b, unsigned* counts, float* value);
    void UpdateHists();
    // Starts (period ms) or stops the repaint timer; false before the window exists.
    bool StartUpdate(bool on, unsigned long ms);
    // 256 entries drawn as a strip below the rows, read at every drawing (NULL: no strip).
    void SetPal(RGBQUAD* palette);
    // Draws into dc within rect; without any histogram state fills rect with cyan, false.
    bool Draw(CDC* dc, const CRect& rect);

protected:
    // The model, made on first need; null until then.
    CStaticHistModel* GetModel() const { return m_pModel.load(std::memory_order_acquire); }
    CStaticHistModel* EnsureModel();

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // Owned; host threads and the window's thread may both make it first.
    std::atomic<CStaticHistModel*> m_pModel{nullptr};
};
