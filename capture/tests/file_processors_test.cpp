// The file processors on recorded AVI files: re-encoding, frame-by-frame reading and editing,
// with the results read back by ffprobe and ffmpeg.
#include "AMCapRecompressor.h"
#include "AVIFileFrameSequence.h"
#include "AVIVideoEdit.h"
#include "avi_probe.h"
#include "file_processor_fixtures.h"

#include "testing/clock.h"
#include "testing/tempdir.h"
#include "testing/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace file_processors_test {
namespace {

using namespace file_processor_test;

// Each character is cut to 16 bits, so only paths whose characters fit in one unit come through
// unchanged. The calls below pass data() of a temporary, which lives until the end of the full
// expression and so outlasts the call.
std::vector<unsigned short> Utf16(const std::filesystem::path& path) {
    std::vector<unsigned short> text;
    for (wchar_t c : path.wstring())
        text.push_back(static_cast<unsigned short>(c));
    text.push_back(0);
    return text;
}

// What the host's sample callbacks saw.
struct Seen {
    std::mutex lock; // guards the fields below
    std::vector<BYTE> firstBytes;
    std::vector<double> times;
    size_t bytes = 0;

    // Reads the first byte whatever the size, so a sample must hold at least one byte. One byte is
    // enough to tell frames apart, because a recorded frame has the same value throughout.
    static int Record(void* user, double time, void* data, unsigned size, const void*) {
        auto* self = static_cast<Seen*>(user);
        std::lock_guard guard(self->lock);
        self->times.push_back(time);
        self->firstBytes.push_back(static_cast<BYTE*>(data)[0]);
        self->bytes += size;
        return 0;
    }
};

// One user pointer serves both streams: the host passes the same Callbacks object, and each static
// function forwards to its own record.
struct Callbacks {
    Seen video, audio;
    static int Video(void* user, double t, void* data, unsigned size, const void* format) {
        return Seen::Record(&static_cast<Callbacks*>(user)->video, t, data, size, format);
    }
    static int Audio(void* user, double t, void* data, unsigned size, const void* format) {
        return Seen::Record(&static_cast<Callbacks*>(user)->audio, t, data, size, format);
    }
};

class FileProcessorsIntegration : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so the tests can reuse names such as
    // in.avi.
    zt::testing::TempDir dir;
};

TEST_F(FileProcessorsIntegration, AWaitedReEncodeShowsEverySampleAndKeepsTheFrameCount) {
    ASSERT_TRUE(Record(dir / "in.avi", 50, true));
    CAMCapRecompressor recompressor;
    Callbacks seen;
    recompressor.SetCallback(reinterpret_cast<void*>(&Callbacks::Video),
                             reinterpret_cast<void*>(&Callbacks::Audio), &seen);
    double duration = 0;
    // With true the call returns only after the work is done, so the records in seen and the
    // output file can be checked right away.
    ASSERT_TRUE(recompressor.ProcessFile(Utf16(dir / "in.avi").data(), Utf16(dir / "out.avi").data(), true,
                                         &duration));
    // 50 frames at 25 fps last 2 seconds.
    EXPECT_DOUBLE_EQ(duration, 2.0);
    EXPECT_EQ(recompressor.processing, 0); // released, callbacks cleared
    ASSERT_EQ(seen.video.times.size(), 50u);
    // FrameByte runs from 3 to 248 over these 50 frames without wrapping, so a lost, repeated or
    // swapped frame shows as a wrong byte.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen.video.firstBytes[i], FrameByte(i)) << i;
    // Two seconds of 8000 four-byte sample frames make 64000 bytes, which is the 50 recorded
    // chunks of 1280 bytes.
    EXPECT_EQ(seen.audio.bytes, 2u * 8000 * 4);

    auto video = avi_probe::Stream(dir / "out.avi", "v:0");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["pix_fmt"], "bgr24");
    EXPECT_NEAR(avi_probe::AudioSeconds(dir / "out.avi", 8000 * 4), 2.0, 1e-6);
}

