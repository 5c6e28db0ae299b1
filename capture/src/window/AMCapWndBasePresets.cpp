// Camera presets: the video device's processing and camera-control values kept in its profile
// section and put back when it opens, with the device's own defaults filling in what is missing.
#include "AMCapWndBase.h"

#include "ProfileStore.h"

#include <cerrno>
#include <climits>
#include <cwchar>

namespace {

using zt::com::ComPtr;

// Copies camera properties between the device and a profile section. SaveControls stores each
// property's value and flags under its name, and ApplyControls reads them back, checks them
// against the device's range and fills the gaps. Both reach the device through Controls, so one
// loop serves the two DirectShow interfaces. PresetSection picks the section for saving and
// applying alike, and ApplyPresetsAtOpen decides whether an opening device gets its presets. The
// marker kNotSet stands for a number that neither the profile nor the device supplied.
constexpr long kNotSet = -100001;
// The manual flag has the value 2 in both interfaces; 1 is automatic.
constexpr long kManual = 2;

// The index is the property number passed to the device and the text is the profile key, so the
// order must follow the VideoProcAmpProperty enumeration.
const wchar_t* const kProcAmpNames[] = {L"Brightness",  L"Contrast",     L"Hue",
                                        L"Saturation",  L"Sharpness",    L"Gamma",
                                        L"ColorEnable", L"WhiteBalance", L"BacklightCompensation",
                                        L"Gain"};
// Ordered like the CameraControlProperty enumeration, for the same reason.
const wchar_t* const kCameraNames[] = {L"Pan", L"Tilt", L"Roll", L"Zoom", L"Exposure", L"Iris", L"Focus"};

// IAMVideoProcAmp and IAMCameraControl have the same shape; one adapter serves both.
struct Controls {
    virtual ~Controls() = default;
    virtual HRESULT GetRange(long p, long* min, long* max, long* step, long* def, long* caps) = 0;
    virtual HRESULT Get(long p, long* value, long* flags) = 0;
    virtual HRESULT Set(long p, long value, long flags) = 0;
};
// Holds its own reference to the interface, so the adapter can be used for as long as it exists.
template <class I> struct ControlsOf final : Controls {
    explicit ControlsOf(ComPtr<I> i) : itf(std::move(i)) {}
    HRESULT GetRange(long p, long* a, long* b, long* c, long* d, long* e) override {
        return itf->GetRange(p, a, b, c, d, e);
    }
    HRESULT Get(long p, long* v, long* f) override { return itf->Get(p, v, f); }
    HRESULT Set(long p, long v, long f) override { return itf->Set(p, v, f); }
    ComPtr<I> itf;
};

// A stored integer, or kNotSet when nothing is stored or the text is not a whole number.
long ReadStored(const CString& section, const CString& key) {
    wchar_t text[kProfileTextChars];
    ReadProfileText(section, key, L"", text);
    if (!text[0]) return kNotSet;
    wchar_t* end = nullptr;
    // wcstoll reports overflow only through errno and does not clear it on success.
    errno = 0;
    const long long value = std::wcstoll(text, &end, 10);
    while (end && (*end == L' ' || *end == L'\t'))
        ++end;
    // "12 " gives 12, while "12a" and "3000000000" count as not stored.
    if (errno != 0 || end == text || (end && *end) || value < INT_MIN || value > INT_MAX) return kNotSet;
    return static_cast<long>(value);
}

void SaveControls(Controls& c, int count, const wchar_t* const* names, const CString& section) {
    for (int p = 0; p < count; ++p) {
        // A number that Get leaves at the marker is not written, so the entry stored earlier
        // stays.
        long value = kNotSet, flags = kNotSet;
        c.Get(p, &value, &flags);
        if (value != kNotSet) WriteProfileInt(section, names[p], static_cast<int>(value));
        if (flags != kNotSet)
            WriteProfileInt(section, CString(names[p]) + L"_flags", static_cast<int>(flags));
    }
}

// Puts the stored (or filled-in) value of each property on the device. A stored value the device
// cannot take (outside its range, off its step, or damaged) counts as never stored.
void ApplyControls(Controls& c, int count, const wchar_t* const* names, const CString& section, bool reset,
                   bool camera) {
    for (int p = 0; p < count; ++p) {
        const CString name = names[p];
        long value = kNotSet, flags = kNotSet;
        // With reset the profile is not read, so each property takes the fill-in path below.
        if (!reset) {
            flags = ReadStored(section, name + L"_flags");
            value = ReadStored(section, name);
        }
        long min = kNotSet, max = kNotSet, step = kNotSet, def = kNotSet, caps = kNotSet;
        c.GetRange(p, &min, &max, &step, &def, &caps);
        const bool ranged = min != kNotSet && max != kNotSet;
        // Steps count from min: with min 0 and step 5, a stored 12 leaves remainder 2 and is
        // dropped. The wider type keeps the subtraction from overflowing.
        if (value != kNotSet && ranged &&
            (value < min || value > max || (step > 0 && (static_cast<long long>(value) - min) % step != 0)))
            value = kNotSet;
        if (flags != kNotSet && flags != 1 && flags != 2) flags = kNotSet;
        // A mode the device does not offer is dropped, such as a stored 1 when caps is 2.
        if (flags != kNotSet && caps != kNotSet && (caps & flags) == 0) flags = kNotSet;
        bool filled = false;
        if (value == kNotSet) {
            // These three start from the bottom of their range, in manual mode, rather than from
            // the device's default.
            if (!camera && (name == L"Saturation" || name == L"Sharpness" || name == L"ColorEnable")) {
                value = min;
                flags = kManual;
                filled = true;
            } else if (camera && name == L"Zoom") {
                if (min != kNotSet) {
                    // Zoom starts at 40 percent of its range: 100 to 400 gives 100 + 300 * 4 / 10
                    // = 220.
                    value = static_cast<long>(min + (static_cast<long long>(max) - min) * 4 / 10);
                    flags = kManual;
                    filled = true;
                }
            } else {
                // A stored flag that passed the checks is kept and goes with the device's default
                // value.
                value = def;
            }
        }
        if (!filled && flags == kNotSet) flags = caps != kNotSet ? caps : kManual;
        // A property with neither a stored value nor one from the device is left untouched.
        if (value != kNotSet) c.Set(p, value, flags);
    }
}

} // namespace

