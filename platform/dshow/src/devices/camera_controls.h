// The controls a synthetic camera offers on its filter: video processing and camera control
// properties, and the analog video decoder. Thread-safe: each guards its values with a lock.
#pragma once

#include "member_interface.h"

#include "device_internal.h"
#include "dshow/devices.h"

#include <mutex>
#include <vector>

namespace zt::dshow {

// The properties of IAMVideoProcAmp or IAMCameraControl (both have the same methods).
template <class I> class ControlProperties final : public MemberInterface<I> {
public:
    ControlProperties(IUnknown* owner, const std::vector<SyntheticControl>& controls);
    bool Offered() const { return !m_entries.empty(); }
    // Settings are applied to the device before they are kept; set once, before use.
    void SetDevice(std::shared_ptr<ControlDevice> device, bool camera) {
        m_device = std::move(device);
        m_camera = camera;
    }

    HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                       long* capsFlags) override;
    HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) override;
    HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) override;

private:
    struct Entry {
        SyntheticControl range;
        long value;
        long flags;
    };
    Entry* Find(long property);

    std::mutex m_lock; // guards the entries' values and flags
    std::vector<Entry> m_entries;
    std::shared_ptr<ControlDevice> m_device;
    bool m_camera = false;
};

class AnalogVideoDecoder final : public MemberInterface<IAMAnalogVideoDecoder> {
public:
    AnalogVideoDecoder(IUnknown* owner, long available, long current);
    bool Offered() const { return m_available != 0; }

    HRESULT STDMETHODCALLTYPE get_AvailableTVFormats(long* standards) override;
    HRESULT STDMETHODCALLTYPE put_TVFormat(long standard) override;
    HRESULT STDMETHODCALLTYPE get_TVFormat(long* standard) override;
    HRESULT STDMETHODCALLTYPE get_HorizontalLocked(long* locked) override;
    HRESULT STDMETHODCALLTYPE put_VCRHorizontalLocking(long locking) override;
    HRESULT STDMETHODCALLTYPE get_VCRHorizontalLocking(long* locking) override;
    HRESULT STDMETHODCALLTYPE get_NumberOfLines(long* lines) override;
    HRESULT STDMETHODCALLTYPE put_OutputEnable(long enable) override;
    HRESULT STDMETHODCALLTYPE get_OutputEnable(long* enable) override;

private:
    const long m_available;
    std::mutex m_lock; // guards the settings below
    long m_standard;
    long m_vcrLocking = 0;
    long m_outputEnable = 1;
};

// The lines of a frame in an analog standard: 525 for the NTSC family, PAL M and PAL 60, else 625.
long LinesOfStandard(long standard);

} // namespace zt::dshow
