// The capture window's commands and its run, stop and capture sequences.
#include "AMCapWndBase.h"

#include "name_suffix.h"
#include "ProfileStore.h"

#include <win/path.h>

#include <cwctype>
#include <filesystem>
#include <limits>

namespace {

// A stream time that is not reached: as a start it holds the capture pin back, as a stop it lets
// the pin run on.
constexpr LONGLONG kForever = std::numeric_limits<LONGLONG>::max();

// Waits for both grabbers to leave their callbacks, polling every pollMs; limitMs 0 waits as long
// as it takes. pump runs between the polls.
template <class Pump>
void AwaitCallbacksLeft(CZTSampleGrabber& a, CZTSampleGrabber& b, DWORD pollMs, DWORD limitMs, Pump pump) {
    // The unsigned difference of tick counts stays right when the counter wraps, so the limit
    // still holds then.
    const DWORD start = GetTickCount();
    while (a.inCallback || b.inCallback) {
        // A timeout returns just like success; a caller that needs to know must read inCallback
        // itself.
        if (limitMs && GetTickCount() - start >= limitMs) return;
        pump();
        Sleep(pollMs);
    }
}

} // namespace

// The meaning of lParam depends on the command: nonzero asks a capture to hold, and for a stop it
// is the mode. Only the stop command can return something other than 0.
int CAMCapWndBase::ExecuteCommand(int id, LPARAM lParam) {
    // Window commands carry a notification code in the high word; 0x00010005 is handled as command
    // 5.
    id &= 0xFFFF;
    switch (id) {
    case kCmdCapture:
        CaptureCommand(lParam != 0);
        return 0;
    case kCmdCaptureStop:
        return CaptureStopCommand(static_cast<int>(lParam));
    case kCmdPreview:
        PreviewCommand();
        return 0;
    case kCmdRunGraph:
        PostMessage(WM_CAPWND_RUN);
        return 0;
    case kCmdPreviewStop:
        PreviewOffCommand();
        return 0;
    default:
        break;
    }
    DeviceCommand(id);
    return 0;
}

// Stops whatever runs, then builds the file graph or the live one, depending on fileMode. The
// start is only posted, so the graph is run from the message loop after this has returned and the
// grabbers' pause is lifted.
void CAMCapWndBase::PreviewCommand() {
    CaptureState& s = *state;
    videoGrabber.pause = true;
    audioGrabber.pause = true;
    if (s.runState != 0) HaltPreview();
    if (s.capturing) EndCapture();
    PumpWindowMessages();
    s.wantPreview = 1;
    PumpWindowMessages();
    if (s.fileMode)
        AssembleFileGraph(s.captureFile);
    else
        AssemblePreviewGraph();
    PumpWindowMessages();
    PostMessage(WM_CAPWND_RUN);
    videoGrabber.pause = false;
    audioGrabber.pause = false;
}

// Stops the graph but leaves it built. Clearing wantPreview is what keeps the preview off, since a
// capture stop and a format change both test it before rebuilding.
void CAMCapWndBase::PreviewOffCommand() {
    videoGrabber.pause = true;
    audioGrabber.pause = true;
    PumpWindowMessages();
    state->wantPreview = 0;
    HaltPreview();
    PumpWindowMessages();
    videoGrabber.pause = false;
    audioGrabber.pause = false;
}

// EnumWindows returns only after the last callback, so the address of the local set stays valid
// throughout. Callers take one set before starting a graph and one after, and the difference is
// the windows that start has opened.
RendererWindowSet CAMCapWndBase::RendererWindows() const {
    RendererWindowSet set;
    EnumWindows(&CAMCapWndBase::CollectRendererWindows, reinterpret_cast<LPARAM>(&set));
    return set;
}