// Uses the device list's name while camDefaultsMode is on and the index is valid, otherwise the
// opened device's own name. That can be empty, which saving and applying treat as nothing to do.
CString CAMCapWndBase::PresetSection() const {
    const int current = CurrentVideoDevice();
    if (camDefaultsMode != 0 && current >= 0 && current < kMaxDevices) return videoDeviceNames[current];
    return CString(state->deviceName);
}

void CAMCapWndBase::SaveCameraPresets() {
    CaptureState& s = *state;
    const CString section = PresetSection();
    if (!s.videoCapture || section.IsEmpty()) return;
    ComPtr<IAMVideoProcAmp> procAmp;
    if (SUCCEEDED(s.videoCapture.As(IID_IAMVideoProcAmp, &procAmp))) {
        ControlsOf<IAMVideoProcAmp> c(procAmp);
        // The count must equal the length of the name table, here 10 and below 7. A device lacking
        // one interface still has the other saved.
        SaveControls(c, 10, kProcAmpNames, section);
    }
    ComPtr<IAMCameraControl> camera;
    if (SUCCEEDED(s.videoCapture.As(IID_IAMCameraControl, &camera))) {
        ControlsOf<IAMCameraControl> c(camera);
        SaveControls(c, 7, kCameraNames, section);
    }
}

// With reset true the stored values are ignored and the fill-in values are set; the profile's
// preset entries themselves are not changed.
void CAMCapWndBase::ApplyCameraPresets(bool reset) {
    CaptureState& s = *state;
    const CString section = PresetSection();
    if (!s.videoCapture || section.IsEmpty()) return;
    WriteProfileInt(section, L"custom", 1);
    ComPtr<IAMVideoProcAmp> procAmp;
    if (SUCCEEDED(s.videoCapture.As(IID_IAMVideoProcAmp, &procAmp))) {
        ControlsOf<IAMVideoProcAmp> c(procAmp);
        // The last argument selects the fill-in rules: false for the image properties, true for
        // the camera ones with their zoom rule.
        ApplyControls(c, 10, kProcAmpNames, section, reset, false);
    }
    ComPtr<IAMCameraControl> camera;
    if (SUCCEEDED(s.videoCapture.As(IID_IAMCameraControl, &camera))) {
        ControlsOf<IAMCameraControl> c(camera);
        ApplyControls(c, 7, kCameraNames, section, reset, true);
    }
}

void CAMCapWndBase::ApplyPresetsAtOpen() {
    CaptureState& s = *state;
    const int current = CurrentVideoDevice();
    if (!s.videoCapture || current < 0 || current >= kMaxDevices || camDefaultsMode == 0 || !s.deviceName[0])
        return;
    const CString section = PresetSection();
    // In mode 1 the presets are applied when camDefaults is missing or not 0, and the 0 written
    // afterwards holds later opens back. Other non-zero modes apply them at each open.
    if (camDefaultsMode != 1 || ReadProfileInt(section, L"camDefaults", 1) != 0) {
        ApplyCameraPresets(false);
        WriteProfileInt(section, L"camDefaults", 0);
    }
}
