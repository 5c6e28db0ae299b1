// The push-image source: its posted data and types, and its pins streaming in graphs of the media
// runtime into the system sample grabber.
#include "own_filter_fixtures.h"
#include "PushImageSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace push_source_test {
namespace {

using namespace own_filter_test;

// A 3 x 2 image whose pixels are all different.
std::vector<BYTE> SmallImage(BYTE base = 10) {
    // Three bytes for each of 6 pixels, 18 in all and without row padding. Padding appears only in
    // the finished file.
    std::vector<BYTE> pixels(3 * 2 * 3);
    // Consecutive values make a misplaced byte visible: base 10 gives 10 to 27. The bases 10, 60
    // and 100 used below give ranges that do not overlap, so two images cannot be mistaken for
    // each other.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<BYTE>(base + i);
    return Bmp24(3, 2, pixels);
}

// The bits of SmallImage as a connection of its size carries them (rows padded to 4 bytes).
std::vector<BYTE> BitsOf(const std::vector<BYTE>& file) {
    // The bits follow the 14-byte file header and the 40-byte info header. For the 3 x 2 image
    // that leaves two rows of 12 bytes, 24 in all.
    return std::vector<BYTE>(file.begin() + 54, file.end());
}

WAVEFORMATEX Stereo16(DWORD rate) {
    // A block is 2 channels of 2 bytes, so 4 bytes. At 44100 Hz that makes 176400 bytes a second,
    // the figure the play times below are derived from.
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// Tests the source on its own, without a graph or a streaming thread, so its pins' fields can be
// read directly after each call.
class PushSource : public ::testing::Test {
protected:
    void SetUp() override {
        filter_ = MakeFilter(CreatePushImageSource);
        ASSERT_TRUE(filter_);
        source_ = PushImageSourceOf(filter_.Get());
        ASSERT_NE(source_, nullptr);
        // PushImageSourceOf hands out a counted reference. It is dropped here, so source_ is a
        // plain pointer that is good only while something else, normally filter_, holds the
        // object.
        source_->Release(); // the test's filter reference keeps it
    }
    ComPtr<IBaseFilter> filter_;
    CPushImageSource* source_ = nullptr;
};

TEST_F(PushSource, PostedImageGivesTheVideoTypeAndClearingTakesItBack) {
    CMediaType mt;
    // With nothing posted there is no type to offer, which is also why a connection attempt fails
    // at this stage.
    EXPECT_EQ(source_->videoPin->GetMediaType(&mt), E_FAIL);
    const std::vector<BYTE> file = SmallImage();
    ASSERT_TRUE(SourcePostImage(filter_.Get(), file.data(), static_cast<DWORD>(file.size()), 0));
    ASSERT_EQ(source_->videoPin->GetMediaType(0, &mt), S_OK);
    // Position 0 is the only type. The answer for position 1 is a success code, so it must be
    // compared exactly, and mt must still hold the type from position 0 for the checks that
    // follow.
    EXPECT_EQ(source_->videoPin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Video);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_RGB24);
    EXPECT_EQ(*mt.FormatType(), FORMAT_VideoInfo);
    // 88 bytes is the plain VIDEOINFOHEADER: 48 bytes of rectangles, rates and frame time, then
    // the 40-byte bitmap header, with no palette after it.
    ASSERT_EQ(mt.FormatLength(), 88u);
    VIDEOINFOHEADER vih;
    // Copied into a local structure so that the fields can be read whatever the alignment of the
    // format block.
    std::memcpy(&vih, mt.Format(), sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biWidth, 3);
    EXPECT_EQ(vih.bmiHeader.biSizeImage, 24u); // 9-byte rows padded to 12
    EXPECT_EQ(mt.GetSampleSize(), 24u);
    // Times are in units of 100 ns, so 400000 is 40 ms, or 25 frames a second, the rate used when
    // none has been set.
    EXPECT_EQ(vih.AvgTimePerFrame, 400000);
    // The bit rate counts the whole file and not just the pixels: 54 + 24 = 78 bytes, times 8
    // bits, times 25 frames gives 15600.
    EXPECT_EQ(vih.dwBitRate, 25u * file.size() * 8);
    EXPECT_EQ(source_->videoPin->sampleStart, 0);
    EXPECT_EQ(source_->videoPin->sampleStop, 400000);

    // Clearing undoes the post entirely: the type is withdrawn along with the bytes, as if no
    // image had ever arrived.
    source_->videoPin->ClearBuffer();
    EXPECT_EQ(source_->videoPin->GetMediaType(&mt), E_FAIL);
    EXPECT_EQ(source_->videoPin->image.count, 0u);
}

TEST_F(PushSource, FilesThatAreNotBitmapsAreRefusedAndChangeNothing) {
    const std::vector<BYTE> good = SmallImage();
    // Bytes 10 to 13 of a bitmap file hold the offset of its bits. Only they are changed, on a
    // copy, so the offset is the sole reason for a refusal.
    auto withOffset = [&](DWORD offset) {
        std::vector<BYTE> file = good;
        std::memcpy(&file[10], &offset, 4);
        return file;
    };
    // In turn: no bytes, the signature alone, one byte less than the two headers, bits that would
    // start inside the headers, bits that would start one byte past the end, and an offset so
    // large that adding to it in 32 bits would wrap around.
    const std::vector<std::vector<BYTE>> bad = {{},
                                                {'B', 'M'},
                                                std::vector<BYTE>(good.begin(), good.begin() + 53),
                                                withOffset(20),
                                                withOffset(static_cast<DWORD>(good.size()) + 1),
                                                withOffset(0xFFFFFFFF)};
    for (const auto& file : bad) {
        EXPECT_FALSE(SourcePostImage(filter_.Get(), file.data(), static_cast<DWORD>(file.size()), 0));
        // Checked after each file, so a file that left something behind is named by its own pass
        // and cannot affect the next one.
        EXPECT_EQ(source_->videoPin->posted, 0);
        EXPECT_EQ(source_->videoPin->bits, nullptr);
    }
    // A null pointer with a size that would otherwise be long enough has to be refused before
    // anything is read.
    EXPECT_FALSE(SourcePostImage(filter_.Get(), nullptr, 100, 0));
}

TEST_F(PushSource, PostBitsReplacesOnlyAnImageOfTheSameShape) {
    // The temporary vector lives until the end of the full expression, so its pointer is valid for
    // the whole call.
    EXPECT_FALSE(SourcePostBits(filter_.Get(), SmallImage().data(), 3, 2, 24, 0)); // nothing posted
    const std::vector<BYTE> file = SmallImage();
    ASSERT_TRUE(SourcePostImage(filter_.Get(), file.data(), static_cast<DWORD>(file.size()), 0));
    const std::vector<BYTE> other = BitsOf(SmallImage(100));
    // The width differs here and the depth in the next call. Both posts must leave the count and
    // the 24 stored bytes as they were.
    EXPECT_FALSE(SourcePostBits(filter_.Get(), other.data(), 4, 2, 24, 0));
    EXPECT_FALSE(SourcePostBits(filter_.Get(), other.data(), 3, 2, 32, 0));
    EXPECT_EQ(source_->videoPin->posted, 1);
    EXPECT_EQ(std::memcmp(source_->videoPin->bits, file.data() + 54, 24), 0);

    // Without an image size in its header the image takes width x height x depth / 8 bytes.
    ASSERT_TRUE(SourcePostBits(filter_.Get(), other.data(), 3, 2, 24, 0));
    EXPECT_EQ(source_->videoPin->posted, 2);
    // 3 x 2 x 24 / 8 = 18, so only the first 18 of the 24 padded bytes are replaced.
    EXPECT_EQ(std::memcmp(source_->videoPin->bits, other.data(), 18), 0);
    // The remaining 6 bytes still belong to the first image. Callers of SourcePostBits therefore
    // cannot rely on the padded end of the buffer being overwritten.
    EXPECT_EQ(std::memcmp(source_->videoPin->bits + 18, file.data() + 54 + 18, 6), 0);
    // Each accepted post moves the times on by one frame: the first image had 0 to 400000, this
    // one starts where it stopped.
    EXPECT_EQ(source_->videoPin->sampleStart, 400000);
    EXPECT_EQ(source_->videoPin->sampleStop, 800000);
}

TEST_F(PushSource, FrameRateImageTypeAndOperationsOnOtherFilters) {
    EXPECT_TRUE(SetPinFrameRate(filter_.Get(), 30.0f));
    // 10,000,000 / 30 is 333333.33, cut down to whole units of 100 ns.
    EXPECT_EQ(source_->videoPin->frameDuration, 333333);
    // A rate of zero or less has no usable frame time, so it is refused and the duration set
    // before stays in force.
    EXPECT_FALSE(SetPinFrameRate(filter_.Get(), 0.0f));
    EXPECT_FALSE(SetPinFrameRate(filter_.Get(), -5.0f));
    EXPECT_EQ(source_->videoPin->frameDuration, 333333);
    EXPECT_TRUE(SetImageType(filter_.Get(), L"JPG"));
    EXPECT_EQ(source_->videoPin->imageType, CString(L"JPG"));

    ComPtr<IBaseFilter> renderer;
    // The null renderer is a real filter of another class, which shows that the helpers tell their
    // own source apart before touching its pins.
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.PutVoid()),
              S_OK);
    const std::vector<BYTE> file = SmallImage();
    const WAVEFORMATEX wf = Stereo16(8000);
    // Each helper gets a foreign filter and then a null one with otherwise good arguments, so only
    // the filter can cause the refusal.
    for (IBaseFilter* other : {renderer.Get(), static_cast<IBaseFilter*>(nullptr)}) {
        EXPECT_FALSE(SourcePostImage(other, file.data(), static_cast<DWORD>(file.size()), 0));
        EXPECT_FALSE(SourcePostSound(other, &wf, file.data(), 4, 0));
        EXPECT_FALSE(SetPinFrameRate(other, 25.0f));
        EXPECT_FALSE(SetImageType(other, L"BMP"));
    }
}