// runState is 0 for stopped, 1 for running and 2 for paused. With now false the call only queues
// the request, and its true says nothing about the graph.
bool CAMCapWndBase::RunPreview(bool now, bool pause) {
    CaptureState& s = *state;
    if (!now) {
        PostMessage(WM_CAPWND_RUN);
        return true;
    }
    videoGrabber.writeBack = false;
    // Already in the wanted state. Going from running to paused or back passes this test and needs
    // no halt between.
    if ((s.runState == 1 && !pause) || (s.runState == 2 && pause)) return true;
    if (!s.previewGraphBuilt) return false;

    zt::com::ComPtr<IMediaControl> control;
    HRESULT hr = s.graph ? s.graph.As(IID_IMediaControl, &control) : E_NOINTERFACE;
    const RendererWindowSet before = RendererWindows();
    int newState = 0;
    if (SUCCEEDED(hr)) {
        if (pause) {
            hr = control->Pause();
            newState = 2;
        } else {
            // S_FALSE means that some filters have not finished the change to running; the call is
            // repeated until it gives S_OK or an error.
            while ((hr = control->Run()) == S_FALSE)
                Sleep(10);
            newState = 1;
        }
        // A failed start can leave some filters started, so the whole graph is put back to
        // stopped.
        if (FAILED(hr)) control->Stop();
    }
    HideNewRendererWindows(before, RendererWindows());
    if (FAILED(hr)) {
        RecordError(L"Error %x: Cannot run preview graph", static_cast<unsigned>(hr));
        return false;
    }
    s.runState = newState;
    // The idle blue gives way to the running picture (white behind a renderer's window).
    Invalidate(TRUE);
    LayoutVideoWindow(false);
    StoreFrameRate();
    return true;
}

// Quiets the grabbers first, then stops the graph, so that no callback is working on a frame while
// filters stop. False means either that nothing was running or that the stop failed; in the second
// case runState stays nonzero, so a later call tries again.
bool CAMCapWndBase::HaltPreview() {
    CaptureState& s = *state;
    if (zipPlayer) {
        DeleteZipPlayer();
        // Image-sequence playback has no graph to stop.
        if (!s.graph) {
            s.runState = 0;
            return true;
        }
    }
    videoGrabber.writeBack = false;
    audioGrabber.writeBack = false;
    WaitForCallbacks();
    // A listed camera delivers without a graph or a run state: it stops here in every state.
    DeleteListedCameraPlayer();
    if (s.runState == 0) return false;

    // No image reaches a sequence any more: it ends here, its archive finished, so the window
    // does not go on reporting a sequence capture that takes nothing.
    if (SequenceCapturing()) CloseSequenceArchive();
    videoGrabber.SetPngCallback(nullptr, nullptr);
    WaitForCallbacks();
    // Both flags stay set across the whole graph stop and are cleared before either return below;
    // left set, they would carry over into the next run.
    videoGrabber.stop = true;
    audioGrabber.stop = true;
    WaitForCallbacks();
    PumpWindowMessages();
    WaitForCallbacks();
    // Gives up after one second. The pump lets this thread answer messages that a callback's
    // thread may be waiting on.
    AwaitCallbacksLeft(videoGrabber, audioGrabber, 2, 1000, [&] { PumpWindowMessages(); });
    WaitForCallbacks();

    HRESULT hr = E_NOINTERFACE;
    zt::com::ComPtr<IMediaControl> control;
    if (s.graph) hr = s.graph.As(IID_IMediaControl, &control);
    if (SUCCEEDED(hr)) {
        // The stop gets harder in steps: a queued stop with up to 500 ms to settle, then Abort,
        // then up to 100 polls of at most 40 ms each, about 4 seconds without the pumping, and
        // last a plain Stop.
        hr = control->StopWhenReady();
        Sleep(10);
        OAFilterState fs = State_Running;
        control->GetState(500, &fs);
        if (fs != State_Stopped) s.graph->Abort();
        for (int i = 0;
             i < 100 && (videoGrabber.inCallback || audioGrabber.inCallback || fs != State_Stopped); ++i) {
            PumpWindowMessages();
            control->GetState(40, &fs);
        }
        if (fs != State_Stopped) hr = control->Stop();
    }
    videoGrabber.stop = false;
    audioGrabber.stop = false;
    if (FAILED(hr)) {
        RecordError(L"Error %x: Cannot stop preview graph", static_cast<unsigned>(hr));
        return false;
    }
    s.runState = 0;
    Invalidate(TRUE);
    return true;
}

