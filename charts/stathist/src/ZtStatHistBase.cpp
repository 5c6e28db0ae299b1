#include "ZtStatHistBase.h"

#include "WndHistFrame.h"

int HistMarkerColor(int code) {
    switch (code) {
    case -1:
        return 0x80807F;
    case -2:
        return 0x807F80;
    case -4:
        return 0x4040FF;
    case -5:
        return 0x40FF40;
    case -6:
        return 0xFF4040;
    case -7:
        return 0xFF40C0;
    default:
        return HIST_GREY;
    }
}

CZtStatHistBase::~CZtStatHistBase() {
    ReleaseFrames();
}

void CZtStatHistBase::ReleaseFrames() {
    // Each frame ends its sampling thread before its window goes; no host call is made.
    delete hFrame;
    delete tFrame;
    hFrame = nullptr;
    tFrame = nullptr;
}

void CZtStatHistBase::CreateFrames(HWND parent) {
    ReleaseFrames();
    hFrame = CWndHistFrame::CreateFrameWindow(owner, parent);
    if (hFrame) {
        hFrame->interval = 0;
        hFrame->useMean = false;
    }
    tFrame = CWndHistFrame::CreateFrameWindow(owner, parent);
    if (tFrame) {
        tFrame->timeWindows = true;
        tFrame->interval = 10.0;
        tFrame->useMean = true;
        tFrame->SetWindowText(L"PE");
    }
}
