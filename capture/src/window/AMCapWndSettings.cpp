// The facade's capture settings: capture file and its pre-allocation, time limit, frame rate,
// audio, closed captions, compressor, rotation and master stream; and the grabber's video type.
#include "AMCapWnd.h"

#include "AMCapWndBase.h"
#include "IPCamera.h"
#include "ProfileStore.h"

#include <afx/cfile.h>

#include <cmath>

namespace {

// The limit is exclusive: 31999 is the largest size that SetCaptureFileAllocSize passes on to the
// builder.
constexpr unsigned kAllocLimitMB = 32000;
constexpr ULONGLONG kMegabyte = 1024 * 1024;

} // namespace

int CAMCapWnd::SetCaptureFile(const wchar_t* name) {
    return core->ApplyCaptureFile(name) ? 1 : 0;
}

// Hands out the state's own buffer, not a copy: the caller must not free it, and the text changes
// when the stored name does.
const wchar_t* CAMCapWnd::GetCaptureFile() {
    return core->state->captureFile;
}

bool CAMCapWnd::CanSetCaptureFile() {
    return !core->state->capturing;
}

int CAMCapWnd::SaveCaptureFile(const wchar_t* destination) {
    return core->CopyOutCaptureFile(destination) ? 1 : 0;
}

bool CAMCapWnd::CanSaveCaptureFile() {
    return !core->state->capturing;
}