TEST_F(FileProcessorsIntegration, ABackgroundReEncodeOfAVideoOnlyFileIsReadyOnce) {
    ASSERT_TRUE(Record(dir / "in.avi", 25, false));
    CAMCapRecompressor recompressor;
    ASSERT_TRUE(recompressor.ProcessFile(Utf16(dir / "in.avi").data(), Utf16(dir / "out.avi").data(), false,
                                         nullptr));
    // The background call returns with the work still marked as held; it is CheckReady below that
    // reports the end.
    EXPECT_EQ(recompressor.processing, 1);
    EXPECT_EQ(recompressor.videoFormat.biWidth, kWidth);
    EXPECT_EQ(recompressor.videoFormat.biBitCount, 24);
    EXPECT_EQ(recompressor.audioFormat.nAvgBytesPerSec, 0u); // no sound in the source
    double last = 0;
    bool ready = false;
    // At most 1000 polls of 5 ms, so a re-encode that never finishes fails the assertion after the
    // loop instead of hanging the test.
    for (int i = 0; i < 1000 && !ready; ++i) {
        // Progress is read before CheckReady because it falls back to 0 once the end has been
        // reported, which would break the check that it never decreases.
        const double progress = recompressor.Progress();
        EXPECT_GE(progress, last);
        EXPECT_LE(progress, 1.0);
        last = progress;
        ready = recompressor.CheckReady();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ready);
    // The end is reported a single time; the same question asked again answers false.
    EXPECT_FALSE(recompressor.CheckReady());
    EXPECT_EQ(recompressor.Progress(), 0.0);
    EXPECT_EQ(avi_probe::Frames(dir / "out.avi"), 25);

    // A source that cannot be read leaves nothing held.
    EXPECT_FALSE(recompressor.ProcessFile(Utf16(dir / "missing.avi").data(), Utf16(dir / "x.avi").data(),
                                          true, nullptr));
    EXPECT_EQ(recompressor.processing, 0);
}

// What a frame sequence's callback saw.
struct Frames {
    std::mutex lock; // guards the fields below
    std::vector<std::pair<double, BYTE>> seen;
    // Shares its name with the member that empties the record, so code that takes its address must
    // cast to this signature to choose it.
    static void Take(void* user, double time, const void* pixels, int width, int height, int bpp) {
        auto* self = static_cast<Frames*>(user);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        EXPECT_EQ(bpp, 24);
        std::lock_guard guard(self->lock);
        self->seen.emplace_back(time, static_cast<const BYTE*>(pixels)[0]);
    }
    // Hands over what was recorded and leaves the record empty, so each call returns just the
    // frames since the one before.
    std::vector<std::pair<double, BYTE>> Take() {
        std::lock_guard guard(lock);
        return std::exchange(seen, {});
    }
};

