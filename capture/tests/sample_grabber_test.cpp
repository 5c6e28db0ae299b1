// The grabber's pipeline on samples of the media runtime handed to it one by one: flags, the kept
// frame and write-back, rotations on a labelled 3 x 2 frame, refused formats, sound, PNG images
// and pacing under the manual clock.
#include "grabber_fixtures.h"

#include "testing/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

namespace sample_grabber_test {
namespace {

using namespace grabber_test;

constexpr LONG kW = 3, kH = 2;
constexpr LONG kStride = 12; // 9 bytes of pixels and 3 of padding
constexpr LONG kBytes = kStride * kH;

// A 3 x 2 RGB24 frame whose pixels carry labels 1..6 in all three bytes, bottom row first.
std::vector<BYTE> LabelledFrame() {
    std::vector<BYTE> frame(kBytes, 0);
    for (int row = 0; row < kH; ++row)
        for (int col = 0; col < kW; ++col)
            std::memset(&frame[row * kStride + col * 3], 1 + row * kW + col, 3);
    return frame;
}

// The labels of a frame of rows x cols pixels with rows padded to 4 bytes.
std::vector<std::vector<int>> Labels(const std::vector<BYTE>& frame, int rows, int cols) {
    const int stride = (cols * 3 + 3) & ~3;
    std::vector<std::vector<int>> labels(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            labels[r].push_back(frame[r * stride + c * 3]);
    return labels;
}

// A sample of the kit over a buffer the test owns, carrying a type when given one.
struct Sample {
    std::vector<BYTE> bytes;
    HRESULT hr = S_OK;
    CMediaSample sample;

    Sample(std::vector<BYTE> b, const CMediaType* type)
        : bytes(std::move(b)), sample(L"test", nullptr, &hr, bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<LONG>(bytes.size())) {
        if (type) sample.SetMediaType(const_cast<CMediaType*>(type));
    }
};

CMediaType Rgb24(LONG width = kW, LONG height = kH) {
    return VideoType(MEDIASUBTYPE_RGB24, width, height, 24, BI_RGB);
}

TEST(SampleGrabber, StopPauseAndAMissingCallbackCountOrRefuseWithoutCallingTheHost) {
    CZTSampleGrabber g;
    Host host;
    const CMediaType type = Rgb24();
    Sample s(LabelledFrame(), &type);

    // Without a callback every sample is only counted.
    EXPECT_EQ(g.SampleCB(0.5, &s.sample), S_OK);
    EXPECT_EQ(g.frameCount, 1u);
    host.Attach(g);

    g.pause = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.SampleCB(1.0 + i, &s.sample), S_OK);
    EXPECT_EQ(g.frameCount, 4u);
    EXPECT_DOUBLE_EQ(g.lastSampleTime, 3.0);
    EXPECT_EQ(HeaderOf({g.header, g.header + 64}).biSize, 0u); // the format is not even read

    g.pause = false;
    g.stop = true;
    EXPECT_EQ(g.SampleCB(7.0, &s.sample), S_FALSE);
    EXPECT_EQ(g.frameCount, 4u);
    EXPECT_DOUBLE_EQ(g.lastSampleTime, 7.0);
    EXPECT_TRUE(host.Videos().empty());

    g.stop = false;
    EXPECT_EQ(g.SampleCB(8.0, &s.sample), S_OK);
    ASSERT_EQ(host.Videos().size(), 1u);
    const Host::Video v = host.Videos()[0];
    EXPECT_DOUBLE_EQ(v.time, 8.0);
    EXPECT_TRUE(v.inCallback);
    EXPECT_GE(v.inFlight, 1);
    EXPECT_EQ(g.frameCount, 5u);
    EXPECT_FALSE(g.inCallback);
    EXPECT_EQ(InterlockedCompareExchange(&framesInFlight, 0, 0), 0);
    // The type is kept without its format block.
    EXPECT_EQ(g.mediaType.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(g.mediaType.pbFormat, nullptr);
}

TEST(SampleGrabber, ASampleWithoutItsBytesIsOnlyCountedAndKeepsTheKeptFrame) {
    CZTSampleGrabber g;
    Host host;
    host.Attach(g);
    host.answer = 1;
    g.inplaceMode = 0;
    const CMediaType type = Rgb24();
    Sample good(LabelledFrame(), &type);
    ASSERT_EQ(g.SampleCB(0.0, &good.sample), S_OK);
    ASSERT_EQ(g.keptFrame.count, static_cast<uint64_t>(kBytes));

    Sample empty({}, &type);
    EXPECT_EQ(g.SampleCB(1.0, &empty.sample), S_OK);
    EXPECT_EQ(host.Videos().size(), 1u);
    EXPECT_EQ(g.frameCount, 2u);
    ASSERT_EQ(g.keptFrame.count, static_cast<uint64_t>(kBytes));
    EXPECT_EQ(std::vector<BYTE>(g.keptFrame.data, g.keptFrame.data + kBytes), LabelledFrame());
}

// What the host's change of the frame reaches, by in-place mode, write-back and the host's answer.
TEST(SampleGrabber, AKeptFrameAndWriteBackCarryTheHostsChangeByMode) {
    struct Case {
        int mode;
        bool writeBack;
        int answer;
        bool kept;          // keptFrame holds the changed frame
        bool sampleChanged; // the sample's own bytes carry the change
        bool tickSet;
    };
    const Case cases[] = {
        {0, false, 1, true, false, true},  {0, true, 1, true, true, true},
        {0, true, 0, false, false, false}, {0, true, 2, false, false, false},
        {1, false, 1, false, true, true},  {2, false, 0, false, true, false},
    };
    zt::testing::ManualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " writeBack " << c.writeBack << " answer " << c.answer);
        CZTSampleGrabber g;
        Host host;
        host.Attach(g);
        host.answer = c.answer;
        host.stamp = 0xEE;
        g.inplaceMode = c.mode;
        g.writeBack = c.writeBack;
        const CMediaType type = Rgb24();
        Sample s(LabelledFrame(), &type);
        ASSERT_EQ(g.SampleCB(0.0, &s.sample), S_OK);

        ASSERT_EQ(host.Videos().size(), 1u);
        const Host::Video v = host.Videos()[0];
        EXPECT_EQ(v.size, static_cast<unsigned>(kBytes));
        EXPECT_EQ(v.data, LabelledFrame());
        // Mode 0 hands over the working copy, the others the sample's own buffer.
        EXPECT_EQ(v.address == s.bytes.data(), c.mode != 0);
        EXPECT_EQ(s.bytes[0] == 0xEE, c.sampleChanged);
        EXPECT_EQ(g.keptFrame.count, c.kept ? static_cast<uint64_t>(kBytes) : 0u);
        if (c.kept) {
            EXPECT_EQ(g.keptFrame.data[0], 0xEE);
            EXPECT_EQ(0, std::memcmp(g.keptFrame.data + 1, LabelledFrame().data() + 1, kBytes - 1));
        }
        EXPECT_EQ(g.keptTick, c.tickSet ? GetTickCount() : 0u);
    }
}

// Rows are bottom-up as in memory. Labels as displayed: 4 5 6 above 1 2 3.
struct TurnCase {
    int rotation;
    int width, height;
    std::vector<std::vector<int>> rows;
};

const TurnCase kTurns[] = {
    {1, 2, 3, {{3, 6}, {2, 5}, {1, 4}}},    // clockwise: 1 4 / 2 5 / 3 6 as displayed
    {2, 2, 3, {{4, 1}, {5, 2}, {6, 3}}},    // counter-clockwise
    {3, 2, 3, {{4, 1}, {5, 2}, {6, 3}}},    // counter-clockwise wins
    {4, 3, 2, {{3, 2, 1}, {6, 5, 4}}},      // left-right
    {8, 3, 2, {{4, 5, 6}, {1, 2, 3}}},      // top-bottom
    {12, 3, 2, {{6, 5, 4}, {3, 2, 1}}},     // half turn
    {5, 2, 3, {{6, 3}, {5, 2}, {4, 1}}},    // clockwise, then left-right
    {9, 2, 3, {{1, 4}, {2, 5}, {3, 6}}},    // clockwise, then top-bottom
    {14, 2, 3, {{3, 6}, {2, 5}, {1, 4}}},   // counter-clockwise and a half turn
    {16 + 4, 3, 2, {{3, 2, 1}, {6, 5, 4}}}, // unknown flags are ignored
};

// Hands the sample to a grabber turning by rotation in mode, with write-back on, whose host keeps
// every frame.
void Turn(CZTSampleGrabber& g, Host& host, int rotation, int mode, Sample& s) {
    host.Attach(g);
    host.answer = 1;
    g.rotation = rotation;
    g.inplaceMode = mode;
    g.writeBack = true;
    ASSERT_EQ(g.SampleCB(0.0, &s.sample), S_OK);
}

TEST(SampleGrabber, RotationsShowTheTurnedFrameAndGiveBackTheSourceDownstreamAndInTheKeptFrame) {
    for (const TurnCase& t : kTurns) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "rotation " << t.rotation << " mode " << mode);
            CZTSampleGrabber g;
            Host host;
            const CMediaType type = Rgb24();
            Sample s(LabelledFrame(), &type);
            Turn(g, host, t.rotation, mode, s);

