// The frame's window: creation, timers, commands and the query message.
#include "WndHistFrame.h"

#include "WndHistView.h"
#include "ZtStatHist.h"
#include "ZtStatHistBase.h"

namespace {

// Must equal the constant of the same name in WndHistSampling.cpp, where StartFrame sets this
// timer.
constexpr UINT_PTR kFinishTimer = 1;
constexpr UINT_PTR kRedrawTimer = 2;
// Each code serves twice: as a command it flips the flag, and as wParam of the owner's message it
// asks for the flag.
constexpr WPARAM kToggleSecond = 44361;
constexpr WPARAM kToggleFirst = 44362;

} // namespace

BEGIN_MESSAGE_MAP(CWndHistFrame, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CWndHistFrame::CWndHistFrame(CZtStatHist* owner) : owner(owner) {}

CWndHistFrame::~CWndHistFrame() {
    // The sampling thread works on this object, so it has to end before the window and members go.
    // DestroyWindow then runs OnDestroy, which clears view, so the delete below does not free it
    // twice.
    Halt();
    if (GetSafeHwnd()) DestroyWindow();
    delete view;
}

CWndHistFrame* CWndHistFrame::CreateFrameWindow(CZtStatHist* owner, HWND parent) {
    auto* frame = new CWndHistFrame(owner);
    frame->closable = false;
    const RECT rect{0, 0, 0, 0};
    if (!frame->Create(nullptr, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect,
                       CWnd::FromHandle(parent), 0)) {
        delete frame;
        return nullptr;
    }
    if (parent) ::SetParent(frame->m_hWnd, parent);
    frame->ShowWindow(SW_HIDE);
    return frame;
}

int CWndHistFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    SetTimer(kRedrawTimer, 50, nullptr);
    view = new CWndHistView(this);
    CRect client;
    GetClientRect(&client);
    if (!view->Create(nullptr, L"", WS_CHILD | WS_VISIBLE, client, this, 0)) {
        // The frame lives on without a view, and OnPaint then fills it white.
        delete view;
        view = nullptr;
    }
    return 0;
}

void CWndHistFrame::OnTimer(UINT_PTR id) {
    if (id == kFinishTimer) {
        if (!started) {
            KillTimer(kFinishTimer);
            return;
        }
        // The clock gives whole seconds and the comparison is strict: a duration of 10 ends at
        // second 11, one of 2.5 at second 3.
        if (duration > 0 && static_cast<double>(SecondsSinceStart()) > duration) {
            if (measurement)
                measurement->FinishByDuration(this);
            else
                FinishBlock();
        }
        return;
    }
    if (id == kRedrawTimer) {
        // Requests made between two ticks, from whatever thread, are served by one repaint on the
        // window's thread.
        if (redrawRequests.load() != 0) {
            if (view && view->GetSafeHwnd())
                view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            redrawRequests = 0;
        }
        return;
    }
    CWnd::OnTimer(id);
}

void CWndHistFrame::OnClose() {
    if (closable)
        CWnd::OnClose();
    else
        ShowWindow(SW_HIDE);
}

void CWndHistFrame::OnDestroy() {
    CWnd::OnDestroy();
    delete view;
    // Later messages test view for null, so it must not keep the deleted pointer.
    view = nullptr;
}

void CWndHistFrame::FitViewToClient() {
    if (view && view->GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        view->MoveWindow(&client, TRUE);
    }
}

void CWndHistFrame::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    FitViewToClient();
}

void CWndHistFrame::OnMove(int x, int y) {
    CWnd::OnMove(x, y);
    FitViewToClient();
}

void CWndHistFrame::OnPaint() {
    // Needed even when nothing is drawn: it validates the window, which would otherwise keep
    // receiving WM_PAINT.
    CPaintDC dc(this);
    if (view == nullptr) {
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, RGB(255, 255, 255));
    }
}

BOOL CWndHistFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (wParam == kToggleSecond || wParam == kToggleFirst) {
        auto& flag = wParam == kToggleSecond ? showSecond : showFirst;
        flag = !flag;
        if (view && view->GetSafeHwnd())
            view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CWndHistFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The number comes from the owner at run time, so it is compared here instead of in the
    // message map. Without a view both flags read as 0.
    if (message == static_cast<UINT>(owner->MsgID())) {
        if (wParam == kToggleSecond) return view != nullptr && showSecond ? 1 : 0;
        if (wParam == kToggleFirst) return view != nullptr && showFirst ? 1 : 0;
        return DefWindowProc(message, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
