// CColorProcress: a child control showing a value as a coloured level bar with its text over it,
// an optional short label and, on a second channel, a hatched level. Owners only set numbers,
// colours and texts; the control repaints itself on a 40 ms timer when something changed.
// Thread rule: window work runs on the UI thread; owners may set values and texts from any thread
// (texts under m_lock, which a paint holds throughout; numbers as single relaxed writes, so one
// frame may show old and new values together).
#pragma once

#include "shared/SharedFont.h"

#include <afxmt.h>
#include <afxwin.h>

#include <atomic>
#include <map>
#include <memory>

struct LEVEL_CHANNEL {
    std::atomic<float> min{0.0f};
    std::atomic<float> max{1.0f};
    std::atomic<float> value{0.0f};
};

class CColorProcress : public CStatic {
    DECLARE_DYNCREATE(CColorProcress)
public:
    // channels: 1 (a bar) or 2 (a bar and a hatched overlay); fewer than 1 makes one.
    explicit CColorProcress(int channels = 1);
    ~CColorProcress() override;

    // Channels outside the control are ignored.
    void SetChannelRange(int channel, float min, float max);
    void SetChannelValue(int channel, float value);
    void SetOverrideText(const CStringW& text);
    void SetLabel(const CStringW& text);

    // Font heights for a client of this size: tall controls use the tall label factor.
    void UpdateFonts(int width, int height);
    // The bar's colour for channel 0's value: the background when the bar is empty, else from
    // the colour map (nearest key, or the last key not above the value in step mode).
    COLORREF GetBarColour() const;

    virtual void DrawChannel(CDC* dc, const RECT& rect, int channel);
    virtual void DrawLevel(CDC* dc, const RECT& rect);
    virtual void DrawHatch(CDC* dc, const RECT& rect);

    // Plain fields the owner writes.
    float m_valueFontFactor = 1.0f;
    float m_tallLabelFactor = 0.5f;
    CStringW m_valueFormat;    // printf format of the value; empty: digits by the range
    bool m_stepLookup = false; // colour map lookup: false nearest key, true step
    // Owners set colours from the engine's thread while the control paints on the UI thread.
    std::atomic<COLORREF> m_bkColor{0xFFFFFF};  // background
    std::atomic<COLORREF> m_barColor{0x00E000}; // the bar when the colour map does not decide
    std::atomic<COLORREF> m_hatchColor{0x00E000};
    std::map<float, COLORREF> m_colorMap;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    // The fonts UpdateFonts sizes (UI thread).
    CSharedFont m_valueFont;
    CSharedFont m_labelFont;

private:
    void MarkDirty() { m_dirty.store(true, std::memory_order_relaxed); }
    CStringW ValueText(float value, float max) const;

    int m_channelCount;
    std::unique_ptr<LEVEL_CHANNEL[]> m_channels;
    float m_labelFactor = 1.0f; // the label factor in use, set by UpdateFonts
    std::atomic<bool> m_dirty{false};
    CCriticalSection m_lock; // guards m_overrideText and m_label; held for a whole paint
    CStringW m_overrideText; // drawn instead of the value text when not empty
    CStringW m_label;
};