            ASSERT_EQ(host.Videos().size(), 1u);
            const Host::Video v = host.Videos()[0];
            const BITMAPINFOHEADER fmt = HeaderOf(v.format);
            EXPECT_EQ(fmt.biWidth, t.width);
            EXPECT_EQ(fmt.biHeight, t.height);
            if (t.width != kW) { // the resolutions turn with the frame
                EXPECT_EQ(fmt.biXPelsPerMeter, 22);
                EXPECT_EQ(fmt.biYPelsPerMeter, 11);
            }
            EXPECT_EQ(Labels(v.data, t.height, t.width), t.rows);
            EXPECT_EQ(s.bytes, LabelledFrame());
            if (mode == 0) {
                ASSERT_EQ(g.keptFrame.count, static_cast<uint64_t>(kBytes));
                EXPECT_EQ(std::vector<BYTE>(g.keptFrame.data, g.keptFrame.data + kBytes), LabelledFrame());
            }
        }
    }
}

TEST(SampleGrabber, AQuarterTurnWhoseRowsNeedMoreRoomThanTheSampleIsMadeInTheWorkingCopy) {
    // 4 x 3, rows of 12 bytes: 36 bytes. Turned, 4 rows of 3 pixels padded to 12 bytes need 48.
    constexpr LONG w = 4, h = 3, bytes = 36;
    std::vector<BYTE> frame(bytes, 0);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            std::memset(&frame[row * 12 + col * 3], 1 + row * w + col, 3);
    const struct {
        int rotation;
        std::vector<std::vector<int>> rows; // bottom-up, as in memory
    } turns[] = {
        {1, {{4, 8, 12}, {3, 7, 11}, {2, 6, 10}, {1, 5, 9}}},
        {2, {{9, 5, 1}, {10, 6, 2}, {11, 7, 3}, {12, 8, 4}}},
    };
    for (const auto& t : turns) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "rotation " << t.rotation << " mode " << mode);
            CZTSampleGrabber g;
            Host host;
            g.SetPngCallback(&Host::ImageCallback, &host);
            const CMediaType type = Rgb24(w, h);
            Sample s(frame, &type);
            Turn(g, host, t.rotation, mode, s);

            ASSERT_EQ(host.Videos().size(), 1u);
            const Host::Video v = host.Videos()[0];
            EXPECT_EQ(HeaderOf(v.format).biWidth, h);
            EXPECT_EQ(HeaderOf(v.format).biHeight, w);
            ASSERT_EQ(v.size, 48u);
            EXPECT_EQ(Labels(v.data, w, h), t.rows);
            EXPECT_EQ(host.Images().size(), 1u); // the turned picture as PNG
            // Downstream and in the kept frame the source's shape and bytes.
            EXPECT_EQ(s.bytes, frame);
            if (mode == 0) {
                ASSERT_EQ(g.keptFrame.count, static_cast<uint64_t>(bytes));
                EXPECT_EQ(std::vector<BYTE>(g.keptFrame.data, g.keptFrame.data + bytes), frame);
            }
        }
    }
}