// During a capture this only holds or resumes the writing and leaves the graph running. Otherwise
// it replaces the preview or playback graph with one that writes and starts it.
void CAMCapWndBase::CaptureCommand(bool hold) {
    CaptureState& s = *state;
    if (s.capturing) {
        if (s.builder && s.graph) {
            if (hold) {
                // Writing stops when the hold is given, not at a fixed stream time that the first
                // seconds of a capture have not reached; the resume then starts at once.
                s.streamControlTime = 0;
                s.builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0);
            } else {
                // A start time of 0 has already passed and the stop time is not reached, so
                // writing resumes at once and goes on.
                LONGLONG stop = kForever;
                s.builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &s.streamControlTime, &stop,
                                         0, 0);
            }
        }
        StoreFrameRate();
        return;
    }
    // The file a sequence capture writes takes no second writer.
    if (s.captureFile[0] && SequenceWrites(s.captureFile)) {
        RecordError(L"Cannot capture to %ls: the image sequence writes it", s.captureFile);
        return;
    }
    // Read before HaltFilePlayback clears playingFile, as it decides below which graph is built.
    const int wasPlayingFile = s.playingFile;
    if (s.runState != 0) HaltPreview();
    if (s.playingFile) HaltFilePlayback();
    // The capture filters are released and opened again here, so the capture graph does not reuse
    // the preview's instances.
    if (s.previewGraphBuilt) {
        DismantleGraph();
        ReleaseCaptureFilters();
        OpenCaptureFilters();
    }
    if (wasPlayingFile)
        AssembleFileGraph(s.captureFile);
    else
        AssembleCaptureGraph();

    const std::uint64_t framesBefore = videoGrabber.frameCount;
    if (!BeginCapture(hold)) {
        StopEverything();
        StoreFrameRate();
        return;
    }
    const DWORD start = GetTickCount();
    // Waits for three new frames, for example from 120 to 123, but no longer than a second, so a
    // source that delivers nothing does not block the command.
    while (videoGrabber.frameCount < framesBefore + 3 && GetTickCount() - start < 1000)
        Sleep(5);
    StoreFrameRate();
}

// Needs a built capture graph. The capture pin is held back first, then the graph is started, the
// user asked, and the pin released last, so starting delays and the question stay out of the file.
// Calling it during a capture is harmless and returns true.
bool CAMCapWndBase::BeginCapture(bool hold) {
    CaptureState& s = *state;
    if (s.capturing) return true;
    if (s.runState != 0) HaltPreview();
    if (!s.captureGraphBuilt) return false;

    s.droppedBase = 0;
    s.notDroppedBase = 0;
    s.streamControlTime = 0;
    LONGLONG never = kForever;
    // The HTTP camera's push source is not driven by stream control: its capture starts with the
    // graph and is never held back.
    bool streamControl =
        !httpCamera && s.builder &&
        SUCCEEDED(s.builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0));

    zt::com::ComPtr<IMediaControl> control;
    HRESULT hr = s.graph ? s.graph.As(IID_IMediaControl, &control) : E_NOINTERFACE;
    if (FAILED(hr)) {
        RecordError(L"Error %x: Cannot get IMediaControl", static_cast<unsigned>(hr));
        return false;
    }
    const RendererWindowSet before = RendererWindows();
    // Shared end for a graph that will not start. It drops the control reference before
    // StopEverything and returns false, so the callers can return its result directly.
    auto abortRun = [&] {
        s.graph->Abort();
        PruneDownstream(s.videoCapture.Get());
        control->Stop();
        control.Reset();
        StopEverything();
        s.captureAborted = true;
        return false;
    };
    // With stream control the graph can run while the held pin writes nothing. Without it the
    // graph is only paused, which readies the filters, and Run comes after the question.
    if (streamControl) {
        hr = control->Run();
        if (FAILED(hr)) {
            hr = control->Pause();
            // From here on the capture counts as uncontrolled, so the later branch starts it with
            // Run instead of releasing the pin.
            streamControl = false;
        }
    } else {
        hr = control->Pause();
    }
    if (FAILED(hr)) return abortRun();

    if (!s.playingFile) {
        // A refusal is not an error: captureAborted stays as it was, and the window goes back to
        // its preview.
        if (askBeforeCapture && ::MessageBox(m_hWnd, confirmText, confirmCaption, MB_OKCANCEL) != IDOK) {
            control->Stop();
            control.Reset();
            if (AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
            return false;
        }
        if (streamControl) {
            // The interface is looked up once and kept. Interleaved video is tried first, then
            // plain video.
            if (!s.droppedFrames && s.builder) {
                if (FAILED(s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                                    s.videoCapture.Get(), IID_IAMDroppedFrames,
                                                    s.droppedFrames.PutVoid())))
                    s.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.videoCapture.Get(),
                                             IID_IAMDroppedFrames, s.droppedFrames.PutVoid());
            }
            // With hold the pin stays shut although capturing is set below; a later
            // CaptureCommand(false) then takes the resume path.
            if (!hold) {
                LONGLONG stop = kForever;
                s.builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &stop, 0, 0);
            }
            // The counters may not start at zero. With a base of 7, a later reading of 9 means 2
            // frames dropped in this capture.
            if (s.droppedFrames) {
                s.droppedFrames->GetNumDropped(&s.droppedBase);
                s.droppedFrames->GetNumNotDropped(&s.notDroppedBase);
            }
        } else if (FAILED(hr = control->Run())) {
            return abortRun();
        }
    }
    control.Reset();
    s.captureStartTime = timeGetTime();
    SetTimer(kTimerTimeLimit, 33, nullptr);
    s.capturing = 1;
    Invalidate(TRUE);
    HideNewRendererWindows(before, RendererWindows());
    LayoutVideoWindow(false);
    // Turned on last, once the capture is established; EndCapture turns it off first.
    videoGrabber.writeBack = true;
    return true;
}

