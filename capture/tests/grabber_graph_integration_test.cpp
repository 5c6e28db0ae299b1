// The grabber in running graphs of the media runtime: a synthetic camera's frames through the
// system sample grabber or the library's own grab filter into a null renderer, on the camera's
// streaming thread under the real clock.
#include "grabber_fixtures.h"
#include "own_filter_fixtures.h"
#include "ZTGrabFilter.h"

#include "com/ptr.h"
#include "testing/filter_harness.h"

#include <dshow/devices.h>
#include <dshow/filters.h>
#include <dshow/graph_classes.h>

#include <gtest/gtest.h>

namespace grabber_graph_integration_test {
namespace {

using namespace grabber_test;
using zt::com::ComPtr;

// Frame i is expected at i / 50 seconds, so frame 3 at 0.06.
constexpr int kFps = 50;
// A 64-pixel RGB24 row takes 192 bytes, already a multiple of four, so the rows carry no padding.
// The tests rely on this when they use kWidth * 3 as the stride and 64 * 48 * 3 = 9216 bytes as
// the picture size; a width such as 62 would need padded strides.
constexpr LONG kWidth = 64, kHeight = 48;

// Finds the camera the way an application would, through the system device enumerator and its
// moniker. Returns null when a step fails, so the caller has to check the result. The synthetic
// device list stays set afterwards and has to be reset by the test.
ComPtr<IBaseFilter> OnlyCamera() {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.push_back(zt::dshow::SyntheticCamera{
        .friendlyName = L"Grabber Camera", .formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, kFps}}});
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     devEnum.PutVoid());
    ComPtr<IEnumMoniker> monikers;
    ComPtr<IMoniker> moniker;
    ComPtr<IBaseFilter> camera;
    // CreateClassEnumerator answers S_FALSE with a null enumerator when the category is empty.
    // That counts as success, so the comparison has to be with S_OK before monikers is used.
    if (devEnum &&
        devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) == S_OK &&
        monikers->Next(1, moniker.Put(), nullptr) == S_OK)
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.PutVoid());
    return camera;
}

// The library's grab filter, held by the caller.
ComPtr<IBaseFilter> NewGrabFilter() {
    return own_filter_test::MakeFilter(CreateGrabFilter);
}

using own_filter_test::PinOf;

// Which implementation of ISampleGrabber a run uses. Past the creation of the filter, the test
// body is the same for both.
enum class Grabber { System, Own };

class GrabberGraphIntegration : public ::testing::TestWithParam<Grabber> {
protected:
    // TearDown also runs after a failed ASSERT has left the test body, so the synthetic camera
    // does not leak into the next test.
    void TearDown() override { zt::dshow::ResetSyntheticDevices(); }
};

