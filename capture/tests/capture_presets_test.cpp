// Camera presets stored in and restored from the device's section, filled in from the device's
// ranges and ignored when damaged or out of range; the compressor chooser and the audio format
// chooser answered through the responder.
#include "capwnd_fixtures.h"

#include "FiltersDlg.h"
#include "ProfileStore.h"

#include <msacm.h>

namespace capture_presets_test {
namespace {

using namespace capwnd_test;

// Checks how camera settings and chosen formats survive between openings of a device. The preset
// tests write values into a profile section, open the camera through Select or call
// ApplyCameraPresets directly, then read the result back from the camera's own control interfaces.
// The fixture's helpers do that reading, so a comparison sees what the device holds and not what
// the window meant to set. The chooser tests install a responder before the dialog is run, because
// it answers while the dialog is open, and then check the stored encoder name or the pin's format.
class CameraPresets : public CaptureWindow {
protected:
    // The device's current value and flags of a property.
    std::pair<long, long> ProcAmp(long property) {
        ComPtr<IAMVideoProcAmp> amp;
        EXPECT_EQ(S().videoCapture.As(IID_IAMVideoProcAmp, &amp), S_OK);
        long value = -1, flags = -1;
        // Should the interface be missing, both numbers stay -1, so the caller's comparison fails
        // without a null pointer being used.
        if (amp) amp->Get(property, &value, &flags);
        return {value, flags};
    }
    std::pair<long, long> Camera(long property) {
        ComPtr<IAMCameraControl> control;
        EXPECT_EQ(S().videoCapture.As(IID_IAMCameraControl, &control), S_OK);
        long value = -1, flags = -1;
        if (control) control->Get(property, &value, &flags);
        return {value, flags};
    }
    // The section bears the camera's friendly name; a second camera of the same name gets " #2"
    // added, as the twins test shows.
    static constexpr const wchar_t* kSection = L"Window Camera";
    // Two cameras of one name, each offering two sizes.
    void SyntheticDevicesTwins() {
        zt::dshow::SyntheticDevices devices = TestDevices();
        for (auto& camera : devices.cameras) {
            camera.friendlyName = L"Twin";
            camera.formats = {{MEDIASUBTYPE_RGB24, 320, 240, 30}, {MEDIASUBTYPE_RGB24, 160, 120, 30}};
        }
        zt::dshow::SetSyntheticDevices(devices);
        // The window has to list the devices again, or Select would still work from the cameras
        // found before the change.
        wnd.ListDevices();
    }
};

TEST_F(CameraPresets, AResetFillsEveryPropertyFromTheDeviceRanges) {
    Select(0);
    // Move everything off its default first, so that the reset shows.
    ComPtr<IAMVideoProcAmp> amp;
    ASSERT_EQ(S().videoCapture.As(IID_IAMVideoProcAmp, &amp), S_OK);
    amp->Set(VideoProcAmp_Brightness, 10, 2);
    amp->Set(VideoProcAmp_Saturation, 150, 2);

    wnd.ApplyCameraPresets(true);
    struct Case {
        long property, value, flags;
    };
    // Flag 1 is automatic and 2 is manual, so 3 means that the property can do both. Brightness
    // was moved to 10 and saturation to 150 above, so 128 and 0 can only come from the reset.
    const Case procAmp[] = {
        {VideoProcAmp_Brightness, 128, 3}, // the default with the capability flags
        {VideoProcAmp_Contrast, 32, 2},
        {VideoProcAmp_Saturation, 0, 2}, // the minimum, manual
        {VideoProcAmp_Sharpness, 0, 2},
    };
    for (const Case& c : procAmp)
        EXPECT_EQ(ProcAmp(c.property), std::make_pair(c.value, c.flags)) << c.property;
    // The range is 400 wide, so 40 % of it is 160, and added to the minimum of 100 that gives 260.
    EXPECT_EQ(Camera(CameraControl_Zoom), std::make_pair(260L, 2L)); // 40 % into 100..500
    // The read falls back to 0, so a 1 proves that the reset wrote the key.
    EXPECT_EQ(ReadProfileInt(kSection, L"custom", 0), 1);
}

TEST_F(CameraPresets, StoredValuesAreRestoredOnceInModeOneAndAtEveryOpeningOtherwise) {
    // The mode and the stored values must be in place before Select, since opening the camera is
    // what applies them.
    wnd.camDefaultsMode = 1;
    WriteProfileInt(kSection, L"Brightness", 50);
    WriteProfileInt(kSection, L"Gamma", 300);
    WriteProfileInt(kSection, L"Gamma_flags", 2);
    Select(0);
    // Brightness was stored without flags and gets the device's capability flags, 3. Gamma has a
    // stored flags key, and its 2 is used as it stands.
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness), std::make_pair(50L, 3L));
    EXPECT_EQ(ProcAmp(VideoProcAmp_Gamma), std::make_pair(300L, 2L));
    // Mode 1 notes in this key that its one restore is done. A missing key would read as 1 here
    // and fail.
    EXPECT_EQ(ReadProfileInt(kSection, L"camDefaults", 1), 0);

