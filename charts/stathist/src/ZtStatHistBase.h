// CZtStatHistBase: the implementation behind a CZtStatHist facade, owning its two frames.
#pragma once

#include <afxmt.h>
#include <afxwin.h>

#include <mutex>
#include <optional>

class CZtStatHist;
class CWndHistFrame;

// The colour of a marker code (the grey 0x808080 for codes without one).
int HistMarkerColor(int code);

class CZtStatHistBase {
public:
    explicit CZtStatHistBase(CZtStatHist* owner) : owner(owner) {}
    // Ends the sampling threads and destroys the frames' windows without calling the host.
    virtual ~CZtStatHistBase();
    CZtStatHistBase(const CZtStatHistBase&) = delete;
    CZtStatHistBase& operator=(const CZtStatHistBase&) = delete;

    // Destroys the frames there are and makes the H and the T frame as children of parent.
    void CreateFrames(HWND parent);

    CZtStatHist* const owner; // the facade that made this object and owns it
    CCriticalSection lock;    // serialises Start: the creation and the start of both frames
    CWndHistFrame* hFrame = nullptr;
    CWndHistFrame* tFrame = nullptr;

    // Ends frame by its duration: its own timer's finish. The measurement ends whole there too:
    // a Start made while either frame finishes waits until both have ended.
    void FinishByDuration(CWndHistFrame* frame);

    // A measurement ends whole (both records, and at a Stop both images) before the next begins:
    // a Start made meanwhile, from the host's calls or another thread, is kept and run by the
    // call that ends it (the last one made, when several are).
    struct StartRequest {
        bool clearH, markers;
        double delaySeconds, durationSeconds;
    };
    // Under stopLock: whether a Start now must wait for the measurement to end.
    bool Ending() const;
    // Runs the kept Start once nothing ends the measurement any more; no lock held.
    void StartKeptIfEnded();

    std::mutex stopLock;   // guards the fields below; never held calling out
    bool stopping = false; // a Stop is handing out its measurement
    int timedFinishes = 0; // frames their duration timers are finishing
    // A frame's duration ended it while the other still runs: that one ends by its own timer.
    bool partlyEnded = false;
    std::optional<StartRequest> pendingStart;

private:
    void ReleaseFrames();
    bool AnyFrameStarted() const;
};
