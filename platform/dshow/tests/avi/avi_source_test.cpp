// The AVI source: files made by ffmpeg read back stream by stream, their samples equal to what
// ffmpeg decodes; playback through Render; seeking through the graph; OpenDML segments; and a
// table of damaged files that give an error or a shorter stream.
#include "avi_files.h"
#include "filter_fixtures.h"

#include "dshow/events.h"
#include "dshow/graph.h"
#include "testing/clock.h"
#include "testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zt::dshow_test {
namespace {

using zt::testing::RecordingSink;

std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    for (int i = 0;; ++i) {
        auto pin = PinOf(filter, i);
        if (!pin) return pins;
        pins.push_back(pin);
    }
}

std::string Joined(const std::vector<zt::testing::ReceivedSample>& samples, size_t from = 0) {
    std::string all;
    for (size_t i = from; i < samples.size(); ++i)
        all.append(samples[i].data.begin(), samples[i].data.end());
    return all;
}

class AviSourceIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaPosition, &position), S_OK);
    }
    void TearDown() override {
        if (control) control->Stop();
    }

    // Adds the file's reader and a recording sink on each of its pins.
    void Open(const std::filesystem::path& file) {
        ASSERT_EQ(graph->AddSourceFilter(file.wstring().c_str(), L"Source", source.Put()), S_OK);
        for (auto& pin : Pins(source.Get())) {
            ComPtr<RecordingSink> sink;
            sink.Attach(RecordingSink::Create(CMediaType()));
            const std::wstring name = L"Sink " + std::to_wstring(sinks.size());
            ASSERT_EQ(graph->AddFilter(sink.Get(), name.c_str()), S_OK);
            ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
            sinks.push_back(sink);
        }
    }
    void RunToEnd() {
        ASSERT_GE(control->Run(), S_OK);
        for (auto& sink : sinks)
            ASSERT_TRUE(sink->WaitForEndOfStream());
    }

    zt::testing::TempDir dir;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaPosition> position;
    ComPtr<IBaseFilter> source;
    std::vector<ComPtr<RecordingSink>> sinks;
};

TEST_F(AviSourceIntegration, AnFfmpegFileGivesEachStreamWithItsTypeTimesAndTheBytesFfmpegDecodes) {
    const auto file = dir / "clip.avi";
    ASSERT_TRUE(
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=32x16:rate=25:duration=1 -f lavfi -i "
              "sine=frequency=440:sample_rate=8000:duration=1 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le '" +
              file.string() + "'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -i '" + file.string() + "' -f rawvideo -pix_fmt bgr24 '" +
                      (dir / "video.raw").string() + "' -f s16le '" + (dir / "audio.raw").string() + "'"));
    Open(file);
    ASSERT_EQ(sinks.size(), 2u);

    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(PinOf(source.Get(), 0)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 32);
    EXPECT_EQ(std::abs(vih->bmiHeader.biHeight), 16);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    FreeMediaType(mt);
    ASSERT_EQ(PinOf(source.Get(), 1)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(wfx->nSamplesPerSec, 8000u);
    EXPECT_EQ(wfx->nChannels, 1);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    FreeMediaType(mt);

    REFTIME duration = 0;
    EXPECT_EQ(position->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 1.0);

    RunToEnd();
    const auto video = sinks[0]->Samples();
    ASSERT_EQ(video.size(), 25u);
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k].timeResult, S_OK);
        EXPECT_EQ(video[k].start, static_cast<REFERENCE_TIME>(k) * 400000);
        EXPECT_EQ(video[k].stop, static_cast<REFERENCE_TIME>(k + 1) * 400000);
        EXPECT_TRUE(video[k].syncPoint);
        EXPECT_EQ(video[k].discontinuity, k == 0);
    }
    EXPECT_EQ(Joined(video), ReadFile(dir / "video.raw"));
    const auto audio = sinks[1]->Samples();
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front().start, 0);
    EXPECT_EQ(Joined(audio), ReadFile(dir / "audio.raw"));
}