// Closes a sequence archive even when no capture runs, and then returns false. For a real capture
// it drains the callbacks before stopping the graph, and marks the capture ended only once the
// stop has succeeded.
bool CAMCapWndBase::EndCapture() {
    CaptureState& s = *state;
    videoGrabber.writeBack = false;
    audioGrabber.writeBack = false;
    if (SequenceCapturing()) CloseSequenceArchive();
    if (!s.capturing) return false;

    WaitForCallbacks();
    // A counter, not a flag, because CaptureStopCommand raises it around this call too. Each
    // return below must lower it again.
    ++busy;
    videoGrabber.SetPngCallback(nullptr, nullptr);
    WaitForCallbacks();

    zt::com::ComPtr<IMediaControl> control;
    HRESULT hr = s.graph ? s.graph.As(IID_IMediaControl, &control) : E_NOINTERFACE;
    videoGrabber.stop = true;
    audioGrabber.stop = true;
    AwaitCallbacksLeft(videoGrabber, audioGrabber, 1, 0, [] {});
    WaitForCallbacks();

    if (SUCCEEDED(hr)) {
        hr = control->StopWhenReady();
        const DWORD start = GetTickCount();
        for (;;) {
            PumpWindowMessages();
            OAFilterState fs = State_Running;
            // Each round waits up to 200 ms, so a graph that does not settle gets about ten rounds
            // before the two-second limit forces Stop. E_FAIL ends the wait at once, since the
            // graph cannot reach the state.
            const HRESULT got = control->GetState(200, &fs);
            if (SUCCEEDED(got) && fs == State_Stopped) break;
            if (got == E_FAIL || GetTickCount() - start >= 2000) {
                hr = control->Stop();
                break;
            }
        }
    }
    control.Reset();
    videoGrabber.stop = false;
    audioGrabber.stop = false;
    // On failure capturing stays set and the timer keeps running, so the capture still counts as
    // active and can be ended again.
    if (FAILED(hr)) {
        RecordError(L"Error %x: Cannot stop graph", static_cast<unsigned>(hr));
        --busy;
        return false;
    }
    s.captureStopTime = timeGetTime();
    KillTimer(kTimerTimeLimit);
    s.capturing = 0;
    Invalidate(TRUE);
    --busy;
    return true;
}

