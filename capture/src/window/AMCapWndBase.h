// The capture window: a child window that holds the capture state, builds and tears down the
// preview, capture and file graphs, runs the commands and timers of capturing and playback, and
// paints the frames the host kept.
//
// Thread rule: every operation runs on the window's thread. Frame callbacks run on streaming
// threads and reach the window only through the grabbers' atomic flags and framesInFlight.
#pragma once

#include "CaptureState.h"
#include "ZipArchiveWriter.h"
#include "ZTSampleGrabber.h"
#include "ZtCallbacks.h"

#include <afxwin.h>
#include <atlimage.h>
#include <afx/sync.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAMCapWnd;
class CZipPlayer;
class CIPCamera;
class CRTSPPlayerAM;

// Window messages of the capture window.
constexpr UINT WM_CAPWND_GRAPHEVENT = WM_USER + 1; // graph events queued
constexpr UINT WM_CAPWND_RUN = WM_USER + 2;        // run the built graph
constexpr UINT WM_CAPWND_COMMAND = WM_USER + 3;    // ExecuteCommand(wParam, lParam)
constexpr UINT WM_CAPWND_IPCONTROL = WM_USER + 11; // HTTP camera control

// Command ids of ExecuteCommand.
enum CaptureCommand : int {
    kCmdCapture = 7,
    kCmdCaptureStop = 8,
    kCmdToggleCC = 9,
    kCmdToggleAudio = 12,
    kCmdAudioFormat = 13,
    kCmdPreview = 15,
    kCmdMasterNone = 38,
    kCmdMasterAudio = 39,
    kCmdMasterVideo = 40,
    kCmdDialogFirst = 42, // 42..57: device dialog n = id - 42
    kCmdRunGraph = 62,
    kCmdPreviewStop = 63,
    kCmdDeviceVideo = 500,
    kCmdDeviceAudio = 600,
};

// Timer ids of the capture window.
enum CaptureTimer : UINT_PTR {
    kTimerTimeLimit = 1,
    kTimerAutoSelect = 2,
    kTimerRepaint = 100,
    kTimerLoopPlayback = 110,
};

// Captions per device dialog table.
constexpr int kMaxDialogs = 16;

// Renderer windows by handle, with their titles.
using RendererWindowSet = std::map<HWND, std::wstring>;

// The process's last-error text: formatted by RecordError, replaced by every failure.
const wchar_t* LastCaptureError();

class CAMCapWndBase : public CWnd {
    DECLARE_DYNAMIC(CAMCapWndBase)
public:
    explicit CAMCapWndBase(CAMCapWnd* owner = nullptr);
    ~CAMCapWndBase() override;
    CAMCapWndBase(const CAMCapWndBase&) = delete;
    CAMCapWndBase& operator=(const CAMCapWndBase&) = delete;

    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    // Commands, controls and file operations.
    int ExecuteCommand(int id, LPARAM lParam);
    bool RunPreview(bool now, bool pause);
    bool HaltPreview();
    bool BeginCapture(bool hold);
    bool EndCapture();
    bool OpenMediaFile(LPCWSTR file, LPCWSTR captureName, double startTime);
    bool SeekOrReopen(double time);
    bool HaltFilePlayback();
    bool ApplyCaptureFile(LPCWSTR name);
    // Whether the capture's writer writes the file of that name.
    bool WritesFile(LPCWSTR name);
    bool CopyOutCaptureFile(LPCWSTR destination);
    void StoreSettings();
    void DrainGraphEvents();
    bool PumpWindowMessages();
    // What the facade's Stop does: stops every source, dismantles every graph, drops the video
    // device and clears the capture file name.
    virtual void StopEverything();