TEST_F(AviSourceIntegration, SeekingThroughTheGraphStartsAtTheFrameOfThePositionAndStopsAtTheStopTime) {
    const auto file = dir / "tiny.avi";
    WriteFile(file, TinyAvi(25));
    ASSERT_EQ(ProbeFrames(file, "v:0"), 25); // the fixture is a file ffprobe reads whole
    Open(file);
    ASSERT_EQ(sinks.size(), 1u);

    ASSERT_EQ(position->put_CurrentPosition(0.4), S_OK);
    ASSERT_EQ(position->put_StopTime(0.8), S_OK);
    RunToEnd();
    auto samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), 10u); // frames 10 to 19
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].data, std::vector<BYTE>(kTinyFrameBytes, static_cast<BYTE>(10 + i)));
        EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * 400000); // from the position
    }

    // Seeking again after the end flushes and sends from the new position.
    ASSERT_EQ(control->Pause(), S_OK);
    ASSERT_EQ(position->put_StopTime(1.0), S_OK);
    ASSERT_EQ(position->put_CurrentPosition(0.88), S_OK); // inside frame 22
    ASSERT_TRUE(sinks[0]->WaitForSamples(13));
    samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), 13u);
    EXPECT_EQ(samples[10].data.front(), 22);
    EXPECT_EQ(samples[12].data.front(), 24);
    EXPECT_GE(sinks[0]->BeginFlushCount(), 1);
    // The second end of stream follows the last sample (a bounded wait, not a timed one).
    for (int i = 0; i < 10'000 && sinks[0]->EndOfStreamCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sinks[0]->EndOfStreamCount(), 2);
}

// A seek or a new rate while running: the new samples count from 0 at the graph's position and
// stream time starts again at 0, so they are due from then on rather than all at once.
struct RunningChange {
    const char* name;
    double seekTo; // seconds, or < 0 for none
    double rate;
    int firstFrame;           // the frame the graph's position falls in
    REFERENCE_TIME frameTime; // of the new samples
    double positionAfter40Ms; // seconds
};

// The samples of the stream's last start (from its last discontinuity) once it starts at frame
// `first` and has `count`; a change of rate restarts the streams twice, the first soon flushed.
// Bounded, not timed.
std::vector<zt::testing::ReceivedSample> LastStart(RecordingSink* sink, int first, size_t count) {
    for (int i = 0; i < 10'000; ++i) {
        const auto samples = sink->Samples();
        const auto last =
            std::find_if(samples.rbegin(), samples.rend(), [](auto& s) { return s.discontinuity; });
        if (last != samples.rend() && last->data.front() == first &&
            static_cast<size_t>(last - samples.rbegin()) + 1 >= count)
            return {last.base() - 1, samples.end()};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

class AviRunningChange : public AviSourceIntegration, public ::testing::WithParamInterface<RunningChange> {};

TEST_P(AviRunningChange, RestartsStreamTimeAtTheGraphsPosition) {
    const RunningChange& c = GetParam();
    zt::testing::ManualClock clock;
    const auto file = dir / "tiny.avi";
    WriteFile(file, TinyAvi(25));
    Open(file);
    ComPtr<IMediaEventEx> events;
    ASSERT_EQ(graph.As(IID_IMediaEventEx, &events), S_OK);
    RunToEnd();
    ASSERT_EQ(sinks[0]->Samples().size(), 25u);
    clock.Advance(200); // the graph plays at 0.2 s

    if (c.seekTo >= 0)
        ASSERT_EQ(position->put_CurrentPosition(c.seekTo), S_OK);
    else
        ASSERT_EQ(position->put_Rate(c.rate), S_OK);
    const auto samples = LastStart(sinks[0].Get(), c.firstFrame, static_cast<size_t>(25 - c.firstFrame));
    ASSERT_EQ(samples.size(), static_cast<size_t>(25 - c.firstFrame));
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].data.front(), c.firstFrame + static_cast<int>(i));
        EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * c.frameTime);
    }
    EXPECT_GE(sinks[0]->BeginFlushCount(), 1);

    // The filters' stream time is 0 again, and goes on with the clock from there.
    CRefTime streamTime;
    ASSERT_EQ(sinks[0]->StreamTime(streamTime), S_OK);
    EXPECT_EQ(streamTime, 0);
    clock.Advance(40);
    ASSERT_EQ(sinks[0]->StreamTime(streamTime), S_OK);
    EXPECT_EQ(streamTime, 400000);
    REFTIME at = 0;
    ASSERT_EQ(position->get_CurrentPosition(&at), S_OK);
    EXPECT_DOUBLE_EQ(at, c.positionAfter40Ms);

    // The pause inside the change is the graph's own: it reports no EC_PAUSED, and still runs.
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(code, EC_PAUSED);
        events->FreeEventParams(code, p1, p2);
    }
    OAFilterState state = State_Stopped;
    control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
}

