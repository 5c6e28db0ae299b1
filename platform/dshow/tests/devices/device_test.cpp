// The system device enumerator and the synthetic camera and microphone, driven on real streaming
// threads under the manual clock.
#include <dshow.h>
#include <dshow/devices.h>
#include <streams.h>

#include <testing/clock.h>
#include <testing/filter_harness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>

namespace device_test {
namespace {

using namespace zt::dshow;
using zt::testing::RecordingSink;

namespace {

// Lets unique_ptr give up one COM reference where it would otherwise call delete.
struct Release {
    void operator()(IUnknown* p) const {
        if (p) p->Release();
    }
};
// A Ptr adopts the reference it is given and adds none, so hand it only a pointer whose reference
// the caller owns.
template <class T> using Ptr = std::unique_ptr<T, Release>;

// Returns the names in enumeration order and hands back the result of CreateClassEnumerator. An
// empty list alone would not tell an empty category (S_FALSE) from a failure, so the tests check
// both.
std::vector<std::wstring> FriendlyNames(REFCLSID category, HRESULT* result) {
    Ptr<ICreateDevEnum> devEnum;
    // CoCreateInstance needs the address of a plain pointer, which unique_ptr does not offer;
    // devEnum takes the reference over just below.
    ICreateDevEnum* raw = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    devEnum.reset(raw);
    IEnumMoniker* monikers = nullptr;
    *result = devEnum->CreateClassEnumerator(category, &monikers, 0);
    std::vector<std::wstring> names;
    // An empty category answers S_FALSE with no enumerator, so there is nothing to walk or
    // release. The result is already stored by then.
    if (!monikers) return names;
    IMoniker* m = nullptr;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        // A device whose property bag cannot be bound still gets an entry, so the list keeps one
        // name per moniker and the order stays comparable.
        if (m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)) == S_OK) {
            VARIANT v;
            VariantInit(&v);
            if (bag->Read(L"FriendlyName", &v, nullptr) == S_OK) names.emplace_back(v.bstrVal);
            // Frees the BSTR that Read allocated. The name has been copied into the wstring before
            // this, so the order matters.
            VariantClear(&v);
            bag->Release();
        } else {
            names.emplace_back(L"<unreadable>");
        }
        // Next hands out a referenced moniker on each turn, and m is overwritten by the next one.
        m->Release();
    }
    monikers->Release();
    return names;
}

// Binds the first device of a category.
Ptr<IBaseFilter> FirstDevice(REFCLSID category) {
    ICreateDevEnum* devEnum = nullptr;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     reinterpret_cast<void**>(&devEnum));
    IEnumMoniker* monikers = nullptr;
    devEnum->CreateClassEnumerator(category, &monikers, 0);
    // The enumerator lives by its own reference, so its creator can go before it is used.
    devEnum->Release();
    // An empty category gives an empty Ptr, which the caller must expect before using the device.
    if (!monikers) return nullptr;
    IMoniker* m = nullptr;
    IBaseFilter* filter = nullptr;
    // When the enumerator yields no moniker, filter stays null and the caller gets an empty Ptr.
    if (monikers->Next(1, &m, nullptr) == S_OK) {
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        m->Release();
    }
    monikers->Release();
    return Ptr<IBaseFilter>(filter);
}

// Reaches pin n, counted from zero in EnumPins order, by skipping the n pins before it. The caller
// must release the pin; Rig does so in its destructor.
IPin* PinOf(IBaseFilter* filter, int n) {
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    pins->Skip(n);
    pins->Next(1, &pin, nullptr);
    pins->Release();
    return pin; // referenced
}

class Devices : public ::testing::Test {
protected:
    // The tests replace the device list through SetSyntheticDevices, which outlives the test
    // object. Undoing it in the destructor covers tests that leave early on a failed ASSERT, so no
    // list leaks into the next test.
    ~Devices() override { ResetSyntheticDevices(); }
};

