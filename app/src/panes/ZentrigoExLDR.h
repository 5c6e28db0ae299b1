// The LDR indicator pane: a level control filling the pane that shows the verdict text or the
// percentage of the current core's detector variable. The SV and QT panes share its creation,
// sizing and moving.
// Thread rule: window work on the UI thread; OnVarEvent comes on engine threads and only sets the
// level control's values, colours and texts (which the control repaints on its own timer). The
// pane listens while it has its window.
#pragma once

#include "ColorProcress.h"
#include "NewVarEvent.h"
#include "PropertiesWndBase.h"

class CZentrigoExLDR : public CDockablePaneZT::CPropertiesWndBase, public CNewVarEventZT {
public:
    CZentrigoExLDR(CDockablePaneZT::CPropertiesPack* pack, int paneId, int channels = 1);
    ~CZentrigoExLDR() override;

    // Moves the level control over the pane's whole client area.
    void FitLevelControl();
    void OnVarEvent(int id, int index) override;

    CColorProcress m_level;

    // "57%" for 57.9: the value truncated, at most int's limits; no text for a value that is
    // no number.
    static CStringW PercentText(float percent);
    // The value for the level control: a value that is no number shows an empty bar.
    static float LevelValue(float value);

protected:
    // The level control's settings after its creation.
    virtual void ConfigureLevel();

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    DECLARE_MESSAGE_MAP()
};
