// The program's main frame, in its plainest form: it starts the cores, runs the two start-up
// ticks (the start password, then the end of start-up), answers the user-id question and the
// About command, and runs the close steps.
// Thread rule: UI thread only; WM_COMMAND ID_USER_ID may be sent from an engine thread.
#pragma once

#include <afxwin.h>

class CZentrigoExFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CZentrigoExFrame)
public:
    CZentrigoExFrame();
    ~CZentrigoExFrame() override;

    // Called by the application: after the steps that follow a successful start, and while
    // the engines stop.
    void OnAfterStartSetup();
    void OnStopEngines();
    // The engine loaded settings: the frame lays itself out again.
    void ReloadLayout();
    bool IsStartupDone() const { return m_bStartupDone; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // One tick of the start-up timer; false when start-up has ended.
    bool OnStartupTimer();
    void AskUserId(int* result);

    int m_nCountdown = 1;
    bool m_bStartupDone = false;
};