TEST_F(Devices, EnumerationListsTheChosenDevicesAndEmptyCategoriesAnswerFalse) {
    SyntheticDevices devices;
    devices.cameras.push_back({L"Bench Camera A", DefaultCameraFormats()});
    devices.cameras.push_back({L"Bench Camera B", DefaultCameraFormats()});
    // back() is Bench Camera B, the one pushed last. Without a property bag it must still be
    // listed, and shows up as the placeholder that FriendlyNames adds.
    devices.cameras.back().propertyBag = false;
    devices.microphones.push_back({L"Bench Mic"});
    SetSyntheticDevices(devices);

    HRESULT hr = E_FAIL;
    EXPECT_EQ(FriendlyNames(CLSID_VideoInputDeviceCategory, &hr),
              (std::vector<std::wstring>{L"Bench Camera A", L"<unreadable>"}));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(FriendlyNames(CLSID_AudioInputDeviceCategory, &hr), std::vector<std::wstring>{L"Bench Mic"});
    EXPECT_EQ(hr, S_OK);
    // No compressor was put in the list above, so this entry does not depend on the synthetic
    // devices.
    EXPECT_EQ(FriendlyNames(CLSID_VideoCompressorCategory, &hr),
              std::vector<std::wstring>{L"MJPEG Compressor"});
    EXPECT_EQ(hr, S_OK);
    // This category has no entries at all, and that is reported as S_FALSE, a success code, with
    // no enumerator.
    EXPECT_TRUE(FriendlyNames(CLSID_LegacyAmFilterCategory, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
    // Replacing the list with an empty one takes away both cameras, and the camera category turns
    // from S_OK to S_FALSE.
    SetSyntheticDevices({});
    EXPECT_TRUE(FriendlyNames(CLSID_VideoInputDeviceCategory, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

TEST_F(Devices, ParsesTheEnvironmentForm) {
    // Semicolons part the devices, the blank after a semicolon is not kept in what follows, and an
    // option comes after a comma. "camera:Right Eye,nopreview" is the second camera, named Right
    // Eye, with its preview pin off.
    auto parsed = ParseSyntheticDevices(L"camera:Left Eye; camera:Right Eye,nopreview; mic:Desk");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->cameras.size(), 2u);
    EXPECT_EQ(parsed->cameras[1].friendlyName, L"Right Eye");
    EXPECT_FALSE(parsed->cameras[1].previewPin);
    EXPECT_EQ(parsed->microphones.at(0).friendlyName, L"Desk");
    // In turn: no name part, an unknown kind, an empty name and an unknown option. The lengths 6,
    // 9, 7 and 13 all differ, so the number printed on failure tells which string was accepted.
    for (const wchar_t* bad : {L"camera", L"speaker:X", L"camera:", L"camera:X,wide"})
        EXPECT_FALSE(ParseSyntheticDevices(bad)) << std::wstring(bad).size();
    // Having no devices is a valid request: it parses to an empty list, unlike the bad strings
    // above, which give no result.
    EXPECT_TRUE(ParseSyntheticDevices(L"none")->cameras.empty());
}

// A camera (or microphone) connected to a recording sink, run and stopped directly.
struct Rig {
    Ptr<IBaseFilter> device;
    // Holds the reference PinOf returned, so it must be released by hand, unlike device.
    IPin* out = nullptr;
    RecordingSink* sink = nullptr;

    // Takes the first device of the category and its pin 0. A null setFormat leaves the device on
    // its own choice of format.
    Rig(REFCLSID category, const AM_MEDIA_TYPE* setFormat = nullptr) {
        device = FirstDevice(category);
        out = PinOf(device.get(), 0);
        // The format has to be set before Connect, since the connection is what fixes the type the
        // device will deliver.
        if (setFormat) {
            IAMStreamConfig* config = nullptr;
            out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
            // SetFormat takes a non-const pointer, hence the cast. The caller still owns the type
            // and frees it itself.
            EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(setFormat)), S_OK);
            config->Release();
        }
        sink = RecordingSink::Create(CMediaType());
        EXPECT_EQ(out->Connect(sink->InputPin(), nullptr), S_OK);
    }
    // No graph manages these filters, so both ends are disconnected by hand: IPin::Disconnect
    // breaks only the side it is called on. The tests stop both filters first. The device member
    // is released after this body, once its pin has been let go.
    ~Rig() {
        out->Disconnect();
        sink->InputPin()->Disconnect();
        out->Release();
        sink->Release();
    }
    // The sink is running before the device starts, so the first frame meets a receiver that is
    // ready. Both get the stream start time 0, from which the sample times are counted.
    void Run() {
        ASSERT_EQ(device->Pause(), S_OK);
        ASSERT_EQ(sink->Pause(), S_OK);
        ASSERT_EQ(sink->Run(0), S_OK);
        ASSERT_EQ(device->Run(0), S_OK);
    }
    // Stops the source first, so that it no longer delivers into the sink when that stops.
    void Stop() {
        EXPECT_EQ(device->Stop(), S_OK);
        EXPECT_EQ(sink->Stop(), S_OK);
    }
    // Returns a copy of the connected type. ConnectionMediaType allocates a format block for the
    // caller; CMediaType copies it, so the original is freed here. It also works after Stop,
    // because the pins stay connected until the Rig is destroyed.
    CMediaType Type() {
        AM_MEDIA_TYPE mt{};
        out->ConnectionMediaType(&mt);
        CMediaType type(mt);
        FreeMediaType(mt);
        return type;
    }
};

TEST_F(Devices, CameraDeliversNumberedFramesAtItsRateOnTheManualClock) {
    // Declared ahead of the rig so that it is destroyed after it: the device's streaming thread
    // waits on this clock.
    zt::testing::ManualClock clock;
    SetSyntheticDevices(DefaultSyntheticDevices());
    Rig rig(CLSID_VideoInputDeviceCategory);
    const CMediaType type = rig.Type();
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_RGB24);
    rig.Run();
    // 30 frames a second: nothing before the first frame time, then one frame per frame time.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    // A frame time is UNITS / 30 = 333333 units of 100 ns, about 33.33 ms, so 33 ms falls just
    // short of the first frame.
    clock.Advance(33);
    // The thread is still, or again, waiting on the clock, so the empty sink checked next is not
    // just a frame that is late in arriving.
    EXPECT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(rig.sink->Samples().size(), 0u);
    for (int i = 1; i <= 6; ++i) {
        // Moves the clock to the next deadline. Waiting for the sample before advancing again
        // keeps it to one frame per step, so none can be skipped or bunched.
        ASSERT_TRUE(clock.AdvanceToNextWait());
        ASSERT_TRUE(rig.sink->WaitForSamples(i));
    }
    rig.Stop();
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 6u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(
            ReadSyntheticFrameNumber(type, samples[i].data.data(), static_cast<long>(samples[i].data.size())),
            static_cast<std::int64_t>(i));
        // The first frame comes out one frame time after the start but is stamped 0; sample 2
        // starts at 2 * 333333 = 666666.
        EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * (UNITS / 30));
    }
    // The 33 ms advance is part of the first frame time and is not added to it, since
    // AdvanceToNextWait goes to a deadline. Six frame times make 6 * 333333 * 100 = 199,999,800
    // ns.
    EXPECT_EQ(zt::clock::NowNs(), 1'000'000'000'000u + 6 * (UNITS / 30) * 100); // six frame times
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 0);                                 // stopped, not ended
}