    // What the device holds is stored...
    ComPtr<IAMVideoProcAmp> amp;
    ASSERT_EQ(S().videoCapture.As(IID_IAMVideoProcAmp, &amp), S_OK);
    // The value is set on the device behind the window's back, so the 77 found in the section must
    // have been read from the device by SaveCameraPresets.
    ASSERT_EQ(amp->Set(VideoProcAmp_Brightness, 77, 2), S_OK);
    wnd.SaveCameraPresets();
    EXPECT_EQ(ReadProfileInt(kSection, L"Brightness", 0), 77);
    EXPECT_EQ(ReadProfileInt(kSection, L"Brightness_flags", 0), 2);

    // ... and not put back at the next opening in mode 1, but in mode 2.
    Select(1);
    // Going to the other camera and back makes the window open this one again. It then stands at
    // its default of 128 although 77 is still stored, because the single restore of mode 1 is used
    // up.
    Select(0);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness).first, 128);
    wnd.camDefaultsMode = 2;
    Select(1);
    Select(0);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness), std::make_pair(77L, 2L));
}

TEST_F(CameraPresets, DamagedOrOutOfRangeValuesGiveWayToTheDeviceDefaults) {
    Select(0);
    // The device is moved off its defaults, so that a value the device refused would show.
    ComPtr<IAMVideoProcAmp> amp;
    ComPtr<IAMCameraControl> control;
    ASSERT_EQ(S().videoCapture.As(IID_IAMVideoProcAmp, &amp), S_OK);
    ASSERT_EQ(S().videoCapture.As(IID_IAMCameraControl, &control), S_OK);
    // 10 differs from both defaults, 128 and 32, so the checks below fail if a bad stored value
    // merely leaves the device untouched.
    for (long p : {VideoProcAmp_Brightness, VideoProcAmp_Contrast})
        ASSERT_EQ(amp->Set(p, 10, 2), S_OK);
    ASSERT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 3000, 2), S_OK);
    ASSERT_EQ(control->Set(CameraControl_Pan, 50, 2), S_OK);
    struct Stored {
        const wchar_t *key, *text;
    };
    // A bad value is replaced by the default and not moved to the nearest valid one: 3005 becomes
    // 4600, not 3000 or 3010.
    const Stored stored[] = {
        {L"Brightness", L"9999"},                          // above the range
        {L"Contrast", L"12abc"},                           // not a number
        {L"WhiteBalance", L"3005"},                        // off its step of 10
        {L"Gain", L"40"},           {L"Gain_flags", L"7"}, // flags no device has
        {L"Pan", L"-500"},
    };
    // Written as text because an integer write could not produce an entry such as "12abc".
    for (const Stored& s : stored)
        WriteProfileText(kSection, s.key, s.text);
    wnd.ApplyCameraPresets(false);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness).first, 128);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Contrast).first, 32);
    EXPECT_EQ(ProcAmp(VideoProcAmp_WhiteBalance).first, 4600);
    // Value and flags are judged separately: the valid 40 stays, while the impossible flags 7 give
    // way to the capability flags 3.
    EXPECT_EQ(ProcAmp(VideoProcAmp_Gain), std::make_pair(40L, 3L));
    EXPECT_EQ(Camera(CameraControl_Pan).first, 0);
}