TEST_F(FileProcessorsIntegration, AFrameSequenceGivesTheFrameAtEachTimeInOrder) {
    ASSERT_TRUE(Record(dir / "in.avi", 50, false));
    CAVIFileFrameSequence sequence;
    // A refused depth leaves the earlier one in force, here 24 bits.
    EXPECT_FALSE(sequence.SetBPP(16));
    EXPECT_EQ(sequence.GetBPP(), 24);
    EXPECT_FALSE(sequence.SetFile((dir / "missing.avi").wstring().c_str(), false));
    Frames frames;
    sequence.SetCallbackVideo(
        reinterpret_cast<void*>(
            static_cast<void (*)(void*, double, const void*, int, int, int)>(&Frames::Take)),
        &frames);
    ASSERT_TRUE(sequence.SetFile((dir / "in.avi").wstring().c_str(), false));
    // 50 frames of 40 ms each.
    EXPECT_EQ(sequence.GetTotalTime(), 2000u);
    int width = 0, height = 0;
    // The result is the pixel count, 32 x 16 = 512, not a size in bytes; the buffer below needs
    // three times that.
    EXPECT_EQ(sequence.GetImageSize(&width, &height), kWidth * kHeight);
    // Drops whatever opening the file delivered, so that the loop below can expect exactly one
    // frame for each request.
    frames.Take();

    std::vector<BYTE> image(kWidth * kHeight * 3);
    // Frame number is time divided by 40 ms, as in 1040 / 40 = 26. The order covers a jump, a step
    // to the next frame, a jump back, the first frame and the last one.
    const struct {
        unsigned long ms;
        int frame;
    } asked[] = {{1000, 25}, {1040, 26}, {400, 10}, {0, 0}, {1960, 49}};
    for (const auto& a : asked) {
        // Cleared before each request: no recorded frame has the byte 0, so an image left from the
        // round before cannot pass.
        std::fill(image.begin(), image.end(), 0);
        ASSERT_TRUE(sequence.GetImage(image.data(), a.ms)) << a.ms;
        // The first and last bytes together show that the copy spans the whole buffer.
        EXPECT_EQ(image.front(), FrameByte(a.frame)) << a.ms;
        EXPECT_EQ(image.back(), FrameByte(a.frame)) << a.ms;
        // The state reads 2 after a single image was fetched, 1 while playing and 0 after Stop.
        EXPECT_EQ(sequence.GetPlay(), 2);
        // The callback saw this frame alone, with its time.
        const auto seen = frames.Take();
        ASSERT_EQ(seen.size(), 1u) << a.ms;
        EXPECT_NEAR(seen[0].first, a.ms / 1000.0, 1e-6);
        EXPECT_EQ(seen[0].second, FrameByte(a.frame));
    }
    ASSERT_TRUE(sequence.GetImage(image.data(), 1000));
    double seconds = 0;
    // The tolerance of 80 ms is two frames.
    EXPECT_NEAR(static_cast<double>(sequence.GetCurrentPos(&seconds)), 1000, 80);
    EXPECT_NEAR(seconds, 1.0, 0.08);
    EXPECT_TRUE(sequence.GetImageCur(image.data()));
    EXPECT_EQ(image.front(), FrameByte(25));

    // Played, every frame comes through the callback in order.
    frames.Take();
    // A rate of 0 given to Play means the one stored here, which GetRate then confirms.
    EXPECT_TRUE(sequence.PutRate(4.0));
    EXPECT_TRUE(sequence.Play(0)); // the stored rate
    EXPECT_DOUBLE_EQ(sequence.GetRate(), 4.0);
    EXPECT_EQ(sequence.GetPlay(), 1);
    EXPECT_TRUE(sequence.Play(2.0)); // already playing
    // Playing goes on from about 1000 ms, so at rate 4 the 900 ms up to this mark take around 225
    // ms; the 400 polls bound the wait.
    for (int i = 0; i < 400 && sequence.GetCurrentPos(nullptr) < 1900; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sequence.Pause());
    EXPECT_TRUE(sequence.Pause());
    const auto played = frames.Take();
    ASSERT_GE(played.size(), 10u);
    // Neighbours are compared rather than fixed frame numbers, so the test does not depend on
    // which frame came first: times grow by 0.04 s and bytes by 5.
    for (size_t i = 1; i < played.size(); ++i) {
        EXPECT_NEAR(played[i].first - played[i - 1].first, 0.04, 1e-6) << i;
        EXPECT_EQ(played[i].second, static_cast<BYTE>(played[i - 1].second + 5)) << i;
    }
    // Another depth after the file was opened: its frames are not taken and no 24-bit frame is
    // copied as a 32-bit one.
    ASSERT_TRUE(sequence.SetBPP(32));
    std::vector<BYTE> wide(kWidth * kHeight * 4);
    EXPECT_FALSE(sequence.GetImage(wide.data(), 400));
    EXPECT_FALSE(sequence.GetImageCur(wide.data()));
    // The depth is put back so that the refusals after Stop come from the closed file and not from
    // a mismatched depth.
    ASSERT_TRUE(sequence.SetBPP(24));

    EXPECT_TRUE(sequence.Stop());
    EXPECT_EQ(sequence.GetPlay(), 0);
    EXPECT_EQ(sequence.GetTotalTime(), 0u);
    EXPECT_FALSE(sequence.GetImage(image.data(), 0));
    EXPECT_FALSE(sequence.Play(1.0));
}

