#include "standin/camera_feed.h"

#include "AMCapWnd.h"

#include <afxwin.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zt::standin {
namespace {

constexpr LONG kMaxSide = 16384; // larger than any device's frame

} // namespace

std::optional<CameraRequest> ParseCameraRequest(const char* text) {
    if (text == nullptr || *text == 0 || std::strcmp(text, "0") == 0) return std::nullopt;
    if (std::strcmp(text, "1") == 0) return CameraRequest{};
    int width = 0, height = 0, consumed = 0;
    double fps = 0;
    if (std::sscanf(text, "%dx%d@%lf%n", &width, &height, &fps, &consumed) != 3 || text[consumed] != 0)
        return std::nullopt;
    if (width < 64 || width > 4096 || height < 16 || height > 4096 || !(fps > 0 && fps <= 240))
        return std::nullopt;
    return CameraRequest{width, height, fps};
}

CameraFeed::CameraFeed() = default;

CameraFeed::~CameraFeed() {
    Close();
}

bool CameraFeed::Open(HWND parent, int device, const CameraRequest& request) {
    Close();
    CWnd* parentWindow = CWnd::FromHandle(parent);
    if (parentWindow == nullptr) return false;
    {
        std::lock_guard hold(lock_);
        queue_.clear();
        lastWidth_ = lastHeight_ = 0;
    }
    received_ = 0;
    dropped_ = 0;
    // A capture window on the device, with the size asked for kept in its profile.
    auto openDevice = [&]() -> std::unique_ptr<CAMCapWnd> {
        auto window = std::make_unique<CAMCapWnd>();
        // The engine keeps its capture settings under its own key, apart from the program's.
        window->SetRegistryKey(L"ZtEngine");
        window->SetRegistryKeyGroup(L"Video");
        window->SetLoadDevices(1);
        window->SetInplaceVideo(2); // frames to the engine only: no renderer, no painting
        window->SetBPP(24);
        window->SetDefFrameRate(request.framesPerSecond);
        window->SetCamDefaults(1); // sizes kept per device
        window->SetCallbackData(this);
        window->SetCallbackVideo(reinterpret_cast<void*>(&CameraFeed::OnVideo));
        const RECT rect{0, 0, 1, 1};
        if (!window->Create(nullptr, L"Engine camera", WS_CHILD, rect, parentWindow, 0, nullptr))
            return nullptr;
        window->ShowWindow(SW_HIDE);
        window->SetCaptureAudio(false, false);
        if (device < 0 || device >= window->GetDeviceVideoCount()) return nullptr;
        window->CmdDeviceVideo(device);
        window->SetFormatRqst(request.width, request.height);
        return window;
    };
    // The window applies a device's kept size as it opens the device, and the size can only be
    // asked for once the device is chosen: the first opening keeps it, the second applies it.
    if (!openDevice()) return false;
    auto window = openDevice();
    if (!window) return false;
    if (!window->CanCmdPreview()) return false;
    window->CmdPreview(); // the graph runs once the window's thread takes its messages
    deviceName_ = window->GetDevNameVideoW(device);
    window_ = std::move(window);
    return true;
}

void CameraFeed::Close() {
    if (!window_) return;
    // Paused first, the device makes no further frame while the frame it made last still
    // reaches the core; a stop from running would leave a frame made during the stop unseen.
    window_->SetState(2);
    window_->Stop(); // waits for the streaming thread's callbacks
    window_.reset();
}

int CameraFeed::OnVideo(void* user, double, void* data, unsigned size, const void* format) {
    auto* feed = static_cast<CameraFeed*>(user);
    if (feed == nullptr) return 0;
    ++feed->received_;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(format);
    if (header == nullptr || data == nullptr || header->biBitCount != 24 || header->biWidth <= 0 ||
        header->biWidth > kMaxSide || header->biHeight == 0 || std::abs(header->biHeight) > kMaxSide) {
        ++feed->dropped_;
        return 0;
    }
    const int width = header->biWidth;
    const int height = std::abs(header->biHeight);
    const int stride = ((width * 3) + 3) & ~3;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (size < bytes) {
        ++feed->dropped_;
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    // A buffer of an earlier frame when one is spare; copied into outside the lock.
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard hold(feed->lock_);
        if (!feed->spare_.empty()) {
            buffer = std::move(feed->spare_.back());
            feed->spare_.pop_back();
        }
    }
    buffer.resize(bytes);
    if (header->biHeight > 0) {
        std::memcpy(buffer.data(), in, bytes);
    } else { // top-down rows: keep them bottom-up like every result
        for (int row = 0; row < height; ++row)
            std::memcpy(buffer.data() + static_cast<size_t>(row) * stride,
                        in + static_cast<size_t>(height - 1 - row) * stride, static_cast<size_t>(stride));
    }
    std::lock_guard hold(feed->lock_);
    if (feed->queue_.size() >= kQueueDepth) { // the oldest is never taken
        ++feed->dropped_;
        feed->spare_.push_back(std::move(feed->queue_.front().pixels));
        feed->queue_.pop_front();
    }
    feed->queue_.push_back(Frame{std::move(buffer), SourceImage{nullptr, width, height, stride}});
    feed->lastWidth_ = width;
    feed->lastHeight_ = height;
    feed->arrived_.notify_one();
    return 0;
}

bool CameraFeed::Take(std::vector<std::uint8_t>& pixels, SourceImage& image, unsigned timeoutMs,
                      const std::atomic<bool>& stop) {
    std::unique_lock hold(lock_);
    arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                      [&] { return !queue_.empty() || stop.load(); });
    if (queue_.empty()) return false; // frames left when told to stop are still taken
    Frame& frame = queue_.front();
    // The caller's buffer goes back to the spares, so that no frame allocates once the sizes
    // settled.
    pixels.swap(frame.pixels);
    image = frame.image;
    image.pixels = pixels.data();
    if (!frame.pixels.empty() && spare_.size() < kQueueDepth + 1) spare_.push_back(std::move(frame.pixels));
    queue_.pop_front();
    return true;
}

std::string CameraFeed::FrameSize() {
    std::lock_guard hold(lock_);
    if (lastWidth_ == 0) return "none";
    return std::to_string(lastWidth_) + "x" + std::to_string(lastHeight_);
}

void CameraFeed::Wake() {
    std::lock_guard hold(lock_); // a waiter between its test and its wait still hears it
    arrived_.notify_all();
}

} // namespace zt::standin
