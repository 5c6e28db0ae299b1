// The exported facade: lifetime, window, options, callbacks, devices and dialogs, commands and
// state, media files. Each member reads or writes one field of the core or forwards to it.
#include "AMCapWnd.h"

#include "AMCapWndBase.h"
#include "FilterRegistration.h"
#include "ProfileStore.h"
#include "ZTAMCapApp.h"

#include <cmath>

namespace {

// Puts a flat set of plain calls in front of the capture window, so a host needs neither the
// core's types nor its command numbers. Commands pass through ExecuteCommand as a base id plus an
// index, while options and queries go straight to the core's fields, its CaptureState or its two
// grabbers. The Can... methods are the matching tests; apart from CmdDialog, the Cmd... methods
// here do not call them, so a host asks first. Options read while the window is being created must
// be set before Create.
const wchar_t kEmpty[] = L"";

} // namespace

// COM is initialised on the calling thread before the core exists, since the core holds COM
// objects.
CAMCapWnd::CAMCapWnd() {
    CoInitialize(nullptr);
    core = new CAMCapWndBase(this);
}

// Deleting the core also destroys its window if that still exists, which stores the settings and
// stops every source on the way.
CAMCapWnd::~CAMCapWnd() {
    delete core;
}

int CAMCapWnd::Create(const wchar_t* className, const wchar_t* windowName, unsigned long style,
                      const RECT& rect, CWnd* parent, unsigned int id, CCreateContext* context) {
    return core->Create(className, windowName, style, rect, parent, id, context);
}

int CAMCapWnd::ShowWindow(int show) {
    return core->ShowWindow(show);
}

void CAMCapWnd::MoveWindow(int x, int y, int width, int height, int repaint) {
    core->MoveWindow(x, y, width, height, repaint);
}

