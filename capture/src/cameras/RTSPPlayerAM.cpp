/*
 * Receives frames in OnFrame, flips them into one reused buffer and calls the window's video
 * callback on the same thread. No lock covers that buffer, so Reset and the destructor stop the
 * camera before releasing it. LoadIpCameraFactory stands apart and only locates the component's
 * factory.
 */
#include "RTSPPlayerAM.h"

#include "AMCapWndBase.h"

#include <win/module.h>

#include <cstring>
#include <string>

CRTSPPlayerAM::CRTSPPlayerAM(CAMCapWndBase* owner_) : owner(owner_) {}

CRTSPPlayerAM::~CRTSPPlayerAM() {
    Reset();
    if (camera) {
        camera->Stop();
        delete camera;
        camera = nullptr;
    }
    frame.release();
}

void CRTSPPlayerAM::Reset() {
    if (camera) camera->Stop();
    frame.release();
    frame.width = frame.height = 0;
    // A zero count makes the next OnFrame restart the clock, so sample times begin near 0 again
    // after a Reset.
    frameCount = 0;
    index = -1;
}

bool CRTSPPlayerAM::OnFrame(const void* rgb24, int width, int height) {
    if (frameCount == 0) timer.Reset();
    CZTSampleGrabber& grabber = owner->videoGrabber;
    const VideoSampleCallback callback = grabber.videoCallback.load();
    // The size limit keeps the byte count within 32 bits: 32768 x 32768 x 3 is 3,221,225,472,
    // which still fits the unsigned size passed to the callback.
    if (callback && rgb24 && width > 0 && height > 0 && width <= 0x8000 && height <= 0x8000) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 0;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        {
            CSingleLock guard(&grabber.callLock, TRUE);
            grabber.mediaType.subtype = MEDIASUBTYPE_RGB24;
        }
        if (width != frame.width || height != frame.height) {
            frame.release();
            // The shape stays 0 x 0 until the allocation succeeds, so after a failure the next
            // frame tries again.
            frame.width = frame.height = 0;
            frame.resize(static_cast<std::uint64_t>(width) * height, false);
            if (frame.data) {
                frame.width = width;
                frame.height = height;
            }
        }
        // Without a buffer of this shape the frame is dropped.
        if (frame.data && frame.width == width && frame.height == height) {
            const size_t row = static_cast<size_t>(width) * 3;
            const auto* from = static_cast<const unsigned char*>(rgb24);
            auto* to = reinterpret_cast<unsigned char*>(frame.data);
            // Rows are copied in reverse: with height 3, source row 0 lands in row 2 and row 2 in
            // row 0.
            for (int i = 0; i < height; ++i)
                std::memcpy(to + (height - 1 - i) * row, from + i * row, row);
            // The host reads the header area as it reads a grabber's: a zeroed block, header first.
            alignas(8) BYTE area[1024] = {};
            std::memcpy(area, &header, sizeof header);
            callback(grabber.userData.load(), timer.GetElapsed(), frame.data,
                     static_cast<unsigned>(row * height), area);
        }
    }
    // Frames without a callback count too, so time runs from the first arrival.
    ++frameCount;
    return false;
}

IPCameraBaseFactory LoadIpCameraFactory() {
    wchar_t program[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A result of MAX_PATH means the path was truncated.
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path(program, n);
    const size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return nullptr;
    path.resize(slash + 1);
    path += kIpCameraComponentFile;
    // Loaded by full path and never freed: its objects may outlive any one window.
    HMODULE module = LoadLibraryW(path.c_str());
    return module ? reinterpret_cast<IPCameraBaseFactory>(GetProcAddress(module, kIpCameraFactoryName))
                  : nullptr;
}
