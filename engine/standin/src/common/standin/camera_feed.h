// A core's frames from a video capture device, taken through the capture library as the engine
// takes them from its cameras. The capture window lives hidden among the core's windows; its
// streaming thread queues each frame (a few at most, as a device keeps a few buffers), and the
// core's live thread takes and analyses them in order. When the queue is full the oldest frame
// is replaced and counts as dropped.
//
// Thread rule: Open and Close on the thread that owns the core's windows (the program's UI
// thread); Take, Wake and the counters on any thread.
#pragma once

#include "standin/api.h"
#include "standin/results.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CAMCapWnd;

namespace zt::standin {

// The capture format a live core asks its camera for.
struct CameraRequest {
    int width = 640;
    int height = 480;
    double framesPerSecond = 30;
};

// The request ZT_ENGINE_CAMERA makes: unset, empty or "0" none (the live mode draws its own
// scene); "1" the default request; "<width>x<height>@<fps>" that one. Nothing for a malformed
// text, as for none.
ZT_STANDIN_API std::optional<CameraRequest> ParseCameraRequest(const char* text);

class ZT_STANDIN_API CameraFeed {
public:
    CameraFeed();
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Opens video device `device` in a hidden capture window below `parent` and starts its
    // frames at the requested format; the counters start again. False (nothing left open) when
    // the device cannot run.
    bool Open(HWND parent, int device, const CameraRequest& request);
    // Stops the device's frames and destroys the window.
    void Close();
    bool IsOpen() const { return window_ != nullptr; }

    // Waits up to timeoutMs for the oldest frame not taken yet and swaps it into `pixels`;
    // `image` describes it (its pixels point into `pixels`). False on time-out, or without a
    // frame once `stop` is set (Wake makes a waiter look at it).
    bool Take(std::vector<std::uint8_t>& pixels, SourceImage& image, unsigned timeoutMs,
              const std::atomic<bool>& stop);
    void Wake();

    std::uint64_t Received() const { return received_; }
    // The size of the last frame queued, "<width>x<height>" ("none" before the first).
    std::string FrameSize();
    std::uint64_t Dropped() const { return dropped_; }
    std::wstring DeviceName() const { return deviceName_; }

private:
    static int OnVideo(void* user, double time, void* data, unsigned size, const void* format);

    std::unique_ptr<CAMCapWnd> window_;
    std::wstring deviceName_;
    struct Frame {
        std::vector<std::uint8_t> pixels;
        SourceImage image; // its pixels pointer is set when taken
    };
    // Frames that may wait: a pause of the live thread this long costs no frame.
    static constexpr size_t kQueueDepth = 4;

    std::mutex lock_; // guards the queue and the spares
    std::condition_variable arrived_;
    std::deque<Frame> queue_;
    std::vector<std::vector<std::uint8_t>> spare_; // buffers of frames taken, for the next ones
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace zt::standin