// Returns 1 when the file is already large enough or the builder has allocated the space, and also
// for 0, which asks for no space. Without a capture file name nothing is stored and the answer is
// 0.
int CAMCapWnd::SetCaptureFileAllocSize(unsigned short megabytes) {
    CaptureState& s = *core->state;
    if (!s.captureFile[0]) return 0;
    // Stored before the file is looked at, so GetCaptureFileAllocSize reports the request even
    // when a later step returns 0.
    s.preallocMB = megabytes;
    if (megabytes == 0) return 1;
    ULONGLONG length = 0;
    {
        CFile file;
        // modeCreate with modeNoTruncate creates a missing file with length 0 but keeps the
        // contents of an existing one. Without modeNoTruncate, asking for space would wipe an
        // earlier recording.
        if (!file.Open(s.captureFile, CFile::modeRead | CFile::modeCreate | CFile::modeNoTruncate)) return 0;
        length = file.GetLength();
        // The handle has to be gone before the builder works on the same path below.
        file.Close();
    }
    // The division drops the remainder: for a request of 100, a file of 104857600 bytes counts as
    // 100 and is enough, while one byte less counts as 99 and goes on to allocation.
    if (length / kMegabyte >= megabytes) return 1;
    // Tested after the length, so a request of 40000 still succeeds when the file is that large
    // already.
    if (megabytes >= kAllocLimitMB) return 0;
    core->UpdateWindow();
    if (!core->EnsureGraphBuilder()) return 0;
    if (SUCCEEDED(s.builder->AllocCapFile(s.captureFile, ULONGLONG(megabytes) * kMegabyte))) return 1;
    core->MessageBox(L"Error", L"Failed to pre-allocate capture file space", MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

unsigned short CAMCapWnd::GetCaptureFileAllocSize() {
    return core->state->preallocMB;
}

// The setter does not test for a running capture itself, so callers ask here first.
bool CAMCapWnd::CanSetCaptureFileAllocSize() {
    return !core->state->capturing;
}

void CAMCapWnd::SetTimeLimit(bool use, unsigned long seconds) {
    core->state->useTimeLimit = use ? 1 : 0;
    core->state->timeLimit = static_cast<DWORD>(seconds);
}

void CAMCapWnd::GetTimeLimit(bool& use, unsigned long& seconds) {
    use = core->state->useTimeLimit != 0;
    seconds = core->state->timeLimit;
}

bool CAMCapWnd::CanSetTimeLimit() {
    return !core->state->capturing;
}

// The flag is stored on each call, the rate only when it is in use, valid and different from the
// present one. Switching the flag off therefore leaves the stored rate, the device's format and a
// running preview as they are.
void CAMCapWnd::SetFrameRate(bool use, double fps) {
    CaptureState& s = *core->state;
    s.useFrameRate = use ? 1 : 0;
    // A rate of 0, below 0 or not a number gives no frame duration: it is not taken.
    if (!use || !std::isfinite(fps) || fps <= 0 || fps == s.frameRate) return;
    s.frameRate = fps;
    // A DirectShow pin generally refuses a new format while its graph runs, so the preview stops
    // before SetFormat.
    if (s.runState != 0) core->HaltPreview();
    AM_MEDIA_TYPE* type = nullptr;
    if (s.videoStreamConfig && SUCCEEDED(s.videoStreamConfig->GetFormat(&type)) && type) {
        // The cast below holds only for this format type and a block of at least this length.
        // Another format type is left unchanged, with no error recorded.
        if (type->formattype == FORMAT_VideoInfo && type->pbFormat &&
            type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            // The duration counts units of 100 ns and loses its fraction: 25 frames per second
            // give 400000, 30 give 333333.
            reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame =
                static_cast<REFERENCE_TIME>(10'000'000.0 / s.frameRate);
            const HRESULT hr = s.videoStreamConfig->SetFormat(type);
            if (FAILED(hr)) {
                CAMCapWndBase::RecordError(L"%x: Cannot set new frame rate", static_cast<unsigned>(hr));
                CAMCapWndBase::RecordError(L"Cannot set frame rate for capture");
            }
        }
        // GetFormat allocated the type and its format block, so both are freed here whether or not
        // SetFormat succeeded.
        DeleteMediaType(type);
    } else {
        CAMCapWndBase::RecordError(L"Cannot set frame rate for capture");
    }
    // Posted, not called, so the preview starts from the message loop after this method has
    // returned. The test is on the wish for a preview, not on whether one was running before.
    if (s.wantPreview) core->PostMessage(WM_CAPWND_RUN);
}

void CAMCapWnd::GetFrameRate(bool& use, double& fps) {
    use = core->state->useFrameRate != 0;
    fps = core->state->frameRate;
}

bool CAMCapWnd::CanSetFrameRate() {
    return !core->state->capturing && core->state->audioAvailable;
}

namespace {

// Takes the graph down and builds the preview again when it is wanted; never under a capture.
void Rebuild(CAMCapWndBase* core) {
    // Callers have already ruled out a capture, halted the preview and stored their new flag, so
    // the assembly below starts from the new setting.
    CaptureState& s = *core->state;
    if (s.previewGraphBuilt || s.captureGraphBuilt) core->DismantleGraph();
    if (s.wantPreview && core->AssemblePreviewGraph()) core->PostMessage(WM_CAPWND_RUN);
}

} // namespace

// Without rebuild only the flag changes and an existing graph stays as it is. With rebuild the
// order is halt, store, rebuild, and a running capture makes the call return with the old flag
// kept.
void CAMCapWnd::SetCaptureAudio(bool on, bool rebuild) {
    CaptureState& s = *core->state;
    if ((s.captureAudio != 0) == on) return;
    if (!rebuild) {
        s.captureAudio = on ? 1 : 0;
        return;
    }
    // Taking the graph apart under a running capture would leave its file unfinished.
    if (s.capturing) return;
    if (s.runState != 0) core->HaltPreview();
    s.captureAudio = on ? 1 : 0;
    Rebuild(core);
}

bool CAMCapWnd::GetCaptureAudio() {
    return core->state->captureAudio != 0;
}

bool CAMCapWnd::CanSetCaptureAudio() {
    return !core->state->capturing && core->state->audioCapture;
}

// Unlike SetCaptureAudio this does not compare with the present value: setting the same value
// again still rebuilds the graph. During a capture the flag is left unchanged.
void CAMCapWnd::SetCaptureCC(bool on) {
    CaptureState& s = *core->state;
    if (s.capturing) return;
    if (s.runState != 0) core->HaltPreview();
    s.captureCC = on ? 1 : 0;
    Rebuild(core);
}

bool CAMCapWnd::GetCaptureCC() {
    return core->state->captureCC != 0;
}

bool CAMCapWnd::CanSetCaptureCC() {
    return core->state->hasCCPin != 0;
}

void CAMCapWnd::SetRenderAudio(bool on) {
    CaptureState& s = *core->state;
    s.renderAudio = on ? 1 : 0;
    // The flag above is kept even without a window or during a capture; only the graph work is
    // skipped then.
    if (!core->m_hWnd || s.capturing) return;
    if (s.runState != 0) core->HaltPreview();
    if (s.previewGraphBuilt) core->DismantleGraph();
    if (s.wantPreview && core->AssemblePreviewGraph()) core->PostMessage(WM_CAPWND_RUN);
}

bool CAMCapWnd::GetRenderAudio() {
    return core->state->renderAudio != 0;
}

bool CAMCapWnd::CanRenderAudio() {
    return !core->state->capturing;
}

void CAMCapWnd::SetCompressor(int mode) {
    core->state->compressorMode = mode;
}

void CAMCapWnd::SetCompressorName(const wchar_t* name) {
    // WriteProfileString refuses a null value, so null is written as empty text instead.
    // CFiltersDlg stores its selection under the same entry.
    WriteProfileText(core->group, L"encoder", name ? name : L"");
}

bool CAMCapWnd::GetCompressor() {
    // Negative modes count as well: -20 answers true just as 1 does.
    return core->state->compressorMode != 0;
}

bool CAMCapWnd::CanSetCompressor() {
    return CanPlayAVI();
}

void CAMCapWnd::SetCaptureMessage(bool ask, const wchar_t* caption, const wchar_t* text) {
    core->askBeforeCapture = ask;
    core->confirmCaption = caption ? caption : L"";
    core->confirmText = text ? text : L"";
}

void CAMCapWnd::SetRotate(int flags) {
    // Written before the lock is taken, so the registry access does not hold up the grabber.
    WriteProfileInt(core->group, L"nRotate", flags);
    // The grabber reads the rotation more than once a sample: it changes between samples only.
    CSingleLock lock(&core->videoGrabber.callLock, TRUE);
    core->videoGrabber.rotation = flags;
}

int CAMCapWnd::GetRotate() {
    return core->videoGrabber.rotation;
}

void CAMCapWnd::CmdMasterNo() {
    core->ExecuteCommand(kCmdMasterNone, 0);
}

void CAMCapWnd::CmdMasterAudio() {
    core->ExecuteCommand(kCmdMasterAudio, 0);
}

void CAMCapWnd::CmdMasterVideo() {
    core->ExecuteCommand(kCmdMasterVideo, 0);
}

// Choosing a master makes sense only when audio is captured beside the video; the queries for
// audio and video share this condition.
bool CAMCapWnd::CanCmdMasterNo() {
    return !core->state->capturing && core->state->captureAudio;
}

bool CAMCapWnd::CanCmdMasterAudio() {
    return CanCmdMasterNo();
}

bool CAMCapWnd::CanCmdMasterVideo() {
    return CanCmdMasterNo();
}

bool CAMCapWnd::IsCmdMasterNo() {
    return core->state->masterStream == -1;
}

bool CAMCapWnd::IsCmdMasterVideo() {
    return core->state->masterStream == 0;
}

bool CAMCapWnd::IsCmdMasterAudio() {
    return core->state->masterStream == 1;
}

// Answers 0 to 6 for the RGB subtypes, 7 to 14 for the YUV ones and -1 for anything else. RGB24 is
// entry 5 and gives 5; YUY2 is entry 5 of the second table and gives 12. Reordering either table
// changes the numbers callers receive.
int CAMCapWnd::GetVideoType() {
    GUID subtype;
    {
        // The GUID is copied under the lock so it cannot be read half changed; the comparisons
        // then run without holding the grabber.
        CSingleLock lock(&core->videoGrabber.callLock, TRUE);
        subtype = core->videoGrabber.mediaType.subtype;
    }
    const GUID* rgb[] = {&MEDIASUBTYPE_RGB1,   &MEDIASUBTYPE_RGB4,  &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB555,
                         &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};
    for (int i = 0; i < 7; ++i)
        if (subtype == *rgb[i]) return i;
    // The YUV subtypes are their four-character codes on the common base.
    const DWORD fourcc[] = {0x56555941 /*AYUV*/, 0x59565955 /*UYVY*/, 0x31313459 /*Y411*/,
                            0x50313459 /*Y41P*/, 0x31313259 /*Y211*/, 0x32595559 /*YUY2*/,
                            0x55595659 /*YVYU*/, 0x56595559 /*YUYV*/};
    // Only the last three fields of this GUID matter, since the loop overwrites Data1 before each
    // comparison.
    GUID base = MEDIASUBTYPE_YUY2;
    for (int i = 0; i < 8; ++i) {
        base.Data1 = fourcc[i];
        if (subtype == base) return 7 + i;
    }
    return -1;
}

// IP cameras and image sequences.

bool CAMCapWnd::PlayIP(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                       const wchar_t* streamPath, float fps, bool noAutoPreview, const wchar_t* initPath,
                       bool rtsp) {
    // RTSP is not served by the HTTP camera: the window drops its sources and answers false.
    return core->OpenHttpCamera(host, port, user, password, streamPath, fps, noAutoPreview, initPath, rtsp);
}

// True for either kind of camera, while GetFpsIP below asks only the HTTP camera and answers 0
// without one.
bool CAMCapWnd::IsIP() {
    return core->listedCameraPlayer != nullptr || core->httpCamera != nullptr;
}

float CAMCapWnd::GetFpsIP() {
    return core->httpCamera ? core->httpCamera->GetFps() : 0;
}

float CAMCapWnd::GetFpsIPBase() {
    return core->state->ipFrameRate;
}

bool CAMCapWnd::GetIPCamError(bool clear) {
    return core->TakeIpStalled(clear);
}

bool CAMCapWnd::CanRTSP() {
    return false;
}

void CAMCapWnd::CmdCaptureIS() {
    core->StartSequenceCapture();
}

void CAMCapWnd::CmdCaptureISStop() {
    core->CloseSequenceArchive();
}

bool CAMCapWnd::CanCmdCaptureIS() {
    // A paused graph qualifies too, since only runState 0 means stopped.
    return core->state->runState != 0 && !core->zipPlayer && !core->listedCameraPlayer;
}

bool CAMCapWnd::IsCaptureIS() {
    return SequenceCaptureRunning();
}