TEST_F(PushSource, PostedSoundTimesItsChunkAndGivesAnOddPcmType) {
    CMediaType mt;
    EXPECT_EQ(source_->audioPin->GetMediaType(&mt), E_FAIL);
    // One chunk of 44100 bytes at 176400 bytes a second plays for 0.25 s, which is 2500000 units
    // of 100 ns.
    const WAVEFORMATEX wf = Stereo16(44100);
    std::vector<BYTE> chunk(44100, 7);
    // The format alone sets the type's rate but there is no chunk yet.
    ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, nullptr, 44100, 0));
    // The duration comes from the size and the format, so it is known before any sound data has
    // been given.
    EXPECT_EQ(source_->audioPin->frameDuration, 2500000);
    // A post without data does not count as a chunk. The count rises only with the next call,
    // which brings bytes.
    EXPECT_EQ(source_->audioPin->posted, 0);
    ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, chunk.data(), 44100, 0));
    EXPECT_EQ(source_->audioPin->posted, 1);
    EXPECT_EQ(source_->audioPin->sampleStop, 2500000);

    ASSERT_EQ(source_->audioPin->GetMediaType(&mt), S_OK);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_PCM);
    EXPECT_EQ(*mt.FormatType(), FORMAT_WaveFormatEx);
    // Sound samples may differ in length, so the type must not promise one size as the video type
    // does.
    EXPECT_FALSE(mt.IsFixedSize());
    // 18 bytes is a WAVEFORMATEX alone, with no extra format bytes behind it.
    ASSERT_EQ(mt.FormatLength(), 18u);
    WAVEFORMATEX carried;
    std::memcpy(&carried, mt.Format(), sizeof carried);
    EXPECT_EQ(carried.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(carried.cbSize, 18);

    // Without a block size or rate a chunk has no play time.
    WAVEFORMATEX broken = wf;
    broken.nBlockAlign = 0;
    EXPECT_FALSE(SourcePostSound(filter_.Get(), &broken, chunk.data(), 44100, 0));
    EXPECT_FALSE(SourcePostSound(filter_.Get(), nullptr, chunk.data(), 44100, 0));
    // The two refused posts left the earlier chunk counted once, so a bad format does not disturb
    // what is already there.
    EXPECT_EQ(source_->audioPin->posted, 1);
}