TEST_F(Devices, StopWakesTheFrameWaitWithTheClockFrozen) {
    zt::testing::ManualClock clock;
    SetSyntheticDevices(DefaultSyntheticDevices());
    Rig rig(CLSID_VideoInputDeviceCategory);
    rig.Run();
    // Stop must find the thread already asleep on the clock, or the wake-up would not be
    // exercised.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    // Stop runs on a thread of its own so that a hang becomes a failed wait. The ten seconds are
    // real time, as the manual clock does not move in this test.
    auto stopped = std::async(std::launch::async, [&] { return rig.device->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), S_OK);
    rig.sink->Stop();
    // No frame time has passed, so waking the thread for the stop must not push out a frame.
    EXPECT_TRUE(rig.sink->Samples().empty());
}

TEST_F(Devices, EachCameraOffersThePropertyPagesItIsGiven) {
    for (bool offered : {true, false}) {
        SyntheticDevices devices;
        devices.cameras.push_back({L"Cam", DefaultCameraFormats()});
        devices.cameras.back().propertyPages = offered;
        SetSyntheticDevices(devices);
        // The camera is created anew in each round, after the list is set, so that it is built
        // with that round's propertyPages value.
        Ptr<IBaseFilter> camera = FirstDevice(CLSID_VideoInputDeviceCategory);
        ISpecifyPropertyPages* pages = nullptr;
        ASSERT_EQ(camera->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)),
                  offered ? S_OK : E_NOINTERFACE);
        // Without the interface no pointer was handed out, so there is nothing to ask or release.
        if (!offered) continue;
        CAUUID list{};
        EXPECT_EQ(pages->GetPages(&list), S_OK);
        EXPECT_EQ(list.cElems, 1u);
        // GetPages allocates the page array with the COM allocator, and the caller frees it.
        CoTaskMemFree(list.pElems);
        pages->Release();
    }
}

