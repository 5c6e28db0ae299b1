// The result images of one core (one per channel bit of the channel mask, 32-bit pixels,
// bottom-up rows) and what the engine derives from them: histograms, a level history, its
// spectrum.
//
// Readers take the images between Lock and Unlock; a new frame waits until no reader holds
// them, so a reader never sees half a frame, and a waiting frame keeps new readers out, so that
// readers cannot hold frames back for ever. A pointer from Get stays valid until the frame after
// the one that changed its channel's size or dropped the channel: replaced buffers are retired
// for one frame, then freed while no reader holds the images.
#pragma once

#include "standin/api.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zt::standin {

// A camera frame the results are made from: 24-bit blue-green-red pixels, bottom-up rows
// `stride` bytes apart.
struct SourceImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class ZT_STANDIN_API ResultImages {
public:
    static constexpr int kBins = 256;

    bool Get(int channel, void** bits, int* width, int* height);
    // A handle for Unlock; never NULL.
    void* Lock();
    // false for a handle that is not a live lock (nothing changes then).
    bool Unlock(void* handle);
    int Locks() const;
    // Writers waiting for the readers to let go; a test can see a frame held back.
    int WaitingWriters() const;
    // Readers waiting in Lock for a frame to be written.
    int WaitingReaders() const;
    size_t Retired() const;

    // Renders frame `frame` of the synthetic scene (varied by `seed`) into every channel of
    // `mask`, then derives the histograms and the level; waits while readers hold the images.
    // With a source, the channels show that frame scaled to the size instead: the first in
    // colour, the others in grey.
    void Render(std::uint32_t frame, int width, int height, unsigned mask, int seed,
                const SourceImage* source = nullptr);

    // Histograms over the last frame: brightness and frame-to-frame change, 256 bins.
    std::array<int, kBins> Brightness() const;
    std::array<int, kBins> Change() const;
    // Mean brightness of the last frame, 0..1.
    float Level() const;
    // Magnitudes of the last 256 levels' spectrum.
    std::array<float, kBins> Spectrum() const;

private:
    void AnalyseLocked(const std::vector<std::uint32_t>& pixels);

    mutable std::mutex lock_; // guards everything below
    std::condition_variable changed_;
    std::set<std::uintptr_t> readers_;
    std::uintptr_t nextHandle_ = 1;
    bool writing_ = false;
    int waitingWriters_ = 0;
    int waitingReaders_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::map<int, std::unique_ptr<std::vector<std::uint32_t>>> channels_;
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> retired_;
    std::vector<std::uint32_t> previous_;
    std::array<int, kBins> brightness_{};
    std::array<int, kBins> change_{};
    std::deque<float> levels_;
};

} // namespace zt::standin
