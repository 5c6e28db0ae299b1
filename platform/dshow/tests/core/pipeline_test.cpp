// A source, an in-place transform and a sink written on the kit, connected and run on their
// streaming thread.
#include "com/ptr.h"
#include "frames.h"
#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>

namespace pipeline_test {
namespace {

using zt::com::ComPtr;
using zt::testing::EventRecorder;
using zt::testing::RecordingSink;
using zt::testing::ScriptedSource;
using zt::testing::SourceScript;
using namespace zt::dshow_test;

// Inverts every byte after the frame number.
class Inverter final : public CTransInPlaceFilter {
public:
    // The caller gets a filter with one reference taken for it. TearDown gives that reference back
    // and expects the count to drop to zero.
    static Inverter* Create() {
        HRESULT hr = S_OK;
        auto* filter = new Inverter(&hr);
        filter->NonDelegatingAddRef();
        return filter;
    }
    HRESULT CheckInputType(const CMediaType* mt) override {
        return *mt->Type() == MEDIATYPE_Video && *mt->Subtype() == MEDIASUBTYPE_RGB24
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Changes the sample in the buffer it arrived in. Bytes 0 to 3 hold the frame number and are
    // skipped, so the tests can still tell the frames apart. A byte of 0x11 becomes 0xEE.
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bound is the sample's data length, not its buffer size. A sample of four bytes or
        // fewer passes unchanged.
        for (LONG i = 4; i < sample->GetActualDataLength(); ++i)
            data[i] ^= 0xFF;
        return S_OK;
    }

private:
    // The last argument declares that Transform modifies the data. That is why a read-only
    // upstream allocator may not be shared with the output.
    explicit Inverter(HRESULT* phr) : CTransInPlaceFilter(L"Inverter", nullptr, GUID_NULL, phr, true) {}
};

// GetPin adds no reference, so callers must not release the result. The inverter's pin 0 is its
// input and pin 1 its output; the source's pin 0 is its output.
IPin* PinOf(CBaseFilter* filter, int n) {
    return filter->GetPin(n);
}

// Asks an input pin for its allocator through IMemInputPin. Called on two connected inputs, it
// shows by pointer comparison whether they share one set of buffers.
ComPtr<IMemAllocator> AllocatorOf(IPin* input) {
    ComPtr<IMemInputPin> memInput;
    EXPECT_EQ(input->QueryInterface(IID_IMemInputPin, memInput.PutVoid()), S_OK);
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(memInput->GetAllocator(allocator.Put()), S_OK);
    return allocator;
}

// Source -> inverter -> sink, connected; torn down and checked for leaks at the end.
class Pipeline : public ::testing::Test {
protected:
    void Build(SourceScript script, bool withInverter = true) {
        source = ScriptedSource::Create(script);
        sink = RecordingSink::Create(CMediaType(&MEDIATYPE_Video));
        if (withInverter) {
            inverter = Inverter::Create();
            // The upstream connection comes first, because an in-place filter cannot connect its
            // output until its input has a type to pass on.
            ASSERT_EQ(PinOf(source, 0)->Connect(PinOf(inverter, 0), nullptr), S_OK);
            ASSERT_EQ(PinOf(inverter, 1)->Connect(sink->InputPin(), nullptr), S_OK);
        } else {
            ASSERT_EQ(PinOf(source, 0)->Connect(sink->InputPin(), nullptr), S_OK);
        }
    }
    // State changes go from the sink up to the source. Each filter is then ready before the one
    // that feeds it starts, and on stopping, downstream filters let go of the streaming thread
    // before the source waits for it.
    std::vector<CBaseFilter*> DownstreamFirst() {
        if (inverter) return {sink, inverter, source};
        // The list leaves out the null inverter, as callers dereference each entry.
        return {sink, source};
    }
    // Pauses the whole chain before running any of it, so no filter runs while a neighbour is
    // still stopped.
    void Run() {
        for (CBaseFilter* f : DownstreamFirst())
            ASSERT_EQ(f->Pause(), S_OK);
        for (CBaseFilter* f : DownstreamFirst())
            ASSERT_EQ(f->Run(0), S_OK);
    }
    // Uses EXPECT rather than ASSERT so that one failure does not keep the remaining filters from
    // being stopped. Tests may call it before TearDown does, so stopping a stopped filter must
    // also give S_OK.
    void Stop() {
        for (CBaseFilter* f : DownstreamFirst())
            EXPECT_EQ(f->Stop(), S_OK);
    }
    // The order matters: pins refuse to disconnect until their filter is stopped, and connected
    // pins hold references to each other that would keep the final Release from reaching zero.
    void TearDown() override {
        if (!source) return;
        Stop();
        // Disconnecting one pin does not disconnect its peer, so both ends of each connection are
        // visited.
        for (CBaseFilter* f : DownstreamFirst())
            for (int i = 0; i < f->GetPinCount(); ++i)
                PinOf(f, i)->Disconnect();
        // Nothing else holds a filter: the last Release frees each.
        for (CBaseFilter* f : DownstreamFirst())
            EXPECT_EQ(f->Release(), 0u);
    }