TEST_F(PushSource, InterfacesOfTheSourceAndItsAudioPin) {
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(filter_->QueryInterface(IID_IAMFilterMiscFlags, flags.PutVoid()), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_SOURCE);

    // Pin 0 carries video and pin 1 sound. Only the sound pin offers the push source interface, so
    // a caller must be ready for the refusal from the other.
    ComPtr<IAMPushSource> none;
    EXPECT_EQ(PinOf(filter_.Get(), 0)->QueryInterface(IID_IAMPushSource, none.PutVoid()), E_NOINTERFACE);
    ComPtr<IAMPushSource> push;
    ASSERT_EQ(PinOf(filter_.Get(), 1)->QueryInterface(IID_IAMPushSource, push.PutVoid()), S_OK);
    ULONG pushFlags = 0;
    EXPECT_EQ(push->GetPushSourceFlags(&pushFlags), S_OK);
    EXPECT_EQ(pushFlags, AM_PUSHSOURCECAPS_PRIVATE_CLOCK);
    // The literal is an unsigned number while HRESULT is signed, hence the cast. Its top bit is
    // set, so the caller sees a failure.
    EXPECT_EQ(push->SetPushSourceFlags(0), static_cast<HRESULT>(0x80040403));
    // The offset is simply kept and read back. The maximum below is the largest signed 64-bit
    // time, so in effect there is no upper limit.
    EXPECT_EQ(push->SetStreamOffset(1234), S_OK);
    REFERENCE_TIME value = 0;
    EXPECT_EQ(push->GetStreamOffset(&value), S_OK);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(push->GetMaxStreamOffset(&value), S_OK);
    EXPECT_EQ(value, 0x7FFFFFFFFFFFFFFF);
    EXPECT_EQ(push->GetLatency(nullptr), E_POINTER);
    EXPECT_EQ(push->GetStreamOffset(nullptr), E_POINTER);

    // The interface keeps the source alive after the caller let it go.
    source_ = nullptr;
    filter_.Reset();
    EXPECT_EQ(push->GetLatency(&value), S_OK);
    // No sound has been posted, so the latency is 0. Once a chunk is there it is the play time of
    // that chunk.
    EXPECT_EQ(value, 0);
}

