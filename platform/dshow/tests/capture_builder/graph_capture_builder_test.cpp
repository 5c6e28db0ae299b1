// The capture graph builder: its graph, the pin choice of RenderStream, FindInterface up and
// downstream, FindPin and ControlStream.
#include "device_fixtures.h"
#include "filter_fixtures.h"
#include "graph_test_filters.h"

#include "dshow/graph_classes.h"

namespace graph_test {
namespace {

// Builds capture graphs from scripted sources and checks what the builder did by asking which pin
// is connected to which. The fixture puts a three-pin camera in a graph and registers a recording
// renderer and a converter, which the builder may pull in by itself. A test then renders a stream,
// looks up an interface or pin, or sends a control request, and compares the pins' peers and the
// filter count with what it expects. Tests that run the graph also compare the frame numbers the
// sink recorded. The registrations are undone after each test.
DEFINE_GUID(CLSID_CaptureTestRenderer, 0x5A0C1002, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x01);
DEFINE_GUID(CLSID_CaptureTestConvert, 0x5A0C1002, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x02);

using device_test::Peer;
using zt::dshow_test::PinOf;

// COM identity: an object has to return the same pointer each time it is asked for IUnknown, while
// its other interface pointers may differ from one another. Comparing the two IUnknown pointers
// therefore works for an IPin against an IMemInputPin of one pin. Both arguments must be non-null,
// since each is called.
bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> ia, ib;
    a->QueryInterface(IID_IUnknown, ia.PutVoid());
    b->QueryInterface(IID_IUnknown, ib.PutVoid());
    return ia.Get() == ib.Get();
}

// A camera-like source: capture and preview video pins and a capture audio pin, with the
// default video renderer and one RGB24 to RGB32 converter available.
class CaptureBuilder : public device_test::DeviceGraph {
protected:
    // The renderer and converter are registered before any test renders, because the builder finds
    // them through these registrations when a call names no sink or the formats do not match.
    void SetUp() override {
        DeviceGraph::SetUp();
        zt::com::RegisterBuiltinClass(CLSID_CaptureTestRenderer, RecordingRenderer::Creator(MEDIATYPE_Video));
        // Tests fetch the automatically added renderer by this name, and cast it to
        // RecordingRenderer because this class is the registered default.
        zt::dshow::RegisterDefaultRenderer(MEDIATYPE_Video, CLSID_CaptureTestRenderer, L"Video Renderer");
        zt::com::RegisterBuiltinClass(
            CLSID_CaptureTestConvert,
            SubtypeConverter::Creator(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, CLSID_CaptureTestConvert));
        // Comes into play only where an RGB24 output has to reach a sink that wants RGB32; a sink
        // taking any video connects without it.
        zt::dshow::RegisterConverter(CLSID_CaptureTestConvert, MERIT_NORMAL, L"Converter");

        // The order fixes the indexes used throughout: 0 is capture video, 1 is preview video, 2
        // is capture audio, for both Pin(n) and streams[n]. Four frames per video pin means a sink
        // records 0, 1, 2, 3. Attach takes over the reference that Create returns.
        camera.Attach(FrameSource::Create({
            {.frames = 4, .category = &PIN_CATEGORY_CAPTURE, .name = L"Capture"},
            {.frames = 4, .category = &PIN_CATEGORY_PREVIEW, .name = L"Preview"},
            {.major = MEDIATYPE_Audio, .category = &PIN_CATEGORY_CAPTURE, .name = L"Audio"},
        }));
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    }
    // Undoes SetUp so that later tests do not meet these classes. The default renderer is pointed
    // back at the standard one before the test class is unregistered, and the converter entry goes
    // before its class, so no entry names a class that is already gone.
    void TearDown() override {
        zt::dshow::RegisterDefaultRenderer(MEDIATYPE_Video, CLSID_VideoRenderer, L"Video Renderer");
        zt::com::UnregisterBuiltinClass(CLSID_CaptureTestRenderer);
        zt::dshow::UnregisterConverter(CLSID_CaptureTestConvert);
        zt::com::UnregisterBuiltinClass(CLSID_CaptureTestConvert);
        DeviceGraph::TearDown();
    }
    // Hands the new filter's reference to the fixture and returns the concrete pointer, which
    // stays valid until the fixture is destroyed. Any success code passes, since AddFilter may
    // answer VFW_S_DUPLICATE_NAME instead of S_OK when it has to change the name.
    template <class F> F* Add(F* filter, const wchar_t* name) {
        owned.emplace_back();
        owned.back().Attach(static_cast<IBaseFilter*>(filter));
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(filter, name)));
        return filter;
    }
    int FilterCount() { return device_test::FilterCount(graph.Get()); }

    ComPtr<FrameSource> camera;
    // Keeps the filters made by a test alive independently of the graph, so the raw pointers from
    // Add can be used after the graph has stopped.
    std::vector<ComPtr<IBaseFilter>> owned;
};