INSTANTIATE_TEST_SUITE_P(SeekAndRate, AviRunningChange,
                         ::testing::Values(RunningChange{"Seek", 0.4, 1.0, 10, 400000, 0.44},
                                           RunningChange{"Rate", -1, 2.0, 5, 200000, 0.28}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviSourceIntegration, OpenDmlSegmentsAreReadThroughTheSuperIndex) {
    const auto file = dir / "odml.avi";
    WriteFile(file, TinyOpenDml(3, 4));
    ASSERT_EQ(ProbeFrames(file, "v:0"), 7);
    Open(file);
    REFTIME duration = 0;
    EXPECT_EQ(position->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 0.28);
    RunToEnd();
    const auto samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), 7u);
    for (size_t k = 0; k < samples.size(); ++k)
        EXPECT_EQ(samples[k].data, std::vector<BYTE>(kTinyFrameBytes, static_cast<BYTE>(k)));
}

TEST_F(AviSourceIntegration, AnMjpegFileRendersThroughTheDecompressorToTheEnd) {
    const auto file = dir / "mjpeg.avi";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v mjpeg '" +
                      file.string() + "'"));
    ASSERT_EQ(graph->AddSourceFilter(file.wstring().c_str(), L"Source", source.Put()), S_OK);
    ASSERT_EQ(graph->Render(PinOf(source.Get(), 0).Get()), S_OK);
    ComPtr<IBaseFilter> decoder;
    EXPECT_EQ(graph->FindFilterByName(L"MJPEG Decompressor", decoder.Put()), S_OK);
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.As(IID_IMediaEvent, &events), S_OK);
    ASSERT_GE(control->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

// An index that names one frame again (or goes back) must not read and decode it again: a repeat
// lengthens the frame's sample, an entry going back is a dropped frame, and entries of size 0
// stay dropped frames. Each case: the entries, then each sample's frame and its start and stop in
// frames.
TEST_F(AviSourceIntegration, RepeatedIndexEntriesLengthenTheFrameAndReadItOnce) {
    struct Shown {
        int frame, from, to;
    };
    struct Case {
        const char* name;
        int frames;
        std::vector<int> entries;
        std::vector<Shown> samples;
    };
    const Case cases[] = {
        {"no repeats", 3, {0, 1, 2}, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}},
        {"one frame indexed 100 times", 1, std::vector<int>(100, 0), {{0, 0, 100}}},
        {"repeats between frames", 3, {0, 1, 1, 1, 2, 2}, {{0, 0, 1}, {1, 1, 4}, {2, 4, 6}}},
        {"drop entries of size 0", 3, {0, -1, 1, -1, -1, 2}, {{0, 0, 1}, {1, 2, 3}, {2, 5, 6}}},
        {"a repeat after a drop entry", 2, {0, -1, 0, 1}, {{0, 0, 1}, {1, 3, 4}}},
        {"entries going back", 3, {0, 1, 0, 2, 1, 0}, {{0, 0, 1}, {1, 1, 2}, {2, 3, 4}}},
    };
    WriteFile(dir / "plain.avi", IndexedTinyAvi(3, {0, 1, 2}));
    ASSERT_EQ(ProbeFrames(dir / "plain.avi", "v:0"), 3); // the fixture is a file ffprobe reads
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "repeats.avi";
        WriteFile(file, IndexedTinyAvi(c.frames, c.entries));
        control->Stop(); // a new graph for each file
        sinks.clear();
        source.Reset();
        SetUp();
        Open(file);
        REFTIME duration = 0;
        EXPECT_EQ(position->get_Duration(&duration), S_OK);
        EXPECT_DOUBLE_EQ(duration, 0.04 * static_cast<double>(c.entries.size()));
        RunToEnd();
        const auto samples = sinks[0]->Samples();
        ASSERT_EQ(samples.size(), c.samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const Shown& want = c.samples[i];
            EXPECT_EQ(samples[i].data, std::vector<BYTE>(kTinyFrameBytes, static_cast<BYTE>(want.frame)))
                << i;
            EXPECT_EQ(samples[i].start, want.from * 400000) << i;
            EXPECT_EQ(samples[i].stop, want.to * 400000) << i;
            EXPECT_EQ(samples[i].mediaStart, want.from) << i;
            EXPECT_EQ(samples[i].mediaStop, want.to) << i;
        }
    }
}

