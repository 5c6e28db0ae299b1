// The base of the network cameras: frame-rate meter, camera clock, the last decoded frame and the
// image callback that receives each part's raw bytes.
//
// Thread rule: the owner's thread connects, starts, stops and destroys; the camera's worker calls
// OnFrame. `lock` (recursive) guards the image, the size fields and the image callback with its
// user pointer; `ringLock` the frame-rate ring alone, so that GetFps never waits on a frame.
#pragma once

#include "FrameRate.h"
#include "ZTTimer.h"
#include "ZtCallbacks.h"

#include <afx.h>
#include <atlimage.h>
#include <afx/sync.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class CAMCapWndBase;

class CIPCameraAMC {
public:
    explicit CIPCameraAMC(CAMCapWndBase* owner);
    virtual ~CIPCameraAMC();
    CIPCameraAMC(const CIPCameraAMC&) = delete;
    CIPCameraAMC& operator=(const CIPCameraAMC&) = delete;

    virtual float GetFps();
    virtual bool Control(unsigned code, bool flag);
    // Counts the part, hands its bytes to the image callback and stamps the meter; true.
    virtual bool OnFrame(const void* bytes, unsigned size, bool lock);
    // Waits until the camera clock reads `seconds`; true when it slept.
    virtual bool WaitUntil(double seconds);
    virtual void SetCallback(ImageBytesCallback fn, void* user);
    virtual bool HasCallback();
    virtual bool Connect(LPCWSTR host, int port, LPCWSTR user, LPCWSTR password, LPCWSTR streamPath,
                         LPCWSTR initPath) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsRunning() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual const wchar_t* GetType() = 0;

    std::mutex ringLock; // guards ring and ringStarted
    FrameRateRing ring{};
    bool ringStarted = false;
    CAMCapWndBase* owner;
    CZTTimer timer;
    std::atomic<DWORD> startTick;
    std::atomic<int> partCount{0};
    std::atomic<std::int64_t> boundaryCount{0};
    std::atomic<DWORD> lastFrameTick;
    CImage image; // the last decoded frame, bottom-up
    CCriticalSection lock;
    ImageBytesCallback imageCallback = nullptr;
    void* imageUser = nullptr;
};
