// The player of a listed network camera: receives the outside component's top-down RGB24 frames
// and hands each to the capture window's host video callback as a bottom-up 24-bit frame.
//
// Thread rule: OnFrame runs on the component's thread and alone uses the frame buffer; Reset and
// destruction run on the window's thread and rely on the component's Stop having ended OnFrame.
#pragma once

#include "IPCameraBase.h"
#include "ZTTimer.h"

#include <gdi/bitmap_types.h>

#include "shared/mmx_array.h"

#include <atomic>
#include <cstdint>

class CAMCapWndBase;

class CRTSPPlayerAM final : public CIPCameraCallback {
public:
    explicit CRTSPPlayerAM(CAMCapWndBase* owner);
    ~CRTSPPlayerAM();
    CRTSPPlayerAM(const CRTSPPlayerAM&) = delete;
    CRTSPPlayerAM& operator=(const CRTSPPlayerAM&) = delete;

    bool OnFrame(const void* rgb24, int width, int height) override;
    // Stops the camera's delivery and forgets the frame buffer and index.
    void Reset();

    CAMCapWndBase* owner;
    CIPCameraBase* camera = nullptr;
    CZTTimer timer;
    int index = -1;
    std::atomic<std::uint64_t> frameCount{0};
    mmx_array2<tagRGBTRIPLE> frame; // its width and height are the buffer's shape
};

// Loads the outside component from the program's folder (never through a search path); its
// factory, or null when the file or the export is missing.
IPCameraBaseFactory LoadIpCameraFactory();
