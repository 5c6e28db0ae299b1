/*
 * Makes and destroys the two frames and decides when a Start that arrived during a measurement's
 * end may run. Each finish marks itself under stopLock, lets the frame finish unlocked, then
 * clears its mark and tries the kept Start.
 */
#include "ZtStatHistBase.h"

#include "WndHistFrame.h"
#include "ZtStatHist.h"

#include <exception>

// Codes without a case, -3 among them, get the grey.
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
    // CreateFrames and the destructor both come through here, so a pointer left set would be
    // deleted twice.
    hFrame = nullptr;
    tFrame = nullptr;
}

void CZtStatHistBase::CreateFrames(HWND parent) {
    ReleaseFrames();
    hFrame = CWndHistFrame::CreateFrameWindow(owner, parent);
    if (hFrame) {
        hFrame->measurement = this;
        hFrame->interval = 0;
        hFrame->useMean = false;
    }
    tFrame = CWndHistFrame::CreateFrameWindow(owner, parent);
    if (tFrame) {
        tFrame->measurement = this;
        tFrame->timeWindows = true;
        tFrame->interval = 10.0;
        tFrame->useMean = true;
        tFrame->SetWindowText(L"PE");
    }
}

bool CZtStatHistBase::AnyFrameStarted() const {
    return (hFrame && hFrame->started) || (tFrame && tFrame->started);
}

// The caller holds stopLock. partlyEnded counts only while a frame still runs.
bool CZtStatHistBase::Ending() const {
    return stopping || timedFinishes > 0 || (partlyEnded && AnyFrameStarted());
}

void CZtStatHistBase::FinishByDuration(CWndHistFrame* frame) {
    {
        std::lock_guard hold(stopLock);
        ++timedFinishes;
    }
    struct Ended {
        CZtStatHistBase& base;
        ~Ended() {
            {
                std::lock_guard hold(base.stopLock);
                --base.timedFinishes;
                // If T ends while H runs, this becomes true and the Start stays kept; H's own
                // finish makes it false.
                base.partlyEnded = base.AnyFrameStarted();
            }
            // Not while an exception from the host's calls leaves the finish.
            if (std::uncaught_exceptions() == 0) base.StartKeptIfEnded();
        }
    } ended{*this};
    frame->FinishBlock();
}

void CZtStatHistBase::StartKeptIfEnded() {
    std::optional<StartRequest> next;
    {
        std::lock_guard hold(stopLock);
        if (Ending()) return; // the call that ends it runs the Start
        // Swapping empties pendingStart, so one caller alone runs it.
        next.swap(pendingStart);
    }
    // Start locks stopLock itself, so the lock must be released by now.
    if (next) owner->Start(next->clearH, next->markers, next->delaySeconds, next->durationSeconds);
}
