// The video-position pane: a seek slider and a play/pause button bound to the current core's
// video length, position and state.
// Thread rule: UI thread only (its timer, the slider's scrolls and the button); it takes no
// variable events.
#pragma once

#include "NewVarEvent.h"
#include "PropertiesWndBase.h"

#include <afxcmn.h>

class CZentrigoExVPos : public CDockablePaneZT::CPropertiesWndBase, public CNewVarEventZT {
public:
    static constexpr UINT_PTR kTimerPosition = 1;
    static constexpr UINT kSliderId = 1, kButtonId = 4;
    // The pending seek: nothing, or the operator is moving the slider; else milliseconds.
    static constexpr int kIdle = -1, kTracking = -2;

    CZentrigoExVPos(CDockablePaneZT::CPropertiesPack* pack, int paneId);
    ~CZentrigoExVPos() override;

    void LayoutControls();
    // One tick of the position timer: sends a pending seek, then follows the engine.
    void UpdatePosition();
    void OnPaneTimer(UINT_PTR id) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    CSliderCtrl m_slider;
    CButton m_button;
    int m_nPendingSeek = kIdle;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnPlayPause();
    afx_msg void OnUpdatePlayPause(CCmdUI* cmdUI);
    DECLARE_MESSAGE_MAP()

private:
    void OnSliderScroll(UINT code, CScrollBar* bar);
};
