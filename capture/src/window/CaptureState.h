// The state block of one capture window: the graph's interfaces, the selected devices and the
// flags that tell which graph exists and what runs. One per window, zeroed at construction.
//
// Thread rule: read and written on the window's thread only.
#pragma once

#include "com/ptr.h"

#include <dshow.h>
#include <dshow/device_controls.h>
#include <dshow/devices.h>
#include <dshow/file_output.h>
#include <windows.h>

#include <cstdint>

class CrossbarRouter;

// Device lists hold this many entries per kind.
constexpr int kMaxDevices = 100;

struct CaptureState {
    using IUnknownPtr = zt::com::ComPtr<IUnknown>;

    HWND window = nullptr;       // the capture window: owner of property frames, target of graph notices
    HWND notifyWindow = nullptr; // host window that receives forwarded mouse messages
    HANDLE deviceNotification = nullptr;
    BOOL(WINAPI* unregisterNotification)(HANDLE) = nullptr;
    HANDLE(WINAPI* registerNotification)(HANDLE, LPVOID, DWORD) = nullptr;
    DWORD rotCookie = 0; // running object table entry of the graph; 0 none
    wchar_t sourceFile[MAX_PATH]{};
    wchar_t captureFile[MAX_PATH]{};
    std::uint16_t preallocMB = 0;

    zt::com::ComPtr<ICaptureGraphBuilder2> builder;
    zt::com::ComPtr<IVideoWindow> videoWindow;
    zt::com::ComPtr<IMediaEventEx> mediaEvent;
    zt::com::ComPtr<IMediaPosition> mediaPosition;
    zt::com::ComPtr<IAMDroppedFrames> droppedFrames;
    zt::com::ComPtr<IAMVideoCompression> videoCompression;
    zt::com::ComPtr<IAMVfwCaptureDialogs> vfwDialogs;
    zt::com::ComPtr<IKsPropertySet> devicePropertySet;
    zt::com::ComPtr<IAMStreamConfig> audioStreamConfig, videoStreamConfig;
    zt::com::ComPtr<IBaseFilter> mux;
    zt::com::ComPtr<IBaseFilter> videoCapture, audioCapture;
    zt::com::ComPtr<IBaseFilter> fileSource;
    zt::com::ComPtr<IFileSourceFilter> fileSourceLoader;
    zt::com::ComPtr<IGraphBuilder> graph;
    zt::com::ComPtr<IFileSinkFilter> fileSink;
    zt::com::ComPtr<IConfigAviMux> aviMux;

    int masterStream = 0;   // -1 none, 0 video, 1 audio
    int playingFile = 0;    // a media file graph is built (playback or re-encode)
    int compressorMode = 0; // <0 MJPEG (quality -value percent off 100), 0 the profile's encoder, 1 own RGB8
    int renderAudio = 0;
    int captureGraphBuilt = 0, previewGraphBuilt = 0;
    int capturing = 0;
    int runState = 0; // 0 stopped, 1 running, 2 paused
    int captureAudio = 0, captureCC = 0;
    int hasCCPin = 0;
    int audioAvailable = 0;
    bool devicesListed = false;

    zt::com::ComPtr<IMoniker> videoMonikers[kMaxDevices];
    zt::com::ComPtr<IMoniker> audioMonikers[kMaxDevices];
    zt::com::ComPtr<IMoniker> videoMoniker, audioMoniker; // selected devices

    double frameRate = 0; // frames per second
    int wantPreview = 0;
    int fileMode = 0;
    DWORD captureStartTime = 0, captureStopTime = 0; // timeGetTime
    wchar_t deviceName[8192]{};
    int useTimeLimit = 0, useFrameRate = 0;
    DWORD timeLimit = 0; // seconds

    // Slots of the device dialogs; -1 absent.
    int videoFormatDialog = -1, videoSourceDialog = -1, videoDisplayDialog = -1, videoCapturePinDialog = -1,
        videoPreviewPinDialog = -1, videoCrossbarDialog = -1, secondCrossbarDialog = -1, tvTunerDialog = -1,
        tvAudioDialog = -1, audioFilterDialog = -1, audioPinDialog = -1, vfwDisplayDialog = -1;
    int videoFilterDialog = -1; // the video capture filter's own pages

    long droppedBase = 0, notDroppedBase = 0;
    CrossbarRouter* crossbar = nullptr;
    int crossbarFirst = 0, crossbarCount = 0;
    HMENU crossbarMenu = nullptr;
    int bitsPerPixel = 24;
    LONGLONG streamControlTime = 0; // 100 ns
    double startTime = 0;           // seconds: where file playback starts
    float ipFrameRate = 0;
    int preferredVideoStandard = 16, preferredInput = -1;
    bool captureAborted = false;
};
