// The system device enumerator over the synthetic devices, and the choice of those devices.
#include "compressor_list.h"
#include "device_internal.h"
#include "registered_filters.h"

#include "com/activation.h"
#include "com/moniker.h"
#include "com/ptr.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace zt::dshow {

namespace {

// Answers device enumeration by turning a list of device descriptions into monikers, each carrying
// a callback that creates its filter. The list comes from the choice stored here when one was set,
// otherwise from an environment variable, otherwise from the defaults. Hardware cameras and
// microphones are appended behind the described ones, so a described device's index does not
// depend on the hardware present. That index also keys the remembered camera formats, which share
// one lock with the stored choice and are cleared whenever the choice is replaced or reset.
struct Choice {
    std::mutex lock;                         // guards devices and kept
    std::optional<SyntheticDevices> devices; // set by SetSyntheticDevices
    std::map<size_t, VideoFormat> kept;      // the formats cameras keep, by index
};

// A function-local static is built at its first use, so it is ready even when a call arrives
// during static initialisation.
Choice& TheChoice() {
    static Choice choice;
    return choice;
}

// The variable is read at each call, so a change shows in the next enumeration. Unset and
// malformed text both give the default devices, while "none" parses successfully and gives an
// empty list.
SyntheticDevices FromEnvironment() {
    const char* text = std::getenv("ZT_SYNTHETIC_DEVICES");
    if (!text) return DefaultSyntheticDevices();
    std::wstring wide;
    // Each byte becomes the wide character of the same value. Without the unsigned char step a
    // byte such as 0xE9 would be negative where char is signed and widen to a different character.
    for (const char* p = text; *p; ++p)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return ParseSyntheticDevices(wide).value_or(DefaultSyntheticDevices());
}

std::wstring Trim(const std::wstring& s) {
    // A blank string makes both searches return npos, so testing b alone is enough. For "  cam " b
    // is 2 and e is 4, which gives substr(2, 3).
    const auto b = s.find_first_not_of(L" \t"), e = s.find_last_not_of(L" \t");
    return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

// An unknown word returns false, and the parser then rejects the whole text. Where two options set
// the same field the later one wins: "crossbar2,crossbar" leaves one crossbar.
bool ApplyCameraOption(const std::wstring& option, SyntheticCamera& camera) {
    if (option == L"nopreview")
        camera.previewPin = false;
    else if (option == L"vfw")
        camera.vfwDialogs = VfwCaptureDialog_Format | VfwCaptureDialog_Source | VfwCaptureDialog_Display;
    else if (option == L"noprocamp")
        camera.procAmp.clear();
    else if (option == L"nocameracontrol")
        camera.cameraControl.clear();
    else if (option == L"decoder")
        camera.tvFormats = AnalogVideo_NTSC_M | AnalogVideo_PAL_B | AnalogVideo_SECAM_L,
        camera.tvFormat = AnalogVideo_NTSC_M;
    else if (option == L"cc")
        camera.closedCaptions = true;
    else if (option == L"compression")
        camera.compressionVersion = L"1.0", camera.compressionDescription = camera.friendlyName + L" capture";
    else if (option == L"crossbar")
        camera.crossbars = 1;
    else if (option == L"crossbar2")
        camera.crossbars = 2;
    else if (option == L"tuner")
        camera.tvTuner = true;
    else
        return false;
    return true;
}

// The index keeps display names apart within a kind: the second camera is "@device:zt:camera:1".
// The caller owns the one reference returned and must expect null when no moniker could be made.
IMoniker* DeviceMoniker(const std::wstring& kind, size_t index, const std::wstring& name, bool readable,
                        std::function<HRESULT(REFIID, void**)> bind) {
    zt::com::MonikerSource source;
    source.displayName = L"@device:zt:" + kind + L":" + std::to_wstring(index);
    source.bind = std::move(bind);
    source.properties.emplace_back(L"FriendlyName", COleVariant(name.c_str()));
    source.properties.emplace_back(L"DevicePath", COleVariant(source.displayName.c_str()));
    // An unreadable device still gets its moniker and its bind callback; only the storage result
    // turns into a failure.
    if (!readable) source.storageResult = E_FAIL;
    IMoniker* moniker = nullptr;
    zt::com::CreateObjectMoniker(std::move(source), &moniker);
    return moniker;
}

class DeviceEnumerator final : public CUnknown, public ICreateDevEnum {
public:
    DeviceEnumerator() : CUnknown(L"System device enumerator", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // A category without devices, or one not handled here, gives S_FALSE and a null *ppEnum, so
    // callers must compare with S_OK instead of using SUCCEEDED.
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // This is a private copy, so appending hardware devices below does not alter the stored
        // choice.
        SyntheticDevices devices = CurrentSyntheticDevices();
        std::vector<IMoniker*> monikers;
        if (category == CLSID_VideoInputDeviceCategory) {
            // The real cameras follow the synthetic ones.
            for (auto& camera : V4l2Cameras())
                devices.cameras.push_back(std::move(camera));
            for (size_t i = 0; i < devices.cameras.size(); ++i) {
                // The callback captures its own copy, because the local list is gone by the time a
                // caller binds the moniker. The index goes along so that the filter can find its
                // kept format.
                const SyntheticCamera camera = devices.cameras[i];
                monikers.push_back(DeviceMoniker(L"camera", i, camera.friendlyName, camera.propertyBag,
                                                 [camera, i](REFIID riid, void** object) {
                                                     return CreateCameraFilter(camera, i, riid, object);
                                                 }));
            }
        } else if (category == CLSID_AudioInputDeviceCategory) {
            for (auto& mic : AlsaMicrophones())
                devices.microphones.push_back(std::move(mic));
            for (size_t i = 0; i < devices.microphones.size(); ++i) {
                const SyntheticMicrophone mic = devices.microphones[i];
                monikers.push_back(
                    DeviceMoniker(L"mic", i, mic.friendlyName, true, [mic](REFIID riid, void** object) {
                        return CreateMicrophoneFilter(mic, riid, object);
                    }));
            }
        } else if (category == CLSID_VideoCompressorCategory) {
            const auto compressors = VideoCompressors();
            for (size_t i = 0; i < compressors.size(); ++i) {
                const CLSID clsid = compressors[i].clsid;
                monikers.push_back(DeviceMoniker(
                    L"compressor", i, compressors[i].friendlyName, true, [clsid](REFIID riid, void** object) {
                        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
                    }));
            }
        } else if (category == CLSID_LegacyAmFilterCategory) {
            monikers = RegisteredFilterMonikers(category);
        }
        HRESULT hr = S_FALSE;
        bool complete = true;
        // One null moniker fails the whole call, so a caller is not given a list that silently
        // lacks a device.
        for (IMoniker* m : monikers)
            complete = complete && m;
        if (!complete)
            hr = E_OUTOFMEMORY;
        else if (!monikers.empty())
            hr = zt::com::CreateEnumMoniker(monikers, ppEnum);
        // These are this function's own references, dropped whether or not an enumerator was made.
        for (IMoniker* m : monikers)
            if (m) m->Release();
        return hr;
    }
};

// Registration is a side effect of initialising this constant, so no explicit call is needed.
const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_SystemDeviceEnum,
                                  [](IUnknown* outer, REFIID riid, void** object) -> HRESULT {
                                      if (!object) return E_POINTER;
                                      *object = nullptr;
                                      if (outer) return CLASS_E_NOAGGREGATION;
                                      auto* e = new DeviceEnumerator;
                                      // A CUnknown starts with a count of zero. Holding a
                                      // reference across the query means the release below deletes
                                      // the object when the interface is refused, and leaves just
                                      // the caller's reference when it is granted.
                                      e->NonDelegatingAddRef();
                                      const HRESULT hr = e->NonDelegatingQueryInterface(riid, object);
                                      e->NonDelegatingRelease();
                                      return hr;
                                  });
    return true;
}();

} // namespace