// Ends the capture and then, by mode, restores the preview (0), reselects the camera (2) or only
// notes that a preview is wanted (3). File playback and the HTTP camera return earlier and ignore
// the mode. The result is 1 only when a played file was opened again.
int CAMCapWndBase::CaptureStopCommand(int mode) {
    CaptureState& s = *state;
    // ApplyCaptureFile compares this count before and after moving a capture, to notice a stop
    // given in between.
    ++stopsGiven;
    if (s.playingFile) {
        // OpenMediaFile copies its argument into s.sourceFile, so passing that buffer itself would
        // copy it onto itself.
        const CString source = s.sourceFile;
        ++busy;
        EndCapture();
        if (s.capturing || s.runState != 0 || s.playingFile) StoreDeviceNames();
        if (s.runState != 0) HaltPreview();
        HaltFilePlayback();
        DismantleGraph();
        ReleaseCaptureFilters();
        --busy;
        return OpenMediaFile(source, nullptr, -1.0) ? 1 : 0;
    }
    EndCapture();
    if (httpCamera) {
        SelectIpSource();
        if (s.wantPreview) PostMessage(WM_CAPWND_RUN);
        return 0;
    }
    // Device names are remembered over every slot, so the device is found again in any of them.
    const int current = CurrentVideoDevice();
    // Without a valid current device this falls back to slot 0. The name is copied before the
    // devices are dropped below, because an index may not point at the same camera afterwards.
    const CString name = videoDeviceNames[current >= 0 && current < kMaxDevices ? current : 0];
    switch (mode) {
    case 0:
        if (s.wantPreview) {
            ReleaseCaptureFilters();
            OpenCaptureFilters();
            if (AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
        }
        break;
    case 2: {
        DropDevices(true);
        const int index = DeviceIndexByName(name, kMaxDevices);
        // A name that is not found gives a negative index, and no camera is selected.
        if (index >= 0) {
            s.wantPreview = 0;
            ExecuteCommand(kCmdDeviceVideo + index, 0);
        }
        break;
    }
    case 3:
        s.wantPreview = 1;
        break;
    default:
        break;
    }
    return 0;
}

// Stops everything current before looking at the file, so a failed open does not bring the old
// picture back; a null file is therefore a plain close. A startTime of -100 or less skips the
// opening and only restarts the loop timer, while -1.0 opens the file as usual.
bool CAMCapWndBase::OpenMediaFile(LPCWSTR file, LPCWSTR captureName, double startTime) {
    CaptureState& s = *state;
    KillTimer(kTimerLoopPlayback);
    EndCapture();
    HaltPreview();
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    DropDevices(true);
    if (!file) return false;
    if (EndsWithNoCase(file, L".zip")) return StartZipPlayback(file, startTime);

    if (startTime > -100) {
        s.fileMode = 1;
        // A null captureName becomes an empty string, which clears the capture file, so the file
        // is played without being written anew.
        ApplyCaptureFile(captureName ? captureName : L"");
        if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) return false;
        s.startTime = startTime;
        wcsncpy(s.sourceFile, file, MAX_PATH - 1);
        s.sourceFile[MAX_PATH - 1] = L'\0';
        s.wantPreview = 0;
        // fileMode is already 1 here, which makes PreviewCommand build the file graph.
        PreviewCommand();
    }
    SetTimer(kTimerLoopPlayback, 10, nullptr);
    return true;
}

// Seeks in the running graph if it can and opens the file again if not. A time of 12.5 seeks there
// and -200 seeks to 0, while -5 lies between the two ranges and goes straight to reopening.
bool CAMCapWndBase::SeekOrReopen(double time) {
    CaptureState& s = *state;
    if ((time >= 0 || time <= -100) && s.playingFile && s.runState != 0 && s.graph && s.mediaPosition) {
        s.startTime = time < 0 ? 0 : time;
        REFTIME position = -1;
        if (SUCCEEDED(s.mediaPosition->get_CurrentPosition(&position))) {
            // Already at the position: this counts as success without a seek.
            if (position == s.startTime) return true;
            if (SUCCEEDED(s.mediaPosition->put_CurrentPosition(s.startTime))) return true;
        }
    }
    if (!s.sourceFile[0]) return false;
    const CString source = s.sourceFile;
    return OpenMediaFile(source, nullptr, time);
}