TEST(SampleGrabber, FramesThatCannotBeTurnedAreHandedOverAsTheyCameWithTheirOwnHeader) {
    struct Case {
        const char* name;
        CMediaType type;
        size_t bytes;       // of the sample's buffer
        bool nullBuffer;    // the sample has no memory behind its size
        LONG width, height; // of the header the host sees
        unsigned size;      // the host is told
        bool png;           // a whole uncompressed picture, encoded for the image callback
    };
    const Case cases[] = {
        {"16 bits", VideoType(MEDIASUBTYPE_RGB565, kW, kH, 16, BI_RGB), kBytes, false, kW, kH, kBytes, true},
        {"compressed", VideoType(MEDIASUBTYPE_MJPG, kW, kH, 24, 0x47504A4D), kBytes, false, kW, kH, kBytes,
         false},
        {"short", Rgb24(), kBytes - 1, false, kW, kH, kBytes - 1, false},
        {"top-down", Rgb24(kW, -kH), kBytes, false, kW, -kH, kBytes, false},
        {"huge", Rgb24(0x7FFFFFFF, 0x7FFFFFFF), kBytes, false, 0x7FFFFFFF, 0x7FFFFFFF, kBytes, false},
        {"unknown format", VideoType(MEDIASUBTYPE_RGB24, kW, kH, 24, BI_RGB, FORMAT_None), kBytes, false, 0,
         0, kBytes, false},
        {"no buffer", Rgb24(), kBytes, true, kW, kH, 0, false},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
            CZTSampleGrabber g;
            Host host;
            host.Attach(g);
            host.answer = 1;
            g.rotation = 1;
            g.inplaceMode = mode;
            g.writeBack = true;
            g.SetPngCallback(&Host::ImageCallback, &host);
            std::vector<BYTE> frame = LabelledFrame();
            frame.resize(c.bytes);
            Sample s(frame, &c.type);
            if (c.nullBuffer) s.sample.SetPointer(nullptr, kBytes);
            EXPECT_EQ(g.SampleCB(0.0, &s.sample), S_OK);
            if (c.nullBuffer) { // nothing to hand over: the sample is only counted
                EXPECT_TRUE(host.Videos().empty());
                EXPECT_TRUE(host.Images().empty());
                EXPECT_EQ(g.frameCount, 1u);
                continue;
            }

            ASSERT_EQ(host.Videos().size(), 1u);
            const Host::Video v = host.Videos()[0];
            EXPECT_EQ(HeaderOf(v.format).biWidth, c.width);
            EXPECT_EQ(HeaderOf(v.format).biHeight, c.height);
            EXPECT_EQ(v.size, c.size);
            EXPECT_EQ(v.data, frame);
            EXPECT_EQ(s.bytes, frame);
            EXPECT_EQ(host.Images().size(), c.png ? 1u : 0u);
        }
    }
}

