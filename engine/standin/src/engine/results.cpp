/*
 * Draws the result images of a core and measures them, while readers on other threads may hold the
 * pictures. Render waits for the readers to leave, swaps buffers under the lock, draws without it
 * and takes it again to analyse the lowest channel. That analysis fills the two histograms and
 * appends one brightness level to a bounded history, from which Spectrum works out its magnitudes
 * on request. One mutex and one condition variable carry the whole hand-over, with `writing_` and
 * the waiting counts as the state both sides test.
 */
#include "standin/results.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zt::standin {
namespace {

// One level per frame, so the history covers the last 256 frames.
constexpr size_t kLevelHistory = ResultImages::kBins;

// Clamps because the synthetic scene runs past both ends of a byte: Pack(300, -5, 16) gives
// 0xFF0010. The top byte stays 0.
std::uint32_t Pack(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

int Luma(std::uint32_t pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The weights add up to 256, so white stays 255 and the result is always a valid index into
    // the 256 bins.
    return (r * 77 + g * 150 + b * 29) >> 8;
}

// A slowly drifting colour field with a bright spot circling through it; each channel has its
// own hue and phase. Row 0 is the bottom row.
void Synthesize(std::vector<std::uint32_t>& pixels, std::uint32_t frame, int width, int height, int channel,
                int seed) {
    const double t = frame / 25.0;
    const double phase = channel * 0.9 + seed * 2.1;
    // The spot's centre stays between 0.2 and 0.8 of the width, and likewise of the height.
    const double cx = width * (0.5 + 0.3 * std::cos(t * 0.8 + phase));
    const double cy = height * (0.5 + 0.3 * std::sin(t * 1.1 + phase));
    const double radius = std::max(4.0, std::min(width, height) / 6.0);
    // Added to the glow of every pixel, so the whole picture brightens and dims by up to 40 and
    // the level history has something to show.
    const int pulse = static_cast<int>(40 * std::sin(t * 2.0 + phase));
    for (int row = 0; row < height; ++row) {
        // Rows are stored from the bottom up, while y counts from the top.
        const int y = height - 1 - row;
        std::uint32_t* line = pixels.data() + static_cast<size_t>(row) * width;
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double spot = std::exp(-(dx * dx + dy * dy) / (2 * radius * radius));
            const int base = (x * 96) / std::max(1, width) + (y * 64) / std::max(1, height);
            const int glow = static_cast<int>(spot * 200) + pulse;
            // Green takes the glow in every channel, red in even ones and blue where channel % 3
            // is 1. Channel 0 therefore glows in red and green, channel 1 in green and blue.
            line[x] = Pack(base + glow * ((channel + 1) % 2), base / 2 + glow,
                           96 - base / 2 + glow * (channel % 3 == 1));
        }
    }
}

// The source frame scaled (nearest pixel) into a channel: colour for the first channel, grey for
// the others. Both images are bottom-up.
void CopySource(std::vector<std::uint32_t>& pixels, const SourceImage& source, int width, int height,
                int channel) {
    // The byte offset of the source pixel for each column, worked out once for all rows. From 640
    // to 320 pixels, x = 100 takes source pixel 200 at offset 600. The product is made in long
    // long so that it cannot overflow int.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] =
            static_cast<int>(static_cast<long long>(x) * source.width / width) * 3;
    for (int row = 0; row < height; ++row) {
        const int from = static_cast<int>(static_cast<long long>(row) * source.height / height);
        const std::uint8_t* in = source.pixels + static_cast<ptrdiff_t>(from) * source.stride;
        std::uint32_t* line = pixels.data() + static_cast<size_t>(row) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = in + columns[static_cast<size_t>(x)];
            // The source stores blue first, so the indices run backwards into red, green, blue.
            const std::uint32_t pixel = Pack(p[2], p[1], p[0]);
            if (channel == 0) {
                line[x] = pixel;
            } else {
                const int grey = Luma(pixel);
                line[x] = Pack(grey, grey, grey);
            }
        }
    }
}

} // namespace

// `channel` is the mask bit's value, not its position: a mask of 5 has channels 1 and 4. The call
// does not wait for a frame being drawn, so a caller takes Lock before it reads through the
// pointer. Each output may be NULL.
bool ResultImages::Get(int channel, void** bits, int* width, int* height) {
    std::lock_guard hold(lock_);
    auto it = channels_.find(channel);
    if (it == channels_.end() || width_ == 0 || height_ == 0) return false;
    if (bits != nullptr) *bits = it->second->data();
    if (width != nullptr) *width = width_;
    if (height != nullptr) *height = height_;
    return true;
}

// A thread that holds a handle must not call this again: if a frame is waiting by then, it waits
// for the first handle while this call waits for the frame.
void* ResultImages::Lock() {
    std::unique_lock hold(lock_);
    ++waitingReaders_;
    changed_.wait(hold, [this] { return !writing_ && waitingWriters_ == 0; });
    --waitingReaders_;
    // Counting starts at 1, so the handle does not come out as NULL.
    std::uintptr_t handle = nextHandle_++;
    readers_.insert(handle);
    return reinterpret_cast<void*>(handle);
}

bool ResultImages::Unlock(void* handle) {
    std::lock_guard hold(lock_);
    // A NULL handle or one already released is not in the set, and nobody is woken for it.
    if (readers_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) return false;
    changed_.notify_all();
    return true;
}

int ResultImages::Locks() const {
    std::lock_guard hold(lock_);
    return static_cast<int>(readers_.size());
}