// Gives the audio test below a suite name of its own, so that it can be picked or left out by a
// test filter.
class CameraPresetsIntegration : public CameraPresets {};

TEST_F(CameraPresets, TwoCamerasOfOneNameKeepTheirPresetsAndSizesApart) {
    SyntheticDevicesTwins();
    wnd.camDefaultsMode = 2;
    WriteProfileInt(L"Twin #2", L"Brightness", 90);
    // 160x120 is the second size the twins offer, so a width of 160 below shows that the stored
    // size was applied and not simply the first in the list.
    WriteProfileInt(L"Twin #2", L"dwLastW", 160);
    WriteProfileInt(L"Twin #2", L"dwLastH", 120);
    Select(1);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness).first, 90);
    // The " #2" belongs to the section name only; the device name stays as the camera reports it.
    EXPECT_EQ(S().deviceName, std::wstring(L"Twin"));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S().videoStreamConfig->GetFormat(&type), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth, 160);
    // GetFormat hands over a block that the caller owns, and this frees the format data along with
    // it.
    DeleteMediaType(type);

    // A size asked of the second camera stays in its own section.
    wnd.OnVideoSizeChanged(320, 240);
    EXPECT_EQ(ReadProfileInt(L"Twin #2", L"dwLastW", -1), 320);
    // The fallback of -1 shows that the first camera's section has no such key at all.
    EXPECT_EQ(ReadProfileInt(L"Twin", L"dwLastW", -1), -1);
    Select(0);
    EXPECT_EQ(ProcAmp(VideoProcAmp_Brightness).first, 128);
}

// Chooses the list item of the given text in the compressor chooser, then presses a button;
// notes whether Configure was enabled after the choice.
class ChooseCompressor : public zt::user::Responder {
public:
    ChooseCompressor(std::wstring item, int button) : item_(std::move(item)), button_(button) {}
    // Runs while the dialog is open, with q.owner as the dialog's window. It works the real list
    // control by messages and then returns the button that closes the dialog.
    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int) override {
        if (q.kind != L"Dialog") return zt::user::Answer{IDCANCEL, {}};
        HWND list = ::GetDlgItem(q.owner, IDC_FILTERS_LIST);
        const int count = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        // The loop goes on after a match, so that items holds the complete list in its order for
        // the test to compare.
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = 256;
            ::SendMessage(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
            items.emplace_back(text);
            if (item_ != text) continue;
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            ::SendMessage(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
        }
        // Read only after the selection was made, since the dialog enables or disables Configure
        // according to the selected item.
        configureEnabled = ::IsWindowEnabled(::GetDlgItem(q.owner, IDC_FILTERS_CONFIGURE)) != FALSE;
        wchar_t title[64] = {};
        ::GetWindowTextW(q.owner, title, 64);
        caption = title;
        return zt::user::Answer{button_, {}};
    }
    std::vector<std::wstring> items;
    bool configureEnabled = false;
    std::wstring caption;

private:
    std::wstring item_;
    int button_;
};

