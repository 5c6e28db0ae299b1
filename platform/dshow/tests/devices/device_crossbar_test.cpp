// Crossbars, the TV tuner and TV audio upstream of the synthetic devices: added and connected by
// the capture graph builder, found by FindInterface, and routed the way the capture library walks
// them, with the routed input visible in the camera's frames.
#include "device_fixtures.h"

#include <testing/clock.h>
#include <testing/filter_harness.h>

namespace device_crossbar_test {
namespace {

using namespace device_test;

namespace {

// One crossbar's part of a route, as the capture library's router records it.
struct Level {
    // A counted reference, so a recorded route stays usable after the walk that found it has
    // returned.
    ComPtr<IAMCrossbar> crossbar;
    // The first four are pin indexes on this crossbar. A related index names the audio pin that
    // goes with the video pin, or is -1 where there is none. The last two are PhysConn types.
    long videoIn, videoOut, relatedIn, relatedOut, inType, outType;
};
using Route = std::vector<Level>; // most upstream first

// Counts the pins of one direction only, which matches how a crossbar numbers its inputs and
// outputs, each from 0. NthPin's first null ends the loop, and -1 then means that the pin is not
// on this filter.
long IndexAmong(IBaseFilter* filter, PIN_DIRECTION dir, IPin* pin) {
    for (int i = 0;; ++i) {
        ComPtr<IPin> candidate = NthPin(filter, dir, i);
        if (!candidate) return -1;
        if (candidate.Get() == pin) return i;
    }
}

// The router's walk: from an input pin up through the crossbar feeding it, one route per video
// input that can be routed, following further crossbars; S_FALSE where no crossbar feeds the pin
// (E_FAIL at the start).
HRESULT BuildRoutes(IPin* start, size_t depth, std::vector<Level>& levels, std::vector<Route>& routes) {
    // The start is an input pin, so its peer is the output pin of whatever feeds it.
    ComPtr<IPin> out = Peer(start);
    ComPtr<IBaseFilter> filter = out ? FilterOf(out.Get()) : nullptr;
    ComPtr<IAMCrossbar> crossbar;
    // Stops at an unconnected pin or at a filter that is not a crossbar, such as a tuner. Below
    // the first level, S_FALSE tells the caller that the route ends at its own input.
    if (!filter || FAILED(filter->QueryInterface(IID_IAMCrossbar, crossbar.PutVoid())))
        return depth == 0 ? E_FAIL : S_FALSE;
    const long output = IndexAmong(filter.Get(), PINDIR_OUTPUT, out.Get());
    long outRelated = 0, outType = 0, outputs = 0, inputs = 0;
    crossbar->get_CrossbarPinInfo(FALSE, output, &outRelated, &outType);
    crossbar->get_PinCounts(&outputs, &inputs);
    for (long i = 0; i < inputs; ++i) {
        long inRelated = 0, inType = 0;
        crossbar->get_CrossbarPinInfo(TRUE, i, &inRelated, &inType);
        // PhysConn numbers the audio connectors from PhysConn_Audio_Tuner upwards, so one
        // comparison drops every audio input. CanRoute says no with S_FALSE, which is a success
        // code, so the result has to be compared with S_OK.
        if (inType >= PhysConn_Audio_Tuner || crossbar->CanRoute(output, i) != S_OK) continue;
        // Drops the deeper levels an earlier input may have left. With two crossbars, the walk
        // through the first one's composite input leaves two levels, and its S-Video input must
        // start again from one.
        levels.resize(depth + 1);
        levels[depth] = {crossbar, i, output, inRelated, outRelated, inType, outType};
        // A route is added only where nothing further feeds this input; on S_OK the deeper call
        // has already added its own. The copied range runs backwards from levels[depth] to
        // levels[0], so at depth 1 it holds levels[1] and then levels[0], most upstream first.
        if (BuildRoutes(NthPin(filter.Get(), PINDIR_INPUT, i).Get(), depth + 1, levels, routes) == S_FALSE)
            routes.emplace_back(levels.rend() - static_cast<long>(depth) - 1, levels.rend());
    }
    // Says that a crossbar was found, not that it gave a route, so callers check the list
    // themselves.
    return S_OK;
}

HRESULT RouteInput(const Route& route) {
    // An empty route keeps this failure.
    HRESULT hr = E_FAIL;
    for (const Level& l : route) {
        hr = l.crossbar->Route(l.videoOut, l.videoIn);
        // Audio follows the video where both ends have a related pin. The result returned is that
        // of the last Route call, and the router test also reads each level back.
        if (l.relatedIn != -1 && l.relatedOut != -1) hr = l.crossbar->Route(l.relatedOut, l.relatedIn);
    }
    return hr;
}

class Crossbars : public DeviceGraph {
protected:
    // The builder must already have connected the crossbars, which a FindInterface for the capture
    // category does; otherwise the walk finds no peer and its expectation fails. A function that
    // returns a value cannot use ASSERT, so failures give an empty list, which the callers check.
    std::vector<Route> Routes(IBaseFilter* camera) {
        ComPtr<IPin> analogIn;
        EXPECT_EQ(builder->FindPin(camera, PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, nullptr, FALSE, 0,
                                   analogIn.Put()),
                  S_OK);
        std::vector<Level> levels;
        std::vector<Route> routes;
        if (analogIn) {
            EXPECT_EQ(BuildRoutes(analogIn.Get(), 0, levels, routes), S_OK);
        }
        return routes;
    }
};

TEST_F(Crossbars, BuilderAddsTheUpstreamFiltersOnceAndFindInterfaceFindsThem) {
    struct Case {
        const wchar_t* devices;
        int filters; // in the graph, the camera's included
        bool secondCrossbar, tuner;
    };
    for (const Case& c :
         {Case{L"camera:Cam,crossbar", 2, false, false}, Case{L"camera:Cam,crossbar,tuner", 3, false, true},
          Case{L"camera:Cam,crossbar2", 3, true, false},
          Case{L"camera:Cam,crossbar2,tuner", 4, true, true}}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.devices)));
        SetUp();
        ComPtr<IBaseFilter> camera = Open(c.devices);
        ASSERT_TRUE(camera);
        // Only the camera is in the graph at first, so the later count shows what the builder
        // added: two crossbars and a tuner make 4.
        ASSERT_EQ(FilterCount(graph.Get()), 1);
        EXPECT_FALSE(Peer(NthPin(camera.Get(), PINDIR_INPUT, 0).Get())); // only the builder connects them