size_t ResultImages::Retired() const {
    std::lock_guard hold(lock_);
    return retired_.size();
}

int ResultImages::WaitingWriters() const {
    std::lock_guard hold(lock_);
    return waitingWriters_;
}

int ResultImages::WaitingReaders() const {
    std::lock_guard hold(lock_);
    return waitingReaders_;
}

void ResultImages::Render(std::uint32_t frame, int width, int height, unsigned mask, int seed,
                          const SourceImage* source) {
    // Keeps both sides at least 1, so the scaling has no zero divisor, and a channel at 4096 x
    // 4096 pixels at most.
    width = std::clamp(width, 1, 4096);
    height = std::clamp(height, 1, 4096);
    std::unique_lock hold(lock_);
    // Counted before the wait: Lock tests this number, so new readers stay out while the present
    // ones finish.
    ++waitingWriters_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return readers_.empty() && !writing_; });
    --waitingWriters_;
    // Set under the same hold that ended the wait, so neither a reader nor a second Render can
    // slip in between.
    writing_ = true;
    retired_.clear(); // retired a frame ago, and no reader holds the images
    const size_t size = static_cast<size_t>(width) * height;
    for (auto it = channels_.begin(); it != channels_.end();) {
        // Compares the number of pixels, not the shape: going from 320 x 240 to 240 x 320 keeps
        // the buffer, as both have 76800.
        if ((mask & static_cast<unsigned>(it->first)) == 0 || it->second->size() != size) {
            // Moves the buffer instead of freeing it, so a pointer handed out by Get still points
            // at live memory until the next Render.
            retired_.push_back(std::move(it->second));
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
    width_ = width;
    height_ = height;
    std::vector<std::pair<int, std::vector<std::uint32_t>*>> targets;
    // Goes from the lowest bit up, so the first target is the lowest channel in the mask, the one
    // analysed below.
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        auto& buffer = channels_[static_cast<int>(1u << bit)];
        if (!buffer) buffer = std::make_unique<std::vector<std::uint32_t>>(size);
        targets.emplace_back(bit, buffer.get());
    }
    // Draw without the lock; `writing_` keeps readers out and the buffers in place meanwhile.
    hold.unlock();
    // A source without pixels or size, or with rows shorter than three bytes per pixel, is passed
    // over for the synthetic scene. A width of 640 needs a stride of at least 1920.
    const bool fromSource = source != nullptr && source->pixels != nullptr && source->width > 0 &&
                            source->height > 0 && source->stride >= source->width * 3;
    for (auto& [bit, buffer] : targets) {
        if (fromSource)
            CopySource(*buffer, *source, width, height, bit);
        else
            Synthesize(*buffer, frame, width, height, bit, seed);
    }
    hold.lock();
    // With an empty mask nothing is drawn, and the histograms and the level keep their earlier
    // values.
    if (!targets.empty()) AnalyseLocked(*targets.front().second);
    writing_ = false;
    changed_.notify_all();
}

// The caller holds lock_.
void ResultImages::AnalyseLocked(const std::vector<std::uint32_t>& pixels) {
    brightness_.fill(0);
    change_.fill(0);
    // The first frame, or one with another pixel count, has nothing to compare with, so the change
    // histogram stays all zero.
    const bool compare = previous_.size() == pixels.size();
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int value = Luma(pixels[i]);
        ++brightness_[static_cast<size_t>(value)];
        sum += value;
        if (compare) ++change_[static_cast<size_t>(std::abs(value - Luma(previous_[i])))];
    }
    previous_ = pixels;
    // The mean scaled to 0..1: a picture of even grey 51 gives 0.2.
    levels_.push_back(pixels.empty() ? 0.0f : static_cast<float>(sum / pixels.size() / 255.0));
    if (levels_.size() > kLevelHistory) levels_.pop_front();
}

std::array<int, ResultImages::kBins> ResultImages::Brightness() const {
    std::lock_guard hold(lock_);
    return brightness_;
}

std::array<int, ResultImages::kBins> ResultImages::Change() const {
    std::lock_guard hold(lock_);
    return change_;
}

float ResultImages::Level() const {
    std::lock_guard hold(lock_);
    return levels_.empty() ? 0.0f : levels_.back();
}

std::array<float, ResultImages::kBins> ResultImages::Spectrum() const {
    std::vector<float> levels;
    {
        // Only the copy is made under the lock; the transform takes up to 256 x 256 steps and
        // would otherwise hold up frames and readers.
        std::lock_guard hold(lock_);
        levels.assign(levels_.begin(), levels_.end());
    }
    std::array<float, kBins> out{};
    if (levels.empty()) return out;
    double mean = 0;
    for (float v : levels)
        mean += v;
    // Taking the mean away keeps a constant brightness from swamping the low bins.
    mean /= static_cast<double>(levels.size());
    const double n = static_cast<double>(levels.size());
    for (size_t k = 0; k < kBins; ++k) {
        std::complex<double> sum;
        // Dividing by 512 spreads the 256 bins over zero to half a cycle per frame. At 25 frames a
        // second, bin 128 stands for 6.25 Hz, which fits the 12.5 that GetStatHistFFT reports as
        // range.
        for (size_t i = 0; i < levels.size(); ++i)
            sum += (levels[i] - mean) *
                   std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / (2 * kBins));
        // Divided by the number of levels, so that magnitudes do not grow merely because the
        // history fills up.
        out[k] = static_cast<float>(std::abs(sum) / n);
    }
    return out;
}

} // namespace zt::standin