// Stops a played file and gives up its graph and filters, which HaltPreview does not do. The graph
// and filters are released even when no file was playing.
bool CAMCapWndBase::HaltFilePlayback() {
    CaptureState& s = *state;
    ++busy;
    KillTimer(kTimerLoopPlayback);
    videoGrabber.stop = true;
    audioGrabber.stop = true;
    AwaitCallbacksLeft(videoGrabber, audioGrabber, 5, 0, [] {});
    // Every early return must go through here, or busy would stay raised and the grabbers would
    // stay stopped.
    auto fail = [&](HRESULT hr) {
        RecordError(L"Error %x: Cannot stop preview graph", static_cast<unsigned>(hr));
        --busy;
        videoGrabber.stop = false;
        audioGrabber.stop = false;
        return false;
    };
    if (s.playingFile && s.graph) {
        // This reference keeps the control interface usable in the loop below, even after
        // DismantleGraph has let go of the graph.
        zt::com::ComPtr<IMediaControl> control;
        HRESULT hr = s.graph.As(IID_IMediaControl, &control);
        if (FAILED(hr)) return fail(hr);
        control->StopWhenReady();
        Sleep(10);
        // The first round that finds the graph not stopped dismantles it; each such round also
        // aborts what is left and asks for Stop again. The error of the last call decides the
        // outcome.
        for (int i = 0; i < 10; ++i) {
            OAFilterState fs = State_Running;
            hr = control->GetState(100, &fs);
            if (SUCCEEDED(hr) && fs == State_Stopped) break;
            if (i == 0) DismantleGraph();
            if (s.graph) s.graph->Abort();
            hr = control->GetState(10, &fs);
            if (SUCCEEDED(hr) && fs != State_Stopped) hr = control->Stop();
        }
        if (FAILED(hr)) return fail(hr);
        s.runState = 0;
    }
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    ReleaseCaptureFilters();
    // A re-encode ends with its graph: nothing is written any more.
    if (s.playingFile) s.capturing = 0;
    s.fileMode = 0;
    s.playingFile = 0;
    --busy;
    videoGrabber.stop = false;
    audioGrabber.stop = false;
    return true;
}

