// The TV tuner filter (analog video and audio out, tuned by channel) and the TV audio filter
// (the audio mode of a TV signal, in front of an audio capture device).
#include "analog_pin.h"
#include "upstream.h"

#include "com/property_pages.h"

#include <memory>
#include <mutex>

namespace zt::dshow {

namespace {

// Models the analog hardware in front of a capture device as two filters that hold settings and
// pins but process no signal. AnalogFilter owns the pins and names the property page;
// TvTunerFilter and TvAudioFilter add their control interface and store what is set through it.
// Calls check their arguments first and then touch the settings under the filter's own mutex,
// separately from the state lock that the pins share. Make turns either class into a counted
// IBaseFilter pointer for the two functions at the end.
DEFINE_GUID(CLSID_ZtTvTuner, 0x5A7E0C22, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x12);
DEFINE_GUID(CLSID_ZtTvAudio, 0x5A7E0C23, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x13);
DEFINE_GUID(CLSID_ZtTvTunerPage, 0x5A7E0C25, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x15);
DEFINE_GUID(CLSID_ZtTvAudioPage, 0x5A7E0C26, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5, 0x16);

// The array comes from CoTaskMemAlloc because the caller of GetPages frees it with CoTaskMemFree.
// On failure the count is set to 0, so nobody walks a null array.
HRESULT OnePage(const GUID& page, CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    pages->cElems = pages->pElems ? 1 : 0;
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = page;
    return S_OK;
}

// A filter of analog pins only: it moves no samples.
class AnalogFilter : public CBaseFilter, public ISpecifyPropertyPages {
public:
    // The base class is built before m_stateLock, so at this point it may keep the address but not
    // lock it.
    AnalogFilter(LPCWSTR name, REFCLSID clsid, const GUID& page, HRESULT* phr)
        : CBaseFilter(name, nullptr, &m_stateLock, clsid, phr), m_page(page) {}

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    // An index out of range gives null, which the base classes take as the end of the pins. The
    // returned pointer carries no added reference.
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
    }
    // Reachable only because each derived class answers for ISpecifyPropertyPages in its own
    // NonDelegatingQueryInterface; a new derived class has to do the same.
    STDMETHODIMP GetPages(CAUUID* pages) override { return OnePage(m_page, pages); }

protected:
    // Called from the constructors alone, so the set of pins is fixed before anyone can enumerate
    // it. Adding pins later would also need the base class's pin version raised, or open
    // enumerators would not notice.
    void AddPin(LPCWSTR name, PIN_DIRECTION dir, const GUID& majorType) {
        m_pins.push_back(std::make_unique<AnalogPin>(this, &m_stateLock, name, dir, majorType));
    }

