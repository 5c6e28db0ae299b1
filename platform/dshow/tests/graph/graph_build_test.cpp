// Building graphs: the graph's classes, filter names, removal, connection directly and through
// one converter, rendering to the default renderer and choosing a reader by a file's content.
#include "device_fixtures.h"
#include "graph_test_filters.h"

#include "dshow/graph_classes.h"
#include "testing/tempdir.h"

#include <fstream>

namespace graph_test {
namespace {

// The ids differ only in their last byte, which is enough to register each class separately.
DEFINE_GUID(CLSID_TestConvertA, 0x5A0C1001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_TestConvertB, 0x5A0C1001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_TestConvertYuy2, 0x5A0C1001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x03);
DEFINE_GUID(CLSID_TestRenderer, 0x5A0C1001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(CLSID_TestReader, 0x5A0C1001, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);

// Returns the names in the graph's enumeration order, which the tests below rely on when they
// compare whole lists or index into them.
std::vector<std::wstring> FilterNames(IGraphBuilder* graph) {
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> list;
    EXPECT_EQ(graph->EnumFilters(list.Put()), S_OK);
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    // Next returns S_FALSE once fewer filters are left than were asked for, which ends the loop.
    // Each filter it hands out carries a reference that is released below.
    while (list->Next(1, &filter, &fetched) == S_OK) {
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        names.push_back(info.achName);
        // QueryFilterInfo adds a reference to the graph it reports. Keeping it would hold the
        // graph alive after the test.
        if (info.pGraph) info.pGraph->Release();
        filter->Release();
    }
    return names;
}

using device_test::Peer;

class GraphBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
    }
    // Takes over the reference that came with the new filter, so the returned plain pointer stays
    // valid until the fixture goes and the test must not release it. It expects exactly S_OK, so a
    // test that provokes another result has to call AddFilter itself.
    template <class F> F* Add(F* filter, const wchar_t* name) {
        owned.emplace_back();
        owned.back().Attach(static_cast<IBaseFilter*>(filter));
        EXPECT_EQ(graph->AddFilter(filter, name), S_OK);
        return filter;
    }

