// The private side of CPushImageWnd: the graph of the push source rendered into the video
// renderer whose window sits in the host's window.
//
// Thread rule: lock serialises the puts and the graph's life; windowLock guards only the video
// window pointer that the window's own thread reads on WM_SIZE and WM_PAINT, so a put that places
// the video window (which may send to the window's thread) never waits for a handler that waits
// for lock.
#pragma once

#include <afxmt.h>
#include <atlimage.h>
#include <dshow.h>

#include <mutex>
#include <vector>

class CPushImageWnd;

class CPushImageWndData {
public:
    explicit CPushImageWndData(CPushImageWnd* owner);
    virtual ~CPushImageWndData();

    bool PutImageLocked(CImage& picture);
    bool PutBits(const void* bits, int width, int height, int bitsPerPixel);
    void StopLocked();
    // The video window with a reference, or null.
    IVideoWindow* VideoWindow();

    CPushImageWnd* owner;  // not owned: the window that owns this object
    CCriticalSection lock; // guards every field below but videoWindow
    HWND window = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IPin* sourcePin = nullptr;
    IMediaControl* control = nullptr;
    IAMGraphStreams* graphStreams = nullptr;
    int width = 0, height = 0, bitsPerPixel = 0;
    CImage image;
    std::vector<unsigned char> encoded;
    bool started = false;

private:
    bool BuildGraphLocked(CImage& picture);
    void ReleaseGraphLocked();

    std::mutex windowLock; // guards videoWindow
    IVideoWindow* videoWindow = nullptr;
};
