// The ZTGraph library's window class: a host creates it, adds curves by id, feeds values and
// markers with time stamps from any thread, and gets a window that shows the enabled curves
// stacked in bands on a sweeping time axis. A thin facade over its renderer window.
//
// Threads: every member may be called from any thread; each holds the renderer's lock for the
// whole operation. The window handlers run on the window's thread. The pointers GetName and
// GetTag return stay valid until the curve's name or tag is set again or the curve goes.
#pragma once

#include <afxwin.h>

#include <memory>

class CZtGraphDX;

class AFX_EXT_CLASS CZtGraphBase : public CWnd {
    DECLARE_DYNAMIC(CZtGraphBase)
public:
    CZtGraphBase();
    ~CZtGraphBase() override;

    // Creates the renderer (and a hidden 10 x 10 child of the desktop when this window has no
    // handle yet), then the renderer's window once, then calls OnInit.
    void CreateDX();
    // Called once after the renderer's window exists.
    virtual void OnInit();

    void AddGraph(int id, int order);
    void RemoveGraph(int id);
    void RemoveAll();
    int GetCount();
    int GetID(int index);
    bool IsSet(int id);
    bool Enable(int id, bool on);
    bool IsEnabled(int id);
    void SetName(int id, const wchar_t* name);
    const wchar_t* GetName(int id);
    void SetTag(int id, const wchar_t* tag);
    const wchar_t* GetTag(int id);
    bool SetMinMax(int id, float min, float max, bool autoRange);
    bool GetMinMax(int id, float* min, float* max);
    bool SetDiffMode(int id, bool on);
    bool GetDiffMode(int id);
    bool SetDiffPeriod(int id, double seconds);
    double GetDiffPeriod(int id);
    void SetPeriod(double seconds);
    double GetPeriod();
    void Reset(double seconds);
    void Reset(ULONGLONG microseconds);
    bool PushVar(int id, double seconds, float value);
    bool PushVar(int id, ULONGLONG microseconds, float value);
    bool PushMarker(int markerId, double seconds);
    bool PushMarker(int markerId, ULONGLONG microseconds);
    void SetMarker(int markerId, unsigned long colour, const wchar_t* text);

    // The renderer, for tests of the library; NULL until CreateDX.
    CZtGraphDX* Renderer() const { return m_renderer.get(); }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnDestroy();
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CZtGraphDX> m_renderer;
};