    // Each pointer carries the reference its Create took. A null source means Build did not run,
    // and a null inverter means the short pipeline.
    ScriptedSource* source = nullptr;
    Inverter* inverter = nullptr;
    RecordingSink* sink = nullptr;
};

TEST_F(Pipeline, DeliversEveryFrameInOrderTransformedThenEndOfStream) {
    Build(Frames(5));
    // The type the source offers is the one every connection agreed on.
    AM_MEDIA_TYPE agreed{};
    ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&agreed), S_OK);
    // CMediaType takes its own copy of the format block, so the block in agreed still has to be
    // freed below.
    EXPECT_TRUE(CMediaType(agreed) == FrameType());
    FreeMediaType(agreed);
    // One allocator from the source through the in-place filter to the sink.
    EXPECT_EQ(AllocatorOf(PinOf(inverter, 0)).Get(), AllocatorOf(sink->InputPin()).Get());

    Run();
    // Stopping earlier could cut the stream short, so the test waits for the end before it counts
    // frames.
    ASSERT_TRUE(sink->WaitForEndOfStream());
    Stop();
    EXPECT_FALSE(source->StreamThreadExists()); // Stop joined the streaming thread

    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& s = samples[i];
        ASSERT_EQ(s.data.size(), static_cast<size_t>(kFrameBytes));
        int number;
        // The inverter left these four bytes alone, so they still hold the number the source
        // wrote.
        std::memcpy(&number, s.data.data(), sizeof number);
        EXPECT_EQ(number, i);
        EXPECT_EQ(s.data.back(), static_cast<BYTE>(kFill ^ 0xFF));
        EXPECT_EQ(s.timeResult, S_OK);
        // Frames follow each other without gaps: frame 2 runs from 2 * kFrameTime to 3 *
        // kFrameTime. Media time counts whole frames instead.
        EXPECT_EQ(s.start, i * kFrameTime);
        EXPECT_EQ(s.stop, (i + 1) * kFrameTime);
        EXPECT_EQ(s.mediaStart, i);
        EXPECT_TRUE(s.syncPoint);
    }
    EXPECT_EQ(sink->EndOfStreamCount(), 1);
    EXPECT_EQ(source->ChangedUpstream(), 5); // transformed in the shared buffers
}

TEST_F(Pipeline, ReadOnlyUpstreamBuffersAreCopiedBeforeTheyAreChanged) {
    SourceScript script = Frames(3);
    script.readOnly = true;
    Build(script);
    // The inverter may not write into read-only buffers, so its two sides must use different
    // allocators, and the source later finds none of its frames changed.
    EXPECT_NE(AllocatorOf(PinOf(inverter, 0)).Get(), AllocatorOf(sink->InputPin()).Get());
    Run();
    ASSERT_TRUE(sink->WaitForEndOfStream());
    Stop();
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(samples[i].data.back(), static_cast<BYTE>(kFill ^ 0xFF));
        EXPECT_EQ(samples[i].start, i * kFrameTime); // properties copied with the data
        EXPECT_TRUE(samples[i].syncPoint);
    }
    EXPECT_EQ(source->ChangedUpstream(), 0);
}

TEST_F(Pipeline, FillBufferErrorEndsTheStreamAndRaisesErrorAbort) {
    SourceScript script = Frames(10);
    // Frames count from zero, so frames 0 and 1 arrive and the third fill fails. That gives the
    // two samples expected below.
    script.failAt = 2;
    script.failure = E_OUTOFMEMORY;
    Build(script, false);
    EventRecorder* graph = EventRecorder::Create();
    // Joined before Run so that the source has somewhere to send its event. The sink joins no
    // graph, so the single event expected below is the source's.
    ASSERT_EQ(source->JoinFilterGraph(graph, L"source"), S_OK);
    Run();
    ASSERT_TRUE(sink->WaitForEndOfStream());
    // End of stream and the error event are separate signals, so seeing one does not prove that
    // the other has arrived.
    ASSERT_TRUE(graph->WaitForEvent(EC_ERRORABORT));
    Stop();
    EXPECT_EQ(sink->Samples().size(), 2u);
    const auto events = graph->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].param1, E_OUTOFMEMORY);
    FILTER_INFO info{};
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"source");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph));
    // QueryFilterInfo added a reference to the graph. Without this Release the count below would
    // not reach zero.
    info.pGraph->Release();
    // A filter keeps its graph pointer without a reference, so it must let go before the recorder
    // is freed; TearDown still uses the source afterwards.
    source->JoinFilterGraph(nullptr, nullptr);
    EXPECT_EQ(graph->Release(), 0u);
}