TEST_F(PushSource, QualityMessagesAreRefusedByThePins) {
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(PinOf(filter_.Get(), 0)->QueryInterface(IID_IQualityControl, quality.PutVoid()), S_OK);
    // The pin answers a quality message with a failure, so a report of late frames from downstream
    // is turned down.
    EXPECT_EQ(quality->Notify(filter_.Get(), Quality{}), E_FAIL);
}

// Graphs

class PushSourceIntegration : public ::testing::Test {
protected:
    // Puts the source into a graph but connects nothing: a pin has a type only after a post, so
    // each test posts first and connects afterwards.
    void SetUp() override {
        graph_ = NewGraph();
        filter_ = MakeFilter(CreatePushImageSource);
        ASSERT_TRUE(graph_ && filter_);
        source_ = PushImageSourceOf(filter_.Get());
        source_->Release();
        ASSERT_EQ(graph_->AddFilter(filter_.Get(), L"Source"), S_OK);
        graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
    }
    void TearDown() override {
        // A failed assertion can leave a test while the graph still runs. Stopping here ends
        // streaming before the members are destroyed. control_ is null when the setup itself
        // failed.
        if (control_) control_->Stop();
    }
    Recorder recorder_; // outlives the graph, whose grabber holds it
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> filter_;
    ComPtr<IMediaControl> control_;
    CPushImageSource* source_ = nullptr;
};

TEST_F(PushSourceIntegration, VideoPinSendsEachPostedImageOnceAsASyncPointAndRepeatsItMeanwhile) {
    const std::vector<BYTE> first = SmallImage(10), second = SmallImage(60);
    // Without a posted image the pin has no type to connect with.
    GrabberSink sink(graph_.Get(), MEDIATYPE_Video, &recorder_);
    // The same sink is used again below, so a failed attempt must leave both pins free to connect.
    EXPECT_TRUE(FAILED(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 0).Get())));
    ASSERT_TRUE(SourcePostImage(filter_.Get(), first.data(), static_cast<DWORD>(first.size()), 0));
    ASSERT_EQ(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 0).Get()), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Four samples from one posted image prove that the pin repeats it, since nothing else has
    // been posted yet.
    ASSERT_TRUE(recorder_.WaitForCount(4));
    ASSERT_TRUE(SourcePostImage(filter_.Get(), second.data(), static_cast<DWORD>(second.size()), 0));
    // The second image is recognised by its start time, one frame after the first. Waiting for it
    // before stopping ensures that it went through the whole graph.
    ASSERT_TRUE(recorder_.WaitFor([&](const Seen& s) { return s.sync && s.start == 400000; }));
    // Stopped before the samples are read, so the list is complete and no longer grows.
    control_->Stop();

    const std::vector<Seen> seen = recorder_.Samples();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(seen[0].sync);
    EXPECT_EQ(seen[0].start, 0);
    EXPECT_EQ(seen[0].stop, 400000);
    EXPECT_EQ(seen[0].data, BitsOf(first));
    bool secondSeen = false;
    for (size_t i = 1; i < seen.size(); ++i) {
        // The start time names the image: 0 for the first, 400000 for the second. A repeat keeps
        // the time of its image instead of moving on.
        const bool isSecond = seen[i].start == 400000;
        secondSeen = secondSeen || isSecond;
        // Repeats carry the image with its times and are not sync points; the new image comes once.
        EXPECT_EQ(seen[i].sync, isSecond && (i == 0 || seen[i - 1].start != 400000)) << i;
        EXPECT_EQ(seen[i].data, BitsOf(isSecond ? second : first)) << i;
        EXPECT_EQ(seen[i].stop - seen[i].start, 400000) << i;
    }
    EXPECT_TRUE(secondSeen);
}