TEST_F(CaptureBuilder, TheBuilderKeepsTheGraphItWasGivenOrMakesOne) {
    ComPtr<IGraphBuilder> given;
    ASSERT_EQ(builder->GetFiltergraph(given.Put()), S_OK);
    EXPECT_EQ(given.Get(), graph.Get());
    // A second graph is refused even when it is the very one the builder already holds.
    EXPECT_EQ(builder->SetFiltergraph(graph.Get()), E_UNEXPECTED);

    ComPtr<ICaptureGraphBuilder2> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, fresh.PutVoid()),
              S_OK);
    ComPtr<IGraphBuilder> made, again;
    ASSERT_EQ(fresh->GetFiltergraph(made.Put()), S_OK);
    ASSERT_TRUE(made);
    // Asking again must hand back the graph made by the first request, not make another.
    fresh->GetFiltergraph(again.Put());
    EXPECT_EQ(made.Get(), again.Get());
}

// Renders two branches from one camera, capture through an inverter and preview to the default
// renderer, then lets a third attempt fail before running both to the end.
TEST_F(CaptureBuilder, RenderStreamChoosesThePinByCategoryAndTypeAndRunsToCompletion) {
    Inverter* inverter = Add(Inverter::Create(), L"Inverter");
    RecordingRenderer* sink = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Sink");

    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                    static_cast<IBaseFilter*>(camera.Get()), inverter, sink),
              S_OK);
    // The inverter is the direct peer of the capture pin, so nothing was inserted between them.
    EXPECT_TRUE(SameObject(Peer(camera->Pin(0)).Get(), inverter->In()));
    EXPECT_TRUE(SameObject(Peer(inverter->Out()).Get(), sink->In()));
    EXPECT_FALSE(Peer(camera->Pin(1)));
    // The capture pin is taken now; a null sink means the default renderer.
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                    static_cast<IBaseFilter*>(camera.Get()), nullptr, nullptr),
              S_OK);
    ComPtr<IBaseFilter> preview;
    ASSERT_EQ(graph->FindFilterByName(L"Video Renderer", preview.Put()), S_OK);
    EXPECT_TRUE(Peer(camera->Pin(1)));
    // No audio renderer exists: the audio pin stays free and nothing is left behind.
    const int before = FilterCount();
    EXPECT_TRUE(FAILED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio,
                                             static_cast<IBaseFilter*>(camera.Get()), nullptr, nullptr)));
    // An unchanged count shows that the failed audio attempt took back whatever it had added.
    EXPECT_EQ(FilterCount(), before);
    EXPECT_FALSE(Peer(camera->Pin(2)));

    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE); // after both renderers had their end
    ASSERT_EQ(control->Stop(), S_OK);
    // The full list in order shows that no frame was lost, repeated or swapped on the way through
    // the inverter.
    EXPECT_EQ(sink->Frames(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(static_cast<RecordingRenderer*>(preview.Get())->EndOfStreamCount(), 1);
}

// With neither category nor type every output pin is a candidate. The two video pins come first
// but cannot feed an audio sink, so the third pin is the one that ends up connected.
TEST_F(CaptureBuilder, WithoutATypeTheFirstPinThatConnectsIsUsedAndFailedTriesAreUndone) {
    RecordingRenderer* audio = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Audio)), L"Audio sink");
    ASSERT_EQ(
        builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(camera.Get()), nullptr, audio),
        S_OK);
    // The video pins must be free again after their failed attempts, or a later render could not
    // use them.
    EXPECT_FALSE(Peer(camera->Pin(0)));
    EXPECT_FALSE(Peer(camera->Pin(1)));
    EXPECT_TRUE(SameObject(Peer(camera->Pin(2)).Get(), audio->In()));
    // No free pin of that kind is left.
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio,
                                    static_cast<IBaseFilter*>(camera.Get()), nullptr, nullptr),
              E_FAIL);
}