TEST(SampleGrabber, AVideoInfoBlockTooShortForItsHeaderClearsTheHeader) {
    CZTSampleGrabber g;
    Host host;
    host.Attach(g);
    const CMediaType good = Rgb24();
    Sample first(LabelledFrame(), &good);
    g.SampleCB(0.0, &first.sample);

    CMediaType shortType = Rgb24();
    shortType.ReallocFormatBuffer(offsetof(VIDEOINFOHEADER, bmiHeader) + 20);
    Sample second(LabelledFrame(), &shortType);
    g.rotation = 1;
    EXPECT_EQ(g.SampleCB(1.0, &second.sample), S_OK);
    ASSERT_EQ(host.Videos().size(), 2u);
    EXPECT_EQ(HeaderOf(host.Videos()[0].format).biWidth, kW);
    EXPECT_EQ(HeaderOf(host.Videos()[1].format).biSize, 0u);
    EXPECT_EQ(host.Videos()[1].data, LabelledFrame());
}

TEST(SampleGrabber, SoundKeepsItsWaveFormatAndIsNeitherTurnedNorEncoded) {
    CZTSampleGrabber g;
    g.isAudio = true;
    g.rotation = 1;
    Host host;
    host.Attach(g);
    g.SetPngCallback(&Host::ImageCallback, &host);

    // A wave format with two extra bytes.
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + 2);
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 1, 40, 80, 2, 16, 2};
    std::memcpy(block.data(), &wf, sizeof wf);
    block[18] = 0xAB;
    block[19] = 0xCD;
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));

    // Sound that looks like a 3 x 2 frame by its size; the second sample carries no type.
    Sample first(LabelledFrame(), &type);
    Sample second(LabelledFrame(), nullptr);
    ASSERT_EQ(g.SampleCB(0.0, &first.sample), S_OK);
    ASSERT_EQ(g.SampleCB(0.1, &second.sample), S_OK);
    const auto videos = host.Videos();
    ASSERT_EQ(videos.size(), 2u);
    for (const auto& v : videos) {
        EXPECT_EQ(std::vector<BYTE>(v.format.begin(), v.format.begin() + block.size()), block);
        EXPECT_EQ(v.data, LabelledFrame());
    }
    EXPECT_TRUE(host.Images().empty());
    EXPECT_EQ(g.mediaType.majortype, MEDIATYPE_Audio);
}