// A pull callback that fills frames with their call number and answers from a script.
// Runs the graph until its streams end (bounded) and stops it.
::testing::AssertionResult RunToTheEnd(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (graph->QueryInterface(IID_IMediaControl, control.PutVoid()) != S_OK ||
        graph->QueryInterface(IID_IMediaEvent, events.PutVoid()) != S_OK)
        return ::testing::AssertionFailure() << "the graph has no control or events";
    if (control->Run() != S_OK) return ::testing::AssertionFailure() << "the graph does not run";
    LONG code = 0;
    // Waits at most 30 seconds, so a stream that does not end fails the test instead of hanging
    // it.
    const HRESULT waited = events->WaitForCompletion(30000, &code);
    // Stopped before the result is judged, so the graph is at rest on the failing path too.
    control->Stop();
    // Both checks are needed: the wait also succeeds when the graph ends with an abort event, and
    // only the event code tells that apart from a normal end.
    if (waited != S_OK || code != EC_COMPLETE)
        return ::testing::AssertionFailure() << "wait " << waited << ", event " << code;
    return ::testing::AssertionSuccess();
}

struct Puller {
    // One answer for each call: 0 moves on to the next times, 1 asks for the same times again.
    // Filled before the graph runs and only read after that.
    std::vector<int> answers;
    std::atomic<int> calls{0};
    std::mutex lock; // guards times
    std::vector<std::pair<double, double>> times;

    static int Pull(void* user, double start, double stop, unsigned char* buffer, int size) {
        auto* self = static_cast<Puller*>(user);
        // The number before the increment, so the first call is 0 and picks answers[0].
        const int call = self->calls++;
        {
            std::lock_guard guard(self->lock);
            self->times.emplace_back(start, stop);
        }
        // The fill value identifies the call in the recorded samples: the first call writes 200,
        // the second 201.
        std::memset(buffer, 200 + call, static_cast<size_t>(size));
        // Past the end of the script the answer is 2, which ends the stream, so a short script
        // cannot leave the graph running.
        return call < static_cast<int>(self->answers.size()) ? self->answers[call] : 2;
    }
};

TEST_F(PushSourceIntegration, PullCallbackFillsEveryFrameAfterTheFirstAndEndsTheStreamWithTwo) {
    Puller puller;
    // The calls go like this: 0 sends 0.04 to 0.08, 1 sends 0.08 to 0.12 and keeps the times, 0
    // sends 0.08 to 0.12 again, and the 2 for 0.12 to 0.16 sends nothing.
    puller.answers = {0, 1, 0}; // then 2
    const std::vector<BYTE> first = SmallImage();
    ASSERT_TRUE(SourcePostImage(filter_.Get(), first.data(), static_cast<DWORD>(first.size()), 0));
    source_->videoPin->SetPullCallback(&Puller::Pull, &puller);
    GrabberSink sink(graph_.Get(), MEDIATYPE_Video, &recorder_);
    ASSERT_EQ(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 0).Get()), S_OK);
    ASSERT_TRUE(RunToTheEnd(graph_.Get()));

    // The callback is first asked for the second frame; an answer of 1 asks for the same times again.
    const std::vector<std::pair<double, double>> asked = {
        {0.04, 0.08}, {0.08, 0.12}, {0.08, 0.12}, {0.12, 0.16}};
    // Four calls but only three pulled frames: the call that ends the stream is recorded here,
    // while its buffer is not delivered.
    ASSERT_EQ(puller.times.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_DOUBLE_EQ(puller.times[i].first, asked[i].first) << i;
        EXPECT_DOUBLE_EQ(puller.times[i].second, asked[i].second) << i;
    }
    const std::vector<Seen> seen = recorder_.Samples();
    ASSERT_EQ(seen.size(), 4u); // the posted image and three pulled frames; the last call ended it
    EXPECT_EQ(seen[0].data, BitsOf(first));
    const REFERENCE_TIME starts[] = {0, 400000, 800000, 800000};
    // The frame answered with 1 is still delivered but is not a sync point. The frame that takes
    // its place at the same time is one.
    const bool syncs[] = {true, true, false, true};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, starts[i]) << i;
        EXPECT_EQ(seen[i].sync, syncs[i]) << i;
        if (i > 0) {
            // Sample 0 is the posted image, so sample i carries the fill of call i - 1.
            EXPECT_EQ(seen[i].data, std::vector<BYTE>(24, static_cast<BYTE>(200 + i - 1))) << i;
        }
    }
}

