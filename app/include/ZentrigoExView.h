// The program's view: shows the current core's result window over its whole client area.
// Thread rule: UI thread only.
#pragma once

#include <afxwin.h>

struct CORE;

class CZentrigoExView : public CView {
    DECLARE_DYNCREATE(CZentrigoExView)
public:
    CZentrigoExView();
    ~CZentrigoExView() override;

    // Takes the core's result window in and fills the view with it.
    void ShowCore(CORE* core);
    void OnDraw(CDC* dc) override;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutResult();
    HWND m_hResult = nullptr; // the engine's window; the engine destroys it at Stop
};