TEST_F(Devices, StreamControlHoldsBackFramesFromTheStopUntilStartedAgain) {
    zt::testing::ManualClock clock;
    SetSyntheticDevices(DefaultSyntheticDevices());
    Rig rig(CLSID_VideoInputDeviceCategory);
    IAMStreamControl* control = nullptr;
    ASSERT_EQ(rig.out->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control)), S_OK);
    // 2 * 333333 = 666666 is exactly the start of frame 2. Frames 0 and 1 start before it and
    // pass; frame 2 is the first to be held back.
    const REFERENCE_TIME stop = 2 * (UNITS / 30);
    // The cookie 7 is only a mark to be found again in GetInfo. FALSE asks for no extra sample
    // after the stop.
    ASSERT_EQ(control->StopAt(&stop, FALSE, 7), S_OK);
    rig.Run();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(clock.AdvanceToNextWait()); // frames 0-3 due
    // Discarded frames never reach the sink, so WaitForSamples cannot be used here. Seeing the
    // thread wait again shows that frame 3 has been dealt with, and the count of two is then
    // final.
    ASSERT_TRUE(clock.AwaitWaiters(1));         // waiting for frame 4
    EXPECT_EQ(rig.sink->Samples().size(), 2u);
    AM_STREAM_INFO info{};
    ASSERT_EQ(control->GetInfo(&info), S_OK);
    EXPECT_EQ(info.dwStopCookie, 7u);
    EXPECT_TRUE(info.dwFlags & AM_STREAM_INFO_DISCARDING);

    ASSERT_EQ(control->StartAt(nullptr, 0), S_OK); // now: the passed stop no longer holds
    ASSERT_TRUE(clock.AdvanceToNextWait());
    ASSERT_TRUE(rig.sink->WaitForSamples(3));
    rig.Stop();
    control->Release();
    const CMediaType type = rig.Type();
    const auto samples = rig.sink->Samples();
    // Numbering goes on while frames are discarded: the third sample to arrive is frame 4, with 2
    // and 3 missing.
    EXPECT_EQ(ReadSyntheticFrameNumber(type, samples[2].data.data(), long(samples[2].data.size())), 4);
}