    ComPtr<IGraphBuilder> graph;
    // Declared after graph and therefore destroyed before it: the test's references go first, then
    // the graph is released.
    std::vector<ComPtr<IBaseFilter>> owned; // the test's references
};

TEST_F(GraphBuild, TheBuiltInClassesAnswerEveryGraphInterfaceOfOneObject) {
    const IID* iids[] = {&IID_IFilterGraph,    &IID_IGraphBuilder,   &IID_IMediaControl, &IID_IMediaEvent,
                         &IID_IMediaEventEx,   &IID_IMediaEventSink, &IID_IMediaSeeking, &IID_IMediaPosition,
                         &IID_IAMGraphStreams, &IID_IMediaFilter,    &IID_IPersist};
    for (const IID* iid : iids) {
        ComPtr<IUnknown> answer;
        ASSERT_EQ(graph->QueryInterface(*iid, answer.PutVoid()), S_OK);
        ComPtr<IUnknown> identity;
        // COM identifies an object by its IUnknown pointer. The other interface pointers of one
        // object may differ, so only these can be compared.
        answer->QueryInterface(IID_IUnknown, identity.PutVoid());
        ComPtr<IUnknown> graphIdentity;
        graph->QueryInterface(IID_IUnknown, graphIdentity.PutVoid());
        EXPECT_EQ(identity.Get(), graphIdentity.Get());
    }
    // The video window is a renderer's: without one the graph says there is none.
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(graph.As(IID_IVideoWindow, &window), S_OK);
    EXPECT_EQ(window->put_Visible(OAFALSE), E_NOINTERFACE);
    ComPtr<ICaptureGraphBuilder2> builder;
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, builder.PutVoid()),
              S_OK);
    // IUnknown is the one interface that may be asked for when aggregating, so the refusal must
    // come from the outer object and not from a wrong interface id.
    ComPtr<IUnknown> outer(graph.Get()), aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(GraphBuild, NamesAreUniqueAndFoundAgain) {
    Inverter* first = Add(Inverter::Create(), L"Tee");
    // Added without the helper because the result is not S_OK. VFW_S_DUPLICATE_NAME is still a
    // success: the filter is in the graph, under a changed name.
    Inverter* second = Inverter::Create();
    owned.emplace_back();
    owned.back().Attach(static_cast<IBaseFilter*>(second));
    EXPECT_EQ(graph->AddFilter(second, L"Tee"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(second, L"Again"), VFW_E_DUPLICATE_NAME); // already in the graph
    // A null name is allowed, and the graph must then make one up, as the check on names[2] shows.
    Add(Inverter::Create(), nullptr);

    const auto names = FilterNames(graph.Get());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], L"Tee");
    EXPECT_NE(names[1], L"Tee");
    // rfind from position 0 can only match at the start, so this asks whether the name begins with
    // "Tee": "Tee 2" gives 0, "My Tee" gives npos.
    EXPECT_EQ(names[1].rfind(L"Tee", 0), 0u);
    EXPECT_FALSE(names[2].empty());

    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(names[1].c_str(), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(second));
    // Names are matched with case, and a failed search leaves a null pointer rather than the
    // filter found before.
    EXPECT_EQ(graph->FindFilterByName(L"tee", found.Put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(found.Get(), nullptr);

    // A removed filter no longer knows the graph, and its name is free again.
    EXPECT_EQ(graph->RemoveFilter(first), S_OK);
    FILTER_INFO info{};
    first->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
    // The fixture still owns a reference, so first is alive and can be removed a second time and
    // added again.
    EXPECT_EQ(graph->RemoveFilter(first), VFW_E_NOT_FOUND);
    EXPECT_EQ(graph->AddFilter(first, L"Tee"), S_OK);
}

TEST_F(GraphBuild, RemoveFilterDisconnectsBothSidesAndLetsTheFilterGo) {
    FrameSource* source = Add(FrameSource::Create({{}}), L"Source");
    // Kept out of the helper so that the test holds just the creating reference and can check the
    // final count.
    auto* inverter = Inverter::Create();
    EXPECT_EQ(graph->AddFilter(inverter, L"Inverter"), S_OK);
    RecordingRenderer* renderer = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Renderer");
    ASSERT_EQ(graph->Connect(source->Pin(0), inverter->In()), S_OK);
    ASSERT_EQ(graph->Connect(inverter->Out(), renderer->In()), S_OK);

    // Both connections must be undone from both ends: the neighbours stay in the graph and must
    // not keep pointing at a filter that has left.
    ASSERT_EQ(graph->RemoveFilter(inverter), S_OK);
    EXPECT_FALSE(Peer(source->Pin(0)));
    EXPECT_FALSE(Peer(renderer->In()));
    EXPECT_FALSE(Peer(inverter->In()));
    EXPECT_FALSE(Peer(inverter->Out()));
    // Release returns the references that remain. Zero proves that the graph and the former peers
    // have let go, so the inverter's pins must be checked before this line.
    EXPECT_EQ(inverter->Release(), 0u); // nothing else holds it
    EXPECT_EQ(FilterNames(graph.Get()).size(), 2u);
}

TEST_F(GraphBuild, ConnectChecksItsPins) {
    FrameSource* source = Add(FrameSource::Create({{}}), L"Source");
    RecordingRenderer* renderer = Add(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)), L"Renderer");
    // Never added to the graph, so the test owns it alone and releases it at the end, where a
    // count of 0 also shows that the refused Connect kept no reference.
    RecordingRenderer* outside = RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video));

    // Connect takes the output pin first, and here the two are swapped.
    EXPECT_EQ(graph->Connect(renderer->In(), source->Pin(0)), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(graph->Connect(source->Pin(0), outside->In()), VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(graph->Connect(nullptr, renderer->In()), E_POINTER);
    // A null media type leaves it to the two pins to agree on one.
    ASSERT_EQ(graph->ConnectDirect(source->Pin(0), renderer->In(), nullptr), S_OK);
    EXPECT_EQ(graph->Connect(source->Pin(0), renderer->In()), VFW_E_ALREADY_CONNECTED);
    // IFilterGraph::Disconnect takes one side only.
    EXPECT_EQ(graph->Disconnect(source->Pin(0)), S_OK);
    EXPECT_FALSE(Peer(source->Pin(0)));
    // The renderer still reports its peer after the source's side is dropped, so a full disconnect
    // takes a call for each pin.
    EXPECT_TRUE(Peer(renderer->In()));
    EXPECT_EQ(graph->Disconnect(renderer->In()), S_OK);
    EXPECT_EQ(outside->Release(), 0u);
}

// Converters of RGB24 to RGB32 (A and B) and of YUY2 to RGB32, available as built-in classes.
class GraphConvert : public GraphBuild {
protected:
    // Each class is registered twice: with COM, so that it can be created, and as a converter,
    // with the merit and name the graph uses. By merit the order is YUY2 first, then B, then A, so
    // the best ranked one is not the one that fits RGB24.
    void SetUp() override {
        GraphBuild::SetUp();
        zt::com::RegisterBuiltinClass(
            CLSID_TestConvertA,
            SubtypeConverter::Creator(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, CLSID_TestConvertA));
        zt::com::RegisterBuiltinClass(
            CLSID_TestConvertB,
            SubtypeConverter::Creator(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, CLSID_TestConvertB));
        zt::com::RegisterBuiltinClass(
            CLSID_TestConvertYuy2,
            SubtypeConverter::Creator(MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, CLSID_TestConvertYuy2));
        zt::dshow::RegisterConverter(CLSID_TestConvertA, MERIT_NORMAL, L"Convert A");
        zt::dshow::RegisterConverter(CLSID_TestConvertB, MERIT_PREFERRED, L"Convert B");
        zt::dshow::RegisterConverter(CLSID_TestConvertYuy2, MERIT_PREFERRED + 1, L"Convert YUY2");
    }
    // The registrations live outside the graph object and would otherwise still be there for later
    // tests. The converter entry goes before its class, so no entry names a class that cannot be
    // created.
    void TearDown() override {
        for (const CLSID* clsid : {&CLSID_TestConvertA, &CLSID_TestConvertB, &CLSID_TestConvertYuy2}) {
            zt::dshow::UnregisterConverter(*clsid);
            zt::com::UnregisterBuiltinClass(*clsid);
        }
    }
    // Gives the class of the filter at the other end of the connection, or GUID_NULL when the pin
    // is unconnected. The filter in PIN_INFO carries a reference, which is released here.
    CLSID InsertedBetween(IPin* out) {
        ComPtr<IPin> peer = Peer(out);
        PIN_INFO info{};
        if (!peer || FAILED(peer->QueryPinInfo(&info))) return GUID_NULL;
        CLSID clsid = GUID_NULL;
        info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
        return clsid;
    }
};

TEST_F(GraphConvert, ConnectInsertsTheBestConverterThatWorksAndStreamsThroughIt) {
    FrameSource* source = Add(FrameSource::Create({{.frames = 3}}), L"Source");
    CMediaType rgb32(&MEDIATYPE_Video);
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    RecordingRenderer* renderer = Add(RecordingRenderer::Create(rgb32), L"Renderer");

    ASSERT_EQ(graph->Connect(source->Pin(0), renderer->In()), S_OK);
    // The YUY2 converter ranks higher but cannot take RGB24: tried, and gone again.
    EXPECT_EQ(InsertedBetween(source->Pin(0)), CLSID_TestConvertB);
    // The converter takes its registered name and comes after the filters added earlier. The exact
    // list also proves that the rejected YUY2 converter was removed.
    EXPECT_EQ(FilterNames(graph.Get()), (std::vector<std::wstring>{L"Source", L"Renderer", L"Convert B"}));

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEvent, &events);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Waits up to 10 seconds for the end of the stream, so a stalled graph fails the test instead
    // of hanging it.
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
    // All three frames arrive in order, so the inserted converter carries the stream and not just
    // the connection.
    EXPECT_EQ(renderer->Frames(), (std::vector<int>{0, 1, 2}));
}

