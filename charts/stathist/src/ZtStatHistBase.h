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

    // A Stop ends its measurement whole (both records, both images) before the next begins: a
    // Start made meanwhile, from the host's calls or another thread, is kept and run by that
    // Stop at its end (the last one made, when several are).
    struct StartRequest {
        bool clearH, markers;
        double delaySeconds, durationSeconds;
    };
    std::mutex stopLock;   // guards stopping and pendingStart; never held calling out
    bool stopping = false; // a Stop is handing out its measurement
    std::optional<StartRequest> pendingStart;

private:
    void ReleaseFrames();
};