TEST_F(Devices, SetFormatChangesWhatTheCameraDelivers) {
    zt::testing::ManualClock clock;
    SetSyntheticDevices(DefaultSyntheticDevices());
    struct Case {
        GUID subtype;
        LONG width, height;
    };
    // One case each for packed YUV, compressed and RGB output, every one at a different size.
    for (const Case& c : {Case{MEDIASUBTYPE_YUY2, 640, 480}, Case{MEDIASUBTYPE_MJPG, 320, 240},
                          Case{MEDIASUBTYPE_RGB24, 160, 120}}) {
        SyntheticVideoFormat f{c.subtype, c.width, c.height, 30};
        // Find the offered type through GetStreamCaps, as a caller would.
        Ptr<IBaseFilter> probe = FirstDevice(CLSID_VideoInputDeviceCategory);
        // The probe only supplies the media type. The Rig below creates its own camera and applies
        // that type to it.
        IPin* pin = PinOf(probe.get(), 0);
        IAMStreamConfig* config = nullptr;
        ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)), S_OK);
        int count = 0, size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
        AM_MEDIA_TYPE* chosen = nullptr;
        // Stops at the first match. Each type returned by GetStreamCaps belongs to the caller, so
        // the rejected ones are deleted at once and the chosen one after use.
        for (int i = 0; i < count && !chosen; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
            const auto& bih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
            // The frame rate is not compared, so the first entry with this subtype and size is
            // taken, whatever its rate.
            if (mt->subtype == f.subtype && bih.biWidth == f.width && bih.biHeight == f.height)
                chosen = mt;
            else
                DeleteMediaType(mt);
        }
        AM_MEDIA_TYPE* none = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        // The index count is one past the last entry and must answer S_FALSE, the end of the list.
        EXPECT_EQ(config->GetStreamCaps(count, &none, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
        config->Release();
        pin->Release();
        ASSERT_TRUE(chosen);

        Rig rig(CLSID_VideoInputDeviceCategory, chosen);
        // The Rig has set the format and connected by now, so the type is no longer needed.
        DeleteMediaType(chosen);
        const CMediaType type = rig.Type();
        EXPECT_EQ(*type.Subtype(), c.subtype);
        rig.Run();
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(clock.AdvanceToNextWait());
            ASSERT_TRUE(rig.sink->WaitForSamples(i));
        }
        rig.Stop();
        const auto samples = rig.sink->Samples();
        const auto& bih = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
        EXPECT_EQ(bih.biWidth, c.width);
        // YUY2 takes two bytes a pixel, so 640 x 480 gives 614400 bytes. An MJPG frame has no such
        // fixed size.
        if (c.subtype == MEDIASUBTYPE_YUY2) {
            EXPECT_EQ(samples[0].data.size(), size_t(c.width * c.height * 2));
        }
        // The reader is given the connected type because the frame number has to be recovered from
        // a different pixel layout in each case, including the compressed one.
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(ReadSyntheticFrameNumber(type, samples[i].data.data(), long(samples[i].data.size())),
                      std::int64_t(i));
    }
}

TEST_F(Devices, MicrophoneDeliversToneInTheConfiguredFormat) {
    zt::testing::ManualClock clock;
    SetSyntheticDevices(DefaultSyntheticDevices());
    CMediaType stereo(&MEDIATYPE_Audio);
    stereo.SetSubtype(&MEDIASUBTYPE_PCM);
    stereo.SetFormatType(&FORMAT_WaveFormatEx);
    // The fields below must agree with each other: 2 channels of 16 bits make a block of 4 bytes,
    // and 8000 blocks a second make 32000 bytes a second.
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(stereo.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wf = {1, 2, 8000, 32000, 4, 16, 0};
    Rig rig(CLSID_AudioInputDeviceCategory, &stereo);
    const CMediaType connected = rig.Type();
    const auto* got = reinterpret_cast<const WAVEFORMATEX*>(connected.Format());
    EXPECT_EQ(got->nSamplesPerSec, 8000u);
    EXPECT_EQ(got->nChannels, 2);
    rig.Run();
    // One step of the clock brings one whole buffer.
    ASSERT_TRUE(clock.AdvanceToNextWait());
    ASSERT_TRUE(rig.sink->WaitForSamples(1));
    rig.Stop();
    const auto s = rig.sink->Samples().at(0);
    ASSERT_EQ(s.data.size(), 800u * 4); // 100 ms of 8 kHz stereo 16-bit
    int16_t peak = 0;
    // Steps through the 16-bit samples of both channels alike. memcpy reads them without assuming
    // that the byte buffer is aligned for int16_t.
    for (size_t i = 0; i < s.data.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &s.data[i], 2);
        peak = std::max<int16_t>(peak, v);
    }
    // The peak starts at 0 and only rises, so silence would leave it there; 15000 is a little
    // under half of full scale.
    EXPECT_GT(peak, 15000); // a tone, not silence
}

} // namespace

} // namespace
} // namespace device_test
