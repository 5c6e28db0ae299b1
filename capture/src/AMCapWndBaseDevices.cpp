// The capture window's device lists and selection, and the device names and frame rate it keeps
// in the profile.
#include "AMCapWndBase.h"

#include "ProfileStore.h"

#include <com/property_bag.h>

namespace {

using zt::com::ComPtr;

// Fills monikers and names with the devices of a category, in the enumerator's order.
void ListCategory(REFCLSID category, ComPtr<IMoniker>* monikers, CString* names) {
    // Both arrays are cleared first, so after a failure below, or with fewer devices than slots,
    // the unused slots are null and empty instead of holding an earlier listing.
    for (int i = 0; i < kMaxDevices; ++i) {
        monikers[i].Reset();
        names[i].Empty();
    }
    ComPtr<ICreateDevEnum> devEnum;
    ComPtr<IEnumMoniker> list;
    // For an empty category CreateClassEnumerator answers S_FALSE, a success code, with a null
    // enumerator; hence the comparison with S_OK.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.PutVoid())) ||
        devEnum->CreateClassEnumerator(category, list.Put(), 0) != S_OK)
        return;
    ComPtr<IMoniker> moniker;
    for (int i = 0; i < kMaxDevices && list->Next(1, moniker.Put(), nullptr) == S_OK; ++i) {
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) && bag) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.bstrVal) names[i] = v.bstrVal;
            VariantClear(&v);
        }
        // Stored even when the name could not be read, so a moniker and its name share one index.
        monikers[i] = moniker;
    }
}

// Compares pointers, not device identity: a selection is found only while the list holds that very
// object.
int IndexOf(const ComPtr<IMoniker>* monikers, IMoniker* selected) {
    if (!selected) return -1;
    for (int i = 0; i < kMaxDevices; ++i)
        if (monikers[i].Get() == selected) return i;
    return -1;
}

} // namespace

void CAMCapWndBase::ListDevices() {
    CaptureState& s = *state;
    ListCategory(CLSID_VideoInputDeviceCategory, s.videoMonikers, videoDeviceNames);
    ListCategory(CLSID_AudioInputDeviceCategory, s.audioMonikers, audioDeviceNames);
    s.devicesListed = true;
}

bool CAMCapWndBase::SelectDevices(IMoniker* video, IMoniker* audio) {
    CaptureState& s = *state;
    s.fileMode = 0;
    bool opened = true;
    if (video != s.videoMoniker.Get() || audio != s.audioMoniker.Get()) {
        ComPtr<IMoniker> v(video), a(audio);
        // A null video with an audio moniker changes the sound device alone: the video selection
        // stays and the graph is not rebuilt. Two nulls clear both selections.
        if (video || !audio) s.videoMoniker = v;
        s.audioMoniker = a;
        if (video) {
            // The preview stops before its graph is dismantled, and the filters are released last,
            // once no graph uses them.
            if (s.runState != 0) HaltPreview();
            if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
            ReleaseCaptureFilters();
            opened = OpenCaptureFilters();
            if (opened && s.wantPreview && AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
        }
    }
    // Also reached when nothing changed or opening failed, so each call refreshes the text and the
    // layout.
    statusText = s.deviceName;
    LayoutVideoWindow(false);
    return opened;
}

void CAMCapWndBase::DropDevices(bool releaseAudio) {
    CaptureState& s = *state;
    if (s.runState != 0) HaltPreview();
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    ReleaseCaptureFilters();
    // After the graph is gone, so no streaming thread still pulls from the camera.
    DeleteHttpCamera();
    // The listed monikers stay, so a dropped device can be selected again without a new listing.
    s.videoMoniker.Reset();
    if (releaseAudio) s.audioMoniker.Reset();
}

int CAMCapWndBase::CurrentVideoDevice() const {
    return IndexOf(state->videoMonikers, state->videoMoniker.Get());
}

int CAMCapWndBase::DeviceIndexByName(const CString& name, int limit) const {
    // Unused and unnamed slots hold empty names, which an empty search would match.
    if (name.IsEmpty()) return -1;
    for (int i = 0; i < limit && i < kMaxDevices; ++i)
        if (videoDeviceNames[i] == name) return i;
    return -1;
}

void CAMCapWndBase::StoreDeviceNames() {
    const CaptureState& s = *state;
    const int audio = IndexOf(s.audioMonikers, s.audioMoniker.Get());
    const int video = CurrentVideoDevice();
    // No selection, or an index of 10 or more, stores an empty name over the previous one.
    WriteProfileText(group, L"DeviceNameAudio",
                     audio >= 0 && audio < 10 ? audioDeviceNames[audio] : CString());
    WriteProfileText(group, L"DeviceNameVideo",
                     video >= 0 && video < 10 ? videoDeviceNames[video] : CString());
}

void CAMCapWndBase::StoreFrameRate() {
    const CaptureState& s = *state;
    if (!s.videoStreamConfig) return;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(s.videoStreamConfig->GetFormat(&type)) || !type) return;
    if (type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo && type->pbFormat &&
        type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const REFERENCE_TIME frame =
            reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
        // Stored in thousandths of a frame per second, rounded: AvgTimePerFrame counts 100 ns
        // units, so 400000 gives 25000 and 333667 gives 29970. Zero is skipped because it would
        // divide by zero.
        if (frame != 0) WriteProfileInt(group, L"frameRate", static_cast<int>(1e7 / frame * 1000 + 0.5));
    }
    // GetFormat allocated the type and its format block for the caller, so both are freed here
    // whether or not a rate was stored.
    DeleteMediaType(type);
}
