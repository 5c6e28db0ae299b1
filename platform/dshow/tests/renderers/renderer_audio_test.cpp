// The Audio Renderer in a graph under the manual clock.
#include "com/activation.h"
#include "renderer_test_util.h"
#include "frames.h"
#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

namespace renderer_audio_test {
namespace {

using zt::com::ComPtr;
using namespace zt::dshow_test;

// Plays scripted PCM sound through the renderer the graph picks, and asks the input pin of a lone
// renderer which media types it takes. Both tests share one 8 kHz mono 16-bit type. In the
// playback test the manual clock moves only from one pending wait to the next, so the completion
// time can be compared exactly.
CMediaType PcmType() {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 1;
    wave.nSamplesPerSec = 8000;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = 2;
    wave.nAvgBytesPerSec = 16000;
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // 1600 bytes at 16000 bytes a second last 100 ms, matching the frameTime scripted below;
    // change them together.
    mt.SetSampleSize(1600);
    mt.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof wave);
    return mt;
}

TEST(AudioRenderer, CompletesWhenTheLastBufferHasPlayedOut) {
    // Declared before the graph, so it is destroyed after it.
    zt::testing::ManualClock clock;
    RendererGraph g;
    ASSERT_NO_FATAL_FAILURE(MakeGraph(g));
    auto& [graph, control, events] = g;

    zt::testing::SourceScript script;
    script.type = PcmType();
    script.frames = 3;
    script.frameTime = 1'000'000; // 100 ms of sound each
    ComPtr<zt::testing::ScriptedSource> source;
    source.Attach(zt::testing::ScriptedSource::Create(script));
    ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
    // The default renderer of audio is the Audio Renderer.
    ASSERT_EQ(graph->Render(source->OutputPin()), S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(L"Audio Renderer", renderer.Put()), S_OK);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AudioRender);

    const auto start = clock.NowMs();
    ASSERT_EQ(control->Run(), S_OK);
    // Step the clock from one renderer wait to the next until the graph completes.
    std::uint64_t completedAt = 0;
    // A false poll means a wait is pending or the real-time limit passed. After ten steps without
    // completion, completedAt stays 0 and the comparison below fails.
    for (int step = 0; step < 10 && !completedAt; ++step) {
        if (PollUntilDoneOrWaiting([&] { return TakeComplete(events.Get()); })) {
            completedAt = clock.NowMs() - start;
            break;
        }
        ASSERT_TRUE(clock.AdvanceToNextWait());
    }
    // Three buffers of 100 ms: completion counts from the end of the last one, not its start at
    // 200 ms.
    EXPECT_EQ(completedAt, 300u);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST(AudioRenderer, RefusesWhatIsNotPcm) {
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.PutVoid()),
              S_OK);
    ComPtr<IPin> in;
    ASSERT_EQ(renderer->FindPin(L"In", in.Put()), S_OK);
    CMediaType pcm = PcmType();
    EXPECT_EQ(in->QueryAccept(&pcm), S_OK);
    CMediaType video = FrameType();
    EXPECT_NE(in->QueryAccept(&video), S_OK);
    // Major type and subtype match the accepted type; only the format block is absent, so that
    // alone must cause the refusal.
    CMediaType noFormat(&MEDIATYPE_Audio);
    noFormat.SetSubtype(&MEDIASUBTYPE_PCM);
    EXPECT_NE(in->QueryAccept(&noFormat), S_OK);
}

} // namespace
} // namespace renderer_audio_test
