// CAMCapWnd: the exported class through which a host uses the library's capture window. It owns
// one capture window core and forwards every call to it.
//
// Thread rule: every member runs on the thread that owns the capture window (the host's UI
// thread). The static registration operations may be called from any thread; RegisterDLL blocks
// its caller for 2000 ms when it has to start the host elevated. Returned texts stay owned by the
// window and are valid until the field they show changes.
#pragma once

#include <windows.h>

#define ZTCAPTURE_API __attribute__((visibility("default")))

class CAMCapWndBase;
class CWnd;
struct CCreateContext;

class ZTCAPTURE_API CAMCapWnd {
public:
    CAMCapWnd();
    virtual ~CAMCapWnd();
    CAMCapWnd(const CAMCapWnd&) = delete;
    CAMCapWnd& operator=(const CAMCapWnd&) = delete;

    // Lifetime and window.
    int Create(const wchar_t* className, const wchar_t* windowName, unsigned long style, const RECT& rect,
               CWnd* parent, unsigned int id, CCreateContext* context);
    int ShowWindow(int show);
    void MoveWindow(int x, int y, int width, int height, int repaint);
    void MoveWindow(const RECT* rect, int repaint);
    HWND GetWindow();
    int DoModalLoop();

    // Profile and start-up options.
    void SetRegistryKey(const wchar_t* key);
    void SetRegistryKeyGroup(const wchar_t* group);
    void SetLoadDevices(int load);
    void SetAutoLoad(bool on);
    void SetAlertNoDev(bool on);
    void SetInplaceVideo(int mode);
    int GetInplaceVideo();
    bool SetBPP(int bits);
    int GetBPP();
    void SetNotifyWindow(HWND window);
    void SetDefFrameRate(double fps);
    double GetDefFrameRate();
    void SetPreferredVideoStandard(int standard);
    int GetPreferredVideoStandard();
    void SetGEOPath(const wchar_t* path);

    // Callbacks: the user pointer goes to the video, audio and paint callbacks alike.
    void SetCallbackData(void* user);
    void SetCallbackVideo(void* callback);
    void SetCallbackAudio(void* callback);
    void SetCallbackPaint(void* callback);

    // Devices and device dialogs.
    void CmdDeviceVideo(int n);
    int GetDeviceVideo();
    int GetDeviceVideoCount();
    bool IsDeviceVideo(int n);
    bool CanDeviceVideo();
    const wchar_t* GetDevNameVideoW(int n);
    void CmdDeviceAudio(int n);
    int GetDeviceAudio();
    int GetDeviceAudioCount();
    bool IsDeviceAudio(int n);
    bool CanDeviceAudio();
    const wchar_t* GetDevNameAudioW(int n);
    bool CanCmdDialog(int n);
    void CmdDialog(int n);
    const wchar_t* GetDialogNameVideoW(int n);
    const wchar_t* GetDialogNameAudioW(int n);
    void ChooseAudioFormat();
    bool CanChooseAudioFormat();
    void CmdFilter(const wchar_t* title, const wchar_t* configure, const wchar_t* ok, const wchar_t* cancel);
    void SetCamDefaults(int mode);
    void SaveCamDefaults();
    void LoadCamDefaults(bool reset);
    void SetFormatRqst(int width, int height);
    int IsDeviceZT(int n);
    int PutImageZT(void* pixels, int width, int height, int bitsPerPixel);

    // Capture settings.
    int SetCaptureFile(const wchar_t* name);
    const wchar_t* GetCaptureFile();
    bool CanSetCaptureFile();
    int SaveCaptureFile(const wchar_t* destination);
    bool CanSaveCaptureFile();
    int SetCaptureFileAllocSize(unsigned short megabytes);
    unsigned short GetCaptureFileAllocSize();
    bool CanSetCaptureFileAllocSize();
    void SetTimeLimit(bool use, unsigned long seconds);
    void GetTimeLimit(bool& use, unsigned long& seconds);
    bool CanSetTimeLimit();
    void SetFrameRate(bool use, double fps);
    void GetFrameRate(bool& use, double& fps);
    bool CanSetFrameRate();
    void SetCaptureAudio(bool on, bool rebuild);
    bool GetCaptureAudio();
    bool CanSetCaptureAudio();
    void SetCaptureCC(bool on);
    bool GetCaptureCC();
    bool CanSetCaptureCC();
    void SetRenderAudio(bool on);
    bool GetRenderAudio();
    bool CanRenderAudio();
    void SetCompressor(int mode);
    void SetCompressorName(const wchar_t* name);
    bool GetCompressor();
    bool CanSetCompressor();
    void SetCaptureMessage(bool ask, const wchar_t* caption, const wchar_t* text);
    void SetRotate(int flags);
    int GetRotate();
    void CmdMasterNo();
    void CmdMasterAudio();
    void CmdMasterVideo();
    bool CanCmdMasterNo();
    bool CanCmdMasterAudio();
    bool CanCmdMasterVideo();
    bool IsCmdMasterNo();
    bool IsCmdMasterVideo();
    bool IsCmdMasterAudio();

    // Commands and state.
    void CmdPreview();
    bool CanCmdPreview();
    void CmdPreviewStop();
    bool CanCmdPreviewStop();
    void CmdCapture(bool hold);
    bool CanCmdCapture();
    void CmdCaptureStop(int mode);
    bool CanCmdCaptureStop();
    void Stop();
    int GetState();
    bool SetState(int state);
    bool IsPreviewing();
    bool IsCapturing();
    bool IsActive();
    bool GetCaptureAborted(bool clear);
    unsigned long long GetFrameCount();
    bool GetLastTimes(double* video, double* audio);
    int GetVideoType();
    bool IsVideoStream();
    bool IsAudioStream();

    // Media files.
    bool PlayAVI(const wchar_t* file, const wchar_t* captureFile, double startSeconds);
    bool CanPlayAVI();
    bool RestartAVI(double seconds);
    bool GoTo(double seconds, bool unused);
    void CmdAviStop();
    bool CanCmdAviStop();
    bool IsAVI();
    const wchar_t* GetAVIFile();
    const wchar_t* GetCurrentFile();
    double VideoPosition();
    double VideoDuration();
    double GetCurrentTimeMS();

    // IP cameras.
    bool PlayIP(const wchar_t* host, int port, const wchar_t* user, const wchar_t* password,
                const wchar_t* streamPath, float fps, bool noAutoPreview, const wchar_t* initPath, bool rtsp);
    bool IsIP();
    float GetFpsIP();
    float GetFpsIPBase();
    bool GetIPCamError(bool clear);
    bool CanRTSP();

    // Image sequences.
    void CmdCaptureIS();
    void CmdCaptureISStop();
    bool CanCmdCaptureIS();
    bool IsCaptureIS();

    // True when the library's grab filter can be created in-process.
    static bool CheckRegisterDLL();
    // Registers the library's filters unless (without force) they are registered already; see
    // RegisterFilters. Throws the system error code (DWORD) when group membership cannot be asked.
    static bool RegisterDLL(bool force);

private:
    bool Previewing();
    bool SequenceCaptureRunning();

    CAMCapWndBase* core;
};
