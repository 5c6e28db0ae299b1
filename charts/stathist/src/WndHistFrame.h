// CWndHistFrame: the hidden frame window carrying one stat-hist model. It samples the engine's
// histograms on the host's variable events, and at the end of a measurement turns its series into
// one block vector that it stores, writes as "hist" text and summarises to the engine. The
// time-window frame also runs a sampling thread that recomputes a live vector on every new
// engine frame. Its child view draws the results.
//
// Threads: host threads start, feed, finish and read; the window's thread runs the timers and
// painting; the sampling thread runs while a time-window frame is started. The model's lock
// guards its vectors and series; nothing calls out to the host or the engine's PutF1 while
// holding it.
#pragma once

#include "HistOutputs.h"
#include "WndHistHelper.h"

#include <afxwin.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CZtEngineLD;
class CZtStatHist;
class CZtStatHistBase;
class CWndHistView;

class CWndHistFrame : public CWnd, public CWndHistHelper {
public:
    // owner: the facade whose host interface the frame calls; it outlives the frame.
    explicit CWndHistFrame(CZtStatHist* owner);
    ~CWndHistFrame() override;

    // A hidden child of parent; NULL when the window cannot be made.
    static CWndHistFrame* CreateFrameWindow(CZtStatHist* owner, HWND parent);

    // Starts a measurement of the variables ids; kind 6 also starts the sampling thread. engine:
    // what the host's GetEngine answered, asked by the caller with no lock held (NULL: the
    // series get no names).
    void StartFrame(const std::vector<int>& ids, double durationSeconds, int kind, double delaySeconds,
                    CZtEngineLD* engine);
    void DispatchNewVar(int id, int value);
    // Ends the measurement; does nothing when the frame is not started. Returns after the
    // sampling thread has ended and, with handOut, the outputs have been handed out, unless a
    // thread was already handing out this frame's outputs: that one (maybe this thread,
    // re-entered from the host) hands them out after its own. Without handOut the outputs wait
    // for HandOutOutputs. False when the frame was not started (another thread or its timer
    // finished it first).
    bool FinishBlock(bool handOut = true);
    // Hands the queued outputs to the host and the engine, oldest first, without a lock held.
    void HandOutOutputs();
    // Recomputes the live vector (sampling thread).
    void CollectLiveBlock();
    // The copy of Clone; half 1 keeps the later half of the snapshots, -1 the earlier.
    int CopyFrameState(CWndHistFrame& source, int half);
    void RemoveStored(unsigned index);
    // Ends the sampling thread without finishing (teardown of the facade).
    void Halt();

    void RequestRedraw() { redrawRequests.fetch_add(1); }
    CZtStatHist* Owner() const { return owner; }
    CWndHistView* View() const { return view; }

    CZtStatHist* const owner;
    // The measurement of both frames, which its duration timer ends through; none for a frame of
    // its own.
    CZtStatHistBase* measurement = nullptr;
    CWndHistView* view = nullptr; // made by WM_CREATE, released by WM_DESTROY
    std::atomic<double> delay{0};
    std::atomic<bool> showSecond{true};
    std::atomic<bool> showFirst{true};
    bool useMean = false;
    bool closable = false;
    bool timeWindows = false;
    std::atomic<int> markerCode{0};
    std::atomic<bool> markers{false};
    std::atomic<int> question{0};
    std::atomic<int> redrawRequests{1};
    std::atomic<double> maxT{0};

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    bool DelayPassed() const;
    int SnapshotColour() const;
    void SampleStatHist(int id, size_t index);
    void SampleStatHistFFT(int id, size_t index);
    void SamplingLoop();
    // Wakes the sampling thread for a new snapshot; under the frame's lock or not.
    void SignalSnapshot();
    void StopSamplingThread();
    void FitViewToClient();

    // Serialises StartFrame, FinishBlock and Halt, so a finish runs once and a start waits for
    // a finish in progress. Never held while calling the host or the engine's PutF1.
    std::mutex finishLock;
    // Guards pendingOutputs and handingOut; never held while calling out.
    std::mutex outputLock;
    std::deque<HistOutput> pendingOutputs; // finished, not yet handed out; oldest first
    bool handingOut = false;               // a thread is handing them out
    std::thread sampler;
    // Wakes the sampling thread for new snapshots and when the frame stops. Taken after the
    // frame's lock, never before it.
    std::mutex wakeLock;
    std::condition_variable wake;
    unsigned snapshotsTaken = 0; // under wakeLock
};