// Turns edges into a size: left 10, top 20, right 330, bottom 260 becomes 320 by 240 at (10, 20).
// A null rect changes nothing.
void CAMCapWnd::MoveWindow(const RECT* rect, int repaint) {
    if (rect)
        core->MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

HWND CAMCapWnd::GetWindow() {
    return core->GetSafeHwnd();
}

// Drains the waiting messages once and returns; it does not wait for new ones. The answer is 0
// when a close or a dialog's OK or Cancel was met, and 1 otherwise, also without a window.
int CAMCapWnd::DoModalLoop() {
    return core->PumpWindowMessages() ? 1 : 0;
}

// Sets the profile key to the bare key without the group, so SetRegistryKeyGroup has to follow it,
// not precede it. Null counts as empty text.
void CAMCapWnd::SetRegistryKey(const wchar_t* key) {
    core->registryKey = key ? key : kEmpty;
    theApp.profileKey = core->registryKey;
}

// Appends the group to the key set before: key "A" and group "B" give "A\B". The group is also the
// section the core reads its settings from at window creation, so it belongs before Create.
void CAMCapWnd::SetRegistryKeyGroup(const wchar_t* group) {
    core->group = group ? group : kEmpty;
    theApp.profileKey = core->registryKey + L"\\" + core->group;
}

// Read once while the window is created; zero skips listing the devices there.
void CAMCapWnd::SetLoadDevices(int load) {
    core->loadDevices = load;
}

// Decides at window creation whether the auto-select timer starts; a later change starts no timer.
void CAMCapWnd::SetAutoLoad(bool on) {
    core->autoLoad = on;
}

void CAMCapWnd::SetAlertNoDev(bool on) {
    core->alertNoDevice = on ? 1 : 0;
}

// Window creation starts the repaint timer when the mode is 0 at that moment, and every tick tests
// the mode again. Leaving mode 0 therefore ends the timed redraws at once, while the timer itself
// keeps ticking.
void CAMCapWnd::SetInplaceVideo(int mode) {
    core->videoGrabber.inplaceMode = mode;
}

int CAMCapWnd::GetInplaceVideo() {
    return core->videoGrabber.inplaceMode;
}

bool CAMCapWnd::SetBPP(int bits) {
    core->state->bitsPerPixel = bits;
    return true;
}

int CAMCapWnd::GetBPP() {
    return core->state->bitsPerPixel;
}

// The video window is laid out again right after the change, so the new setting does not wait for
// the next resize.
void CAMCapWnd::SetNotifyWindow(HWND window) {
    core->state->notifyWindow = window;
    core->LayoutVideoWindow(false);
}

void CAMCapWnd::SetDefFrameRate(double fps) {
    core->defaultFrameRate = fps;
}

double CAMCapWnd::GetDefFrameRate() {
    return core->defaultFrameRate;
}

// Window creation reads this setting from the profile and overwrites a value given earlier;
// StoreSettings writes the current one back.
void CAMCapWnd::SetPreferredVideoStandard(int standard) {
    core->state->preferredVideoStandard = standard;
}

int CAMCapWnd::GetPreferredVideoStandard() {
    return core->state->preferredVideoStandard;
}

// Accepts the path and ignores it.
void CAMCapWnd::SetGEOPath(const wchar_t*) {}

// Both grabbers get the same pointer, so the video and audio callbacks cannot be given different
// user data.
void CAMCapWnd::SetCallbackData(void* user) {
    core->videoGrabber.userData = user;
    core->audioGrabber.userData = user;
}

// The cast checks nothing: the pointer must really be a function of the VideoSampleCallback type,
// calling convention included.
void CAMCapWnd::SetCallbackVideo(void* callback) {
    core->videoGrabber.videoCallback = reinterpret_cast<VideoSampleCallback>(callback);
}

// Both grabbers are of one class with one callback field, so the audio function sits in the audio
// grabber's videoCallback and needs the same signature as the video one.
void CAMCapWnd::SetCallbackAudio(void* callback) {
    core->audioGrabber.videoCallback = reinterpret_cast<VideoSampleCallback>(callback);
}

void CAMCapWnd::SetCallbackPaint(void* callback) {
    core->paintCallback = reinterpret_cast<PaintCallback>(callback);
}

// Devices and dialogs.

void CAMCapWnd::CmdDeviceVideo(int n) {
    // The index is added to the base id, so device 2 becomes command 502. An index outside the
    // table is dropped without a word.
    if (n >= 0 && n < kMaxDevices) core->ExecuteCommand(kCmdDeviceVideo + n, 0);
}

int CAMCapWnd::GetDeviceVideo() {
    return core->CurrentVideoDevice();
}

int CAMCapWnd::GetDeviceVideoCount() {
    return core->CountVideoDevices();
}

// The current index is -1 while no device is selected, so asking for -1 then answers true.
bool CAMCapWnd::IsDeviceVideo(int n) {
    return n == core->CurrentVideoDevice();
}

bool CAMCapWnd::CanDeviceVideo() {
    return !core->state->capturing;
}

// The pointer leads into the stored name and lasts until that name changes, so a caller that keeps
// it must copy the text. A bad index gives empty text, not null.
const wchar_t* CAMCapWnd::GetDevNameVideoW(int n) {
    return n >= 0 && n < kMaxDevices ? core->videoDeviceNames[n].GetString() : kEmpty;
}

void CAMCapWnd::CmdDeviceAudio(int n) {
    if (n >= 0 && n < kMaxDevices) core->ExecuteCommand(kCmdDeviceAudio + n, 0);
}

int CAMCapWnd::GetDeviceAudio() {
    return core->CurrentAudioDevice();
}

int CAMCapWnd::GetDeviceAudioCount() {
    return core->CountAudioDevices();
}

bool CAMCapWnd::IsDeviceAudio(int n) {
    return n == core->CurrentAudioDevice();
}

// Stricter than the video test: an HTTP camera as the source rules out choosing an audio device
// too.
bool CAMCapWnd::CanDeviceAudio() {
    return !core->httpCamera && !core->state->capturing;
}

const wchar_t* CAMCapWnd::GetDevNameAudioW(int n) {
    return n >= 0 && n < kMaxDevices ? core->audioDeviceNames[n].GetString() : kEmpty;
}

// A dialog exists when either table has a caption in its slot. While capturing, those that would
// rebuild the graph are refused, since that would break the recording; the others stay available.
bool CAMCapWnd::CanCmdDialog(int n) {
    return n >= 0 && n < kMaxDialogs &&
           (!core->videoDialogNames[n].IsEmpty() || !core->audioDialogNames[n].IsEmpty()) &&
           !(core->state->capturing && core->DialogRebuildsGraph(n));
}

// Checks for itself, so a stale index is harmless; dialog 3 becomes command 45.
void CAMCapWnd::CmdDialog(int n) {
    if (CanCmdDialog(n)) core->ExecuteCommand(kCmdDialogFirst + n, 0);
}

const wchar_t* CAMCapWnd::GetDialogNameVideoW(int n) {
    return n >= 0 && n < kMaxDialogs ? core->videoDialogNames[n].GetString() : kEmpty;
}

const wchar_t* CAMCapWnd::GetDialogNameAudioW(int n) {
    return n >= 0 && n < kMaxDialogs ? core->audioDialogNames[n].GetString() : kEmpty;
}

void CAMCapWnd::ChooseAudioFormat() {
    core->PickAudioFormat();
}

bool CAMCapWnd::CanChooseAudioFormat() {
    return !core->httpCamera && core->state->captureAudio && !core->state->capturing;
}

void CAMCapWnd::CmdFilter(const wchar_t* title, const wchar_t* configure, const wchar_t* ok,
                          const wchar_t* cancel) {
    core->RunCompressorDialog(title, configure, ok, cancel);
}

void CAMCapWnd::SetCamDefaults(int mode) {
    core->camDefaultsMode = mode;
}

void CAMCapWnd::SaveCamDefaults() {
    core->SaveCameraPresets();
}

void CAMCapWnd::LoadCamDefaults(bool reset) {
    core->ApplyCameraPresets(reset);
}

void CAMCapWnd::SetFormatRqst(int width, int height) {
    StoreFormatRequest(core->PresetSection(), width, height);
}

// Nine characters are compared, the blank included: "ZTDevice 1" matches, "ZTDevices" does not. A
// shorter name is compared whole and fails.
int CAMCapWnd::IsDeviceZT(int n) {
    if (n < 0 || n >= kMaxDevices) return 0;
    return core->videoDeviceNames[n].Left(9) == L"ZTDevice " ? 1 : 0;
}

int CAMCapWnd::PutImageZT(void* pixels, int width, int height, int bitsPerPixel) {
    return core->PutImageToDevice(pixels, width, height, bitsPerPixel) ? 1 : 0;
}

// Commands and state.

bool CAMCapWnd::Previewing() {
    return core->state->runState != 0 || core->zipPlayer || core->listedCameraPlayer;
}

bool CAMCapWnd::SequenceCaptureRunning() {
    return core->SequenceCapturing();
}

// wantPreview is set to the opposite of the request before the command goes out, here and in
// CmdPreviewStop. StopEverything likewise sets it to 1 before it calls PreviewOffCommand, so keep
// the order.
void CAMCapWnd::CmdPreview() {
    core->state->wantPreview = 0;
    core->ExecuteCommand(kCmdPreview, 0);
}

bool CAMCapWnd::CanCmdPreview() {
    return !core->state->capturing;
}

void CAMCapWnd::CmdPreviewStop() {
    core->state->wantPreview = 1;
    core->ExecuteCommand(kCmdPreviewStop, 0);
}

bool CAMCapWnd::CanCmdPreviewStop() {
    return !core->state->capturing && Previewing();
}

void CAMCapWnd::CmdCapture(bool hold) {
    core->ExecuteCommand(kCmdCapture, hold ? 1 : 0);
}

// A sequence capture blocks a new capture while the graph runs; with runState 0 it does not.
bool CAMCapWnd::CanCmdCapture() {
    const CaptureState& s = *core->state;
    return !s.capturing && !s.playingFile && !core->zipPlayer && !core->listedCameraPlayer &&
           !(SequenceCaptureRunning() && s.runState != 0);
}

void CAMCapWnd::CmdCaptureStop(int mode) {
    core->ExecuteCommand(kCmdCaptureStop, mode);
}

bool CAMCapWnd::CanCmdCaptureStop() {
    return core->state->capturing != 0;
}

void CAMCapWnd::Stop() {
    core->StopEverything();
}

int CAMCapWnd::GetState() {
    return core->state->runState;
}

// 0 halts, 2 pauses and any other value runs. Without a graph the answer is false, so playback
// that has no graph cannot be steered from here.
bool CAMCapWnd::SetState(int state) {
    if (!core->state->graph) return false;
    return state == 0 ? core->HaltPreview() : core->RunPreview(true, state == 2);
}

bool CAMCapWnd::IsPreviewing() {
    return Previewing();
}

// A sequence capture counts as capturing only while something is also previewing to feed it.
bool CAMCapWnd::IsCapturing() {
    return core->state->capturing || (Previewing() && SequenceCaptureRunning());
}

bool CAMCapWnd::IsActive() {
    return core->state->capturing || Previewing() || core->state->playingFile;
}

// The flag is read before it is cleared, so the call that clears it still reports the abort.
bool CAMCapWnd::GetCaptureAborted(bool clear) {
    const bool aborted = core->state->captureAborted;
    if (clear) core->state->captureAborted = false;
    return aborted;
}

unsigned long long CAMCapWnd::GetFrameCount() {
    return core->videoGrabber.frameCount;
}

// Either pointer may be null to skip that time; the result is true in every case.
bool CAMCapWnd::GetLastTimes(double* video, double* audio) {
    if (video) *video = core->videoGrabber.lastSampleTime;
    if (audio) *audio = core->audioGrabber.lastSampleTime;
    return true;
}

bool CAMCapWnd::IsVideoStream() {
    return static_cast<bool>(core->videoSampleGrabber);
}

bool CAMCapWnd::IsAudioStream() {
    return static_cast<bool>(core->audioSampleGrabber);
}

// Media files.

bool CAMCapWnd::PlayAVI(const wchar_t* file, const wchar_t* captureFile, double startSeconds) {
    return core->OpenMediaFile(file, captureFile, startSeconds);
}

bool CAMCapWnd::CanPlayAVI() {
    return !core->state->capturing && !(SequenceCaptureRunning() && Previewing());
}

bool CAMCapWnd::RestartAVI(double seconds) {
    return core->state->playingFile ? core->SeekOrReopen(seconds) : false;
}

// Needs a graph with a position interface, where RestartAVI needs a file in playback. The second
// argument is ignored.
bool CAMCapWnd::GoTo(double seconds, bool) {
    return core->state->mediaPosition ? core->SeekOrReopen(seconds) : false;
}

void CAMCapWnd::CmdAviStop() {
    core->HaltFilePlayback();
}

bool CAMCapWnd::CanCmdAviStop() {
    return core->state->playingFile && core->state->fileSource;
}

bool CAMCapWnd::IsAVI() {
    return core->state->playingFile != 0;
}

// Null means no file is playing. GetCurrentFile returns the same text without that test, and
// StopEverything empties it.
const wchar_t* CAMCapWnd::GetAVIFile() {
    return core->state->playingFile ? core->state->sourceFile : nullptr;
}

const wchar_t* CAMCapWnd::GetCurrentFile() {
    return core->state->sourceFile;
}

// No position interface, a failed query and a negative time all come back as 0, so 0 is no proof
// that playback stands at the start.
double CAMCapWnd::VideoPosition() {
    REFTIME t = 0;
    const auto& position = core->state->mediaPosition;
    return position && SUCCEEDED(position->get_CurrentPosition(&t)) && t > 0 ? t : 0;
}

double CAMCapWnd::VideoDuration() {
    REFTIME t = 0;
    const auto& position = core->state->mediaPosition;
    return position && SUCCEEDED(position->get_Duration(&t)) && t > 0 ? t : 0;
}

// Seconds become milliseconds, 1.5 giving 1500. Unlike VideoPosition, a negative time is passed on
// as it is.
double CAMCapWnd::GetCurrentTimeMS() {
    REFTIME t = 0;
    const auto& position = core->state->mediaPosition;
    return position && SUCCEEDED(position->get_CurrentPosition(&t)) ? t * 1000 : 0;
}

bool CAMCapWnd::CheckRegisterDLL() {
    return CheckRegisterFilters();
}

bool CAMCapWnd::RegisterDLL(bool force) {
    return RegisterFilters(force);
}