TEST_F(Pipeline, StopReturnsWhileTheStreamWaitsForAFreeBuffer) {
    // With this many frames the stream cannot end by itself while the test runs.
    Build(Frames(INT_MAX), false);
    sink->HoldSamples(true); // every buffer stays downstream: the source blocks in GetBuffer
    Run();
    ASSERT_TRUE(sink->WaitForSamples(3));
    // Only the source is stopped while the sink still holds the buffers, so Stop itself has to
    // wake the blocked GetBuffer. Another thread makes the call so that the wait can have a limit.
    auto stopped = std::async(std::launch::async, [&] { return source->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), S_OK);
    EXPECT_FALSE(source->StreamThreadExists());
    EXPECT_EQ(sink->Samples().size(), 3u);
    sink->ReleaseHeld();
}

TEST_F(Pipeline, FlushAndStoppedStatesRefuseSamples) {
    Build(Frames(1));
    Run();
    ASSERT_TRUE(sink->WaitForEndOfStream());

    HRESULT hr = S_OK;
    // The allocator starts without a reference; the interface query below takes the first one for
    // the ComPtr, which then owns it. Its sample lets the test call Receive directly, apart from
    // the source's stream.
    auto* spare = new CMemAllocator(L"spare", nullptr, &hr);
    ComPtr<IMemAllocator> allocator;
    spare->NonDelegatingQueryInterface(IID_IMemAllocator, allocator.PutVoid());
    ALLOCATOR_PROPERTIES props{1, kFrameBytes, 1, 0}, actual{};
    allocator->SetProperties(&props, &actual);
    // GetBuffer fails on an allocator that is not committed.
    allocator->Commit();
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    ComPtr<IMemInputPin> input;
    PinOf(inverter, 0)->QueryInterface(IID_IMemInputPin, input.PutVoid());

    // A flush passes downstream; samples during it are refused without an error.
    ASSERT_EQ(PinOf(inverter, 0)->BeginFlush(), S_OK);
    EXPECT_EQ(sink->BeginFlushCount(), 1);
    EXPECT_EQ(input->Receive(sample.Get()), S_FALSE);
    ASSERT_EQ(PinOf(inverter, 0)->EndFlush(), S_OK);
    EXPECT_EQ(input->Receive(sample.Get()), S_OK);
    // One frame came from the source and one from the Receive after EndFlush. The refused sample
    // is not counted.
    EXPECT_EQ(sink->Samples().size(), 2u);

    Stop();
    EXPECT_EQ(input->Receive(sample.Get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(sink->Samples().size(), 2u);
}

TEST_F(Pipeline, ConnectionsFollowTheRules) {
    Build(Frames(1));
    EXPECT_EQ(PinOf(source, 0)->Connect(sink->InputPin(), nullptr), VFW_E_ALREADY_CONNECTED);

    // A second inverter: its output cannot connect before its input, and two outputs never do.
    Inverter* second = Inverter::Create();
    RecordingSink* audio = RecordingSink::Create(CMediaType(&MEDIATYPE_Audio));
    EXPECT_TRUE(FAILED(PinOf(second, 1)->Connect(audio->InputPin(), nullptr)));
    EXPECT_TRUE(FAILED(PinOf(second, 1)->Connect(PinOf(inverter, 1), nullptr)));
    // A non-null start value proves that a failing ConnectedTo clears the pointer.
    IPin* connected = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(PinOf(second, 1)->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(connected, nullptr);

    // Pins answer for their filter and direction; FindPin knows their names.
    PIN_INFO info{};
    ASSERT_EQ(PinOf(inverter, 1)->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(inverter));
    info.pFilter->Release();
    ComPtr<IPin> found;
    EXPECT_EQ(inverter->FindPin(info.achName, found.Put()), S_OK);
    EXPECT_EQ(found.Get(), PinOf(inverter, 1));
    EXPECT_EQ(inverter->FindPin(L"nothing", found.Put()), VFW_E_NOT_FOUND);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(inverter->EnumPins(pins.Put()), S_OK);
    IPin* both[3] = {};
    ULONG fetched = 0;
    // Asking for three of two pins gives S_FALSE with both delivered, each with a reference to
    // release.
    EXPECT_EQ(pins->Next(3, both, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    both[0]->Release();
    both[1]->Release();

    // Unconnected filters change state without streaming.
    ScriptedSource* idle = ScriptedSource::Create(Frames(1));
    for (CBaseFilter* f : {static_cast<CBaseFilter*>(second), static_cast<CBaseFilter*>(idle)}) {
        EXPECT_EQ(f->Run(0), S_OK);
        FILTER_STATE state;
        EXPECT_EQ(f->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(f->Stop(), S_OK);
    }
    EXPECT_FALSE(idle->StreamThreadExists());
    EXPECT_EQ(idle->Release(), 0u);

    // Running pins stay connected.
    Run();
    // The attempt is made while the filter runs. TearDown can disconnect the same pin because it
    // stops the filters first.
    EXPECT_EQ(PinOf(inverter, 1)->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(audio->Release(), 0u);
}

} // namespace
} // namespace pipeline_test
