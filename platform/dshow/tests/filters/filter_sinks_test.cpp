// The null renderer and the smart tee on running chains.
#include "filter_fixtures.h"
#include "frames.h"

#include <gtest/gtest.h>

#include <string>

namespace filter_sinks_test {
namespace {

using namespace zt::dshow_test;
using zt::testing::EventRecorder;
using zt::testing::RecordingSink;
using zt::testing::ScriptedSource;

// Runs scripted frames into filters that end or split a stream and checks what comes out. The null
// renderer has no output, so its test watches for the completion event; the smart tee's test
// compares what two recording sinks received. Filters start from the downstream end, so that each
// is ready before the source sends, and the results are read after all have stopped.
TEST(NullRenderer, TakesAnyTypeAndCompletesAtTheEndOfTheStreamWhileRunning) {
    ScriptedSource* source = ScriptedSource::Create(Frames(4));
    ComPtr<IBaseFilter> renderer = CreateFilter(CLSID_NullRenderer);
    ASSERT_TRUE(renderer);
    EventRecorder* events = EventRecorder::Create();
    // The recorder stands in as the filter's graph, since a renderer reports completion to the
    // graph it has joined.
    ASSERT_EQ(renderer->JoinFilterGraph(events, L"Null"), S_OK);
    ComPtr<IPin> in = PinOf(renderer.Get(), 0);
    ASSERT_EQ(source->OutputPin()->Connect(in.Get(), nullptr), S_OK);

    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(events->WaitForEvent(EC_COMPLETE));
    source->Stop();
    renderer->Stop();
    const auto recorded = events->Events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].param1, S_OK);
    EXPECT_EQ(recorded[0].param2, reinterpret_cast<LONG_PTR>(renderer.Get())); // so the graph counts it

    source->OutputPin()->Disconnect();
    in->Disconnect();
    // A filter holds no counted reference to its graph, so it has to leave before the recorder is
    // released.
    renderer->JoinFilterGraph(nullptr, nullptr);
    source->Release();
    events->Release();
}

// Expects capture to be a complete, timed copy and preview an ordered subset without times. Pins
// are taken by position: input, capture, preview.
TEST(SmartTee, CopiesEveryFrameToCaptureAndUntimedFramesToPreview) {
    ScriptedSource* source = ScriptedSource::Create(Frames(6));
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_SmartTee);
    ASSERT_TRUE(tee);
    RecordingSink* capture = RecordingSink::Create(CMediaType());
    RecordingSink* preview = RecordingSink::Create(CMediaType());
    ComPtr<IPin> in = PinOf(tee.Get(), 0), captureOut = PinOf(tee.Get(), 1), previewOut = PinOf(tee.Get(), 2);

    const wchar_t* names[] = {L"Input", L"Capture", L"Preview"};
    IPin* pins[] = {in.Get(), captureOut.Get(), previewOut.Get()};
    for (int i = 0; i < 3; ++i) {
        PIN_INFO info{};
        ASSERT_EQ(pins[i]->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.achName), names[i]);
        EXPECT_EQ(info.dir, i == 0 ? PINDIR_INPUT : PINDIR_OUTPUT);
        info.pFilter->Release();
    }
    // The outputs carry the input's type, so they wait for it.
    EXPECT_TRUE(FAILED(captureOut->Connect(capture->InputPin(), nullptr)));
    ASSERT_EQ(source->OutputPin()->Connect(in.Get(), nullptr), S_OK);
    ASSERT_EQ(captureOut->Connect(capture->InputPin(), nullptr), S_OK);
    ASSERT_EQ(previewOut->Connect(preview->InputPin(), nullptr), S_OK);

    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{capture, preview, tee.Get(), source})
        ASSERT_EQ(f->Run(0), S_OK);
    // The two branches end independently, so both are awaited before anything stops.
    ASSERT_TRUE(capture->WaitForEndOfStream());
    ASSERT_TRUE(preview->WaitForEndOfStream());
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{capture, preview, tee.Get(), source})
        f->Stop();

    const auto captured = capture->Samples();
    ASSERT_EQ(captured.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(FrameNumber(captured[i].data), i);
        EXPECT_EQ(captured[i].data.size(), static_cast<size_t>(kFrameBytes));
        EXPECT_EQ(captured[i].timeResult, S_OK);
        // Times must come through unchanged: frame 2 runs from 2 to 3 times kFrameTime.
        EXPECT_EQ(captured[i].start, i * kFrameTime);
        EXPECT_EQ(captured[i].stop, (i + 1) * kFrameTime);
        EXPECT_TRUE(captured[i].syncPoint);
    }
    // Preview may skip a frame when its buffers are busy, never reorder or time one.
    const auto previewed = preview->Samples();
    ASSERT_GE(previewed.size(), 1u);
    int last = -1;
    for (const auto& s : previewed) {
        // Starting at -1 lets frame 0 pass. Numbers 0, 2, 5 are fine, while 0, 2, 2 or 0, 2, 1
        // fail.
        EXPECT_GT(FrameNumber(s.data), last);
        last = FrameNumber(s.data);
        // The frame number serves as the index into captured, where the loop above expects frame i
        // at position i.
        EXPECT_EQ(s.data, captured[last].data);
        EXPECT_EQ(s.timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    }

    // Covers both ends of all three links, as Disconnect clears one pin alone.
    for (IPin* pin : {source->OutputPin(), in.Get(), captureOut.Get(), previewOut.Get(), capture->InputPin(),
                      preview->InputPin()})
        pin->Disconnect();
    source->Release();
    capture->Release();
    preview->Release();
}

} // namespace
} // namespace filter_sinks_test
