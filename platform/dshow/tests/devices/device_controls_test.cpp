// The controls of the synthetic devices: which interfaces each device offers, the video and camera
// control properties, the analog decoder, compression information and the closed-caption pin.
#include "device_fixtures.h"

#include <testing/clock.h>
#include <testing/filter_harness.h>

namespace device_controls_test {
namespace {

using namespace device_test;
using zt::dshow::SyntheticControl;

namespace {

// Opens synthetic cameras and microphones, from option strings or from a filled SyntheticDevices,
// and checks the COM interfaces, pins and property values they answer with. Lookups go either
// straight to the filter or through the capture graph builder, and the two helpers here turn both
// kinds into booleans that a case table can compare. The property and decoder tests set a value,
// read it back, and then confirm that a refused value changed nothing. The caption test also runs
// the filters: it steps a manual clock, waits for the sink, and reads the samples once both
// filters have stopped.
bool Has(IUnknown* object, REFIID riid) {
    ComPtr<IUnknown> found;
    // A null object gives false, so a pin that NthPin did not find counts as lacking the
    // interface. Success needs a pointer as well as a success code.
    const bool has = object && SUCCEEDED(object->QueryInterface(riid, found.PutVoid())) && found;
    return has;
}

bool HasPinOfCategory(ICaptureGraphBuilder2* builder, IBaseFilter* filter, PIN_DIRECTION dir,
                      const GUID& category) {
    // FALSE lets connected pins match too, and index 0 asks for the first match.
    ComPtr<IPin> pin;
    return builder->FindPin(filter, dir, &category, nullptr, FALSE, 0, pin.Put()) == S_OK;
}

class DeviceControls : public DeviceGraph {};

TEST_F(DeviceControls, EachDeviceOffersTheInterfacesItsOptionsAsk) {
    struct Case {
        const wchar_t* devices;
        // The decoder and the first three flags are queried on the filter, compression on its
        // first output pin, while cc and analogIn look for a pin by category.
        bool vfw, procAmp, cameraControl, decoder, compression, cc, analogIn;
    };
    const Case cases[] = {
        {L"camera:Usb", false, true, true, false, false, false, false},
        {L"camera:Bare,noprocamp,nocameracontrol", false, false, false, false, false, false, false},
        {L"camera:Card,vfw,decoder,cc,compression,crossbar", true, true, true, true, true, true, true},
        {L"camera:Tv,crossbar2,tuner,nopreview", false, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.devices)));
        // Called again for each case, on top of the call gtest makes before the body, so a device
        // set does not meet the graph of the case before it.
        SetUp();
        ComPtr<IBaseFilter> camera = Open(c.devices);
        ASSERT_TRUE(camera);
        EXPECT_EQ(Has(camera.Get(), IID_IAMVfwCaptureDialogs), c.vfw);
        EXPECT_EQ(Has(camera.Get(), IID_IAMVideoProcAmp), c.procAmp);
        EXPECT_EQ(Has(camera.Get(), IID_IAMCameraControl), c.cameraControl);
        EXPECT_EQ(Has(camera.Get(), IID_IAMAnalogVideoDecoder), c.decoder);
        // The pointer NthPin returns lives until the whole expression ends, which keeps the raw
        // pointer from Get valid during the query.
        EXPECT_EQ(Has(NthPin(camera.Get(), PINDIR_OUTPUT, 0).Get(), IID_IAMVideoCompression), c.compression);
        EXPECT_EQ(HasPinOfCategory(builder.Get(), camera.Get(), PINDIR_OUTPUT, PIN_CATEGORY_CC), c.cc);
        EXPECT_FALSE(HasPinOfCategory(builder.Get(), camera.Get(), PINDIR_OUTPUT, PIN_CATEGORY_VBI));
        EXPECT_EQ(HasPinOfCategory(builder.Get(), camera.Get(), PINDIR_INPUT, PIN_CATEGORY_ANALOGVIDEOIN),
                  c.analogIn);
    }
    // A microphone's TV audio gives it an analog input; a tuner needs a crossbar to feed.
    SetUp();
    ComPtr<IBaseFilter> mic = Open(L"mic:Line,tvaudio", CLSID_AudioInputDeviceCategory);
    ASSERT_TRUE(mic);
    EXPECT_TRUE(NthPin(mic.Get(), PINDIR_INPUT, 0));
    // Each string has one thing to refuse: a tuner without a crossbar, an unknown crossbar option,
    // a camera option on a microphone, and an empty option after the last comma.
    for (const wchar_t* bad : {L"camera:X,tuner", L"camera:X,crossbar3", L"mic:M,vfw", L"mic:M,tvaudio,"})
        EXPECT_FALSE(zt::dshow::ParseSyntheticDevices(bad)) << std::wstring(bad).size();
}

TEST_F(DeviceControls, PropertiesAnswerTheirRangesAndKeepWhatIsSet) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Usb");
    ComPtr<IAMVideoProcAmp> procAmp;
    ComPtr<IAMCameraControl> control;
    ASSERT_EQ(camera->QueryInterface(IID_IAMVideoProcAmp, procAmp.PutVoid()), S_OK);
    ASSERT_EQ(camera->QueryInterface(IID_IAMCameraControl, control.PutVoid()), S_OK);

