// The child window that draws a time graph: the curves in bands on a sweeping time axis, the
// axis item (grid, cursor, markers, time labels), the marker styles, the time settings shared
// by every curve, a shadow copy of the surface and the label overlay. A render thread lays the
// bands out and draws what changed about 25 times a second while the window is visible.
//
// Threads: the window's thread runs the handlers and the timer; the render thread draws; any
// thread of the host calls the operations and, through the facade, reads and changes curves.
// m_lock (recursive) guards the maps, the curves, the time fields, the layout, the shadow and
// the marker styles; every operation and the facade hold it. Lock order: m_lock, then the
// overlay's lock or the DirectDraw lock. The flags read by the render thread to decide whether
// to work are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "DirectShowWnd.h"
#include "LabelOverlay.h"
#include "ZtGraphItem.h"

class CZtGraphBase;

struct MarkerStyle {
    int id = 0;
    DWORD pixel = 0; // the COLORREF with red and blue swapped, as a 32-bit surface stores it
    CString text;
};

class CZtGraphDX : public CDirectShowWnd, public IGraphOwner {
public:
    // owner: the facade window, which deletes the renderer before it goes.
    explicit CZtGraphDX(CZtGraphBase* owner);
    ~CZtGraphDX() override;

    void AddCurve(int id, int order);
    // lock: false when the caller holds m_lock already.
    bool RemoveCurve(int id, bool lock = true);
    bool EnableCurve(int id, bool on);
    // Sets the base time and clears every curve and the axis.
    void ResetTime(std::uint64_t baseTime);
    void SetMarkerStyle(int id, COLORREF colour, const wchar_t* text);
    // Scroll bars of the owner and the renderer's position and size for a client area of
    // width x height (0, 0: the owner's client size).
    void ApplyZoomScroll(int width, int height);
    // Wheel: Ctrl zooms vertically, else scrolls; 0.
    LRESULT ZoomOrScroll(UINT flags, short delta);

    // With m_lock held: the facade's access to the curves and the time axis.
    CZtGraphItem* FindCurveLocked(int id) const;
    // Makes t the latest time; a time before it (an out-of-order push) leaves it.
    void SetLatestLocked(LONGLONG t);
    // Redraws everything at the next render, every curve in full.
    void RequestFullRedrawLocked();
    void CountLayoutChange() { ++m_layoutChanges; }

    // The render thread's steps; callable directly while the thread is idle.
    void Relayout();
    void RenderFrame();

    // IGraphOwner, for the curves (called with m_lock held).
    LONGLONG GetPeriod() const override { return m_period; }
    LONGLONG GetLatestTime() const override { return m_latest; }
    LONGLONG GetWindowStart() const override { return m_windowStart; }
    LONGLONG GetLastSwept() const override { return m_lastSwept; }
    void SetLastSwept(LONGLONG time) override { m_lastSwept = time; }
    bool IsFullRedraw() const override { return m_fullRedraw; }
    RECT GetLayoutRect() const override { return m_layout; }
    const SurfaceLock* GetSurfaceLock() const override { return m_surface; }
    bool GetMarkerPixel(int id, DWORD* pixel) const override;
    int GetSmallIconWidth() const override { return ::GetSystemMetrics(SM_CXSMICON); }
    void SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) override;
    void SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) override;

    CZtGraphBase* m_owner;
    mutable CCriticalSection m_lock;
    std::map<int, std::unique_ptr<CZtGraphItem>> m_curves;
    std::map<std::uint64_t, CZtGraphItem*> m_enabled; // band order, top first
    CZtGraphItem m_axis;
    std::atomic<int> m_layoutChanges{1};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_stop{false};
    LONGLONG m_period = 60000000;
    LONGLONG m_windowStart = 0;
    std::uint64_t m_baseTime = 0;
    LONGLONG m_latest = 0;
    LONGLONG m_lastSwept = 0;
    RECT m_layout{};
    RECT m_windowRect{}; // render thread only
    std::atomic<bool> m_fullRedraw{true};
    CImage m_shadow;
    SurfaceLock* m_surface = nullptr;
    std::unique_ptr<LabelOverlay> m_overlay;
    float m_zoomH = 1.0f; // window thread only, as the vertical zoom
    float m_zoomV = 1.0f;
    bool m_applyingZoom = false; // window thread only
    std::map<int, MarkerStyle> m_markerStyles;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnActivateApp(BOOL active, DWORD threadId);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr UINT_PTR kVisibilityTimer = 2;
    void RenderLoop();
    void RenderPass();
    bool NeedsFrame() const;
    // Sleeps, waking early when the thread is asked to stop.
    void Pause(DWORD milliseconds);
    void StopRenderThread();

    HANDLE m_stopEvent = nullptr; // set when the render thread is to stop
    std::thread m_thread;         // joined by StopRenderThread on the window's thread
};