TEST_F(CameraPresets, CompressorChoiceIsStoredWhenSelectedAndCancelKeepsIt) {
    struct Case {
        const wchar_t* item;
        int button;
        const wchar_t* encoder;
        bool configure;
    };
    // Each row picks a different item from the row before, so a name left over from the last round
    // would fail. The first and last rows press Cancel and still expect the new name: the choice
    // is stored on selection, not on OK.
    const Case cases[] = {
        {L"MJPEG Compressor", IDCANCEL, L"MJPEG Compressor", true},
        {L"Uncompressed (RGB)", IDOK, L"Uncompressed (RGB)", false},
        {L"MJPEG Compressor", IDOK, L"MJPEG Compressor", true},
        {L"Uncompressed (RGB)", IDCANCEL, L"Uncompressed (RGB)", false},
    };
    for (const Case& c : cases) {
        // The test keeps its own reference, so the notes can still be read after the responder is
        // taken out. A new one per row starts with an empty items list.
        auto responder = std::make_shared<ChooseCompressor>(c.item, c.button);
        zt::user::SetResponder(responder);
        wnd.RunCompressorDialog(L"Codecs", nullptr, nullptr, nullptr);
        zt::user::SetResponder(nullptr);
        EXPECT_EQ(responder->items, (std::vector<std::wstring>{L"Uncompressed (RGB)", L"MJPEG Compressor"}));
        EXPECT_EQ(responder->caption, L"Codecs");
        EXPECT_EQ(responder->configureEnabled, c.configure) << c.item;
        EXPECT_EQ(wnd.ReadEncoderName(false), c.encoder) << c.item << " " << c.button;
    }
    ComPtr<IMoniker> found;
    EXPECT_TRUE(wnd.FindCompressorMoniker(L"MJPEG Compressor", found.Put()));
    // The name is matched with regard to case.
    EXPECT_FALSE(wnd.FindCompressorMoniker(L"mjpeg compressor", nullptr));
}

TEST_F(CameraPresetsIntegration, AudioFormatChosenReachesTheCaptureFileAndCancelLeavesIt) {
    Select(0);
    ASSERT_TRUE(S().audioStreamConfig);
    // The pin is connected in a running preview when the format is chosen.
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(FramesSeen(2));
    // Reads the pin's current format as rate, channels and bits, and frees the block it was given.
    // Without a format the tuple is all zeros, which matches none of the expectations.
    auto format = [&] {
        AM_MEDIA_TYPE* type = nullptr;
        EXPECT_EQ(S().audioStreamConfig->GetFormat(&type), S_OK);
        WAVEFORMATEX wave{};
        if (type && type->pbFormat) std::memcpy(&wave, type->pbFormat, sizeof wave);
        if (type) DeleteMediaType(type);
        return std::make_tuple(wave.nSamplesPerSec, wave.nChannels, wave.wBitsPerSample);
    };
    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"AudioFormat", IDCANCEL);
        wnd.ExecuteCommand(kCmdAudioFormat, 0);
    }
    EXPECT_EQ(format(), std::make_tuple(44100u, WORD(1), WORD(16)));
    {
        // 22050 Hz, 16 bits, stereo: rates, then bits, then channels.
        zt::testing::ScriptedResponder responder;
        // A rate has 4 entries, two sample sizes by two channel counts. 3 * 4 skips three rates to
        // reach 22050 Hz, 2 skips its 8-bit pair and 1 takes stereo, so the choice is entry 15
        // counted from 0.
        responder.Answer(L"AudioFormat", ACMFORMATCHOOSE_FIRST_CHOICE + 3 * 4 + 2 + 1);
        wnd.ExecuteCommand(kCmdAudioFormat, 0);
    }
    EXPECT_EQ(format(), std::make_tuple(22050u, WORD(2), WORD(16)));
    // The device keeps the choice when it opens again.
    EXPECT_TRUE(S().previewGraphBuilt);
    wnd.ExecuteCommand(kCmdPreviewStop, 0);
    // The graph is taken down before the capture filters are released, and the filters are then
    // opened anew, so the format is read from a newly opened device.
    wnd.DismantleGraph();
    wnd.ReleaseCaptureFilters();
    ASSERT_TRUE(wnd.OpenCaptureFilters());
    EXPECT_EQ(format(), std::make_tuple(22050u, WORD(2), WORD(16)));
    const fs::path file = dir / "sound.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
    wnd.ExecuteCommand(kCmdCapture, 0);
    // Building the capture graph must not put the pin back to 44100 Hz mono.
    EXPECT_EQ(format(), std::make_tuple(22050u, WORD(2), WORD(16)));
    ASSERT_TRUE(recorder.WaitForVideos(5));
    // The capture has to be stopped before the probe, so that the file is finished when it is
    // read.
    wnd.ExecuteCommand(kCmdCaptureStop, 3);
    const auto streams = ProbeStreams(file);
    const auto* audio = StreamOf(streams, "audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->at("sample_rate"), "22050");
}

} // namespace
} // namespace capture_presets_test
