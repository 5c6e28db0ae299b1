// The capture window's device lists, the queries over them, the device names and frame rate it
// keeps in the profile, the virtual capture device's frame block and filters found by name.
#include "AMCapWndBase.h"

#include "ProfileStore.h"
#include "RTSPPlayerAM.h"

#include <com/property_bag.h>
#include <dshow/filters.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using zt::com::ComPtr;

// The virtual device's property set and the property that takes a frame.
constexpr GUID kVidcapCameraControl = {
    0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr DWORD kFrameProperty = 1000;
constexpr size_t kFrameHeader = 36;
// The largest image the virtual device is sent: far beyond any camera, well inside 32 bits.
constexpr std::uint64_t kMaxFramePixels = 64u * 1024 * 1024;

// Fills monikers and names with the devices of a category, in the enumerator's order; equal
// names are numbered "X", "X #2", "X #3" when numbered. Returns the slots used (unreadable
// devices included), or -1 when the category cannot be enumerated or is empty.
int ListCategory(ICreateDevEnum* devEnum, REFCLSID category, ComPtr<IMoniker>* monikers, CString* names,
                 bool numbered) {
    ComPtr<IEnumMoniker> list;
    if (devEnum->CreateClassEnumerator(category, list.Put(), 0) != S_OK || !list) return -1;
    std::map<CString, int> seen;
    int k = 0;
    ComPtr<IMoniker> moniker;
    for (; k < kMaxDevices && list->Next(1, moniker.Put(), nullptr) == S_OK; ++k) {
        CString name;
        if (FAILED(CAMCapWndBase::ReadMonikerName(moniker.Get(), &name))) continue;
        const int earlier = seen[name]++;
        if (numbered && earlier > 0)
            names[k].Format(L"%s #%i", name.GetString(), earlier + 1);
        else
            names[k] = name;
        monikers[k] = moniker;
    }
    return k;
}

int IndexOf(const ComPtr<IMoniker>* monikers, IMoniker* selected) {
    if (!selected) return -1;
    // Every slot is looked at: an unreadable device leaves a gap, not the end of the list.
    for (int i = 0; i < kMaxDevices; ++i)
        if (monikers[i] && (monikers[i].Get() == selected || monikers[i]->IsEqual(selected) == S_OK))
            return i;
    return -1;
}

int CountNamed(const ComPtr<IMoniker>* monikers, const CString* names) {
    int n = 0;
    for (int i = 0; i < kMaxDevices; ++i)
        if (monikers[i] && !names[i].IsEmpty()) ++n;
    return n;
}

} // namespace

HRESULT CAMCapWndBase::ReadMonikerName(IMoniker* moniker, CString* name) {
    if (!moniker || !name) return E_POINTER;
    ComPtr<IPropertyBag> bag;
    HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid());
    if (FAILED(hr) || !bag) return FAILED(hr) ? hr : E_FAIL;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    hr = bag->Read(L"FriendlyName", &v, nullptr);
    if (SUCCEEDED(hr) && v.vt == VT_BSTR && v.bstrVal)
        *name = v.bstrVal;
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    VariantClear(&v);
    return hr;
}

IMoniker* CAMCapWndBase::FindFilterByName(LPCWSTR name) {
    if (!name) return nullptr;
    ComPtr<ICreateDevEnum> devEnum;
    ComPtr<IEnumMoniker> list;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.PutVoid())) ||
        devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, list.Put(), 0) != S_OK || !list)
        return nullptr;
    // A later filter of an equal name replaces the earlier one.
    std::map<CString, ComPtr<IMoniker>> byName;
    ComPtr<IMoniker> moniker;
    while (list->Next(1, moniker.Put(), nullptr) == S_OK) {
        CString friendly;
        if (SUCCEEDED(ReadMonikerName(moniker.Get(), &friendly))) byName[friendly] = moniker;
    }
    const auto it = byName.find(CString(name));
    return it == byName.end() ? nullptr : ComPtr<IMoniker>(it->second).Detach();
}