// Handles events until the queue is empty. Each event's parameters must be freed exactly once: a
// case that frees them sets code to 0, and the common call at the end skips those. Handlers may
// replace or drop mediaEvent, so it is tested again before each use.
void CAMCapWndBase::DrainGraphEvents() {
    CaptureState& s = *state;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 makes GetEvent fail at once on an empty queue, which ends the loop.
    while (s.mediaEvent && SUCCEEDED(s.mediaEvent->GetEvent(&code, &p1, &p2, 0))) {
        bool last = false;
        switch (code) {
        case EC_COMPLETE:
        case EC_PAUSED:
            // The end of a file starts it again from the beginning. A pause event counts only
            // while runState says running, so a pause asked for through RunPreview, which sets 2,
            // does not restart the file.
            if (s.playingFile && (code == EC_COMPLETE || s.runState == 1)) {
                // Free while the graph that sent it still exists; the restart replaces it.
                s.mediaEvent->FreeEventParams(code, p1, p2);
                code = 0;
                const CString source = s.sourceFile;
                HaltFilePlayback();
                OpenMediaFile(source, nullptr, -1.0);
            }
            break;
        case EC_ERRORABORT:
            StopEverything();
            if (s.mediaEvent) s.mediaEvent->FreeEventParams(code, p1, p2);
            code = 0;
            // The preview comes back only if it is still wanted, no file is playing and a camera
            // is still held.
            if (s.wantPreview && !s.playingFile && s.videoCapture && AssemblePreviewGraph())
                PostMessage(WM_CAPWND_RUN);
            RecordError(L"ERROR during capture, error code=%08x", static_cast<unsigned>(p1));
            s.captureAborted = true;
            last = true;
            break;
        case EC_DEVICE_LOST: {
            bool ours = false;
            // A p2 of 0 means the device was removed; 1 would mean it is back.
            if (p2 == 0 && p1 && s.videoCapture) {
                zt::com::ComPtr<IUnknown> lost, capture;
                reinterpret_cast<IUnknown*>(p1)->QueryInterface(IID_IUnknown, lost.PutVoid());
                // COM promises pointer identity only for IUnknown, so both objects are asked for
                // it before comparing.
                s.videoCapture->QueryInterface(IID_IUnknown, capture.PutVoid());
                ours = lost && lost.Get() == capture.Get();
            }
            if (ours) {
                EndCapture();
                RecordError(L"Stopping Capture (Device Lost). Select New Capture Device");
                // Freed before OnVideoDeviceLost, which may take the graph and its event interface
                // away.
                if (s.mediaEvent) s.mediaEvent->FreeEventParams(code, p1, p2);
                code = 0;
                last = true;
                OnVideoDeviceLost();
            }
            break;
        }
        default:
            break;
        }
        if (code != 0 && s.mediaEvent) s.mediaEvent->FreeEventParams(code, p1, p2);
        if (last) break;
    }
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Sets the file and the window title, and moves an existing capture graph over to it. The two
// checks at the top leave the old name untouched. An empty name clears it and returns false,
// without touching the graph.
bool CAMCapWndBase::ApplyCaptureFile(LPCWSTR name) {
    CaptureState& s = *state;
    // A running capture moved onto the file a sequence writes would leave neither whole.
    if (s.capturing && s.fileSink && name && name[0] && SequenceWrites(name)) {
        RecordError(L"Cannot capture to %ls: the image sequence writes it", name);
        return false;
    }
    // The file being written named again: the recording goes on into it.
    if (s.capturing && s.fileSink && name && name[0] && WritesFile(name)) return true;
    s.captureFile[0] = L'\0';
    if (!name || !name[0]) return false;
    wcsncpy(s.captureFile, name, MAX_PATH - 1);
    s.captureFile[MAX_PATH - 1] = L'\0';
    if (m_hWnd) {
        CString title = L" - ";
        title += s.captureFile;
        SetWindowText(title);
    }
    if (s.fileSink) {
        // A running capture moves to the new file; a capture graph built but stopped is built
        // again for it and left stopped: a name never starts a capture.
        // A stop command that ran meanwhile (queued, and taken by a pump of the move) stays done.
        const bool running = s.capturing != 0;
        // Only CaptureStopCommand raises this count, so the EndCapture call below does not look
        // like a stop from outside.
        const unsigned stops = stopsGiven;
        // Does nothing to a graph that was built but not started, so both cases share this path.
        EndCapture();
        DismantleGraph();
        ReleaseCaptureFilters();
        OpenCaptureFilters();
        AssembleCaptureGraph();
        if (running && stopsGiven == stops) BeginCapture(false);
    }
    return true;
}

// Compares file identity, not text, so two spellings of one path match. If either file does not
// exist, the comparison reports an error and the answer is false.
bool CAMCapWndBase::WritesFile(LPCWSTR name) {
    LPOLESTR writing = nullptr;
    if (!state->fileSink || FAILED(state->fileSink->GetCurFile(&writing, nullptr)) || !writing) return false;
    std::error_code error;
    const bool same =
        std::filesystem::equivalent(zt::win::NativePath(writing), zt::win::NativePath(name), error);
    // GetCurFile hands over a string that the caller must free.
    CoTaskMemFree(writing);
    return same && !error;
}

namespace {

// The copy's progress, shown in the window's status text.
class CProgress final : public IAMCopyCaptureFileProgress {
public:
    // The object writes through this pointer, so the string must outlive it.
    explicit CProgress(CString* status) : m_status(status) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IAMCopyCaptureFileProgress) {
            *ppv = static_cast<IAMCopyCaptureFileProgress*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    // The count is kept in a local because the object may be gone by the time it is returned.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = InterlockedDecrement(&m_refs);
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP Progress(int percent) override {
        m_status->Format(L"Save File Progress: %d%%", percent);
        // S_OK lets the copy go on; S_FALSE would cancel it.
        return S_OK;
    }

private:
    // Private, so that only Release can destroy the object and it cannot be put on the stack.
    ~CProgress() = default;
    volatile LONG m_refs = 1;
    CString* m_status;
};

} // namespace

// An empty destination means nothing to save and counts as success. Only S_OK from the copy
// returns true; an aborted copy gives S_FALSE, which a SUCCEEDED test would let through.
bool CAMCapWndBase::CopyOutCaptureFile(LPCWSTR destination) {
    CaptureState& s = *state;
    if (!s.builder) return false;
    if (!destination || !destination[0]) return true;
    statusText = L"Saving capture file - please wait...";
    // The copy uses a builder of its own; s.builder is only tested, so the capture graph is not
    // involved.
    zt::com::ComPtr<ICaptureGraphBuilder2> copier;
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICaptureGraphBuilder2, copier.PutVoid());
    if (SUCCEEDED(hr)) {
        CProgress* progress = new CProgress(&statusText);
        // CopyCaptureFile takes non-const strings, so both names are given as writable copies.
        std::wstring from = s.captureFile, to = destination;
        hr = copier->CopyCaptureFile(from.data(), to.data(), TRUE, progress);
        // Drops the reference from construction, which deletes the object unless the copier still
        // holds one.
        progress->Release();
    }
    if (hr == S_OK)
        statusText = L"Capture file saved";
    else if (hr == S_FALSE)
        statusText = L"Capture file save aborted";
    else
        statusText = L"Capture file save ERROR";
    return hr == S_OK;
}