// A seek into a repeated frame shows that frame from the position on.
TEST_F(AviSourceIntegration, SeekingIntoARepeatedFrameStartsWithIt) {
    const auto file = dir / "repeats.avi";
    WriteFile(file, IndexedTinyAvi(2, {0, 1, 1, 1, 1}));
    Open(file);
    ASSERT_EQ(position->put_CurrentPosition(0.1), S_OK); // inside the second entry's repeat
    RunToEnd();
    const auto samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data.front(), 1);
    EXPECT_EQ(samples[0].start, 400000 - 1000000);
    EXPECT_EQ(samples[0].stop, 5 * 400000 - 1000000);
}

// One MJPEG frame that the index names 100 times reaches the decoder once, and the decoded frame
// covers the 100 frames' time.
TEST_F(AviSourceIntegration, AFrameIndexedManyTimesIsDecodedOnce) {
    const auto jpeg = dir / "frame.jpg";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 -f mjpeg '" +
                      jpeg.string() + "'"));
    const auto file = dir / "repeats.avi";
    WriteFile(file, IndexedAvi({ReadFile(jpeg)}, std::vector<int>(100, 0), 64, 48, "MJPG"));
    ASSERT_EQ(graph->AddSourceFilter(file.wstring().c_str(), L"Source", source.Put()), S_OK);
    ComPtr<IBaseFilter> decoder = CreateFilter(CLSID_MjpegDec);
    ASSERT_EQ(graph->AddFilter(decoder.Get(), L"Decoder"), S_OK);
    ComPtr<RecordingSink> sink;
    sink.Attach(RecordingSink::Create(CMediaType()));
    ASSERT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.Get(), 0).Get(), PinOf(decoder.Get(), 0).Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(decoder.Get(), 1).Get(), sink->InputPin(), nullptr), S_OK);
    sinks.push_back(sink);
    RunToEnd();
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data.size(), 64u * 48u * 3u);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 100 * 400000);
}