TEST(SampleGrabber, TheImageCallbackGetsThePngOfTheFrameTheHostSaw) {
    for (int rotation : {0, 1}) {
        SCOPED_TRACE(rotation);
        CZTSampleGrabber g;
        Host host;
        host.Attach(g);
        g.rotation = rotation;
        g.SetPngCallback(&Host::ImageCallback, &host);
        const CMediaType type = Rgb24();
        std::vector<BYTE> frame = LabelledFrame();
        frame[0] = 0x10; // blue, green and red of the first pixel differ
        frame[1] = 0x20;
        Sample s(frame, &type);
        ASSERT_EQ(g.SampleCB(2.5, &s.sample), S_OK);

        const auto images = host.Images();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_DOUBLE_EQ(images[0].time, 2.5);
        EXPECT_EQ(images[0].extension, L"png");
        const Png png = ReadPng(images[0].bytes);
        ASSERT_TRUE(png.ok);
        const Host::Video v = host.Videos().at(0);
        EXPECT_EQ(static_cast<LONG>(png.width), HeaderOf(v.format).biWidth);
        EXPECT_EQ(static_cast<LONG>(png.height), HeaderOf(v.format).biHeight);
        EXPECT_TRUE(PngShowsFrame(png, v.data.data(), (png.width * 3 + 3) & ~3u));

        // Cleared, the images stop.
        g.SetPngCallback(nullptr, nullptr);
        g.SampleCB(3.0, &s.sample);
        EXPECT_EQ(host.Images().size(), 1u);
    }
}

// Clearing the image callback from another thread returns only after the sample in progress.
TEST(SampleGrabber, ClearingTheImageCallbackWaitsForTheSampleInProgress) {
    CZTSampleGrabber g;
    struct Gate {
        std::mutex lock; // guards the fields below
        std::condition_variable changed;
        bool entered = false, release = false;
        std::vector<std::string> order;
    } gate;
    g.userData = &gate;
    g.videoCallback = [](void* user, double, void*, unsigned, const void*) {
        auto* gt = static_cast<Gate*>(user);
        std::unique_lock lock(gt->lock);
        gt->entered = true;
        gt->changed.notify_all();
        gt->changed.wait(lock, [&] { return gt->release; });
        gt->order.push_back("sample done");
        return 0;
    };
    Host host;
    g.SetPngCallback(&Host::ImageCallback, &host);
    const CMediaType type = Rgb24();
    Sample s(LabelledFrame(), &type);

    std::thread streaming([&] { g.SampleCB(0.0, &s.sample); });
    {
        std::unique_lock lock(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.entered; }));
    }
    std::atomic<pid_t> clearer{0};
    std::thread clearing([&] {
        clearer = static_cast<pid_t>(syscall(SYS_gettid));
        g.SetPngCallback(nullptr, nullptr);
        std::lock_guard guard(gate.lock);
        gate.order.push_back("cleared");
    });
    // The sample is let go only once the clearing thread has blocked (or, wrongly, got through).
    auto blocked = [&] {
        const pid_t tid = clearer;
        if (!tid) return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    };
    for (int i = 0; i < 10'000; ++i) {
        {
            std::lock_guard guard(gate.lock);
            if (!gate.order.empty()) break;
        }
        if (blocked()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard guard(gate.lock);
        gate.release = true;
        gate.changed.notify_all();
    }
    streaming.join();
    clearing.join();
    EXPECT_EQ(gate.order, (std::vector<std::string>{"sample done", "cleared"}));
    EXPECT_EQ(host.Images().size(), 1u); // the sample in progress still had its image
}

TEST(SampleGrabber, PacingHoldsASampleUntilItsTimeAndAStopEndsTheWait) {
    zt::testing::ManualClock clock;
    CZTSampleGrabber g;
    Host host;
    host.Attach(g);
    g.paceBaseTick = 0xFFFFFFFF;
    g.pace = true;
    const CMediaType type = Rgb24();
    Sample s(LabelledFrame(), &type);

    // The first sample sets the base and goes at once.
    const DWORD base = GetTickCount();
    ASSERT_EQ(g.SampleCB(0.0, &s.sample), S_OK);
    EXPECT_EQ(g.paceBaseTick, base);

    // The clock moves only while the paced thread is seen waiting, so each of its waits starts
    // from the time the test set.
    std::thread paced([&] { g.SampleCB(0.25, &s.sample); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(249);
    ASSERT_TRUE(clock.AwaitWaiters(1)); // still waiting, for the last millisecond
    EXPECT_EQ(host.Videos().size(), 1u);
    clock.Advance(1);
    ASSERT_TRUE(host.WaitForVideos(2));
    paced.join();
    EXPECT_DOUBLE_EQ(host.Videos()[1].time, 0.25);

    // A sample far ahead waits until a stop.
    HRESULT answer = S_OK;
    std::thread farAhead([&] { answer = g.SampleCB(1e12, &s.sample); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    g.stop = true;
    ASSERT_TRUE(clock.AdvanceToNextWait());
    farAhead.join();
    EXPECT_EQ(answer, S_FALSE);
    EXPECT_EQ(host.Videos().size(), 2u);
}

} // namespace
} // namespace sample_grabber_test