TEST_P(GrabberGraphIntegration, EveryCameraFrameReachesTheHostInOrderWithItsHeaderTimePngAndKeptCopy) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, builder.PutVoid()),
              S_OK);
    // The builder has to be given this graph before RenderStream, or it would not work on the
    // graph that holds the filters added below.
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    ComPtr<IBaseFilter> camera = OnlyCamera();
    ASSERT_TRUE(camera);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);

    ComPtr<IBaseFilter> grabFilter;
    // The result of CoCreateInstance is not looked at here; the null check after the branches
    // covers both ways of making the filter.
    if (GetParam() == Grabber::System)
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         grabFilter.PutVoid());
    else
        grabFilter = NewGrabFilter();
    ASSERT_TRUE(grabFilter);
    ComPtr<ISampleGrabber> view;
    ASSERT_EQ(grabFilter.As(IID_ISampleGrabber, &view), S_OK);
    // A partial type: just the major type and subtype are filled in, and the format stays zeroed.
    // It has to be set before the pins are connected, because it decides which connection the
    // grabber accepts.
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
    ASSERT_EQ(graph->AddFilter(grabFilter.Get(), L"Grabber"), S_OK);
    ComPtr<IBaseFilter> sink;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink.PutVoid());
    ASSERT_EQ(graph->AddFilter(sink.Get(), L"Null"), S_OK);
    // Joins the camera's capture pin to the grabber and the grabber to the null renderer in one
    // call.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), grabFilter.Get(),
                                    sink.Get()),
              S_OK);

    // The call allocates the format block of connected. CMediaType makes its own deep copy, so the
    // original can be freed at once while type stays usable for reading frame numbers below.
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(view->GetConnectedMediaType(&connected), S_OK);
    const CMediaType type(connected);
    FreeMediaType(connected);

    // The window's video grabber painting kept frames itself, with PNG images on.
    CZTSampleGrabber g;
    g.sampleGrabber = view.Get();
    g.inplaceMode = 0;
    Host host;
    host.Attach(g);
    host.answer = 1;
    g.SetPngCallback(&Host::ImageCallback, &host);
    // Method 0 asks for SampleCB, which receives the media sample itself, rather than BufferCB.
    // The callback is set before Run because the checks below expect the first recorded frame to
    // be number 0.
    ASSERT_EQ(view->SetCallback(&g, 0), S_OK);

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
    // Run may return S_FALSE while the graph is still on its way to running, so success is tested
    // rather than S_OK.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The outcome is kept and asserted after Stop, so that a wait that times out still stops the
    // streaming thread before the test returns and g and host are destroyed.
    const bool came = host.WaitForVideos(8);
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_TRUE(came);
    // g lives on the stack, so the grabber has to let go of it before the scope ends.
    ASSERT_EQ(view->SetCallback(nullptr, 0), S_OK);

    // More than the eight awaited frames may have come before Stop took effect, so the checks
    // compare against the size of this list instead of a fixed count.
    const auto videos = host.Videos();
    const auto images = host.Images();
    EXPECT_EQ(g.frameCount, videos.size());
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. With the graph stopped, no
    // frame may still be counted as in flight.
    EXPECT_EQ(InterlockedCompareExchange(&framesInFlight, 0, 0), 0);
    EXPECT_FALSE(g.inCallback);
    ASSERT_EQ(images.size(), videos.size());
    const size_t frameBytes = size_t{kWidth} * kHeight * 3;
    for (size_t i = 0; i < videos.size(); ++i) {
        SCOPED_TRACE(i);
        const Host::Video& v = videos[i];
        // The number is read out of the picture itself. Requiring it to equal the index shows that
        // no frame was lost, repeated or reordered on the way.
        EXPECT_EQ(zt::dshow::ReadSyntheticFrameNumber(type, v.data.data(), static_cast<long>(v.size)),
                  static_cast<std::int64_t>(i));
        EXPECT_DOUBLE_EQ(v.time, static_cast<double>(i) / kFps);
        const BITMAPINFOHEADER fmt = HeaderOf(v.format);
        EXPECT_EQ(fmt.biWidth, kWidth);
        EXPECT_EQ(fmt.biHeight, kHeight);
        EXPECT_EQ(fmt.biBitCount, 24);
        // The buffer may be larger than the picture but not smaller, since the PNG comparison
        // below reads whole rows from it.
        ASSERT_GE(v.size, frameBytes);

        EXPECT_DOUBLE_EQ(images[i].time, v.time);
        const Png png = ReadPng(images[i].bytes);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, static_cast<png_uint_32>(kWidth));
        EXPECT_EQ(png.height, static_cast<png_uint_32>(kHeight));
        EXPECT_TRUE(PngShowsFrame(png, v.data.data(), kWidth * 3));
    }
    // The kept frame is the last one the host saw.
    CSingleLock kept(&g.keptLock, TRUE);
    // The sizes have to agree before memcmp reads that many bytes from both buffers.
    ASSERT_EQ(g.keptFrame.count, videos.back().size);
    EXPECT_EQ(0, std::memcmp(g.keptFrame.data, videos.back().data.data(), videos.back().size));
    EXPECT_NE(g.keptTick, 0u);
}

