// The capture window's object, its window messages and timers, its settings in the profile, the
// message pump of its stop sequences and the last-error text.
#include "AMCapWndBase.h"

#include "ProfileStore.h"

#include <win/module.h>

#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <mutex>

// Drives the capture window from its creation to its end: messages and timers arrive in
// WindowProc, which hands them to the command, graph and painting methods. Creation lists the
// devices and reads the profile; closing and destroying both go through StoreSettings, which saves
// the device names, stops everything and then writes the settings. The shared state is the
// CaptureState object plus the busy counter, which keeps timers quiet while StopEverything runs.
// The last-error text is shared by all windows of the process and is written under its own lock.
IMPLEMENT_DYNAMIC(CAMCapWndBase, CWnd)

BEGIN_MESSAGE_MAP(CAMCapWndBase, CWnd)
END_MESSAGE_MAP()

volatile LONG captureWindowCount = 0;

namespace {

// The last-error text: 2000 characters, of which a failure fills at most 1024.
std::mutex g_errorLock;
wchar_t g_lastError[2000];
constexpr size_t kErrorChars = 1024;

// Bounds one pumping call, so a steady flow of messages cannot hold up a stop sequence for good.
constexpr int kPumpLimit = 502;
constexpr DWORD kCallbackPollMs = 5;
constexpr DWORD kCallbackWaitMs = 500;

// The capture frame rate stored as a frame duration in 100 ns.
double FrameRateFromDuration(int duration) {
    // A missing or senseless duration falls back to 15 frames a second instead of dividing by
    // zero.
    if (duration <= 0) return 15.0;
    // Cuts to two decimals without rounding: 666667 gives 14.9999925 and so 14.99. Written back,
    // that is 667111, which reads as 14.99 again, so repeated saving does not drift.
    const double rate = std::trunc(10'000'000.0 / duration * 100.0) / 100.0;
    // Durations above 1,000,000,000 are cut to a rate of 0, hence the second fallback.
    return rate > 0 ? rate : 15.0;
}

int DurationFromFrameRate(double rate) {
    // Written as a negation so that a NaN is caught as well. The stored 0 reads back as 15.
    if (!(rate > 0)) return 0;
    return static_cast<int>(10'000'000.0 / rate);
}

} // namespace

// Hands out the shared buffer itself. The next failure in any window replaces the text, so copy it
// to keep it.
const wchar_t* LastCaptureError() {
    return g_lastError;
}

// Formats into a local buffer first and takes the lock just for the copy, so two failing threads
// cannot mix their texts.
void CAMCapWndBase::RecordError(const wchar_t* format, ...) {
    wchar_t text[kErrorChars + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(text, kErrorChars + 1, format, args);
    va_end(args);
    if (n < 0) text[kErrorChars] = L'\0'; // cut to the limit
    std::lock_guard guard(g_errorLock);
    std::wcsncpy(g_lastError, text, kErrorChars + 1);
}

// The atomic increment gives each window its own number even when windows are made on several
// threads; the first one gets 1.
CAMCapWndBase::CAMCapWndBase(CAMCapWnd* owner)
    : windowNumber(InterlockedIncrement(&captureWindowCount)), facade(owner), state(new CaptureState) {
    audioGrabber.isAudio = true;
}

// The zip player and the archive end before the window goes. DestroyWindow still reaches this
// class's WindowProc, so the settings are stored from there. The later steps also cover a core
// whose window was never created.
CAMCapWndBase::~CAMCapWndBase() {
    DeleteZipPlayer();
    CloseSequenceArchive();
    if (m_hWnd) DestroyWindow();
    // No graph may call the grabbers once they go.
    DismantleGraph();
    ReleaseCaptureFilters();
    DeleteListedCameraPlayer();
    DeleteHttpCamera();
}

BOOL CAMCapWndBase::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                           UINT id, CCreateContext* context) {
    // Switches MFC to this module's state for the call, which a library needs when its host has an
    // MFC state of its own.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return CWnd::Create(className, windowName, style, rect, parent, id, context);
}