// Uses a second source without a preview pin, because the fixture's camera has one and would never
// need the tee. The steps build on each other: preview inserts the tee, capture takes its other
// output, and later calls find both outputs occupied.
TEST_F(CaptureBuilder, WithoutAPreviewPinASmartTeeOnTheCapturePinServesPreviewAndCapture) {
    FrameSource* capture =
        Add(FrameSource::Create({
                {.category = &PIN_CATEGORY_CAPTURE, .name = L"Capture"},
                {.major = MEDIATYPE_Audio, .category = &PIN_CATEGORY_CAPTURE, .name = L"Audio"},
            }),
            L"Capture only");
    auto* base = static_cast<IBaseFilter*>(capture);
    // A sink restricted to RGB32 forces the registered converter into the preview branch, which a
    // sink for any video would not do.
    CMediaType rgb32(&MEDIATYPE_Video);
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    RecordingRenderer* previewSink = Add(RecordingRenderer::Create(rgb32), L"RGB32 sink");
    RecordingRenderer* captureSink =
        Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Capture sink");

    // Preview first: the tee goes on the free capture pin and its preview output is rendered,
    // through a converter where the sink needs one.
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, base, nullptr, previewSink),
              VFW_S_NOPREVIEWPIN);
    ComPtr<IBaseFilter> tee, converter;
    ASSERT_EQ(graph->FindFilterByName(L"Smart Tee", tee.Put()), S_OK);
    CLSID clsid{};
    tee->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_SmartTee);
    EXPECT_EQ(graph->FindFilterByName(L"Converter", converter.Put()), S_OK);
    // The tee's pins by index: 0 is the input, 1 the capture output, 2 the preview output.
    ComPtr<IPin> teeIn = PinOf(tee.Get(), 0), teeCapture = PinOf(tee.Get(), 1),
                 teePreview = PinOf(tee.Get(), 2);
    EXPECT_TRUE(SameObject(Peer(capture->Pin(0)).Get(), teeIn.Get()));
    ASSERT_TRUE(converter);
    // Pin 0 of the converter is its input, so this checks that the converter sits after the tee's
    // preview output and not before the tee.
    EXPECT_TRUE(SameObject(Peer(PinOf(converter.Get(), 0).Get()).Get(), teePreview.Get()));
    EXPECT_TRUE(Peer(previewSink->In()));
    EXPECT_FALSE(Peer(teeCapture.Get()));

    // Capture then reuses that tee; its outputs are then both taken.
    const int filters = FilterCount();
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, nullptr, captureSink),
              S_OK);
    // The same count means that neither a second tee nor a converter was added; the capture sink
    // takes any video and connects as it is.
    EXPECT_EQ(FilterCount(), filters);
    EXPECT_TRUE(SameObject(Peer(teeCapture.Get()).Get(), captureSink->In()));
    // The null sink would mean the default renderer, which does take video, so the failure comes
    // from there being no free output left.
    for (const GUID* category : {&PIN_CATEGORY_PREVIEW, &PIN_CATEGORY_CAPTURE})
        EXPECT_EQ(builder->RenderStream(category, &MEDIATYPE_Video, base, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(FilterCount(), filters);

    // Audio takes no tee, and has no preview.
    RecordingRenderer* audio = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Audio)), L"Audio sink");
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Audio, base, nullptr, audio), E_FAIL);
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, base, nullptr, audio), S_OK);
    EXPECT_TRUE(SameObject(Peer(capture->Pin(1)).Get(), audio->In()));

    // The capture pin's own interfaces are still found and told through the tee.
    ComPtr<IUnknown> found;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, IID_IAMStreamControl,
                                     found.PutVoid()),
              S_OK);
    EXPECT_TRUE(SameObject(found.Get(), capture->Pin(0)));
    REFERENCE_TIME never = MAXLONGLONG;
    EXPECT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, &never, nullptr, 0, 0),
              S_OK);
    // The request reached the source's own capture stream exactly once, although the tee now
    // stands between that pin and the sink.
    EXPECT_EQ(capture->streams[0]->ControlCalls().size(), 1u);

    // A filter that has a preview pin gets no tee, and a pin given as source is used as it is.
    RecordingRenderer* second = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Second");
    // Returns plain S_OK instead of VFW_S_NOPREVIEWPIN, and the sink is the pin's direct peer, so
    // no tee came in between.
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, camera->Pin(1), nullptr, second), S_OK);
    EXPECT_TRUE(SameObject(Peer(camera->Pin(1)).Get(), second->In()));
}

