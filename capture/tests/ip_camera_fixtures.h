// Helpers of the network-camera tests: JPEG frames made in the test, a camera that records the
// parts it is handed, and a byte stream read in chunks of a chosen size.
#pragma once

#include "IPCamera.h"
#include "ImageHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ipcam_test {

// A JPEG of width x height whose pixels are all near `level`, with a little texture so that it is
// larger than the smallest part a scanned stream keeps.
inline std::string Jpeg(int width, int height, int level) {
    CImage image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<BYTE*>(image.GetBits()) + static_cast<ptrdiff_t>(y) * image.GetPitch();
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<BYTE>(level + static_cast<int>((x * 2654435761u + y * 40503u) >> 28) - 8);
    }
    std::vector<unsigned char> out;
    EncodeImageBytes(image, out, 1);
    return std::string(out.begin(), out.end());
}

// The parts a camera handed to its image callback, in order.
class PartLog {
public:
    static int Record(void* user, const void* bytes, int size, double time, const wchar_t*) {
        auto* self = static_cast<PartLog*>(user);
        std::lock_guard guard(self->mutex_);
        self->parts_.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(size));
        self->times_.push_back(time);
        return 0;
    }
    std::vector<std::string> Parts() const {
        std::lock_guard guard(mutex_);
        return parts_;
    }
    std::vector<double> Times() const {
        std::lock_guard guard(mutex_);
        return times_;
    }
    // Waits (real time, bounded) for count parts.
    bool WaitFor(size_t count, int limitMs = 10000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Parts().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> parts_;
    std::vector<double> times_;
};

// Which of the frames each part is: its index, or -1. A scanned part carries the line end that
// came before the next boundary, so a frame followed by line-end bytes counts as that frame.
inline std::vector<int> FrameIndexes(const std::vector<std::string>& parts,
                                     const std::vector<std::string>& frames) {
    std::vector<int> out;
    for (const auto& part : parts) {
        int found = -1;
        for (size_t i = 0; i < frames.size() && found < 0; ++i) {
            const auto& f = frames[i];
            if (part.size() >= f.size() && part.size() <= f.size() + 2 && part.compare(0, f.size(), f) == 0 &&
                part.find_first_not_of("\r\n", f.size()) == std::string::npos)
                found = static_cast<int>(i);
        }
        out.push_back(found);
    }
    return out;
}

} // namespace ipcam_test
