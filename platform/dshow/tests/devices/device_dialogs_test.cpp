// The VfW capture dialogs of the synthetic cameras and the property frames of the filters
// upstream of them, answered by a scripted responder on the test's thread.
#include "device_fixtures.h"

#include <com/property_pages.h>
#include <testing/filter_harness.h>
#include <testing/ui.h>

namespace device_dialogs_test {
namespace {

using namespace device_test;

namespace {

// Opens the modal dialogs of the synthetic cameras and the property frames of their upstream
// filters, then checks what was asked and which format results. A ScriptedResponder has to exist
// and hold its answer before a dialog is shown, because the call that shows it returns only once
// it is answered; answers are used in the order given. Tests pick a format by its index, then read
// the width and subtype from the pin, from its connection, or from the same device opened again.
class DeviceDialogs : public DeviceGraph {
protected:
    ComPtr<IAMVfwCaptureDialogs> Dialogs(IBaseFilter* camera) {
        ComPtr<IAMVfwCaptureDialogs> dialogs;
        EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera,
                                         IID_IAMVfwCaptureDialogs, dialogs.PutVoid()),
                  S_OK);
        return dialogs;
    }
    // Copies the header out before the media type is freed, as pbFormat goes with it. If the
    // interface or the format cannot be had, the result is all zeros and subtype is left as it
    // was, so a width check in the caller fails.
    static VIDEOINFOHEADER FormatOf(IBaseFilter* camera, GUID* subtype = nullptr) {
        ComPtr<IAMStreamConfig> config;
        NthPin(camera, PINDIR_OUTPUT, 0)->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEOINFOHEADER vih{};
        if (config && config->GetFormat(&mt) == S_OK) {
            vih = *reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
            if (subtype) *subtype = mt->subtype;
            DeleteMediaType(mt);
        }
        return vih;
    }
};

// The default formats: 0-3 RGB24, 4-7 YUY2 (320x240 at 30 and 15, 640x480 at 30 and 15).
constexpr int kRgb640 = 2, kYuy2_320 = 4;

TEST_F(DeviceDialogs, EachDialogIsOfferedOrNotAndShownModallyThroughTheResponder) {
    zt::dshow::SyntheticDevices devices;
    devices.cameras.resize(1);
    devices.cameras[0].formats = zt::dshow::DefaultCameraFormats();
    // Display is left out, so HasDialog must answer S_FALSE for it and ShowDialog must refuse it.
    devices.cameras[0].vfwDialogs = VfwCaptureDialog_Format | VfwCaptureDialog_Source;
    zt::dshow::SetSyntheticDevices(devices);
    ComPtr<IBaseFilter> camera = Device(CLSID_VideoInputDeviceCategory);
    ComPtr<IAMVfwCaptureDialogs> dialogs = Dialogs(camera.Get());
    ASSERT_TRUE(dialogs);
    EXPECT_EQ(dialogs->HasDialog(VfwCaptureDialog_Format), S_OK);
    EXPECT_EQ(dialogs->HasDialog(VfwCaptureDialog_Source), S_OK);
    EXPECT_EQ(dialogs->HasDialog(VfwCaptureDialog_Display), S_FALSE);
    // Source (1) and Format (2) together name no single dialog, although each is offered.
    EXPECT_EQ(dialogs->HasDialog(3), S_FALSE);
    // Refused before any responder exists, so nothing may be shown here.
    EXPECT_EQ(dialogs->ShowDialog(VfwCaptureDialog_Display, nullptr), E_INVALIDARG);

    zt::testing::ScriptedResponder script;
    // The first answer goes to the Source dialog and the second to Format. Cancelling is not an
    // error: ShowDialog still returns S_OK.
    script.Answer(L"Dialog", IDOK);
    script.Answer(L"Dialog", IDCANCEL);
    EXPECT_EQ(dialogs->ShowDialog(VfwCaptureDialog_Source, nullptr), S_OK);
    EXPECT_EQ(dialogs->ShowDialog(VfwCaptureDialog_Format, nullptr), S_OK); // cancelled
    const auto asked = script.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, L"Video Source");
    EXPECT_EQ(asked[1].caption, L"Video Format");
    // One choice per format and Cancel; the current format is checked and is what a real run keeps.
    ASSERT_EQ(asked[1].choices.size(), devices.cameras[0].formats.size() + 1);
    EXPECT_EQ(asked[1].choices[kYuy2_320].text, L"YUY2 320x240 30 fps");
    EXPECT_TRUE(asked[1].choices[0].checked);
    // The answer for format n is kVfwFormatChoice + n, so this is format 0, the current one.
    EXPECT_EQ(asked[1].defaultAnswer, zt::dshow::kVfwFormatChoice);
    EXPECT_EQ(FormatOf(camera.Get()).bmiHeader.biWidth, 320);
}