// Covers the tee's lifetime: a render that fails removes a tee it inserted itself, but leaves one
// that another branch is using.
TEST_F(CaptureBuilder, CaptureFirstPutsTheTeeAndAFailedRenderTakesItAway) {
    FrameSource* capture = Add(FrameSource::Create({{.category = &PIN_CATEGORY_CAPTURE}}), L"Capture only");
    auto* base = static_cast<IBaseFilter*>(capture);
    // Nothing takes video here: the tee put on the way leaves again and the pin is free.
    RecordingRenderer* audio = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Audio)), L"Audio sink");
    // Counted after the audio sink is added, so the only filters that could change the number are
    // those the builder inserts.
    const int filters = FilterCount();
    // Each round must leave the graph as it found it, since the second category starts from the
    // same free capture pin as the first.
    for (const GUID* category : {&PIN_CATEGORY_CAPTURE, &PIN_CATEGORY_PREVIEW}) {
        EXPECT_TRUE(FAILED(builder->RenderStream(category, &MEDIATYPE_Video, base, nullptr, audio)));
        EXPECT_EQ(FilterCount(), filters);
        EXPECT_FALSE(Peer(capture->Pin(0)));
    }

    RecordingRenderer* sink = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Capture sink");
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, nullptr, sink), S_OK);
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(graph->FindFilterByName(L"Smart Tee", tee.Put()), S_OK);
    EXPECT_TRUE(SameObject(Peer(PinOf(tee.Get(), 1).Get()).Get(), sink->In()));
    // A failed preview leaves the tee that capture uses where it is.
    EXPECT_TRUE(FAILED(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, base, nullptr, audio)));
    // Removing the tee here would have cut the working capture branch, and this pin would have
    // lost its peer.
    EXPECT_TRUE(Peer(capture->Pin(0)));
    // The default renderer previews.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, base, nullptr, nullptr),
              VFW_S_NOPREVIEWPIN);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(L"Video Renderer", renderer.Put()), S_OK);

    // Both outputs get every frame and end.
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // The audio sink is in the graph but was never connected, and it must not hold up completion;
    // the wait returns S_OK only if the end arrives within ten seconds.
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    // Five frames here, not the four of the fixture's camera: this source leaves its frame count
    // at the default.
    EXPECT_EQ(sink->Frames(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(static_cast<RecordingRenderer*>(renderer.Get())->EndOfStreamCount(), 1);
}

// Sets up camera, inverter and sink in a row, then asks for interfaces that live at different
// places along it, so the object returned shows how far the search went.
TEST_F(CaptureBuilder, FindInterfaceAsksThePinThenTheFilterThenDownstreamThenUpstream) {
    Inverter* inverter = Add(Inverter::Create(), L"Inverter");
    RecordingRenderer* sink = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Sink");
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                    static_cast<IBaseFilter*>(camera.Get()), inverter, sink),
              S_OK);
    auto* base = static_cast<IBaseFilter*>(camera.Get());

    ComPtr<IUnknown> found;
    // On the capture pin itself.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, IID_IAMStreamControl,
                                     found.PutVoid()),
              S_OK);
    EXPECT_TRUE(SameObject(found.Get(), camera->Pin(0)));
    // On the filter.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, IID_IBaseFilter,
                                     found.PutVoid()),
              S_OK);
    // The pin does not answer for IBaseFilter, so the search moves on to the filter that owns it.
    EXPECT_TRUE(SameObject(found.Get(), base));
    // Downstream: the inverter's input pin.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, base, IID_IMemInputPin,
                                     found.PutVoid()),
              S_OK);
    EXPECT_TRUE(SameObject(found.Get(), inverter->In()));
    // Upstream of the sink: the camera's capture pin reports its category.
    ASSERT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, sink, IID_IKsPropertySet, found.PutVoid()),
              S_OK);
    // The search passes through the inverter and goes on to the camera, so it is not limited to
    // the direct neighbour.
    EXPECT_TRUE(SameObject(found.Get(), camera->Pin(0)));
    // Without a category the search is not held to one direction. The downstream-only search for
    // the same interface below finds nothing, so this success does not come from downstream.
    ASSERT_EQ(builder->FindInterface(nullptr, nullptr, inverter, IID_IKsPropertySet, found.PutVoid()), S_OK);
    // Looking only upstream never answers with the filter itself nor what is downstream.
    EXPECT_EQ(
        builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, inverter, IID_IMemInputPin, found.PutVoid()),
        E_NOINTERFACE);
    // The camera's own capture pin has this interface, as shown above, but nothing lies upstream
    // of the camera and its own pins do not count.
    EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, base, IID_IKsPropertySet, found.PutVoid()),
              E_NOINTERFACE);
    EXPECT_EQ(found.Get(), nullptr);
    EXPECT_EQ(
        builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, inverter, IID_IKsPropertySet, found.PutVoid()),
        E_NOINTERFACE);
    // A category the filter has no pin of finds nothing.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CC, nullptr, base, IID_IBaseFilter, found.PutVoid()),
              E_FAIL);
}