// Cameras that deliver YUY2 or MJPG: the image of each frame is a picture of it all the same.
TEST(GrabberImageIntegration, YuvAndMjpegFramesGiveImagesOfTheFrame) {
    // Each pass builds and drops its own graph, camera and grabber, so nothing connected for YUY2
    // carries over to MJPG.
    for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG}) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_YUY2 ? "YUY2" : "MJPG");
        zt::dshow::SyntheticDevices devices;
        devices.cameras.push_back(zt::dshow::SyntheticCamera{.friendlyName = L"Grabber Camera",
                                                             .formats = {{subtype, kWidth, kHeight, kFps}}});
        zt::dshow::SetSyntheticDevices(devices);
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        ComPtr<ICreateDevEnum> devEnum;
        ComPtr<IEnumMoniker> monikers;
        ComPtr<IMoniker> moniker;
        ComPtr<IBaseFilter> camera;
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                         devEnum.PutVoid());
        ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
        ASSERT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.PutVoid()), S_OK);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
        ComPtr<IBaseFilter> grabFilter, sink;
        CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         grabFilter.PutVoid());
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink.PutVoid());
        ComPtr<ISampleGrabber> view;
        ASSERT_EQ(grabFilter.As(IID_ISampleGrabber, &view), S_OK);
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = subtype;
        ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
        ASSERT_EQ(graph->AddFilter(grabFilter.Get(), L"Grabber"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), L"Null"), S_OK);
        // Graph Connect may insert converters between pins. Since the grabber was told to take
        // just this subtype, the frames reach it in the camera's own format, so making an image of
        // them is left to the code under test. Pin 0 is the grabber's input and pin 1 its output.
        ASSERT_EQ(graph->Connect(PinOf(camera.Get(), 0).Get(), PinOf(grabFilter.Get(), 0).Get()), S_OK);
        ASSERT_EQ(graph->Connect(PinOf(grabFilter.Get(), 1).Get(), PinOf(sink.Get(), 0).Get()), S_OK);

        CZTSampleGrabber g;
        g.sampleGrabber = view.Get();
        Host host;
        host.Attach(g);
        g.SetPngCallback(&Host::ImageCallback, &host);
        ASSERT_EQ(view->SetCallback(&g, 0), S_OK);
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        const bool came = host.WaitForVideos(4);
        ASSERT_EQ(control->Stop(), S_OK);
        ASSERT_TRUE(came);
        ASSERT_EQ(view->SetCallback(nullptr, 0), S_OK);

        // Each image read as the RGB24 frame it shows carries the frame's number.
        const auto videos = host.Videos();
        const auto images = host.Images();
        ASSERT_EQ(images.size(), videos.size());
        const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB);
        // Its format block is needed by each frame number read in the loop, so it is freed after
        // the loop.
        AM_MEDIA_TYPE delivered{};
        ASSERT_EQ(view->GetConnectedMediaType(&delivered), S_OK);
        for (size_t i = 0; i < videos.size(); ++i) {
            SCOPED_TRACE(i);
            const Png png = ReadPng(images[i].bytes);
            ASSERT_TRUE(png.ok);
            ASSERT_EQ(png.width, static_cast<png_uint_32>(kWidth));
            ASSERT_EQ(png.height, static_cast<png_uint_32>(kHeight));
            std::vector<BYTE> bottomUp(size_t{kWidth} * kHeight * 3);
            // PNG rows run top down in RGB order, while an RGB24 frame of positive height runs
            // bottom up in BGR. For x = 0, y = 0, c = 0, the byte at (47 * 64 + 0) * 3 + 0 = 9024,
            // the blue of the last stored row's first pixel, comes from png.rgb[2].
            for (LONG y = 0; y < kHeight; ++y)
                for (LONG x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c)
                        bottomUp[(size_t(kHeight - 1 - y) * kWidth + x) * 3 + c] =
                            png.rgb[(size_t(y) * kWidth + x) * 3 + (2 - c)];
            const auto number = zt::dshow::ReadSyntheticFrameNumber(delivered, videos[i].data.data(),
                                                                    static_cast<long>(videos[i].size));
            // Without this check, two failed reads giving the same negative result would pass as
            // equal below.
            EXPECT_GE(number, 0);
            EXPECT_EQ(
                zt::dshow::ReadSyntheticFrameNumber(rgb, bottomUp.data(), static_cast<long>(bottomUp.size())),
                number);
        }
        FreeMediaType(delivered);
    }
    // This test has no fixture to reset the devices for it.
    zt::dshow::ResetSyntheticDevices();
}

// The lambda makes the test names end in System and Own instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Grabbers, GrabberGraphIntegration, ::testing::Values(Grabber::System, Grabber::Own),
                         [](const auto& info) { return info.param == Grabber::System ? "System" : "Own"; });