// Three subtypes, two sizes and two rates make 12 formats, and the small RGB24 one makes 13. The
// first entry is RGB24 at 320x240 and 30 frames a second.
std::vector<SyntheticVideoFormat> DefaultCameraFormats() {
    std::vector<SyntheticVideoFormat> formats;
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG})
        for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}})
            for (int fps : {30, 15})
                formats.push_back({subtype, w, h, fps});
    formats.push_back({MEDIASUBTYPE_RGB24, 160, 120, 5});
    return formats;
}

SyntheticDevices DefaultSyntheticDevices() {
    SyntheticDevices devices;
    devices.cameras.emplace_back().formats = DefaultCameraFormats();
    devices.microphones.emplace_back();
    return devices;
}

// Entries have the form kind:name,option,... and are separated by semicolons.
// "camera:Front,nopreview; mic:Desk" gives a camera without a preview pin and a microphone. One
// bad entry rejects the whole text, so no partial list is returned.
std::optional<SyntheticDevices> ParseSyntheticDevices(const std::wstring& text) {
    SyntheticDevices devices;
    if (Trim(text) == L"none") return devices;
    size_t pos = 0;
    // After the last semicolon find returns npos, which min turns into the text's size; pos then
    // becomes size + 1 and ends the loop. A trailing semicolon yields one blank entry, skipped
    // like the others.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find(L';', pos), text.size());
        const std::wstring entry = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty()) continue;
        // Only the first colon splits the entry, so a name may itself contain colons.
        const size_t colon = entry.find(L':');
        if (colon == std::wstring::npos) return std::nullopt;
        const std::wstring kind = Trim(entry.substr(0, colon));
        std::wstring rest = entry.substr(colon + 1);
        std::vector<std::wstring> options;
        // Options are taken from the right and inserted at the front, which keeps their written
        // order and leaves the name in rest. "Cam,cc,tuner" yields tuner, then cc, and leaves
        // "Cam".
        for (size_t comma; (comma = rest.rfind(L',')) != std::wstring::npos; rest.resize(comma))
            options.insert(options.begin(), Trim(rest.substr(comma + 1)));
        if (kind == L"camera") {
            SyntheticCamera camera;
            camera.formats = DefaultCameraFormats();
            // The name must be set before the options are applied, because "compression" builds
            // its description from it.
            camera.friendlyName = Trim(rest);
            if (camera.friendlyName.empty()) return std::nullopt;
            for (const auto& option : options)
                if (!ApplyCameraOption(option, camera)) return std::nullopt;
            // Tested after all options, so "tuner,crossbar" and "crossbar,tuner" are equally
            // valid.
            if (camera.tvTuner && camera.crossbars == 0) return std::nullopt;
            devices.cameras.push_back(std::move(camera));
        } else if (kind == L"mic") {
            SyntheticMicrophone mic;
            mic.friendlyName = Trim(rest);
            if (mic.friendlyName.empty()) return std::nullopt;
            for (const auto& option : options) {
                if (option != L"tvaudio") return std::nullopt;
                mic.tvAudio = true;
            }
            devices.microphones.push_back(std::move(mic));
        } else {
            return std::nullopt;
        }
    }
    return devices;
}

