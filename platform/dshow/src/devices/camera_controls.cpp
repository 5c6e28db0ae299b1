/*
 * Keeps the adjustable settings of a camera and of its analog video decoder. ControlProperties
 * turns a list of ranges into entries; Set checks a request against its entry, hands it to the
 * device if one is set, and then stores it for Get. AnalogVideoDecoder checks a requested standard
 * against a fixed mask and derives the line count from the current one. Ranges and mask stay as
 * constructed, so they are read without the lock that guards the current values.
 */
#include "camera_controls.h"

namespace zt::dshow {

std::vector<SyntheticControl> DefaultProcAmpControls() {
    return {
        {VideoProcAmp_Brightness, 0, 255, 1, 128, 3},
        {VideoProcAmp_Contrast, 0, 255, 1, 32, 2},
        {VideoProcAmp_Saturation, 0, 200, 1, 100, 2},
        {VideoProcAmp_Sharpness, 0, 7, 1, 2, 2},
        {VideoProcAmp_Gamma, 100, 500, 1, 100, 2},
        {VideoProcAmp_WhiteBalance, 2800, 6500, 10, 4600, 3},
        {VideoProcAmp_BacklightCompensation, 0, 2, 1, 1, 2},
        {VideoProcAmp_Gain, 0, 255, 1, 0, 3},
    };
}

std::vector<SyntheticControl> DefaultCameraControls() {
    return {
        {CameraControl_Pan, -180, 180, 1, 0, 2},   {CameraControl_Tilt, -180, 180, 1, 0, 2},
        {CameraControl_Zoom, 100, 500, 1, 100, 2}, {CameraControl_Exposure, -13, -1, 1, -6, 3},
        {CameraControl_Focus, 0, 250, 5, 0, 3},
    };
}

template <class I>
ControlProperties<I>::ControlProperties(IUnknown* owner, const std::vector<SyntheticControl>& controls)
    : MemberInterface<I>(owner) {
    // A control starts at its default value, in automatic mode (1) if its caps offer that, else in
    // manual mode (2): caps 3 starts with flags 1, caps 2 with flags 2.
    for (const SyntheticControl& c : controls)
        m_entries.push_back({c, c.defaultValue, (c.capsFlags & 1) ? 1 : 2});
}

// The returned pointer stays valid because m_entries is filled only in the constructor. Adding
// entries later could move them while Set or Get holds one.
template <class I> typename ControlProperties<I>::Entry* ControlProperties<I>::Find(long property) {
    for (Entry& e : m_entries)
        if (e.range.property == property) return &e;
    return nullptr;
}

template <class I>
HRESULT ControlProperties<I>::GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                       long* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    const Entry* e = Find(property); // the ranges do not change
    if (!e) return E_PROP_ID_UNSUPPORTED;
    *min = e->range.min, *max = e->range.max, *step = e->range.step;
    *defaultValue = e->range.defaultValue, *capsFlags = e->range.capsFlags;
    return S_OK;
}

template <class I> HRESULT ControlProperties<I>::Set(long property, long value, long flags) {
    Entry* e = Find(property);
    if (!e) return E_PROP_ID_UNSUPPORTED;
    const SyntheticControl& r = e->range;
    // At least one mode is required, and only modes in the caps pass: with caps 2, flags 1 leaves
    // 1 & ~2 = 1 and is refused.
    if (flags == 0 || (flags & ~r.capsFlags) != 0) return E_INVALIDARG;
    // Steps count from the minimum, not from zero. For white balance (2800 to 6500, step 10), 4605
    // gives 1805 % 10 = 5 and is refused. Testing step > 1 first also keeps a zero step out of the
    // division.
    if (value < r.min || value > r.max || (r.step > 1 && (value - r.min) % r.step != 0)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // The lock is held across Apply so that concurrent calls store their values in the order the
    // device got them. A failure returns before the entry changes, so Get still reports the last
    // accepted setting.
    if (m_device)
        if (HRESULT hr = m_device->Apply(m_camera, property, value, (flags & 1) != 0); FAILED(hr)) return hr;
    e->value = value;
    e->flags = flags;
    return S_OK;
}

template <class I> HRESULT ControlProperties<I>::Get(long property, long* value, long* flags) {
    if (!value || !flags) return E_POINTER;
    Entry* e = Find(property);
    if (!e) return E_PROP_ID_UNSUPPORTED;
    std::lock_guard guard(m_lock);
    *value = e->value;
    *flags = e->flags;
    return S_OK;
}

// The member bodies live in this source file, so each interface the template is used with needs
// its instantiation here for other files to link.
template class ControlProperties<IAMVideoProcAmp>;
template class ControlProperties<IAMCameraControl>;

long LinesOfStandard(long standard) {
    constexpr long k525 = AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_NTSC_433 |
                          AnalogVideo_PAL_M | AnalogVideo_PAL_60;
    // One matching bit is enough, so a mask that mixes both families counts as 525; zero gives
    // 625.
    return (standard & k525) ? 525 : 625;
}

// If current shares no bit with available, the lowest available bit is taken: for NTSC_M | PAL_B,
// 0x11 & -0x11 = 0x1, which is NTSC_M. With nothing available the result is 0.
AnalogVideoDecoder::AnalogVideoDecoder(IUnknown* owner, long available, long current)
    : MemberInterface(owner), m_available(available),
      m_standard((current & available) ? current : (available & -available)) {}

HRESULT AnalogVideoDecoder::get_AvailableTVFormats(long* standards) {
    if (!standards) return E_POINTER;
    *standards = m_available;
    return S_OK;
}

// Clearing the lowest bit must leave zero: 0x10 & 0x0F = 0 passes this test, while 0x11 & 0x10 =
// 0x10 means two standards and is refused.
HRESULT AnalogVideoDecoder::put_TVFormat(long standard) {
    // Exactly one standard, and one the decoder has.
    if (standard == 0 || (standard & (standard - 1)) != 0 || !(standard & m_available)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_standard = standard;
    return S_OK;
}

HRESULT AnalogVideoDecoder::get_TVFormat(long* standard) {
    if (!standard) return E_POINTER;
    std::lock_guard guard(m_lock);
    *standard = m_standard;
    return S_OK;
}

HRESULT AnalogVideoDecoder::get_HorizontalLocked(long* locked) {
    if (!locked) return E_POINTER;
    *locked = 1; // the synthetic signal is always stable
    return S_OK;
}

HRESULT AnalogVideoDecoder::put_VCRHorizontalLocking(long locking) {
    if (locking != 0 && locking != 1) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_vcrLocking = locking;
    return S_OK;
}

HRESULT AnalogVideoDecoder::get_VCRHorizontalLocking(long* locking) {
    if (!locking) return E_POINTER;
    std::lock_guard guard(m_lock);
    *locking = m_vcrLocking;
    return S_OK;
}

HRESULT AnalogVideoDecoder::get_NumberOfLines(long* lines) {
    if (!lines) return E_POINTER;
    std::lock_guard guard(m_lock);
    *lines = LinesOfStandard(m_standard);
    return S_OK;
}

HRESULT AnalogVideoDecoder::put_OutputEnable(long enable) {
    std::lock_guard guard(m_lock);
    m_outputEnable = enable ? 1 : 0;
    return S_OK;
}

HRESULT AnalogVideoDecoder::get_OutputEnable(long* enable) {
    if (!enable) return E_POINTER;
    std::lock_guard guard(m_lock);
    *enable = m_outputEnable;
    return S_OK;
}

} // namespace zt::dshow
