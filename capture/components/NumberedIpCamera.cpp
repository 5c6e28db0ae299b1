// A network-camera component for tests: "Open" of a url "numbered:<width>x<height>[/<frames>]"
// delivers that many frames (endless without a count) from a thread of its own. Byte (row, x, c)
// of frame k, top-down, is (k + row * 16 + x * 3 + c) mod 256, so a reader can tell frames, rows
// and channels apart.
#include "IPCameraBase.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

class NumberedCamera final : public CIPCameraBase {
public:
    explicit NumberedCamera(CIPCameraCallback* callback) : callback_(callback) {}
    ~NumberedCamera() override { Stop(); }

    bool Open(const wchar_t* url) override {
        Stop();
        const std::wstring text = url ? url : L"";
        int width = 0, height = 0, frames = -1;
        if (std::swscanf(text.c_str(), L"numbered:%dx%d/%d", &width, &height, &frames) < 2) return false;
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
        stop_ = false;
        thread_ = std::thread([this, width, height, frames] { Deliver(width, height, frames); });
        return true;
    }
    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const wchar_t* GetType() override { return L"bmp"; }

private:
    void Deliver(int width, int height, int frames) {
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        // Bounded: at most 100000 frames, 2 ms apart.
        for (int k = 0; !stop_ && k < 100000 && (frames < 0 || k < frames); ++k) {
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        rgb[(static_cast<size_t>(row) * width + x) * 3 + c] =
                            static_cast<unsigned char>(k + row * 16 + x * 3 + c);
            callback_->OnFrame(rgb.data(), width, height);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    CIPCameraCallback* callback_;
    std::atomic<bool> stop_{true};
    std::thread thread_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CIPCameraBase*
CIPCameraBaseCreate(CIPCameraCallback* callback) {
    return callback ? new NumberedCamera(callback) : nullptr;
}