// A lender of frames of 24 bytes, each filled with its call number, from memory given back.
struct Lender {
    int frames = 0;  // then the stream ends
    std::mutex lock; // guards every field below
    // Owns the buffers for the life of the lender. Growing the vector moves only the owning
    // pointers, so addresses already lent out stay valid.
    std::vector<std::unique_ptr<BYTE[]>> memory;
    // spare is used as a stack, so the buffer given back last is lent next. lent and givenBack are
    // logs that only grow and are compared at the end.
    std::vector<BYTE*> spare, lent, givenBack;

    static int Lend(void* user, double, double, BYTE** frame, LONG* size) {
        auto* self = static_cast<Lender*>(user);
        std::lock_guard guard(self->lock);
        // The end is decided by the number of frames lent so far, before any buffer is taken, so
        // the call that ends the stream lends nothing that would have to come back.
        if (static_cast<int>(self->lent.size()) == self->frames) return 2;
        // A new buffer is made only when none is at hand, so the size of memory tells how many
        // frames were out at the same time.
        if (self->spare.empty()) {
            self->memory.push_back(std::make_unique<BYTE[]>(24));
            self->spare.push_back(self->memory.back().get());
        }
        *frame = self->spare.back();
        self->spare.pop_back();
        // The log has not grown yet, so its size is the number of this frame: 100 for the first,
        // 101 for the second.
        std::memset(*frame, 100 + static_cast<int>(self->lent.size()), 24);
        *size = 24;
        self->lent.push_back(*frame);
        return 0;
    }
    static void GiveBack(void* user, BYTE* frame) {
        auto* self = static_cast<Lender*>(user);
        std::lock_guard guard(self->lock);
        self->givenBack.push_back(frame);
        // Only now may the buffer be overwritten by a later call. Until then the receiver can
        // still be reading it.
        self->spare.push_back(frame);
    }
};

// A push source in a graph of its own, with a lender of frames for its video pin.
struct LendingGraph {
    explicit LendingGraph(int frames) { lender.frames = frames; }
    // The source found and added to the graph.
    bool Ready() {
        // The chain stops at the first null, so the source is looked up only when both the graph
        // and the filter were made.
        if (!graph || !filter || !(source = PushImageSourceOf(filter.Get()))) return false;
        source->Release(); // the filter reference keeps it
        return graph->AddFilter(filter.Get(), L"Source") == S_OK;
    }
    Recorder recorder; // outlives the graph, whose grabber holds it
    // Declared before the graph and the filter, so it is destroyed after them and its frames
    // outlive the filter that borrows them.
    Lender lender;
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> filter = MakeFilter(CreatePushImageSource);
    CPushImageSource* source = nullptr;
};