TEST_F(FileProcessorsIntegration, PlayingKeepsTheFilesPaceTimesTheRate) {
    ASSERT_TRUE(Record(dir / "paced.avi", 50, false)); // 2 s at 25 fps
    CAVIFileFrameSequence sequence;
    Frames frames;
    sequence.SetCallbackVideo(
        reinterpret_cast<void*>(
            static_cast<void (*)(void*, double, const void*, int, int, int)>(&Frames::Take)),
        &frames);
    // Time moves only through Advance, so the number of frames due does not depend on how fast the
    // machine runs.
    zt::testing::ManualClock clock;
    ASSERT_TRUE(sequence.SetFile((dir / "paced.avi").wstring().c_str(), false));
    std::vector<BYTE> image(kWidth * kHeight * 3);
    const struct {
        double rate;
        // Due within half a second of the clock (at rate 1 the file's frames at 0, 40, ..., 480 ms),
        // and the next, which the grabber hands over as the renderer takes it to wait for its time.
        size_t frames;
    } cases[] = {{1.0, 13 + 1}, {2.0, 26 + 1}};
    // At rate 1, half a second covers frames 0 to 12, which is 13. At rate 2 it covers a full
    // second of the file, frames 0 to 25, which is 26.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // Goes back to the start for each rate; the frame this delivers is then dropped, so the
        // count holds played frames alone.
        ASSERT_TRUE(sequence.GetImage(image.data(), 0));
        frames.Take();
        ASSERT_TRUE(sequence.Play(c.rate));
        clock.Advance(500);
        // Every due frame has come once the graph waits for the next one's time.
        std::vector<std::pair<double, BYTE>> seen;
        // The deadline uses real time because the manual clock stands still here. If it passes,
        // the loop ends and the count check below reports the shortfall.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const size_t pending = zt::clock::PendingWaits();
            {
                // Looks at the record under its lock without Take, which would empty it between
                // polls.
                std::lock_guard guard(frames.lock);
                if (frames.seen.size() >= c.frames && pending > 0) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen = frames.Take();
        EXPECT_EQ(seen.size(), c.frames);
        if (!seen.empty()) {
            EXPECT_EQ(seen.front().second, FrameByte(0));
            // The last of 14 frames is stamped 13 x 0.04 = 0.52 s, and the last of 27 is stamped
            // 1.04 s.
            EXPECT_NEAR(seen.back().first, (seen.size() - 1) * 0.04, 1e-6);
        }
        ASSERT_TRUE(sequence.Pause());
    }
    sequence.Stop();
}

// Inverts every frame in place.
int Invert(void* user, double, void* data, unsigned size, const void*) {
    // Atomic because the edit may call back on a thread other than the one that reads the count.
    ++*static_cast<std::atomic<int>*>(user);
    for (unsigned i = 0; i < size; ++i)
        static_cast<BYTE*>(data)[i] = static_cast<BYTE>(~static_cast<BYTE*>(data)[i]);
    return 0;
}

TEST_F(FileProcessorsIntegration, AnEditWritesEveryFrameAsTheCallbackLeftIt) {
    ASSERT_TRUE(Record(dir / "in.avi", 20, true));
    // The host's window routes the notify message back to the edit from the test's thread.
    static const bool registered = [] {
        // The static initializer runs once per process, since registering the same class name a
        // second time would fail.
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER + 10) {
                CAVIVideoEdit::OnNotify(static_cast<ULONGLONG>(lp));
                return 0;
            }
            return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = L"ZtEditHost";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND host =
        CreateWindowExW(0, L"ZtEditHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);

    std::atomic<int> calls{0};
    CAVIVideoEdit edit;
    edit.SetNotify(host, WM_USER + 10);
    edit.SetCallbackOnVideo(reinterpret_cast<void*>(&Invert), &calls);
    // Run blocks until the edit ends, so it gets its own thread while this one, which owns the
    // window, keeps dispatching messages. Without the pumping the notify message would not reach
    // OnNotify.
    auto run = std::async(std::launch::async, [&] {
        return edit.Run((dir / "in.avi").wstring().c_str(), (dir / "out.avi").wstring().c_str(), 0);
    });
    while (run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        zt::testing::PumpUntilIdle();
    EXPECT_TRUE(run.get());
    EXPECT_EQ(calls.load(), 20);
    EXPECT_EQ(edit.videoFormat.biWidth, kWidth);
    DestroyWindow(host);

    const std::string pixels = avi_probe::Pixels(dir / "out.avi", "bgr24");
    // ffmpeg returns the frames back to back, 1536 bytes each, so frame i starts at i x 1536.
    ASSERT_EQ(pixels.size(), 20u * kWidth * kHeight * 3);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(static_cast<BYTE>(pixels[static_cast<size_t>(i) * kWidth * kHeight * 3]),
                  static_cast<BYTE>(~FrameByte(i)))
            << i;
    // 20 frames at 25 fps give 0.8 s: the sound passes through the edit at full length.
    EXPECT_NEAR(avi_probe::AudioSeconds(dir / "out.avi", 8000 * 4), 0.8, 1e-6);

    // Without a notify window the edit watches the graph itself and still returns.
    CAVIVideoEdit alone;
    EXPECT_TRUE(alone.Run((dir / "in.avi").wstring().c_str(), (dir / "alone.avi").wstring().c_str(), 0));
    EXPECT_EQ(avi_probe::Frames(dir / "alone.avi"), 20);
    EXPECT_FALSE(alone.Run((dir / "missing.avi").wstring().c_str(), (dir / "x.avi").wstring().c_str(), 0));
}

} // namespace
} // namespace file_processors_test