        ComPtr<IAMCrossbar> first, second;
        // This call does more than search: it adds the upstream filters and connects them, so the
        // lookups below depend on it.
        ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                         IID_IAMCrossbar, first.PutVoid()),
                  S_OK);
        EXPECT_EQ(FilterCount(graph.Get()), c.filters);
        EXPECT_EQ(NameOf(AsFilter(first.Get()).Get()), L"Cam Crossbar");
        // Searches from the first crossbar's filter away from the camera, so it cannot answer with
        // the first crossbar again.
        EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, AsFilter(first.Get()).Get(),
                                         IID_IAMCrossbar, second.PutVoid()) == S_OK,
                  c.secondCrossbar);
        if (second) {
            EXPECT_EQ(NameOf(AsFilter(second.Get()).Get()), L"Cam Crossbar 2");
        }
        ComPtr<IAMTVTuner> tuner;
        EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                         IID_IAMTVTuner, tuner.PutVoid()) == S_OK,
                  c.tuner);
        // Later calls find them connected and add nothing.
        ComPtr<IPin> pin;
        ASSERT_EQ(builder->FindPin(camera.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0,
                                   pin.Put()),
                  S_OK);
        EXPECT_EQ(FilterCount(graph.Get()), c.filters);
    }
}

TEST_F(Crossbars, RouterWalkGivesOneRoutePerVideoInputAndRoutingFollowsIt) {
    struct Case {
        const wchar_t* devices;
        std::vector<long> inputTypes; // of the routes, as the router names them
    };
    // The order is part of the expectation: the walk goes depth first and takes inputs by index.
    // In the last case the first crossbar's composite input opens into three routes and its
    // S-Video input adds one.
    const Case cases[] = {
        {L"camera:Cam,crossbar", {PhysConn_Video_Composite, PhysConn_Video_SVideo}},
        {L"camera:Cam,crossbar,tuner",
         {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo}},
        // The second crossbar's inputs through the first's composite input, then the first's S-Video.
        {L"camera:Cam,crossbar2,tuner",
         {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo, PhysConn_Video_SVideo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.devices)));
        SetUp();
        ComPtr<IBaseFilter> camera = Open(c.devices);
        ComPtr<IAMCrossbar> unused;
        // Called for its side effect of adding and connecting the crossbars that Routes then
        // walks.
        builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMCrossbar,
                               unused.PutVoid());
        const std::vector<Route> routes = Routes(camera.Get());
        std::vector<long> types;
        for (const Route& r : routes)
            types.push_back(r.front().inType);
        EXPECT_EQ(types, c.inputTypes);
        ASSERT_FALSE(routes.empty());
        EXPECT_EQ(routes.front().back().outType, PhysConn_Video_VideoDecoder); // nearest the camera last

        // Routing each route in turn routes every level, the related audio included.
        for (size_t n = routes.size(); n-- > 0;) {
            // Goes from the last route to the first, each replacing the one before on the
            // crossbars they share. The test before the decrement lets the unsigned index reach 0
            // and stop without wrapping.
            ASSERT_EQ(RouteInput(routes[n]), S_OK);
            for (const Level& l : routes[n]) {
                // Neither an input index nor the -1 that stands for nothing routed, so it cannot
                // pass for an answer.
                long routed = -2;
                ASSERT_EQ(l.crossbar->get_IsRoutedTo(l.videoOut, &routed), S_OK);
                EXPECT_EQ(routed, l.videoIn);
                // There is no check for -1 here, so each level in these cases must have related
                // audio pins: get_IsRoutedTo refuses -1 as an output.
                ASSERT_EQ(l.crossbar->get_IsRoutedTo(l.relatedOut, &routed), S_OK);
                EXPECT_EQ(routed, l.relatedIn);
                long related = 0, type = 0;
                l.crossbar->get_CrossbarPinInfo(TRUE, l.relatedIn, &related, &type);
                // The same boundary as in BuildRoutes: the related pin of a video input must be an
                // audio one.
                EXPECT_GE(type, PhysConn_Audio_Tuner);
            }
        }
    }
    // Without a crossbar the walk has nothing to start from.
    SetUp();
    ComPtr<IBaseFilter> plain = Open(L"camera:Usb");
    ComPtr<IPin> analogIn;
    // Asked directly, because Routes expects the analog input to exist.
    EXPECT_EQ(builder->FindPin(plain.Get(), PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, nullptr, FALSE, 0,
                               analogIn.Put()),
              E_FAIL);
}