TEST(PushSourceLending, LentFramesGoInTheirOwnMemoryOrAreCopiedAndAllComeBackInOrder) {
    // Lent before the pin connects: its own allocator carries the frames in their memory.
    // Lent once connected: the connection's samples get copies.
    for (const bool beforeConnect : {true, false}) {
        SCOPED_TRACE(beforeConnect ? "lent before connecting" : "lent once connected");
        LendingGraph g(6);
        ASSERT_TRUE(g.Ready());
        // The names bind to the members in the order of their declaration, so reordering the
        // fields of LendingGraph would silently change what each name means or break the build.
        auto& [recorder, lender, graph, filter, source] = g;
        const std::vector<BYTE> first = SmallImage();
        ASSERT_TRUE(SourcePostImage(filter.Get(), first.data(), static_cast<DWORD>(first.size()), 0));
        if (beforeConnect) source->videoPin->SetLendCallback(&Lender::Lend, &Lender::GiveBack, &lender);
        GrabberSink sink(graph.Get(), MEDIATYPE_Video, &recorder);
        ASSERT_EQ(sink.ConnectFrom(graph.Get(), PinOf(filter.Get(), 0).Get()), S_OK);
        if (!beforeConnect) source->videoPin->SetLendCallback(&Lender::Lend, &Lender::GiveBack, &lender);
        EXPECT_TRUE(RunToTheEnd(graph.Get()));
        // Takes the lender away once the stream has ended, before its records are checked.
        source->videoPin->SetLendCallback(nullptr, nullptr, nullptr);

        const std::vector<Seen> seen = recorder.Samples();
        ASSERT_EQ(seen.size(), 7u); // the posted image, then each lent frame once
        EXPECT_EQ(seen[0].data, BitsOf(first));
        // The guard is declared after g, so the lock is released before the lender that contains
        // it is destroyed.
        std::lock_guard guard(lender.lock);
        ASSERT_EQ(lender.lent.size(), 6u);
        for (size_t i = 1; i < seen.size(); ++i) {
            // Sample 0 is the posted image, so sample i is lent frame i - 1: sample 1 is filled
            // with 100 and sample 6 with 105.
            EXPECT_EQ(seen[i].data, std::vector<BYTE>(24, static_cast<BYTE>(100 + i - 1))) << i;
            EXPECT_EQ(seen[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << i;
            EXPECT_TRUE(seen[i].sync) << i;
            // The same address means that the lent memory itself travelled to the grabber. With a
            // late lender the addresses must differ, as the bytes were copied.
            EXPECT_EQ(seen[i].memory == lender.lent[i - 1], beforeConnect) << i;
        }
        // Every frame came back, in the order lent, and its memory served the next one.
        EXPECT_EQ(lender.givenBack, lender.lent);
        // Six frames from a single buffer show that each one came back before the next was asked
        // for, on both paths.
        EXPECT_EQ(lender.memory.size(), 1u);
    }
}

TEST(PushSourceLending, AnImagePostedWithoutBitsGivesTheFormatAndTheLenderEveryFrame) {
    LendingGraph g(3);
    ASSERT_TRUE(g.Ready());
    auto& [recorder, lender, graph, filter, source] = g;
    // The headers of a 3 x 2 x 24 file, its size and bits' offset as the whole file's.
    const std::vector<BYTE> file = SmallImage();
    // The headers still name 78 bytes and bits at offset 54. That offset equals the size given
    // here, so the bits would start exactly at the end, which is accepted, while one byte further
    // is refused.
    const std::vector<BYTE> headers(file.begin(), file.begin() + 54);
    ASSERT_TRUE(SourcePostImage(filter.Get(), headers.data(), static_cast<DWORD>(headers.size()), 0));
    // Set before connecting, as there is no image of the source's own that could be sent in place
    // of a lent one.
    source->videoPin->SetLendCallback(&Lender::Lend, &Lender::GiveBack, &lender);
    GrabberSink sink(graph.Get(), MEDIATYPE_Video, &recorder);
    ASSERT_EQ(sink.ConnectFrom(graph.Get(), PinOf(filter.Get(), 0).Get()), S_OK);
    CMediaType mt;
    ASSERT_EQ(source->videoPin->GetMediaType(0, &mt), S_OK);
    ASSERT_EQ(mt.FormatLength(), 88u);
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.Format(), sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biWidth, 3);
    EXPECT_EQ(vih.bmiHeader.biHeight, 2);
    EXPECT_EQ(mt.GetSampleSize(), 24u);
    EXPECT_EQ(vih.dwBitRate, 25u * file.size() * 8); // the whole file's, as the headers name it
    EXPECT_TRUE(RunToTheEnd(graph.Get()));
    source->videoPin->SetLendCallback(nullptr, nullptr, nullptr);

    const std::vector<Seen> seen = recorder.Samples();
    // With full bits posted the image itself comes first and lent frames start at 400000. Here
    // lent frame 0 takes that place and starts at 0.
    ASSERT_EQ(seen.size(), 3u); // each lent frame once, the first too
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].data, std::vector<BYTE>(24, static_cast<BYTE>(100 + i))) << i;
        EXPECT_EQ(seen[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << i;
        EXPECT_TRUE(seen[i].sync) << i;
    }
    std::lock_guard guard(lender.lock);
    EXPECT_EQ(lender.givenBack, lender.lent);
}