// Takes one filter through its states in order: no type set, a type that does not match, a
// matching type, connected, and finally gone while its view is still held. The same source is used
// for each attempt, since a refused Connect leaves it free to try again.
TEST(GrabFilter, RefusesEveryInputUntilAViewSetsTheTypeAndItsViewsOutliveItSafely) {
    ComPtr<IBaseFilter> filter = NewGrabFilter();
    ASSERT_TRUE(filter);
    zt::testing::SourceScript script;
    script.type = VideoType(MEDIASUBTYPE_RGB24, 4, 2, 24, BI_RGB);
    // A raw pointer whose reference the test gives up itself with Release below.
    zt::testing::ScriptedSource* source = zt::testing::ScriptedSource::Create(script);
    ComPtr<IPin> input = PinOf(filter.Get(), 0);
    ASSERT_TRUE(input);
    EXPECT_TRUE(FAILED(source->OutputPin()->Connect(input.Get(), nullptr)));

    ComPtr<ISampleGrabber> view;
    ASSERT_EQ(filter.As(IID_ISampleGrabber, &view), S_OK);
    EXPECT_EQ(view->SetMediaType(nullptr), E_POINTER);
    EXPECT_EQ(view->GetConnectedMediaType(nullptr), E_POINTER);
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB32;
    ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
    EXPECT_TRUE(FAILED(source->OutputPin()->Connect(input.Get(), nullptr))); // another subtype
    // A later SetMediaType replaces the earlier one, so the same input now accepts what it has
    // just refused.
    wanted.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
    ASSERT_EQ(source->OutputPin()->Connect(input.Get(), nullptr), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(view->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.formattype, FORMAT_VideoInfo); // the connection's whole type
    EXPECT_NE(connected.pbFormat, nullptr);
    FreeMediaType(connected);

    // The view's fixed answers.
    void* other = &wanted;
    // other starts out non-null, so the check after this call shows that the refusal cleared it,
    // as COM requires.
    EXPECT_EQ(view->QueryInterface(IID_ISampleGrabber, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    LONG size = 0;
    EXPECT_EQ(view->GetCurrentBuffer(&size, nullptr), E_INVALIDARG);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(view->GetCurrentSample(&sample), E_NOINTERFACE);
    EXPECT_EQ(view->SetOneShot(TRUE), S_OK);
    EXPECT_EQ(view->SetBufferSamples(TRUE), S_OK);

    // IPin::Disconnect acts on its own side alone, so both pins have to be told.
    source->OutputPin()->Disconnect();
    input->Disconnect();
    source->Release();
    // The pin pointer goes before the filter pointer, so that it cannot keep the filter alive past
    // the next line.
    input.Reset();
    filter.Reset(); // the last reference: the view stays, cut off from its filter
    // The view has to notice that its filter is gone and answer with an error instead of reaching
    // into it.
    EXPECT_EQ(view->SetMediaType(&wanted), E_UNEXPECTED);
    EXPECT_EQ(view->SetCallback(nullptr, 0), E_UNEXPECTED);
}

} // namespace

namespace {

// The zeroed subtype acts as a wildcard, but the major type is still compared: the same RGB24
// source is refused under audio and accepted under video.
TEST(GrabFilter, AViewWithoutASubtypeTakesAnyOfItsMajorType) {
    ComPtr<IBaseFilter> filter = NewGrabFilter();
    ASSERT_TRUE(filter);
    ComPtr<ISampleGrabber> view;
    ASSERT_EQ(filter.As(IID_ISampleGrabber, &view), S_OK);
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Audio; // another major type: refused
    ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
    zt::testing::SourceScript script;
    script.type = VideoType(MEDIASUBTYPE_RGB24, 4, 2, 24, BI_RGB);
    zt::testing::ScriptedSource* source = zt::testing::ScriptedSource::Create(script);
    ComPtr<IPin> input = PinOf(filter.Get(), 0);
    EXPECT_TRUE(FAILED(source->OutputPin()->Connect(input.Get(), nullptr)));
    wanted.majortype = MEDIATYPE_Video; // any video, as a grab depth of 0 asks
    ASSERT_EQ(view->SetMediaType(&wanted), S_OK);
    EXPECT_EQ(source->OutputPin()->Connect(input.Get(), nullptr), S_OK);
    source->OutputPin()->Disconnect();
    input->Disconnect();
    source->Release();
}

} // namespace
} // namespace grabber_graph_integration_test