    long min, max, step, def, caps;
    ASSERT_EQ(procAmp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    // The order is minimum, maximum, step, default, capabilities. Capabilities of 3 are Auto (1)
    // and Manual (2) together.
    EXPECT_EQ((std::vector<long>{min, max, step, def, caps}), (std::vector<long>{0, 255, 1, 128, 3}));
    long value, flags;
    ASSERT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 128);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Auto); // starts automatic when it can be
    ASSERT_EQ(control->GetRange(CameraControl_Zoom, &min, &max, &step, &def, &caps), S_OK);
    // The step is left out of this comparison. Capabilities of 2 mean manual only, so zoom is set
    // with flags 2 below.
    EXPECT_EQ((std::vector<long>{min, max, def, caps}), (std::vector<long>{100, 500, 100, 2}));

    // Accepted settings, as camera presets apply them (flags may be the capability flags).
    struct Set {
        bool procAmpProperty;
        long property, value, flags;
    };
    // Flags 3 must read back as 3, not be reduced to one mode. A value given with the automatic
    // flag is kept as well: white balance reads back 5000 and focus 250.
    for (const Set& s : {Set{true, VideoProcAmp_Brightness, 50, 3}, Set{true, VideoProcAmp_Saturation, 0, 2},
                         Set{true, VideoProcAmp_WhiteBalance, 5000, 1},
                         Set{false, CameraControl_Zoom, 260, 2}, Set{false, CameraControl_Focus, 250, 1}}) {
        SCOPED_TRACE(s.property);
        const HRESULT hr = s.procAmpProperty ? procAmp->Set(s.property, s.value, s.flags)
                                             : control->Set(s.property, s.value, s.flags);
        ASSERT_EQ(hr, S_OK);
        // Cleared first, so that a Get which succeeded without writing its outputs could not pass
        // on what an earlier call left there.
        value = flags = -1;
        ASSERT_EQ(s.procAmpProperty ? procAmp->Get(s.property, &value, &flags)
                                    : control->Get(s.property, &value, &flags),
                  S_OK);
        EXPECT_EQ(value, s.value);
        EXPECT_EQ(flags, s.flags);
    }

    // Refused settings leave the property as it was.
    for (const Set& s :
         {Set{true, VideoProcAmp_Brightness, 256, 2}, Set{true, VideoProcAmp_Brightness, -1, 2},
          Set{true, VideoProcAmp_WhiteBalance, 4605, 2}, Set{true, VideoProcAmp_Contrast, 10, 1},
          Set{true, VideoProcAmp_Brightness, 10, 0}, Set{true, VideoProcAmp_Brightness, 10, 4}}) {
        SCOPED_TRACE(s.value);
        long before, beforeFlags;
        // Read afresh for each case, because the accepted settings above have moved some
        // properties off their defaults: brightness now stands at 50 with flags 3.
        procAmp->Get(s.property, &before, &beforeFlags);
        // Brightness 256 and -1 fall just outside its 0 to 255. Brightness 10 is in range and is
        // refused for its flags alone: 0 names no mode, and 4 is neither Auto (1) nor Manual (2).
        EXPECT_EQ(procAmp->Set(s.property, s.value, s.flags), E_INVALIDARG);
        procAmp->Get(s.property, &value, &flags);
        EXPECT_EQ(value, before);
        EXPECT_EQ(flags, beforeFlags);
    }

    // Properties the device lacks.
    for (long missing : {long(VideoProcAmp_Hue), long(VideoProcAmp_ColorEnable), 10L, -1L}) {
        // Hue and ColorEnable are real ids that this device does not offer, 10 is one past
        // VideoProcAmp_Gain (9), and -1 lies below the first id. An unknown id has its own error
        // code, distinct from the E_INVALIDARG a bad value gets.
        EXPECT_EQ(procAmp->GetRange(missing, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
        EXPECT_EQ(procAmp->Set(missing, 0, 2), E_PROP_ID_UNSUPPORTED);
        EXPECT_EQ(procAmp->Get(missing, &value, &flags), E_PROP_ID_UNSUPPORTED);
    }
    for (long missing : {long(CameraControl_Roll), long(CameraControl_Iris)})
        EXPECT_EQ(control->Get(missing, &value, &flags), E_PROP_ID_UNSUPPORTED);
}

TEST_F(DeviceControls, EachDeviceKeepsItsOwnSettingsAndStartsFromItsDefaults) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.resize(2);
    // The second camera's whole control list is replaced by one gain control: 0 to 10 in steps of
    // 2, default 4, manual only. The first camera keeps its default list.
    devices.cameras[1].procAmp = {SyntheticControl{VideoProcAmp_Gain, 0, 10, 2, 4, 2}};
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IAMVideoProcAmp> first, again, second;
    // The filter pointer is a temporary, but the queried interface holds its own reference and
    // keeps the filter alive. The variables first and again are two openings of device 0, and
    // second is device 1.
    Device(CLSID_VideoInputDeviceCategory, 0)->QueryInterface(IID_IAMVideoProcAmp, first.PutVoid());
    Device(CLSID_VideoInputDeviceCategory, 0)->QueryInterface(IID_IAMVideoProcAmp, again.PutVoid());
    Device(CLSID_VideoInputDeviceCategory, 1)->QueryInterface(IID_IAMVideoProcAmp, second.PutVoid());
    ASSERT_TRUE(first && again && second);
    ASSERT_EQ(first->Set(VideoProcAmp_Gain, 200, 2), S_OK);
    long value, flags;
    // A property setting belongs to the opened filter, not to the device: the 200 set through
    // first does not reach again, which still reads its default.
    ASSERT_EQ(again->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(second->Set(VideoProcAmp_Gain, 7, 2), E_INVALIDARG); // off its step of 2
    EXPECT_EQ(second->Get(VideoProcAmp_Brightness, &value, &flags), E_PROP_ID_UNSUPPORTED);
    ASSERT_EQ(second->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
    // The refused 7 left the default in place. A control without automatic mode starts as manual,
    // where brightness in the test above starts as automatic.
    EXPECT_EQ(value, 4);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
}

TEST_F(DeviceControls, AnalogDecoderTakesOnlyOneOfItsStandards) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Card,decoder");
    ComPtr<IAMAnalogVideoDecoder> decoder;
    ASSERT_EQ(camera->QueryInterface(IID_IAMAnalogVideoDecoder, decoder.PutVoid()), S_OK);
    long available = 0, standard = 0, lines = 0;
    ASSERT_EQ(decoder->get_AvailableTVFormats(&available), S_OK);
    // A bit mask of what the decoder supports; put_TVFormat takes exactly one of these bits.
    EXPECT_EQ(available, AnalogVideo_NTSC_M | AnalogVideo_PAL_B | AnalogVideo_SECAM_L);
    ASSERT_EQ(decoder->get_TVFormat(&standard), S_OK);
    EXPECT_EQ(standard, AnalogVideo_NTSC_M);

    // The standard and lines are what must read back after the put, so a refused step repeats the
    // values of the step before it.
    struct Step {
        long put;
        HRESULT result;
        long standard, lines;
    };
    // The order matters. PAL_B first moves the decoder off its initial NTSC_M, so a refusal that
    // wrongly reset it would show as 525 lines instead of 625. The combined value is refused
    // although both of its bits are available.
    for (const Step& s : {
             Step{AnalogVideo_PAL_B, S_OK, AnalogVideo_PAL_B, 625},
             Step{AnalogVideo_PAL_M, E_INVALIDARG, AnalogVideo_PAL_B, 625}, // not available
             Step{AnalogVideo_NTSC_M | AnalogVideo_PAL_B, E_INVALIDARG, AnalogVideo_PAL_B, 625},
             Step{AnalogVideo_None, E_INVALIDARG, AnalogVideo_PAL_B, 625},
             Step{AnalogVideo_NTSC_M, S_OK, AnalogVideo_NTSC_M, 525},
         }) {
        SCOPED_TRACE(s.put);
        EXPECT_EQ(decoder->put_TVFormat(s.put), s.result);
        ASSERT_EQ(decoder->get_TVFormat(&standard), S_OK);
        EXPECT_EQ(standard, s.standard);
        ASSERT_EQ(decoder->get_NumberOfLines(&lines), S_OK);
        EXPECT_EQ(lines, s.lines);
    }
    long locking = -1;
    EXPECT_EQ(decoder->put_VCRHorizontalLocking(1), S_OK);
    EXPECT_EQ(decoder->put_VCRHorizontalLocking(2), E_INVALIDARG);
    EXPECT_EQ(decoder->get_VCRHorizontalLocking(&locking), S_OK);
    // The refused 2 must leave the accepted 1 standing.
    EXPECT_EQ(locking, 1);
}

TEST_F(DeviceControls, CapturePinGivesItsCompressionInfoAndLeavesCompressionToACompressor) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.resize(1);
    devices.cameras[0].compressionVersion = L"2.5";
    devices.cameras[0].compressionDescription = L"Frame Grabber Pro";
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = Device(CLSID_VideoInputDeviceCategory);
    ComPtr<IAMVideoCompression> compression;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                     IID_IAMVideoCompression, compression.PutVoid()),
              S_OK);

    int versionBytes = 0, descriptionBytes = 0;
    // With null buffers the call only reports sizes, in bytes and with the terminator counted:
    // "2.5" takes 3 + 1 characters and "Frame Grabber Pro" 17 + 1.
    ASSERT_EQ(compression->GetInfo(nullptr, &versionBytes, nullptr, &descriptionBytes, nullptr, nullptr,
                                   nullptr, nullptr),
              S_OK);
    EXPECT_EQ(versionBytes, int(4 * sizeof(WCHAR)));
    EXPECT_EQ(descriptionBytes, int(18 * sizeof(WCHAR)));
    WCHAR version[16], description[6]; // the description is cut to fit
    // The sizes go in as buffer capacities, so they must be reset here. Left at 36 bytes from the
    // first call, the description size would promise three times the room its 12-byte buffer has.
    versionBytes = sizeof version, descriptionBytes = sizeof description;
    long keyFrames = 0, pFrames = 0, capabilities = -1;
    double quality = 0;
    ASSERT_EQ(compression->GetInfo(version, &versionBytes, description, &descriptionBytes, &keyFrames,
                                   &pFrames, &quality, &capabilities),
              S_OK);
    EXPECT_EQ(std::wstring(version), L"2.5");
    // Six characters of room hold five letters and the terminator. Cutting the text still counts
    // as success, and the size comes back as the 12 bytes used, not the 36 needed.
    EXPECT_EQ(std::wstring(description), L"Frame");
    EXPECT_EQ(descriptionBytes, int(sizeof description));
    // No capability is declared, which agrees with the setters below answering E_NOTIMPL.
    EXPECT_EQ(capabilities, 0);
    EXPECT_EQ(compression->put_Quality(0.75), E_NOTIMPL);
    EXPECT_EQ(compression->put_KeyFrameRate(3), E_NOTIMPL);
}