void CAMCapWndBase::EnumerateDevices() {
    CaptureState& s = *state;
    if (s.devicesListed) return;
    s.devicesListed = true;
    for (int i = 0; i < kMaxDevices; ++i) {
        s.videoMonikers[i].Reset();
        s.audioMonikers[i].Reset();
        videoDeviceNames[i].Empty();
        audioDeviceNames[i].Empty();
    }
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devEnum.PutVoid())) ||
        !devEnum) {
        RecordError(L"Error Creating Device Enumerator");
        return;
    }
    const int enumerated =
        ListCategory(devEnum.Get(), CLSID_VideoInputDeviceCategory, s.videoMonikers, videoDeviceNames, true);
    if (enumerated < 0 && alertNoDevice) RecordError(L"Sorry, you have no video capture hardware");
    // The listed network cameras follow every enumerated device, the unreadable ones at the end too.
    LoadIpCameraList(std::max(enumerated, 0));
    ListCategory(devEnum.Get(), CLSID_AudioInputDeviceCategory, s.audioMonikers, audioDeviceNames, false);
}

void CAMCapWndBase::ListDevices() {
    state->devicesListed = false;
    EnumerateDevices();
}

int CAMCapWndBase::CountVideoDevices() const {
    return CountNamed(state->videoMonikers, videoDeviceNames);
}

int CAMCapWndBase::CountAudioDevices() const {
    return CountNamed(state->audioMonikers, audioDeviceNames);
}

int CAMCapWndBase::CurrentVideoDevice() const {
    if (listedCameraPlayer) return listedCameraPlayer->index;
    return IndexOf(state->videoMonikers, state->videoMoniker.Get());
}

int CAMCapWndBase::CurrentAudioDevice() const {
    return IndexOf(state->audioMonikers, state->audioMoniker.Get());
}

int CAMCapWndBase::DeviceIndexByName(const CString& name, int limit) const {
    if (name.IsEmpty()) return -1;
    for (int i = 0; i < limit && i < kMaxDevices; ++i)
        if (videoDeviceNames[i] == name) return i;
    return -1;
}

void CAMCapWndBase::StoreDeviceNames() {
    // Every listed slot is remembered: the auto-selection looks for the name in all of them.
    const int audio = CurrentAudioDevice();
    const int video = CurrentVideoDevice();
    WriteProfileText(group, L"DeviceNameAudio", audio >= 0 ? audioDeviceNames[audio] : CString());
    WriteProfileText(group, L"DeviceNameVideo", video >= 0 ? videoDeviceNames[video] : CString());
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
        if (frame != 0) WriteProfileInt(group, L"frameRate", static_cast<int>(1e7 / frame * 1000 + 0.5));
    }
    DeleteMediaType(type);
}

bool CAMCapWndBase::PutImageToDevice(const void* pixels, int width, int height, int bitsPerPixel) {
    CaptureState& s = *state;
    if (!s.devicePropertySet || !pixels) return false;
    // Only 24- and 32-bit images can be sent; the size is checked before anything is copied.
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) > kMaxFramePixels)
        return false;
    const size_t count = size_t(width) * size_t(height);
    const size_t size = count * 3 + kFrameHeader + 1;
    if (deviceFrame.size() != size) deviceFrame.assign(size, 0);
    BYTE* block = deviceFrame.data();
    const std::int32_t header[3] = {width, height, 24};
    std::memset(block, 0, 24);
    std::memcpy(block + 24, header, sizeof header);
    const auto* from = static_cast<const BYTE*>(pixels);
    BYTE* to = block + kFrameHeader;
    if (bitsPerPixel == 24) {
        std::memcpy(to, from, count * 3);
    } else {
        for (size_t i = 0; i < count; ++i)
            std::memcpy(to + i * 3, from + i * 4, 3);
    }
    block[size - 1] = 0;
    return SUCCEEDED(s.devicePropertySet->Set(kVidcapCameraControl, kFrameProperty, block, DWORD(size), block,
                                              DWORD(size)));
}