// Kept formats are keyed by index alone, so they go with the old list; otherwise a new camera 0
// could open with the format chosen for the previous one.
void SetSyntheticDevices(SyntheticDevices devices) {
    std::lock_guard guard(TheChoice().lock);
    TheChoice().devices = std::move(devices);
    TheChoice().kept.clear();
}

// Goes back to the environment or the defaults, unlike setting an empty list, which counts as a
// choice of no devices.
void ResetSyntheticDevices() {
    std::lock_guard guard(TheChoice().lock);
    TheChoice().devices.reset();
    TheChoice().kept.clear();
}

std::optional<VideoFormat> KeptFormat(size_t camera) {
    std::lock_guard guard(TheChoice().lock);
    const auto it = TheChoice().kept.find(camera);
    if (it == TheChoice().kept.end()) return std::nullopt;
    return it->second;
}

void KeepFormat(size_t camera, const VideoFormat& format) {
    std::lock_guard guard(TheChoice().lock);
    TheChoice().kept[camera] = format;
}

SyntheticDevices CurrentSyntheticDevices() {
    {
        std::lock_guard guard(TheChoice().lock);
        if (TheChoice().devices) return *TheChoice().devices;
    }
    return FromEnvironment();
}

} // namespace zt::dshow

namespace zt::dshow {

// Only the event is sent; the filter itself is not stopped or changed. The filter must be in a
// graph, since the graph is what receives the event.
HRESULT SimulateDeviceLoss(IBaseFilter* device) {
    if (!device) return E_POINTER;
    FILTER_INFO info{};
    HRESULT hr = device->QueryFilterInfo(&info);
    if (FAILED(hr)) return hr;
    if (!info.pGraph) return VFW_E_NOT_IN_GRAPH;
    zt::com::ComPtr<IMediaEventSink> sink;
    hr = info.pGraph->QueryInterface(IID_IMediaEventSink, sink.PutVoid());
    // QueryFilterInfo returned a counted graph pointer, so it is released before the result is
    // tested and the failure path does not leak it.
    info.pGraph->Release();
    if (FAILED(hr)) return hr;
    // The event names the filter by its identity, as a removed device does.
    zt::com::ComPtr<IUnknown> identity;
    device->QueryInterface(IID_IUnknown, identity.PutVoid());
    return sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(identity.Get()), 0);
}

} // namespace zt::dshow