// Damaged files give an error or a shorter stream, and what is read stays inside the file.
TEST_F(AviSourceIntegration, DamagedFilesGiveAnErrorOrFewerFrames) {
    const std::string good = TinyAvi(6);
    const std::string odml = TinyOpenDml(2, 3);
    // The bytes with `value` written `after` bytes from the first `tag`.
    auto patched = [](std::string bytes, const std::string& tag, long after, const std::string& value) {
        const size_t at = bytes.find(tag);
        EXPECT_NE(at, std::string::npos) << tag;
        bytes.replace(static_cast<size_t>(static_cast<long>(at) + after), value.size(), value);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        int maxFrames;
    };
    const Case cases[] = {
        {"empty", "", false, 0},
        {"riff only", good.substr(0, 12), false, 0},
        {"cut in the stream header", good.substr(0, good.find("strf")), false, 0},
        {"cut in the movi list", good.substr(0, good.find("00db") + 8 + 2 * 32), true, 3},
        {"cut before idx1 ends", good.substr(0, good.size() - 20), true, 6},
        {"riff size past the end", patched(good, "RIFF", 4, U32(0xFFFFFFF0)), true, 6},
        {"movi list size past the end", patched(good, "movi", -4, U32(0xFFFFFFF0)), true, 6},
        {"huge strf", patched(good, "strf", 4, U32(0x7FFFFFFF)), false, 0},
        {"zero rate", patched(good, "strh", 8 + 24, U32(0)), false, 0},
        {"huge frame width", patched(good, "strf", 8 + 4, U32(0x7FFFFFFF)), false, 0},
        {"idx1 offsets past the end", patched(good, "idx1", 8 + 8, U32(0xFFFFFF00)), true, 6},
        {"idx1 size past the end", patched(good, "idx1", 4, U32(0xFFFFFFF0)), true, 6},
        {"idx1 chunk sizes huge", patched(good, "idx1", 8 + 12, U32(0xFFFFFFF0)), true, 6},
        {"odml huge entry count", patched(odml, "ix00", 8 + 4, U32(0xFFFFFFFF)), true, 5},
        {"odml super index pointing past the end", patched(odml, "indx", 8 + 24, U64(0xFFFFFFFFFFFF)), true,
         3},
        {"odml super index huge count", patched(odml, "indx", 8 + 4, U32(0xFFFFFFFF)), true, 5},
        {"odml base offset past the end", patched(odml, "ix00", 8 + 12, U64(0xFFFFFFFFFFFFFFF0)), true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "damaged.avi";
        WriteFile(file, c.bytes);
        ComPtr<IBaseFilter> reader = CreateFilter(CLSID_AviSource);
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(reader.As(IID_IFileSourceFilter, &load), S_OK);
        const HRESULT hr = load->Load(file.wstring().c_str(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.opens) << std::hex << hr;
        if (FAILED(hr)) continue;
        ComPtr<IGraphBuilder> g;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   g.PutVoid()),
                  S_OK);
        ASSERT_EQ(g->AddFilter(reader.Get(), L"Source"), S_OK);
        ComPtr<RecordingSink> sink;
        sink.Attach(RecordingSink::Create(CMediaType()));
        ASSERT_EQ(g->AddFilter(sink.Get(), nullptr), S_OK);
        ASSERT_EQ(g->ConnectDirect(PinOf(reader.Get(), 0).Get(), sink->InputPin(), nullptr), S_OK);
        ComPtr<IMediaControl> run;
        ASSERT_EQ(g.As(IID_IMediaControl, &run), S_OK);
        ASSERT_GE(run->Run(), S_OK);
        EXPECT_TRUE(sink->WaitForEndOfStream());
        run->Stop();
        const auto samples = sink->Samples();
        EXPECT_LE(samples.size(), static_cast<size_t>(c.maxFrames));
        for (const auto& s : samples)
            EXPECT_EQ(s.data.size(), kTinyFrameBytes);
    }
}