TEST_F(PushSourceIntegration, TheAudioPullCallbackFillsSamplesTimedByTheirBytes) {
    // 8000 Hz 16-bit stereo: 32000 bytes a second; one buffer of 3200 bytes lasts 0.1 s.
    const WAVEFORMATEX wf = Stereo16(8000);
    // No data is given: the call fixes the format and the buffer size, which in turn fix the play
    // time of each pulled buffer.
    ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, nullptr, 3200, 0));
    Puller puller;
    // The calls ask for 0.0 to 0.1, then 0.1 to 0.2 twice because of the 1, and the 2 for 0.2 to
    // 0.3 ends the stream without a sample.
    puller.answers = {0, 1, 0}; // then 2
    source_->audioPin->SetPullCallback(&Puller::Pull, &puller);
    GrabberSink sink(graph_.Get(), MEDIATYPE_Audio, &recorder_);
    ASSERT_EQ(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 1).Get()), S_OK);
    ASSERT_TRUE(RunToTheEnd(graph_.Get()));

    // An answer of 1 asks for the same times again; 0 moves on by the buffer's play time.
    const std::vector<std::pair<double, double>> asked = {{0.0, 0.1}, {0.1, 0.2}, {0.1, 0.2}, {0.2, 0.3}};
    ASSERT_EQ(puller.times.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_DOUBLE_EQ(puller.times[i].first, asked[i].first) << i;
        EXPECT_DOUBLE_EQ(puller.times[i].second, asked[i].second) << i;
    }
    const std::vector<Seen> seen = recorder_.Samples();
    // Unlike the video pin there is no posted sample in front, so the callback makes the first one
    // too.
    ASSERT_EQ(seen.size(), 3u); // the last call ended the stream
    const REFERENCE_TIME starts[] = {0, 1000000, 1000000};
    const bool syncs[] = {true, false, true};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, starts[i]) << i;
        EXPECT_EQ(seen[i].stop, starts[i] + 1000000) << i;
        EXPECT_EQ(seen[i].sync, syncs[i]) << i;
        // Sample i comes straight from call i, so the fills are 200, 201 and 202.
        EXPECT_EQ(seen[i].data, std::vector<BYTE>(3200, static_cast<BYTE>(200 + i))) << i;
    }
}

TEST_F(PushSourceIntegration, AFormatWithoutDataStreamsSilence) {
    // 16-bit sound is silent at 0, 8-bit (unsigned) at 0x80.
    for (WORD bits : {WORD(16), WORD(8)}) {
        WAVEFORMATEX wf = Stereo16(8000);
        wf.wBitsPerSample = bits;
        // The fields derived from the depth must follow it, since the play time depends on them: 8
        // bits give blocks of 2 bytes and 16000 bytes a second, 16 bits give 4 and 32000.
        wf.nBlockAlign = static_cast<WORD>(wf.nChannels * bits / 8);
        wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
        ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, nullptr, 3200, 0));
        const BYTE silence = bits == 8 ? 0x80 : 0;
        // The buffer is filled with silence at the time of the post, so it can be checked before
        // any graph runs.
        EXPECT_EQ(std::vector<BYTE>(source_->audioPin->sound.data, source_->audioPin->sound.data + 3200),
                  std::vector<BYTE>(3200, silence))
            << bits;
        // Takes the format back so that the next one starts from an empty pin.
        source_->audioPin->ClearBuffer();
    }

    const WAVEFORMATEX wf = Stereo16(8000);
    ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, nullptr, 3200, 0));
    GrabberSink sink(graph_.Get(), MEDIATYPE_Audio, &recorder_);
    ASSERT_EQ(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 1).Get()), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    // Two samples show that the silence is repeated, with no data and no callback to supply it.
    ASSERT_TRUE(recorder_.WaitForCount(2));
    control_->Stop();
    for (const Seen& s : recorder_.Samples())
        EXPECT_EQ(s.data, std::vector<BYTE>(3200, 0));
}

TEST_F(PushSourceIntegration, AudioPinRepeatsThePostedChunkWithItsTimes) {
    const WAVEFORMATEX wf = Stereo16(44100);
    std::vector<BYTE> chunk(44100);
    // The step of 7 runs through all 256 byte values before it repeats, so a chunk that was
    // shifted or cut short would not compare equal.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<BYTE>(i * 7);
    ASSERT_TRUE(SourcePostSound(filter_.Get(), &wf, chunk.data(), static_cast<DWORD>(chunk.size()), 0));
    GrabberSink sink(graph_.Get(), MEDIATYPE_Audio, &recorder_);
    ASSERT_EQ(sink.ConnectFrom(graph_.Get(), PinOf(filter_.Get(), 1).Get()), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(recorder_.WaitForCount(3));
    control_->Stop();

    // Sound repeats differ from video repeats: each one is a sync point again, and all keep the
    // times 0 to 0.25 s of the chunk.
    for (const Seen& s : recorder_.Samples()) {
        EXPECT_EQ(s.start, 0);
        EXPECT_EQ(s.stop, 2500000);
        EXPECT_TRUE(s.sync);
        EXPECT_EQ(s.data, chunk);
    }
    ComPtr<IAMPushSource> push;
    ASSERT_EQ(PinOf(filter_.Get(), 1)->QueryInterface(IID_IAMPushSource, push.PutVoid()), S_OK);
    REFERENCE_TIME latency = 0;
    EXPECT_EQ(push->GetLatency(&latency), S_OK);
    // The latency is the play time of the chunk posted, 44100 / 176400 s.
    EXPECT_EQ(latency, 2500000);
}

} // namespace
} // namespace push_source_test