TEST_F(Crossbars, CrossbarRoutesVideoToVideoAndAudioToAudioOnly) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Cam,crossbar,tuner");
    ComPtr<IAMCrossbar> crossbar;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMCrossbar,
                                     crossbar.PutVoid()),
              S_OK);
    long outputs = 0, inputs = 0;
    ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 5); // tuner, composite, S-Video; audio tuner, line
    struct Case {
        long output, input;
        HRESULT canRoute, route;
    };
    // Output 0 is video and takes inputs 0 to 2; output 1 is audio and takes 3 and 4. A pair that
    // crosses kinds gets S_FALSE from CanRoute but E_FAIL from Route. Input -1 disconnects the
    // output and is valid, while -2, 5 and output 2 are out of range.
    for (const Case& c :
         {Case{0, 2, S_OK, S_OK}, Case{1, 4, S_OK, S_OK}, Case{0, 3, S_FALSE, E_FAIL},
          Case{1, 0, S_FALSE, E_FAIL}, Case{0, -1, S_OK, S_OK}, Case{0, 5, E_INVALIDARG, E_INVALIDARG},
          Case{0, -2, E_INVALIDARG, E_INVALIDARG}, Case{2, 0, E_INVALIDARG, E_INVALIDARG}}) {
        SCOPED_TRACE(::testing::Message() << c.output << " <- " << c.input);
        long before = -2, after = -2;
        // Output 2 does not exist, so it has no routing to compare.
        if (c.output < outputs) crossbar->get_IsRoutedTo(c.output, &before);
        EXPECT_EQ(crossbar->CanRoute(c.output, c.input), c.canRoute);
        EXPECT_EQ(crossbar->Route(c.output, c.input), c.route);
        if (c.output >= outputs) continue;
        ASSERT_EQ(crossbar->get_IsRoutedTo(c.output, &after), S_OK);
        // The rows build on one another: 0 <- 3 must leave the 2 set by the first row, and the
        // later refusals on output 0 must leave the -1 set just before them.
        EXPECT_EQ(after, c.route == S_OK ? c.input : before);
    }
    long related = 0, type = 0;
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 1, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Video_Composite);
    // Composite, input 1, is paired with the line input, 4. The audio output points back at video
    // output 0 in the same way.
    EXPECT_EQ(related, 4);
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 1, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Audio_AudioDecoder);
    EXPECT_EQ(related, 0);
    EXPECT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 5, &related, &type), E_INVALIDARG);
    long routed = 0;
    // As an input, -1 means nothing; as an output it is just an invalid index.
    EXPECT_EQ(crossbar->get_IsRoutedTo(-1, &routed), E_INVALIDARG);
}