// The number keeps the filters of several windows apart: "Tee" in window 3 becomes "Tee_3".
CString CAMCapWndBase::FilterName(LPCWSTR name) const {
    CString text;
    text.Format(L"%s_%d", name, windowNumber);
    return text;
}

// Polls every 5 ms and gives up after 500 ms, so returning does not prove that no callback is
// left. The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
// 32 ms.
void CAMCapWndBase::WaitForCallbacks() {
    const DWORD start = GetTickCount();
    while (InterlockedCompareExchange(&framesInFlight, 0, 0) != 0 && GetTickCount() - start < kCallbackWaitMs)
        Sleep(kCallbackPollMs);
}

// True means the queue ran empty, the limit was reached or there is no window. False means a close
// or a dialog's OK or Cancel turned up; that message is already off the queue and is dropped, so
// the caller has to act on the answer.
bool CAMCapWndBase::PumpWindowMessages() {
    if (!m_hWnd) return true;
    MSG msg;
    for (int i = 0; i < kPumpLimit; ++i) {
        if (!PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) return true;
        // Closing or a dialog's OK and Cancel must not run inside a stop sequence.
        if (msg.message == WM_CLOSE || (msg.message == WM_COMMAND && (msg.wParam == 1 || msg.wParam == 2)))
            return false;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

int CAMCapWndBase::OnCreateWindow(LPCREATESTRUCT) {
    CaptureState& s = *state;
    s.window = m_hWnd;
    ShowWindow(SW_SHOW);
    for (int i = 0; i < kMaxDevices; ++i) {
        s.videoMonikers[i].Reset();
        s.audioMonikers[i].Reset();
    }
    s.videoMoniker.Reset();
    s.audioMoniker.Reset();
    // Cleared so that EnumerateDevices, which fills the lists once per window creation, runs again
    // for this window.
    s.devicesListed = false;
    if (loadDevices) EnumerateDevices();

    s.captureAudio = 1;
    s.captureCC = 0;
    s.startTime = 0;
    s.wantPreview = 1;
    ReadSettings();
    s.wantPreview = 0;

    // Device arrival and removal are registered for where the system offers it; nothing handles
    // the notices yet.
    if (HMODULE user32 = GetModuleHandleW(L"user32")) {
        // Looked up at run time; a null result skips the registration below.
        s.registerNotification = reinterpret_cast<HANDLE(WINAPI*)(HANDLE, LPVOID, DWORD)>(
            GetProcAddress(user32, "RegisterDeviceNotificationW"));
        s.unregisterNotification =
            reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(GetProcAddress(user32, "UnregisterDeviceNotification"));
    }
    if (s.registerNotification) {
        // The first field holds the structure's own size: three DWORDs, a GUID and two wide
        // characters make 12 + 16 + 4 = 32 bytes. It must change with the layout.
        struct {
            DWORD size, deviceType, reserved;
            GUID classGuid;
            wchar_t name[2];
        } filter{
            32, 5, 0, GUID{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}, {}};
        s.deviceNotification = s.registerNotification(m_hWnd, &filter, 0);
    }

    // Automatic selection comes from a timer, so it runs after creation has finished, not inside
    // WM_CREATE.
    if (autoLoad) SetTimer(kTimerAutoSelect, 500, nullptr);
    LayoutVideoWindow(false);
    if (videoGrabber.inplaceMode == 0) SetTimer(kTimerRepaint, 10, nullptr);
    return 0;
}

void CAMCapWndBase::ReadSettings() {
    CaptureState& s = *state;
    s.masterStream = ReadProfileInt(group, L"MasterStream", 1);
    s.useFrameRate = ReadProfileInt(group, L"UseFrameRate2", 0);
    // The fallback duration of 666667 comes out as 14.99 frames a second, not 15.
    s.frameRate = FrameRateFromDuration(ReadProfileInt(group, L"FrameRate2", 666667));
    s.renderAudio = ReadProfileInt(group, L"RenderAudio", 0);
    s.useTimeLimit = ReadProfileInt(group, L"UseTimeLimit", 0);
    s.timeLimit = static_cast<DWORD>(ReadProfileInt(group, L"TimeLimit", 0));
    s.preferredVideoStandard = ReadProfileInt(group, L"preferredVideoStandard", 16);
    s.preferredInput = ReadProfileInt(group, L"preferredInput", -1);
}

void CAMCapWndBase::StoreSettings() {
    CaptureState& s = *state;
    // Must come before StopEverything, which stops the graph and drops the selected video device.
    if (s.runState != 0 || s.capturing) StoreDeviceNames();
    // This method runs on WM_CLOSE and again on WM_DESTROY; clearing the handle keeps the second
    // pass from unregistering it twice.
    if (s.deviceNotification) {
        if (s.unregisterNotification) s.unregisterNotification(s.deviceNotification);
        s.deviceNotification = nullptr;
    }
    StopEverything();
    WriteProfileText(group, L"CaptureFile", s.captureFile);
    WriteProfileInt(group, L"FrameRate2", DurationFromFrameRate(s.frameRate));
    WriteProfileInt(group, L"UseFrameRate2", s.useFrameRate);
    WriteProfileInt(group, L"RenderAudio", s.renderAudio);
    WriteProfileInt(group, L"CaptureAudio", s.captureAudio);
    WriteProfileInt(group, L"CaptureCC", s.captureCC);
    WriteProfileInt(group, L"MasterStream", s.masterStream);
    WriteProfileInt(group, L"UseTimeLimit", s.useTimeLimit);
    WriteProfileInt(group, L"TimeLimit", static_cast<int>(s.timeLimit));
    WriteProfileInt(group, L"preferredVideoStandard", s.preferredVideoStandard);
    WriteProfileInt(group, L"preferredInput", s.preferredInput);
}

BOOL CAMCapWndBase::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Menu and control ids share the command numbers. Zero means the id was not handled here, and
    // MFC gets its turn.
    if (ExecuteCommand(static_cast<int>(LOWORD(wParam)), lParam) != 0) return TRUE;
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CAMCapWndBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        state->window = m_hWnd;
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        // -1 refuses the window, so neither devices nor timers are set up for it.
        if (r == -1) return r;
        return OnCreateWindow(reinterpret_cast<LPCREATESTRUCT>(lParam));
    }
    case WM_CLOSE:
        StoreSettings();
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_DESTROY: {
        // Repeated here because a window can be destroyed without ever getting WM_CLOSE, as the
        // destructor does.
        StoreSettings();
        CaptureState& s = *state;
        s.videoMoniker.Reset();
        s.audioMoniker.Reset();
        for (int i = 0; i < kMaxDevices; ++i) {
            s.videoMonikers[i].Reset();
            s.audioMonikers[i].Reset();
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    case WM_CAPWND_GRAPHEVENT:
        DrainGraphEvents();
        return 0;
    case WM_CAPWND_RUN:
        RunPreview(true, false);
        return 0;
    case WM_CAPWND_COMMAND:
        ExecuteCommand(static_cast<int>(wParam), lParam);
        return 0;
    case WM_CAPWND_IPCONTROL:
        return AskIpCameraControl(wParam, lParam);
    case WM_TIMER:
        // While a graph is being stopped, messages may still be pumped; a tick let through then
        // could start a capture stop or a device selection in the middle of it.
        if (busy != 0) return 0;
        OnTimerTick(static_cast<UINT_PTR>(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_PAINT:
        OnPaintWindow();
        return 0;
    case WM_ERASEBKGND: {
        CRect client;
        GetClientRect(&client);
        CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
        if (dc) dc->FillSolidRect(&client, RGB(255, 255, 255));
        // TRUE tells Windows that the background is done.
        return TRUE;
    }
    case WM_SIZE: {
        // The default handling goes first, then the video is fitted to the new size.
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        LayoutVideoWindow(false);
        eraseOnce = true;
        return r;
    }
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        eraseOnce = true;
        return r;
    }
    default: {
        LRESULT result = 0;
        if (ForwardMouse(message, wParam, lParam, &result)) return result;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    }
}

void CAMCapWndBase::OnTimerTick(UINT_PTR id) {
    switch (id) {
    case kTimerTimeLimit:
        CaptureTimeLimitTick();
        break;
    case kTimerAutoSelect:
        AutoSelectDevices();
        break;
    case kTimerRepaint:
        // The kept frame's tick is compared with the painted one, so a timer of 10 ms costs no
        // redraw while no new frame has come. RDW_UPDATENOW paints before the call returns.
        keptTickSeen = videoGrabber.keptTick;
        if (videoGrabber.inplaceMode == 0 && keptTickSeen != keptTickPainted && IsWindowVisible())
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        break;
    case kTimerLoopPlayback:
        LoopPlaybackTick();
        break;
    default:
        break;
    }
}

void CAMCapWndBase::CaptureTimeLimitTick() {
    CaptureState& s = *state;
    if (!s.useTimeLimit) return;
    // Whole seconds are compared: with a limit of 10, 9999 ms still counts as 9 and goes on, and
    // 10000 ms ends the capture.
    if ((timeGetTime() - s.captureStartTime) / 1000 < s.timeLimit) return;
    EndCapture();
    // The run request is posted, so the rebuilt preview starts after this timer message has been
    // handled.
    if (s.wantPreview && AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
}

void CAMCapWndBase::LoopPlaybackTick() {
    CaptureState& s = *state;
    if (!s.playingFile || !s.mediaPosition) return;
    REFTIME position = 0, stop = 0;
    if (FAILED(s.mediaPosition->get_CurrentPosition(&position)) ||
        FAILED(s.mediaPosition->get_StopTime(&stop)))
        return;
    // Rewinds a tenth of a second early, since a tick may not fall exactly on the end: with a stop
    // time of 12.0, a position of 11.95 goes back to 0.
    if (position >= stop - 0.1) s.mediaPosition->put_CurrentPosition(0);
}

void CAMCapWndBase::StopEverything() {
    CaptureState& s = *state;
    // The archive is closed before any source stops, so that no further images are taken and its
    // directory gets written.
    if (SequenceCapturing()) CloseSequenceArchive();
    // A listed camera delivers without any graph: it ends here whatever else exists.
    DeleteListedCameraPlayer();
    // Zip playback and the HTTP camera run without any graph: they count as much as a graph does.
    auto anything = [&] {
        return s.videoStreamConfig || s.videoCapture || s.audioCapture || s.fileSource || s.graph || s.mux ||
               httpCamera || ipSource || zipPlayer;
    };
    if (!anything()) return;
    // A counter, not a flag, so nested stops stay covered until the outermost one ends. WM_TIMER
    // and the camera's pull callback look at it.
    ++busy;
    if (anything()) {
        // Has to happen while the devices are still selected; the steps below let them go.
        if (s.capturing || s.runState != 0 || s.playingFile) StoreDeviceNames();
        if (s.playingFile) HaltFilePlayback();
        if (s.capturing) CaptureStopCommand(0);
        // Tested again because the capture stop above may have changed both values.
        if (!s.capturing && s.runState != 0) {
            s.wantPreview = 1;
            PreviewOffCommand();
        }
    }
    // The graph goes before the capture filters that were in it, and the HTTP camera after both.
    DismantleGraph();
    ReleaseCaptureFilters();
    DeleteHttpCamera();
    // Cleared whatever the stop calls answered, so that a failed stop cannot leave the window
    // refusing commands.
    s.capturing = 0;
    s.playingFile = 0;
    s.sourceFile[0] = L'\0';
    s.videoMoniker.Reset();
    ApplyCaptureFile(L"");
    --busy;
}