TEST_F(GraphConvert, SwitchedOffClassesAreSkippedAndNoConverterLeavesTheGraphAsItWas) {
    FrameSource* source = Add(FrameSource::Create({{}}), L"Source");
    CMediaType rgb32(&MEDIATYPE_Video);
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    RecordingRenderer* renderer = Add(RecordingRenderer::Create(rgb32), L"Renderer");

    // With B switched off the graph must fall back to A, which has the lower merit. B is switched
    // on again here because TearDown does not do it.
    zt::com::EnableBuiltinClass(CLSID_TestConvertB, false);
    ASSERT_EQ(graph->Connect(source->Pin(0), renderer->In()), S_OK);
    EXPECT_EQ(InsertedBetween(source->Pin(0)), CLSID_TestConvertA);
    zt::com::EnableBuiltinClass(CLSID_TestConvertB, true);

    // No registered converter produces RGB8. The YUY2 one can take this source but not feed the
    // renderer, so an attempt may get halfway and has to be undone.
    FrameSource* yuy2 = Add(FrameSource::Create({{.subtype = MEDIASUBTYPE_YUY2}}), L"YUY2");
    CMediaType rgb8(&MEDIATYPE_Video);
    rgb8.SetSubtype(&MEDIASUBTYPE_RGB8);
    RecordingRenderer* palette = Add(RecordingRenderer::Create(rgb8), L"Palette");
    // Taken after the first connection, so the list already contains Convert A. The comparison
    // then covers only what the failed Connect might leave behind.
    const auto before = FilterNames(graph.Get());
    EXPECT_EQ(graph->Connect(yuy2->Pin(0), palette->In()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(FilterNames(graph.Get()), before);
    EXPECT_FALSE(Peer(yuy2->Pin(0)));
}

TEST_F(GraphBuild, RenderAddsTheDefaultRendererOfThePinsMajorType) {
    // Stands in for the default video renderer. The table of defaults is not part of the graph, so
    // the usual entry is put back at the end.
    zt::com::RegisterBuiltinClass(CLSID_TestRenderer, RecordingRenderer::Creator(MEDIATYPE_Video));
    zt::dshow::RegisterDefaultRenderer(MEDIATYPE_Video, CLSID_TestRenderer, L"Video Renderer");
    // Two output pins: pin 0 sends video, and pin 1 is audio, for the case without a renderer.
    FrameSource* source =
        Add(FrameSource::Create({{}, {.major = MEDIATYPE_Audio, .name = L"Audio"}}), L"Source");

    EXPECT_EQ(graph->Render(source->Pin(0)), S_OK);
    ComPtr<IPin> peer = Peer(source->Pin(0));
    ASSERT_TRUE(peer);
    ComPtr<IBaseFilter> renderer;
    EXPECT_EQ(graph->FindFilterByName(L"Video Renderer", renderer.Put()), S_OK);
    EXPECT_EQ(graph->Render(source->Pin(0)), VFW_E_ALREADY_CONNECTED);
    // No audio renderer is registered: nothing is added.
    zt::dshow::UnregisterDefaultRenderer(MEDIATYPE_Audio);
    EXPECT_EQ(graph->Render(source->Pin(1)), VFW_E_CANNOT_RENDER);
    // Restored at once, as only the one Render call above needs the entry to be missing.
    zt::dshow::RegisterDefaultRenderer(MEDIATYPE_Audio, CLSID_AudioRender, L"Audio Renderer");
    // The source and the video renderer: the failed audio rendering added nothing.
    EXPECT_EQ(FilterNames(graph.Get()).size(), 2u);

    // The default is pointed back at the usual class before the test class goes, so the table
    // never names a class that is no longer registered.
    zt::dshow::RegisterDefaultRenderer(MEDIATYPE_Video, CLSID_VideoRenderer, L"Video Renderer");
    zt::com::UnregisterBuiltinClass(CLSID_TestRenderer);
}

TEST_F(GraphBuild, AddSourceFilterChoosesTheReaderByTheFilesFirstBytes) {
    zt::com::RegisterBuiltinClass(CLSID_TestReader, FileReader::Make);
    // The reader is registered with a function that decides by content whether a file is its own.
    // Both registrations are undone at the end of the test.
    zt::dshow::RegisterSourceReader(CLSID_TestReader, FileReader::Matches);
    zt::testing::TempDir dir;
    const auto write = [&](const char* name, const char* content) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before the graph opens it.
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).wstring();
    };
    // The names are chosen to mislead: the file with the matching content has a neutral extension,
    // and the one named .zt holds something else.
    const std::wstring ours = write("clip.bin", "ZTF1 frames");
    const std::wstring other = write("clip.zt", "RIFF....");

    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(graph->AddSourceFilter(ours.c_str(), L"Clip", reader.Put()), S_OK);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(L"Clip", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), reader.Get());
    // The cast relies on the graph having chosen the test's reader. The path it stored shows that
    // the graph also told it to load the file.
    EXPECT_EQ(static_cast<FileReader*>(reader.Get())->loaded, ours);

    // The name is the file's when none is given; the extension plays no part.
    ComPtr<IBaseFilter> unnamed;
    EXPECT_EQ(graph->AddSourceFilter(ours.c_str(), nullptr, unnamed.Put()), S_OK);
    EXPECT_EQ(graph->FindFilterByName(ours.c_str(), found.Put()), S_OK);
    EXPECT_EQ(graph->AddSourceFilter(other.c_str(), nullptr, unnamed.Put()), VFW_E_UNSUPPORTED_STREAM);
    // unnamed held a reader after the call before, so this checks that a failure does not leave
    // the old pointer behind.
    EXPECT_EQ(unnamed.Get(), nullptr);
    // A missing file gives the system's own error, which keeps it apart from a file that exists
    // but that no reader recognises.
    EXPECT_EQ(graph->AddSourceFilter((dir / "missing.bin").wstring().c_str(), nullptr, unnamed.Put()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Both come from the same file, one named "Clip" and one named by its path. The two failed
    // calls left no filter.
    EXPECT_EQ(FilterNames(graph.Get()).size(), 2u);

    zt::dshow::UnregisterSourceReader(CLSID_TestReader);
    zt::com::UnregisterBuiltinClass(CLSID_TestReader);
}

} // namespace
} // namespace graph_test