    // Declared before m_pins, so it is destroyed after the pins that hold its address.
    CCritSec m_stateLock; // the filter's state lock

private:
    const GUID m_page;
    std::vector<std::unique_ptr<AnalogPin>> m_pins; // owned
};

// Shared by put_Channel, ChannelMinMax and the frequency formula. At channel 125 the picture
// carrier is 55250000 + 123 * 6000000 = 793250000 Hz, which still fits a 32-bit long.
constexpr long kMinChannel = 2, kMaxChannel = 125;

class TvTunerFilter final : public AnalogFilter, public IAMTVTuner {
public:
    TvTunerFilter(long tvFormats, HRESULT* phr)
        : AnalogFilter(L"TV Tuner", CLSID_ZtTvTuner, CLSID_ZtTvTunerPage, phr), m_formats(tvFormats) {
        AddPin(L"Analog Video", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo);
        AddPin(L"Analog Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // IAMTVTuner derives from IAMTuner, so one pointer serves both identifiers.
        if (riid == IID_IAMTVTuner || riid == IID_IAMTuner)
            return GetInterface(static_cast<IAMTVTuner*>(this), ppv);
        if (riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // IAMTuner
    STDMETHODIMP put_Channel(long channel, long, long) override {
        if (channel < kMinChannel || channel > kMaxChannel) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_channel = channel;
        return S_OK;
    }
    STDMETHODIMP get_Channel(long* channel, long* videoSub, long* audioSub) override {
        if (!channel || !videoSub || !audioSub) return E_POINTER;
        std::lock_guard guard(m_lock);
        *channel = m_channel;
        *videoSub = *audioSub = AMTUNER_SUBCHAN_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP ChannelMinMax(long* min, long* max) override {
        if (!min || !max) return E_POINTER;
        *min = kMinChannel, *max = kMaxChannel;
        return S_OK;
    }
    // Stored and returned, with no effect on the channel range or the frequencies; the same goes
    // for the tuning space, which accepts any value.
    STDMETHODIMP put_CountryCode(long code) override {
        if (code <= 0) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_country = code;
        return S_OK;
    }
    STDMETHODIMP get_CountryCode(long* code) override { return Read(m_country, code); }
    STDMETHODIMP put_TuningSpace(long space) override {
        std::lock_guard guard(m_lock);
        m_tuningSpace = space;
        return S_OK;
    }
    STDMETHODIMP get_TuningSpace(long* space) override { return Read(m_tuningSpace, space); }
    // There is no session to open or close, so both calls succeed without changing anything.
    STDMETHODIMP Logon(HANDLE) override { return S_OK; }
    STDMETHODIMP Logout() override { return S_OK; }
    // Reports a signal on every channel, whatever is tuned.
    STDMETHODIMP SignalPresent(long* strength) override {
        if (!strength) return E_POINTER;
        *strength = AMTUNER_SIGNALPRESENT;
        return S_OK;
    }
    // TV is the one mode offered, so there is nothing to store and get_Mode can answer with a
    // constant.
    STDMETHODIMP put_Mode(AMTunerModeType mode) override {
        return mode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP get_Mode(AMTunerModeType* mode) override {
        if (!mode) return E_POINTER;
        *mode = AMTUNER_MODE_TV;
        return S_OK;
    }
    STDMETHODIMP GetAvailableModes(long* modes) override {
        if (!modes) return E_POINTER;
        *modes = AMTUNER_MODE_TV;
        return S_OK;
    }
    // The tuner raises no events.
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, long) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

    // IAMTVTuner: one input connection; the standard is the first the tuner has.
    STDMETHODIMP get_AvailableTVFormats(long* standards) override {
        if (!standards) return E_POINTER;
        *standards = m_formats;
        return S_OK;
    }
    STDMETHODIMP get_TVFormat(long* standard) override {
        // Isolates the lowest set bit of the mask: formats 0x30 give 0x10. An empty mask gives 0.
        if (!standard) return E_POINTER;
        *standard = m_formats & -m_formats;
        return S_OK;
    }
    STDMETHODIMP AutoTune(long channel, long* found) override {
        if (!found) return E_POINTER;
        // No search takes place: any channel in range counts as found and becomes the current one.
        // The lock must not be held here, because put_Channel takes it and std::mutex can't be
        // locked twice by one thread.
        const HRESULT hr = put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        *found = SUCCEEDED(hr) ? 1 : 0;
        return hr;
    }
    STDMETHODIMP StoreAutoTune() override { return S_OK; }
    STDMETHODIMP get_NumInputConnections(long* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP put_InputType(long index, TunerInputType type) override {
        // Index 0 is the single input that get_NumInputConnections announces.
        if (index != 0 || (type != TunerInputCable && type != TunerInputAntenna)) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_inputType = type;
        return S_OK;
    }
    STDMETHODIMP get_InputType(long index, TunerInputType* type) override {
        if (!type) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        *type = m_inputType;
        return S_OK;
    }
    STDMETHODIMP put_ConnectInput(long index) override { return index == 0 ? S_OK : E_INVALIDARG; }
    STDMETHODIMP get_ConnectInput(long* index) override {
        if (!index) return E_POINTER;
        *index = 0;
        return S_OK;
    }
    // Channels 6 MHz apart from 55.25 MHz, the sound carrier 4.5 MHz above the picture's.
    STDMETHODIMP get_VideoFrequency(long* hz) override {
        if (!hz) return E_POINTER;
        // Computed from the channel alone: channel 4 gives 55250000 + 2 * 6000000 = 67250000 Hz.
        std::lock_guard guard(m_lock);
        *hz = 55'250'000 + (m_channel - kMinChannel) * 6'000'000;
        return S_OK;
    }
    STDMETHODIMP get_AudioFrequency(long* hz) override {
        // The null check and the locking happen in get_VideoFrequency. For channel 4 the sum is
        // 71750000 Hz.
        const HRESULT hr = get_VideoFrequency(hz);
        if (SUCCEEDED(hr)) *hz += 4'500'000;
        return hr;
    }

private:
    // Takes the field by reference so that its value is read under the lock; passed by value, it
    // would be copied before the lock is taken.
    HRESULT Read(const long& field, long* out) {
        if (!out) return E_POINTER;
        std::lock_guard guard(m_lock);
        *out = field;
        return S_OK;
    }

    // Fixed at construction, so it is read without m_lock.
    const long m_formats;
    std::mutex m_lock; // guards the settings below
    long m_channel = 4;
    long m_country = 1;
    long m_tuningSpace = 0;
    TunerInputType m_inputType = TunerInputCable;
};

class TvAudioFilter final : public AnalogFilter, public IAMTVAudio {
public:
    // What the device could do at best. It differs from kAvailable in language B, which is listed
    // as supported but can't be selected.
    static constexpr long kHardware =
        AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
    static constexpr long kAvailable = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A;

    explicit TvAudioFilter(HRESULT* phr)
        : AnalogFilter(L"TV Audio", CLSID_ZtTvAudio, CLSID_ZtTvAudioPage, phr) {
        AddPin(L"TVAudio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio);
        AddPin(L"TVAudio Out", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMTVAudio) return GetInterface(static_cast<IAMTVAudio*>(this), ppv);
        if (riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetHardwareSupportedTVAudioModes(long* modes) override {
        if (!modes) return E_POINTER;
        *modes = kHardware;
        return S_OK;
    }
    STDMETHODIMP GetAvailableTVAudioModes(long* modes) override {
        if (!modes) return E_POINTER;
        *modes = kAvailable; // what the current signal carries
        return S_OK;
    }
    STDMETHODIMP get_TVAudioMode(long* mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard guard(m_lock);
        *mode = m_mode;
        return S_OK;
    }
    STDMETHODIMP put_TVAudioMode(long mode) override {
        // Rejects an empty mask and any bit outside kAvailable. Language B fails, while stereo
        // together with language A passes, since combinations are not ruled out.
        if (mode == 0 || (mode & ~kAvailable) != 0) return E_INVALIDARG;
        std::lock_guard guard(m_lock);
        m_mode = mode;
        return S_OK;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, long) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

private:
    std::mutex m_lock; // guards m_mode
    // The initial mode has to be one that put_TVAudioMode would accept.
    long m_mode = AMTVAUDIO_MODE_STEREO;
};

// Passes the arguments on with the HRESULT pointer last, so each filter's constructor has to end
// with that parameter. The caller's pointer is cleared first and stays null on failure.
template <class Filter, class... Args> HRESULT Make(IBaseFilter** filter, Args... args) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    auto* made = new Filter(args..., &hr);
    // Raises the count from 0 for the length of the query. The matching release destroys the
    // filter if construction or the query failed, and otherwise leaves the reference held by the
    // caller.
    made->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    made->NonDelegatingRelease();
    return hr;
}

} // namespace

// tvFormats is a bit mask of analog standards; get_TVFormat reports its lowest bit as the current
// one.
HRESULT CreateTvTunerFilter(long tvFormats, IBaseFilter** filter) {
    return Make<TvTunerFilter>(filter, tvFormats);
}

// The filter comes back unconnected; MicrophoneFilter::GetUpstream describes the link to its own
// input pin separately.
HRESULT CreateTvAudioFilter(IBaseFilter** filter) {
    return Make<TvAudioFilter>(filter);
}

} // namespace zt::dshow