    // Graph assembly.
    bool EnsureGraphBuilder();
    bool EnsureFilterGraph();
    bool OpenCaptureFilters();
    void ReleaseCaptureFilters();
    bool AssemblePreviewGraph();
    bool AssembleCaptureGraph();
    bool AssembleFileGraph(LPCWSTR output);
    void DismantleGraph();
    HRESULT InsertGrabbers(bool tees, bool nullRenderers);
    void RemoveGrabbers();
    HRESULT InsertCompressor(bool addDecoder);
    void RemoveCompressor();
    void PruneDownstream(IBaseFilter* filter);
    HRESULT NoteGrabberMediaType(ISampleGrabber* sampleGrabber);
    void ApplyCaptureSize(int width, int height);
    void OnVideoSizeChanged(int width, int height);
    // Shows the capture pin's format page, then takes the size it left.
    bool ShowCaptureFormatPage();
    HRESULT PublishGraphInRot(IUnknown* graph, DWORD* cookie);
    static HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** pin);

    // Devices: the lists, the selection and the names kept in the profile.
    // Fills the lists once per window creation; ListDevices fills them again.
    void EnumerateDevices();
    void ListDevices();
    int CountVideoDevices() const;
    int CountAudioDevices() const;
    // Selects the devices (either may be null), opens their filters and builds the preview when
    // it is wanted.
    bool SelectDevices(IMoniker* video, IMoniker* audio);
    void DropDevices(bool releaseAudio);
    // The index of the selected video (audio) device among the listed ones; -1 when none.
    int CurrentVideoDevice() const;
    int CurrentAudioDevice() const;
    int DeviceIndexByName(const CString& name, int limit) const;
    void StoreDeviceNames();
    void StoreFrameRate();
    // Sends an image to the virtual capture device; false without it or for an unusable image.
    bool PutImageToDevice(const void* pixels, int width, int height, int bitsPerPixel);
    static HRESULT ReadMonikerName(IMoniker* moniker, CString* name);
    // The registered filter of that friendly name, with a reference; null when none.
    static IMoniker* FindFilterByName(LPCWSTR name);

    // Device dialogs, the crossbar and the device commands.
    void CollectDeviceDialogs();
    void ReadVideoStandard();
    // Builds the crossbar router upstream of the capture filter's analog input, when there is one.
    void OpenCrossbar();
    void CloseCrossbar();
    void AutoSelectDevices();
    // Commands 9, 12, 13, 38-40, 42-57, 500-699; false for any other id.
    bool DeviceCommand(int id);
    void DeviceDialogCommand(int d);
    // Whether device dialog d stops the graph and builds it again (format, source, display and
    // pin format dialogs); such dialogs are refused while capturing.
    bool DialogRebuildsGraph(int d) const;
    // The video capture filter reported itself removed.
    void OnVideoDeviceLost();

    // Camera presets and the choosers.
    CString PresetSection() const;
    void SaveCameraPresets();
    void ApplyCameraPresets(bool reset);
    // At device open: applies the presets as camDefaultsMode asks.
    void ApplyPresetsAtOpen();
    std::vector<CString> ListVideoCompressors();
    CString ReadEncoderName(bool useDefault);
    bool FindCompressorMoniker(const CString& name, IMoniker** moniker);
    void RunCompressorDialog(LPCWSTR title, LPCWSTR configure, LPCWSTR ok, LPCWSTR cancel);
    void PickAudioFormat();

    // Painting and the renderer's video window.
    void LayoutVideoWindow(bool releaseFirst);
    void PaintKeptFrame(CDC* dc);
    static BOOL CALLBACK CollectRendererWindows(HWND window, LPARAM set);
    void HideNewRendererWindows(const RendererWindowSet& before, const RendererWindowSet& after);

    // IP cameras: the HTTP camera as the "ZT_IPCAM" source, and the listed cameras' player.
    bool OpenHttpCamera(LPCWSTR host, int port, LPCWSTR user, LPCWSTR password, LPCWSTR streamPath, float fps,
                        bool noAutoPreview, LPCWSTR initPath, bool rtsp);
    bool OpenListedIpCamera(int n);
    // Makes the HTTP camera the video source; false when its source filter cannot be opened.
    bool SelectIpSource();
    // A push-image source fed by SupplyIpFrame, with cameraFrame posted first; null on failure.
    IBaseFilter* CreateIpPushSource(CImage& cameraFrame);
    void DeleteHttpCamera();
    void DeleteListedCameraPlayer();
    // The "url" of listed camera n in ipcam.xml next to the program; empty when none.
    std::wstring ListedCameraUrl(int n) const;
    // Reads ipcam.xml beside the host executable into the video names and listedCameras from
    // slot first on; a missing or unreadable file lists none.
    void LoadIpCameraList(int first);
    // The cameras of an ipcam.xml text into names and cameras from slot first on, at most up to
    // kMaxDevices; a text that does not parse, or has no "ipcam" element, lists none and answers false.
    static bool ReadIpCameraList(const void* xml, size_t size, int first, CString (&names)[kMaxDevices],
                                 std::map<int, std::wstring>& cameras);
    std::map<int, std::wstring> listedCameras; // video slot -> the url of the camera listed there
    // The answer to WM_USER+11: value when the camera grants the control code, else value - 1.
    LRESULT AskIpCameraControl(WPARAM code, LPARAM value);
    // Whether the camera stalled since the flag was last cleared; clears it when asked.
    bool TakeIpStalled(bool clear);

    // The filter name "<name>_<windowNumber>".
    CString FilterName(LPCWSTR name) const;
    // Formats the process's last-error text.
    static void RecordError(const wchar_t* format, ...);

    int windowNumber = 0;
    CAMCapWnd* facade = nullptr;
    DWORD keptTickSeen = 0, keptTickPainted = 1;
    CImage paintImage;
    BYTE* paintBits = nullptr; // lowest row address of paintImage
    CCriticalSection paintLock;
    bool eraseOnce = true;
    double defaultFrameRate = 0;
    // Raised while a graph stops; read by the camera's pull callback on the streaming thread.
    std::atomic<int> busy{0};
    // Capture stop commands given, so that a sequence that pumps messages sees one run inside it.
    unsigned stopsGiven = 0;
    std::unique_ptr<CaptureState> state;
    int camDefaultsMode = 0;
    int alertNoDevice = 0;
    int loadDevices = 1;
    bool autoLoad = false;
    bool askBeforeCapture = false;
    CString confirmCaption = L"Capture";
    CString confirmText = L"Start capture";
    CString group = L"VideoUnknown";
    CString registryKey;
    CString videoDeviceNames[kMaxDevices];
    CString audioDeviceNames[kMaxDevices];
    CString videoDialogNames[kMaxDialogs];
    CString audioDialogNames[kMaxDialogs];
    std::vector<BYTE> deviceFrame; // the virtual device's frame block
    // The sound format chosen for an audio device; it replaces the default whenever that device opens.
    WAVEFORMATEX chosenAudioFormat{};
    zt::com::ComPtr<IMoniker> chosenAudioDevice;

    zt::com::ComPtr<IBaseFilter> compressor;
    zt::com::ComPtr<IAMVideoCompression> compressorCompression;
    zt::com::ComPtr<IMoniker> compressorMoniker;
    zt::com::ComPtr<IBaseFilter> decoder;
    zt::com::ComPtr<IBaseFilter> videoTee, audioTee;
    zt::com::ComPtr<IBaseFilter> nullRenderer, nullAudioRenderer;
    zt::com::ComPtr<ISampleGrabber> videoSampleGrabber, audioSampleGrabber;
    zt::com::ComPtr<IBaseFilter> videoGrabberFilter, audioGrabberFilter;

    CZTSampleGrabber videoGrabber, audioGrabber;
    PaintCallback paintCallback = nullptr;

    // Image sequences in zip archives.
    // Starts taking the images of the source (the HTTP camera's JPEG parts, else the grabber's
    // PNG images) into archives named by the capture file, removing the roll-over archives an
    // earlier sequence of that name left. A capture file that is the last archive of the window's
    // previous series starts again on that series' ".zip" name. False, with the reason recorded,
    // for another name that is not a ".zip" name, or a file the video capture writes.
    bool StartSequenceCapture();
    // Whether a sequence capture runs whose archives include file.
    bool SequenceWrites(LPCWSTR file);
    // Stops taking images and closes the archive (its central directory written).
    void CloseSequenceArchive();
    bool SequenceCapturing();
    // Plays the series of archives of name on the player's thread; false when it holds no image.
    bool StartZipPlayback(LPCWSTR name, double startTime);
    void DeleteZipPlayer();
    CCriticalSection zipLock;                     // guards the six fields below
    std::unique_ptr<CZipArchiveWriter> zipWriter; // the archive being written; made by the first image
    unsigned long long zipBytes = 0;              // image bytes added to zipWriter
    double zipTimeBase = 0;                       // seconds: sample time of the sequence's first image
    bool zipCapturing = false;                    // images are taken; cleared by CloseSequenceArchive
    CString zipSeries;                            // the ".zip" name the last sequence began on
    CString zipName;                              // the archive written now, or made by the next image
    CZipPlayer* zipPlayer = nullptr;              // owned; only on the window's thread
    CIPCamera* httpCamera = nullptr;
    CRTSPPlayerAM* listedCameraPlayer = nullptr;
    zt::com::ComPtr<IBaseFilter> ipSource;
    CCriticalSection ipErrorLock;
    int ipStalled = 0; // under ipErrorLock
    CString statusText;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int OnCreateWindow(LPCREATESTRUCT cs);
    void OnTimerTick(UINT_PTR id);
    void OnPaintWindow();
    bool ForwardMouse(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void ReadSettings();
    // Waits up to 500 ms for grabber callbacks in progress anywhere in the process.
    static void WaitForCallbacks();
    // Adds filter to the graph under FilterName(name).
    HRESULT AddNamed(IBaseFilter* filter, LPCWSTR name);
    // Creates a grabber filter: the system one, else the library's own (registering it first when needed).
    HRESULT CreateGrabberFilter(zt::com::ComPtr<IBaseFilter>* filter);
    // Finish of the preview and capture graphs: events, position and the ROT entry.
    void FinishGraph();
    // The result of restarting plain playback after a file-mode stop, else 0.
    int CaptureStopCommand(int mode);
    void CaptureCommand(bool hold);
    void PreviewCommand();
    void PreviewOffCommand();
    void CaptureTimeLimitTick();
    void LoopPlaybackTick();
    RendererWindowSet RendererWindows() const;
    // Makes the HTTP camera's push source the video capture filter; false when it cannot be made.
    bool OpenIpCaptureSource();
    // Takes the HTTP camera's push source out of the graph and drops what it holds.
    void ReleaseIpSource();

    DECLARE_MESSAGE_MAP()

private:
    bool comInitialised_ = false; // EnsureGraphBuilder initialised COM on comThread_
    DWORD comThread_ = 0;
};

// The pull callback of the HTTP camera's push source (user: the capture window).
int SupplyIpFrame(void* user, double startTime, double stopTime, unsigned char* buffer, int size);

// Windows in the process counted by the constructors; the numbers that name filters.
extern volatile LONG captureWindowCount;