// A capture cut short: its RIFF and 'movi' sizes as a writer left them, no index, and what lies
// after its chunks. Every whole frame plays; nothing past the sizes or a cut chunk does.
TEST_F(AviSourceIntegration, ACaptureCutShortPlaysEveryWholeFrameAndNothingAfterIt) {
    auto frames = [](int from, int count) {
        std::string movi;
        for (int k = from; k < from + count; ++k)
            movi += Chunk("00db", TinyFrame(k));
        return movi;
    };
    const std::string header = "AVI " + TinyHeader(0);
    // RIFF and movi with the given sizes over the chunks `movi`, then `after`.
    auto capture = [&](uint32_t riffSize, uint32_t moviSize, const std::string& movi,
                       const std::string& after) {
        const std::string riff = "RIFF" + U32(riffSize) + header + "LIST" + U32(moviSize) + "movi" + movi;
        return riff + after;
    };
    // The sizes a writer keeps current: they cover `movi` and no more.
    auto current = [&](const std::string& movi, const std::string& after) {
        const std::string riff = header + "LIST" + U32(uint32_t(4 + movi.size())) + "movi" + movi;
        return "RIFF" + U32(uint32_t(riff.size())) + riff + after;
    };
    // An older capture's frames (numbered from 100) after this one's, under a JUNK cover or bare.
    const std::string older = frames(100, 4);
    const std::string cover = "JUNK" + U32(uint32_t(older.size())) + older;
    struct Case {
        const char* name;
        std::string bytes;
        int frames;
        bool probed; // ffprobe, which walks on past the sizes to the next cover, agrees
    };
    const Case cases[] = {
        {"sizes never set", capture(0, 0, frames(0, 5), ""), 5, true},
        {"sizes never set, the last frame cut",
         capture(0, 0, frames(0, 5), Chunk("00db", TinyFrame(5)).substr(0, 20)), 5, true},
        {"riff size too small", capture(2, 0, frames(0, 5), ""), 5, true},
        {"riff size past the end", capture(0xFFFFFFF0u, 0, frames(0, 5), ""), 5, true},
        {"movi size past the end", capture(0, 0xFFFFFFF0u, frames(0, 5), ""), 5, true},
        {"sizes current, then an older capture's frames", current(frames(0, 3), older), 3, false},
        {"sizes current, then a cover over an older capture", current(frames(0, 3), cover), 3, true},
        {"sizes current, then a frame not yet counted", current(frames(0, 3), frames(3, 1)), 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control->Stop();
        graph.Reset();
        sinks.clear();
        source.Reset();
        SetUp();
        const auto file = dir / (std::string(c.name).substr(0, 12) + ".avi");
        WriteFile(file, c.bytes);
        Open(file);
        ASSERT_EQ(sinks.size(), 1u);
        RunToEnd();
        const auto samples = sinks[0]->Samples();
        ASSERT_EQ(samples.size(), static_cast<size_t>(c.frames));
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_EQ(std::string(samples[k].data.begin(), samples[k].data.end()), TinyFrame(int(k)));
            EXPECT_EQ(samples[k].start, static_cast<REFERENCE_TIME>(k) * 400000);
        }
        if (c.probed) {
            EXPECT_EQ(ProbeFrames(file, "v:0"), c.frames) << "ffprobe";
        }
    }
}

TEST_F(AviSourceIntegration, EveryTruncationOfAFileOpensOrFailsCleanly) {
    const std::string whole = TinyOpenDml(2, 2) + TinyAvi(3);
    for (size_t length = 0; length < whole.size(); length += 3) {
        const auto file = dir / "cut.avi";
        WriteFile(file, whole.substr(0, length));
        ComPtr<IBaseFilter> reader = CreateFilter(CLSID_AviSource);
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(reader.As(IID_IFileSourceFilter, &load), S_OK);
        if (FAILED(load->Load(file.wstring().c_str(), nullptr))) continue;
        ComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(PinOf(reader.Get(), 0).As(IID_IMediaSeeking, &seeking), S_OK);
        LONGLONG duration = -1;
        EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
        EXPECT_LE(duration, 4 * 400000) << length;
    }
}

TEST(AviSource, AddSourceFilterRefusesAFileThatIsNoAvi) {
    zt::testing::TempDir dir;
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    WriteFile(dir / "wave.avi", "RIFF" + U32(4) + "WAVE");
    ComPtr<IBaseFilter> source;
    EXPECT_FALSE(
        SUCCEEDED(graph->AddSourceFilter((dir / "wave.avi").wstring().c_str(), nullptr, source.Put())));
    EXPECT_EQ(source.Get(), nullptr);
    EXPECT_EQ(graph->AddSourceFilter((dir / "missing.avi").wstring().c_str(), nullptr, source.Put()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace zt::dshow_test
