// The interfaces between the capture library and an outside network-camera component: the camera
// object the component's factory makes, and the callback object through which it delivers frames.
// A component is a shared library exporting
//     extern "C" CIPCameraBase* CIPCameraBaseCreate(CIPCameraCallback* callback);
// which may answer null. Open starts delivery (true on success) and may follow a Stop; after Stop
// returns no OnFrame runs or will come. Frames are top-down RGB24, width x 3 bytes a row, and come
// on a thread of the component's choosing. The library deletes the object after Stop.
#pragma once

class CIPCameraCallback {
public:
    // A decoded frame; the pointer is not kept after the call.
    virtual bool OnFrame(const void*, int, int) { return false; }

protected:
    ~CIPCameraCallback() = default;
};

class CIPCameraBase {
public:
    virtual ~CIPCameraBase() = default;
    virtual void Reserved2() {}
    virtual bool Open(const wchar_t* url) = 0;
    virtual void Stop() = 0;
    virtual const wchar_t* GetType() { return L"bmp"; }
    virtual void Reserved6() {}
    virtual void Reserved7() {}
};

extern "C" {
using IPCameraBaseFactory = CIPCameraBase* (*)(CIPCameraCallback* callback);
}

// The outside component's file, looked for in the program's folder only.
constexpr wchar_t kIpCameraComponentFile[] = L"Fluvian64.ax";
constexpr char kIpCameraFactoryName[] = "CIPCameraBaseCreate";