TEST_F(CaptureBuilder, FindPinCountsTheMatchingPins) {
    // FindPin takes an IUnknown because its source may be a filter or a pin; here it is the camera
    // as a filter.
    auto* base = static_cast<IUnknown*>(static_cast<IBaseFilter*>(camera.Get()));
    struct Case {
        const GUID* category;
        const GUID* type;
        // TRUE leaves connected pins out of the count altogether.
        BOOL unconnected;
        // Zero-based position among the pins that match, not among all pins of the filter.
        int num;
        int expected; // pin index, -1 for none
    };
    RecordingRenderer* sink = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Sink");
    // Connecting pin 0 is what makes the unconnected case differ from the others.
    ASSERT_EQ(graph->Connect(camera->Pin(0), sink->In()), S_OK);
    // The capture pins are 0 and 2, so number 0 gives pin 0, number 1 gives pin 2, and number 2 is
    // past the end and gives none. When only unconnected pins count, pin 0 drops out and number 0
    // gives pin 2. The video pins are 0 and 1, so number 1 of those is pin 1.
    const Case cases[] = {
        {&PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, 0},
        {&PIN_CATEGORY_CAPTURE, nullptr, FALSE, 1, 2},
        {&PIN_CATEGORY_CAPTURE, nullptr, TRUE, 0, 2},
        {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, FALSE, 0, 2},
        {nullptr, &MEDIATYPE_Video, FALSE, 1, 1},
        {&PIN_CATEGORY_VBI, nullptr, FALSE, 0, -1},
        {&PIN_CATEGORY_CAPTURE, nullptr, FALSE, 2, -1},
    };
    for (const Case& c : cases) {
        ComPtr<IPin> pin;
        const HRESULT hr =
            builder->FindPin(base, PINDIR_OUTPUT, c.category, c.type, c.unconnected, c.num, pin.Put());
        if (c.expected < 0) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(pin.Get(), nullptr);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(pin.Get(), camera->Pin(c.expected)) << "pin " << c.expected;
        }
    }
    ComPtr<IPin> pin;
    // The camera has outputs only, so even the loosest search for an input fails.
    EXPECT_EQ(builder->FindPin(base, PINDIR_INPUT, nullptr, nullptr, FALSE, 0, pin.Put()), E_FAIL);
}

// Sends one request to the whole category and then one narrowed by type and filter, and reads from
// each stream's recorded calls who was told.
TEST_F(CaptureBuilder, ControlStreamTellsThePinsOfTheCategory) {
    // Reference time counts in units of 100 nanoseconds, so this is 5 seconds.
    REFERENCE_TIME stop = 50'000'000;
    // With neither type nor filter given, both capture pins, video and audio, receive the request;
    // the preview pin must not.
    EXPECT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &stop, 0, 0), S_OK);
    for (int pin : {0, 2}) {
        const auto calls = camera->streams[pin]->ControlCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].startGiven); // now
        EXPECT_TRUE(calls[0].stopGiven);
        EXPECT_EQ(calls[0].stop, stop);
    }
    EXPECT_TRUE(camera->streams[1]->ControlCalls().empty());

    REFERENCE_TIME never = MAXLONGLONG;
    EXPECT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                     static_cast<IBaseFilter*>(camera.Get()), &never, nullptr, 0, 0),
              S_OK);
    const auto calls = camera->streams[0]->ControlCalls();
    // The first request is still in the list, so the new one is at index 1. The audio stream stays
    // at one call because the video type excluded it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].start, MAXLONGLONG);
    EXPECT_FALSE(calls[1].stopGiven);
    EXPECT_EQ(camera->streams[2]->ControlCalls().size(), 1u);
    EXPECT_EQ(builder->ControlStream(&PIN_CATEGORY_CC, nullptr, nullptr, nullptr, nullptr, 0, 0), E_FAIL);
}

} // namespace
} // namespace graph_test