TEST_F(DeviceControls, CaptionPinDeliversTwoBytesAFrameAtTheCaptureRate) {
    // Declared before the filter pointers, so it is destroyed after them.
    zt::testing::ManualClock clock;
    ComPtr<IBaseFilter> camera = Open(L"camera:Card,cc,nopreview");
    ComPtr<IPin> cc;
    // TRUE restricts the search to unconnected pins, so both lookups have to come before the
    // Connect below.
    ASSERT_EQ(builder->FindPin(camera.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CC, nullptr, TRUE, 0, cc.Put()),
              S_OK);
    ComPtr<IPin> byType;
    ASSERT_EQ(builder->FindPin(camera.Get(), PINDIR_OUTPUT, nullptr, &MEDIATYPE_AUXLine21Data, TRUE, 0,
                               byType.Put()),
              S_OK);
    EXPECT_EQ(cc.Get(), byType.Get());

    auto* sink = zt::testing::RecordingSink::Create(CMediaType(&MEDIATYPE_AUXLine21Data));
    // The pins are joined directly and the sink is in no graph, so the test itself has to start,
    // stop and disconnect the filters.
    ASSERT_EQ(cc->Connect(sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(camera->Pause(), S_OK);
    ASSERT_EQ(sink->Pause(), S_OK);
    // The sink runs before the camera, so it is ready when the first sample arrives.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(camera->Run(0), S_OK);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(clock.AdvanceToNextWait());
        // The argument is a running total, so each advance of the clock has to bring one more
        // sample before the next advance.
        ASSERT_TRUE(sink->WaitForSamples(i));
    }
    EXPECT_EQ(camera->Stop(), S_OK);
    EXPECT_EQ(sink->Stop(), S_OK);
    const auto samples = sink->Samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].data, (std::vector<BYTE>{0x80, 0x80}));
        // UNITS is 10,000,000 ticks a second, and UNITS / 30 is cut to 333,333 before it is
        // multiplied, so the samples start at 0, 333,333 and 666,666.
        EXPECT_EQ(samples[i].start, REFERENCE_TIME(i) * (UNITS / 30));
    }
    // Disconnect acts on one end only, so both pins are told, and only after the filters have
    // stopped. Release then gives back the reference that Create handed out.
    cc->Disconnect();
    sink->InputPin()->Disconnect();
    sink->Release();
}

} // namespace

} // namespace
} // namespace device_controls_test