TEST_F(Crossbars, TheCameraShowsTheRoutedInputInItsFrames) {
    zt::testing::ManualClock clock;
    // The routed input is read back out of the frame data, so formats with different layouts are
    // tried, the compressed MJPG among them.
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG}) {
        SCOPED_TRACE(subtype.Data1);
        SetUp();
        ComPtr<IBaseFilter> camera = Open(L"camera:Cam,crossbar2,tuner,nopreview");
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                         IID_IAMStreamConfig, config.PutVoid()),
                  S_OK);
        for (int i = 0;; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            // Also ends the search: past the last format GetStreamCaps no longer answers S_OK, so
            // a missing subtype fails here instead of looping on.
            ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
            // Worked out before the media type is freed, since the loop's exit needs it
            // afterwards.
            const bool found = mt->subtype == subtype;
            if (found) {
                EXPECT_EQ(config->SetFormat(mt), S_OK);
            }
            DeleteMediaType(mt);
            if (found) break;
        }
        const std::vector<Route> routes = Routes(camera.Get());
        // The steps below index this list: 0 to 2 are the second crossbar's tuner, composite and
        // S-Video, and 3 is the first crossbar's S-Video.
        ASSERT_EQ(routes.size(), 4u);

        auto* sink = zt::testing::RecordingSink::Create(CMediaType(&MEDIATYPE_Video));
        ASSERT_EQ(graph->AddFilter(sink, L"Sink"), S_OK);
        ComPtr<IPin> capture = NthPin(camera.Get(), PINDIR_OUTPUT, 0);
        ASSERT_EQ(graph->ConnectDirect(capture.Get(), sink->InputPin(), nullptr), S_OK);
        AM_MEDIA_TYPE type{};
        // Kept for the whole run, because both readers need the format to interpret a frame. Its
        // format block belongs to the caller and is freed at the end.
        capture->ConnectionMediaType(&type);
        ASSERT_EQ(camera->Pause(), S_OK);
        ASSERT_EQ(sink->Pause(), S_OK);
        ASSERT_EQ(sink->Run(0), S_OK);
        ASSERT_EQ(camera->Run(0), S_OK);
        // Each frame shows what was routed before it came.
        struct Step {
            int route; // -1: the camera's crossbar routed to nothing
            long shown;
        };
        // The frame shows where the signal enters, not the link between the crossbars: route 0
        // passes through the first crossbar's composite input and still shows the tuner. Routes 3
        // and 2 show the same type from different crossbars.
        const Step steps[] = {{0, PhysConn_Video_Tuner},
                              {3, PhysConn_Video_SVideo},
                              {1, PhysConn_Video_Composite},
                              {-1, 0},
                              {2, PhysConn_Video_SVideo}};
        for (size_t i = 0; i < std::size(steps); ++i) {
            // The last level of a route is the crossbar nearest the camera, which all the routes
            // share, so route 0 serves to reach it and clear its video output.
            if (steps[i].route >= 0)
                ASSERT_EQ(RouteInput(routes[steps[i].route]), S_OK);
            else
                ASSERT_EQ(routes[0].back().crossbar->Route(0, -1), S_OK);
            ASSERT_TRUE(clock.AdvanceToNextWait());
            // Waiting for i + 1 samples makes the last one this step's frame, and the frame number
            // check below confirms it.
            ASSERT_TRUE(sink->WaitForSamples(i + 1));
            const auto s = sink->Samples().back();
            EXPECT_EQ(zt::dshow::ReadSyntheticInputType(type, s.data.data(), long(s.data.size())),
                      steps[i].shown)
                << i;
            EXPECT_EQ(zt::dshow::ReadSyntheticFrameNumber(type, s.data.data(), long(s.data.size())),
                      std::int64_t(i));
        }
        EXPECT_EQ(camera->Stop(), S_OK);
        EXPECT_EQ(sink->Stop(), S_OK);
        FreeMediaType(type);
        // Gives back the reference from Create; the graph holds its own.
        sink->Release();
    }
}

