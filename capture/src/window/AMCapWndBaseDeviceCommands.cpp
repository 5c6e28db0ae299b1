// The capture window's device commands: selecting and dropping devices, the automatic selection
// of the devices last used, the closed-caption and audio toggles, the master stream, the audio
// format command and the device dialogs, and what happens when the video device goes away.
#include "AMCapWndBase.h"

#include "CrossbarRouter.h"
#include "ProfileStore.h"

#include <dshow/file_output.h>

namespace {

using zt::com::ComPtr;

// The last of the listed names equal to name; -1 for an empty name or none.
int LastSlotNamed(const CString* names, const CString& name) {
    int found = -1;
    if (name.IsEmpty()) return found;
    for (int i = 0; i < kMaxDevices; ++i)
        if (names[i] == name) found = i;
    return found;
}

} // namespace

bool CAMCapWndBase::SelectDevices(IMoniker* video, IMoniker* audio) {
    CaptureState& s = *state;
    s.fileMode = 0;
    // A listed camera gives way to the device chosen, whatever runs.
    if (video) DeleteListedCameraPlayer();
    bool opened = true;
    const bool sameVideo = !video || video == s.videoMoniker.Get();
    const bool sameAudio = audio == s.audioMoniker.Get();
    if (!sameVideo || !sameAudio) {
        // A device that is not given keeps its selection; whatever is replaced is released.
        if (video) s.videoMoniker = ComPtr<IMoniker>(video);
        s.audioMoniker = ComPtr<IMoniker>(audio);
        if (s.videoMoniker) {
            if (s.runState != 0) HaltPreview();
            if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
            ReleaseCaptureFilters();
            opened = OpenCaptureFilters();
            if (opened && s.wantPreview && AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
        }
        CollectDeviceDialogs();
    }
    statusText = s.deviceName;
    if (s.videoCompression) {
        wchar_t version[160] = {}, description[160] = {};
        int versionBytes = sizeof version, descriptionBytes = sizeof description;
        if (SUCCEEDED(s.videoCompression->GetInfo(version, &versionBytes, description, &descriptionBytes,
                                                  nullptr, nullptr, nullptr, nullptr)) &&
            version[0] && description[0])
            statusText.Format(L"%s - %s", description, version);
    }
    LayoutVideoWindow(false);
    return opened;
}

void CAMCapWndBase::DropDevices(bool releaseAudio) {
    CaptureState& s = *state;
    s.videoMoniker.Reset();
    s.deviceName[0] = L'\0';
    if (releaseAudio) s.audioMoniker.Reset();
    if (s.runState != 0) HaltPreview();
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    ReleaseCaptureFilters();
    // After the graph is gone, so no streaming thread still pulls from the camera.
    DeleteHttpCamera();
    s.deviceName[0] = L'\0';
    s.playingFile = 0;
    s.sourceFile[0] = L'\0';
    CollectDeviceDialogs();
    LayoutVideoWindow(false);
}

void CAMCapWndBase::AutoSelectDevices() {
    KillTimer(kTimerAutoSelect);
    wchar_t text[kProfileTextChars];
    ReadProfileText(group, L"DeviceNameVideo", L"", text);
    int video = LastSlotNamed(videoDeviceNames, text);
    ReadProfileText(group, L"DeviceNameAudio", L"", text);
    int audio = LastSlotNamed(audioDeviceNames, text);
    if (video < 0 && !videoDeviceNames[0].IsEmpty()) video = 0;
    if (audio < 0 && !audioDeviceNames[0].IsEmpty()) audio = 0;
    if (video >= 0) ExecuteCommand(kCmdDeviceVideo + video, 0);
    if (audio >= 0) ExecuteCommand(kCmdDeviceAudio + audio, 0);
}

void CAMCapWndBase::OnVideoDeviceLost() {
    // The device is gone: nothing of it stays selected, the lists are read again and the
    // devices last used (or the first one left) are selected, restarting the preview if it ran.
    CaptureState& s = *state;
    StoreDeviceNames();
    const int wanted = s.wantPreview;
    DropDevices(false);
    ListDevices();
    s.wantPreview = wanted;
    SetTimer(kTimerAutoSelect, 10, nullptr);
}

bool CAMCapWndBase::DeviceCommand(int id) {
    CaptureState& s = *state;
    // Selecting a device or a sound format takes the graph apart: under a running capture that
    // would end the recording while the window still reports it, so it is refused.
    const bool selects =
        (id >= kCmdDeviceVideo && id < kCmdDeviceAudio + kMaxDevices) || id == kCmdAudioFormat;
    if (selects && s.capturing) return true;
    if (id >= kCmdDeviceVideo && id < kCmdDeviceVideo + kMaxDevices) {
        const int n = id - kCmdDeviceVideo;
        WaitForCallbacks();
        if (s.playingFile) HaltFilePlayback();
        if (listedCameras.count(n)) return OpenListedIpCamera(n);
        if (httpCamera) {
            SelectIpSource();
            CollectDeviceDialogs();
            return true;
        }
        // An empty slot selects nothing.
        if (!s.videoMonikers[n]) return true;
        IMoniker* audio = s.audioMoniker.Get();
        if (!audio && s.captureAudio) audio = s.audioMonikers[0].Get();
        SelectDevices(s.videoMonikers[n].Get(), audio);
        return true;
    }
    if (id >= kCmdDeviceAudio && id < kCmdDeviceAudio + kMaxDevices) {
        const int n = id - kCmdDeviceAudio;
        if (s.playingFile) HaltFilePlayback();
        if (s.audioMonikers[n]) SelectDevices(s.videoMoniker.Get(), s.audioMonikers[n].Get());
        return true;
    }
    if (id >= kCmdDialogFirst && id < kCmdDialogFirst + kMaxDialogs) {
        DeviceDialogCommand(id - kCmdDialogFirst);
        return true;
    }
    switch (id) {
    case kCmdToggleCC:
    case kCmdToggleAudio:
        // Taking the graph apart under a running capture would leave its file unfinished.
        if (s.capturing) return true;
        if (s.runState != 0) HaltPreview();
        if (id == kCmdToggleCC)
            s.captureCC = !s.captureCC;
        else
            s.captureAudio = !s.captureAudio;
        if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
        if (s.wantPreview && AssemblePreviewGraph()) RunPreview(false, false);
        return true;
    case kCmdMasterNone:
    case kCmdMasterAudio:
    case kCmdMasterVideo:
        s.masterStream = id == kCmdMasterNone ? -1 : id == kCmdMasterAudio ? 1 : 0;
        if (s.aviMux && FAILED(s.aviMux->SetMasterStream(s.masterStream)))
            RecordError(L"SetMasterStream failed!");
        return true;
    case kCmdAudioFormat:
        PickAudioFormat();
        return true;
    default:
        return false;
    }
}