TEST_F(DeviceDialogs, FormatDialogChangesTheFormatAndTheDeviceKeepsItForItsNextOpening) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Card,vfw");
    zt::testing::ScriptedResponder script;
    // Format 4 is as wide as the default, 320, so the subtype is what shows the change.
    script.Answer(L"Dialog", zt::dshow::kVfwFormatChoice + kYuy2_320);
    ASSERT_EQ(Dialogs(camera.Get())->ShowDialog(VfwCaptureDialog_Format, nullptr), S_OK);
    GUID subtype{};
    EXPECT_EQ(FormatOf(camera.Get(), &subtype).bmiHeader.biWidth, 320);
    EXPECT_EQ(subtype, MEDIASUBTYPE_YUY2);
    // Opened while the first filter still exists. The chosen format is kept by the device, unlike
    // the property settings, which stay with one opened filter.
    ComPtr<IBaseFilter> reopened = Device(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(FormatOf(reopened.Get(), &subtype).bmiHeader.biWidth, 320);
    EXPECT_EQ(subtype, MEDIASUBTYPE_YUY2);
    // Devices chosen anew forget it.
    zt::dshow::SetSyntheticDevices(*zt::dshow::ParseSyntheticDevices(L"camera:Card,vfw"));
    // The device string is the same as before, so the return to RGB24 comes from setting the
    // devices again.
    EXPECT_EQ(FormatOf(Device(CLSID_VideoInputDeviceCategory).Get(), &subtype).bmiHeader.biWidth, 320);
    EXPECT_EQ(subtype, MEDIASUBTYPE_RGB24);
}

TEST_F(DeviceDialogs, FormatDialogReconnectsAPeerThatTakesTheFormatAndOtherwiseAnswersCannotConnect) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Card,vfw,nopreview");
    // The peer takes RGB24 only.
    CMediaType rgb(&MEDIATYPE_Video);
    rgb.SetSubtype(&MEDIASUBTYPE_RGB24);
    auto* sink = zt::testing::RecordingSink::Create(rgb);
    ASSERT_EQ(graph->AddFilter(sink, L"Sink"), S_OK);
    ComPtr<IPin> capture = NthPin(camera.Get(), PINDIR_OUTPUT, 0);
    ASSERT_EQ(graph->ConnectDirect(capture.Get(), sink->InputPin(), nullptr), S_OK);
    // Reads the live connection, not the pin's configured format. Any subtype but RGB24 gives -1,
    // so comparing with 640 checks both at once.
    auto connectedWidth = [&] {
        AM_MEDIA_TYPE mt{};
        capture->ConnectionMediaType(&mt);
        const LONG width = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth;
        const bool rgb24 = mt.subtype == MEDIASUBTYPE_RGB24;
        FreeMediaType(mt);
        return rgb24 ? width : -1;
    };

    zt::testing::ScriptedResponder script;
    // RGB24 at 640x480 is a type the sink accepts, so the connected pin must change over to it.
    script.Answer(L"Dialog", zt::dshow::kVfwFormatChoice + kRgb640);
    ASSERT_EQ(Dialogs(camera.Get())->ShowDialog(VfwCaptureDialog_Format, nullptr), S_OK);
    EXPECT_EQ(connectedWidth(), 640);

    script.Answer(L"Dialog", zt::dshow::kVfwFormatChoice + kYuy2_320);
    // The sink refuses YUY2, so the dialog was answered but the call reports the failure.
    EXPECT_EQ(Dialogs(camera.Get())->ShowDialog(VfwCaptureDialog_Format, nullptr), VFW_E_CANNOT_CONNECT);
    // The open pin stays as connected, so its frames still match; opening again gives the choice.
    EXPECT_EQ(connectedWidth(), 640);
    EXPECT_EQ(FormatOf(camera.Get()).bmiHeader.biWidth, 640);
    GUID subtype{};
    EXPECT_EQ(FormatOf(Device(CLSID_VideoInputDeviceCategory).Get(), &subtype).bmiHeader.biWidth, 320);
    EXPECT_EQ(subtype, MEDIASUBTYPE_YUY2);
    sink->Release();
}

TEST_F(DeviceDialogs, UpstreamFiltersShowTheirPagesInAPropertyFrame) {
    ComPtr<IBaseFilter> camera = Open(L"camera:Tv,crossbar2,tuner");
    ComPtr<IAMCrossbar> crossbar;
    ComPtr<IAMTVTuner> tuner;
    // Also brings the crossbars and the tuner into the graph, which the tuner lookup below relies
    // on.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMCrossbar,
                                     crossbar.PutVoid()),
              S_OK);
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMTVTuner,
                                     tuner.PutVoid()),
              S_OK);
    zt::testing::ScriptedResponder script;
    // The casts give both pointers one type for the list. They are not counted; crossbar and tuner
    // keep the objects alive through the loop.
    for (IUnknown* object : {static_cast<IUnknown*>(crossbar.Get()), static_cast<IUnknown*>(tuner.Get())}) {
        ComPtr<ISpecifyPropertyPages> pages;
        ASSERT_EQ(object->QueryInterface(IID_ISpecifyPropertyPages, pages.PutVoid()), S_OK);
        CAUUID list{};
        ASSERT_EQ(pages->GetPages(&list), S_OK);
        ASSERT_GE(list.cElems, 1u);
        // Queued before the frame opens, since the call below is modal. That call takes an array
        // of objects, and the address of this one pointer serves as an array of one.
        script.Answer(L"PropertyFrame", IDOK);
        EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, &object, list.cElems, list.pElems, 0, 0,
                                         nullptr),
                  S_OK);
        // GetPages allocates the list and leaves it to the caller to free.
        CoTaskMemFree(list.pElems);
    }
    // One question for each filter shows that both frames reached the responder.
    EXPECT_EQ(script.Asked().size(), 2u);
}

} // namespace

} // namespace
} // namespace device_dialogs_test