TEST_F(Crossbars, TunerTunesItsChannelsAndTvAudioIsFoundUpstreamOfTheMicrophone) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Cam,crossbar,tuner");
    ComPtr<IAMTVTuner> tuner;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMTVTuner,
                                     tuner.PutVoid()),
              S_OK);
    long min = 0, max = 0, channel = 0, video = 0, audio = 0, hz = 0;
    ASSERT_EQ(tuner->ChannelMinMax(&min, &max), S_OK);
    // One past the top of the range must be refused.
    EXPECT_EQ(tuner->put_Channel(max + 1, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), E_INVALIDARG);
    ASSERT_EQ(tuner->put_Channel(min + 1, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), S_OK);
    ASSERT_EQ(tuner->get_Channel(&channel, &video, &audio), S_OK);
    EXPECT_EQ(channel, min + 1);
    ASSERT_EQ(tuner->get_VideoFrequency(&hz), S_OK);
    // In hertz, so 61.25 MHz for the channel just above the lowest.
    EXPECT_EQ(hz, 61'250'000);

    SetUp();
    ComPtr<IBaseFilter> mic = Open(L"mic:Line,tvaudio", CLSID_AudioInputDeviceCategory);
    ComPtr<IAMTVAudio> tvAudio;
    // The same mechanism as for the camera: the builder brings in the filter upstream of the
    // microphone, which is named after the device.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic.Get(), IID_IAMTVAudio,
                                     tvAudio.PutVoid()),
              S_OK);
    EXPECT_EQ(NameOf(AsFilter(tvAudio.Get()).Get()), L"Line TV Audio");
    long mode = 0, available = 0;
    ASSERT_EQ(tvAudio->GetAvailableTVAudioModes(&available), S_OK);
    EXPECT_EQ(tvAudio->put_TVAudioMode(AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_LANG_A), S_OK);
    EXPECT_EQ(tvAudio->put_TVAudioMode(AMTVAUDIO_MODE_LANG_B), E_INVALIDARG); // not in this signal
    ASSERT_EQ(tvAudio->get_TVAudioMode(&mode), S_OK);
    // Modes are bits and can be combined. The refused LANG_B must leave the accepted pair
    // standing.
    EXPECT_EQ(mode, AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_LANG_A);

    SetUp();
    ComPtr<IBaseFilter> plain = Open(L"mic:Desk", CLSID_AudioInputDeviceCategory);
    ComPtr<IAMTVAudio> none;
    // Any failure code will do, since a microphone without the tvaudio option has nothing upstream
    // to find.
    EXPECT_TRUE(FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, plain.Get(),
                                              IID_IAMTVAudio, none.PutVoid())));
}

} // namespace

} // namespace
} // namespace device_crossbar_test
