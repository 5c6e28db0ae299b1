// The synthetic microphone: one capture pin delivering a PCM sine tone in buffers of a fixed span,
// as a live source (buffer n when stream time reaches n + 1 spans); per device an analog audio
// input fed by a TV audio filter.
#include "analog_input_source.h"
#include "device_internal.h"
#include "live_source.h"
#include "pin_category.h"
#include "upstream.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace zt::dshow {

namespace {

// Provides a capture filter with one output pin of PCM sound, either a computed sine tone or data
// read from an ALSA device. CreateMicrophoneFilter makes the filter, and its constructor makes the
// pin. SetFormat and SuggestAllocatorProperties store wishes while the pin is unconnected,
// GetMediaType and DecideBufferSize apply them on connecting, and FillBuffer then fills one buffer
// per time slot. FillBuffer relies on the format staying fixed, which holds because SetFormat
// refuses a running filter or a connected pin. GetUpstream supplies a TV audio filter to go in
// front.
CMediaType PcmType(DWORD rate, WORD channels, WORD bits) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wf) return mt;
    wf->wFormatTag = 1; // PCM
    wf->nChannels = channels;
    wf->nSamplesPerSec = rate;
    wf->wBitsPerSample = bits;
    wf->nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf->nAvgBytesPerSec = rate * wf->nBlockAlign;
    wf->cbSize = 0;
    mt.SetSampleSize(wf->nBlockAlign);
    return mt;
}

class MicrophoneStream final : public LiveSourceStream,
                               public IAMStreamConfig,
                               public IAMBufferNegotiation,
                               public PinCategoryProperty {
public:
    MicrophoneStream(HRESULT* phr, CSource* filter, const SyntheticMicrophone& mic)
        : LiveSourceStream(L"Capture", phr, filter, L"Capture"), PinCategoryProperty(PIN_CATEGORY_CAPTURE),
          m_mic(mic), m_rate(mic.samplesPerSecond), m_channels(mic.channels), m_bits(mic.bitsPerSample) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The pin category can be asked for on each microphone, while the next two interfaces
        // appear only if the device description enables them. An application then sees a device
        // that lacks them.
        if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (m_mic.streamConfig && riid == IID_IAMStreamConfig)
            return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
        if (m_mic.bufferNegotiation && riid == IID_IAMBufferNegotiation)
            return GetInterface(static_cast<IAMBufferNegotiation*>(this), ppv);
        return LiveSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // IAMStreamConfig: any rate from 8000 to 48000, mono or stereo, 8 or 16 bits.
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
        if (!pmt) return E_POINTER;
        if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
            pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat || pmt->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_INVALIDMEDIATYPE;
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
        if (wf->nSamplesPerSec < 8000 || wf->nSamplesPerSec > 48000 || wf->nChannels < 1 ||
            wf->nChannels > 2 || (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16))
            return VFW_E_INVALIDMEDIATYPE;
        CAutoLock guard(m_pFilter->pStateLock());
        // Both checks and the assignment happen under one hold of the state lock, so the filter
        // can't start or connect in between. A change after connecting would make BufferBytes
        // disagree with the agreed type and buffer size.
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
        m_rate = wf->nSamplesPerSec, m_channels = wf->nChannels, m_bits = wf->wBitsPerSample;
        return S_OK;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
        if (!ppmt) return E_POINTER;
        CAutoLock guard(m_pFilter->pStateLock());
        {
            // The format now in force, which SetFormat may have changed. CreateMediaType allocates
            // the result, and the caller frees it with DeleteMediaType.
            const CMediaType mt = PcmType(m_rate, m_channels, m_bits);
            *ppmt = CreateMediaType(&mt);
        }
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override {
        if (!piCount || !piSize) return E_POINTER;
        *piCount = 1;
        *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
        if (!ppmt || !pSCC) return E_POINTER;
        if (iIndex < 0) return E_INVALIDARG;
        // S_FALSE tells a caller that counts upwards that the list has ended; a negative index is
        // an error instead.
        if (iIndex > 0) return S_FALSE;
        {
            // Describes the device's own default from m_mic, so it stays the same after SetFormat.
            const CMediaType mt = PcmType(m_mic.samplesPerSecond, m_mic.channels, m_mic.bitsPerSample);
            *ppmt = CreateMediaType(&mt);
        }
        if (!*ppmt) return E_OUTOFMEMORY;
        // Channels 1 to 2 in steps of 1, bits 8 to 16 in steps of 8, rates 8000 to 48000 in steps
        // of 1. These have to agree with the limits that SetFormat checks.
        const AUDIO_STREAM_CONFIG_CAPS caps{FORMAT_WaveFormatEx, 1, 2, 1, 8, 16, 8, 8000, 48000, 1};
        std::memcpy(pSCC, &caps, sizeof caps);
        return S_OK;
    }

    // IAMBufferNegotiation: taken at the next connection; fields of -1 (or 0) keep the pin's choice.
    STDMETHODIMP SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) override {
        if (!pprop) return E_POINTER;
        CAutoLock guard(m_pFilter->pStateLock());
        if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
        m_suggested = *pprop;
        return S_OK;
    }
    // Reports what the allocator granted, not what was suggested, and so needs a connection.
    STDMETHODIMP GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) override {
        if (!pprop) return E_POINTER;
        CAutoLock guard(m_pFilter->pStateLock());
        if (!IsConnected()) return VFW_E_NOT_CONNECTED;
        *pprop = m_actual;
        return S_OK;
    }

protected:
    HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(PcmType(m_rate, m_channels, m_bits)); }

    // Size of one span of sound. The number of sample frames is rounded down before multiplying,
    // so no frame is split: 22050 Hz for 25 ms is 551 frames, or 2204 bytes in 16-bit stereo. The
    // max guarantees at least one frame, which keeps the span in FillBuffer above zero.
    long BufferBytes() const {
        const long block = m_channels * m_bits / 8;
        return std::max<long>(block, static_cast<long>(m_rate * m_mic.bufferMs / 1000) * block);
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        const long size = BufferBytes();
        props->cBuffers =
            m_suggested.cBuffers > 0 ? m_suggested.cBuffers : std::max<long>(props->cBuffers, 4);
        // A suggestion can enlarge the buffer but not shrink it below one span, since FillBuffer
        // writes a whole span each time. With a span of 1764 bytes, a wish for 1000 gives 1764 and
        // a wish for 4000 gives 4000.
        props->cbBuffer = m_suggested.cbBuffer > 0 ? std::max<long>(m_suggested.cbBuffer, size)
                                                   : std::max<long>(props->cbBuffer, size);
        if (m_suggested.cbAlign > 0) props->cbAlign = m_suggested.cbAlign;
        if (m_suggested.cbPrefix >= 0)
            props->cbPrefix = std::max<long>(props->cbPrefix, m_suggested.cbPrefix);
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        m_actual = actual;
        // The allocator may grant less than requested, so the connection fails here rather than at
        // the first buffer.
        return actual.cbBuffer < size ? E_FAIL : S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        const long bytes = BufferBytes();
        const long block = m_channels * m_bits / 8;
        // Derived from the rounded frame count rather than from bufferMs, so timestamps follow the
        // sound delivered: 551 frames at 22050 Hz last 249886 units of 100 ns, not 250000.
        const REFERENCE_TIME span = static_cast<REFERENCE_TIME>(bytes / block) * UNITS / m_rate;
        std::int64_t number = 0, index = 0;
        // The two results serve different ends: number picks the position in the tone, index the
        // timestamp.
        if (!WaitForSlot(span, &number, &index)) return S_FALSE;
        BYTE* data = nullptr;
        if (HRESULT hr = sample->GetPointer(&data); FAILED(hr)) return hr;
        // Checked before writing, because both sources below fill the full length without looking
        // at the sample's size.
        if (sample->GetSize() < bytes) return E_UNEXPECTED;
        if (!m_mic.alsaDevice.empty()) {
            // S_FALSE from a lost device must leave here as well, before the sample gets a length
            // and time, so the test is against S_OK and not FAILED.
            if (HRESULT hr = ReadDevice(data, bytes); hr != S_OK) return hr;
        } else {
            Tone(data, number, bytes);
        }
        sample->SetActualDataLength(bytes);
        // Neighbouring slots meet exactly: with a span of 100000, index 3 covers 300000 to 400000.
        REFERENCE_TIME start = index * span, stop = start + span;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        return S_OK;
    }

    // The device lets go once the streaming thread ended.
    HRESULT Inactive() override {
        const HRESULT hr = LiveSourceStream::Inactive();
        // Dropping the device makes the next run open it again, in whatever format is connected by
        // then.
        m_device.reset();
        return hr;
    }

private:
    // Opened at the first buffer of a run, in the connected format.
    HRESULT ReadDevice(BYTE* data, long bytes) {
        if (!m_device) {
            HRESULT hr = S_OK;
            m_device = OpenAlsaCapture(m_mic.alsaDevice, m_rate, m_channels, m_bits, &hr);
            // m_device stays empty after a failed opening, so another call would try again.
            if (!m_device) return hr;
        }
        const HRESULT hr = m_device->Read(data, bytes);
        if (hr != kDeviceLost) return hr;
        // Unplugged: the application hears of it and the stream waits to be stopped.
        m_pFilter->NotifyEvent(EC_DEVICE_LOST,
                               reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)), 0);
        return S_FALSE;
    }

    void Tone(BYTE* data, std::int64_t number, long bytes) const {
        const long block = m_channels * m_bits / 8;
        // The phase follows from the buffer number alone, so consecutive buffers join without a
        // click and no state is kept. With 441 frames per buffer, buffer 2 starts at frame 882.
        const std::int64_t first = number * (bytes / block);
        for (long i = 0; i < bytes / block; ++i) {
            const double t = static_cast<double>(first + i) / m_rate;
            // Half of full scale: 16-bit samples peak at 16384 either way, and 8-bit ones, which
            // are unsigned around 128, run from 65 to 192. Each channel gets the same value.
            const double v = 0.5 * std::sin(2 * std::numbers::pi * m_mic.toneHz * t);
            for (WORD c = 0; c < m_channels; ++c) {
                BYTE* d = data + i * block + c * (m_bits / 8);
                if (m_bits == 16) {
                    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
                    std::memcpy(d, &s, 2);
                } else {
                    *d = static_cast<BYTE>(std::lround(128 + v * 127));
                }
            }
        }
    }

protected:
private:
    // Stays as given, so the default format can still be offered after SetFormat has changed the
    // fields below.
    const SyntheticMicrophone m_mic;
    // The format and buffer wishes: guarded by the filter's state lock, read while streaming.
    DWORD m_rate;
    WORD m_channels;
    WORD m_bits;
    // -1 means no wish. A prefix of 0 counts as a wish in DecideBufferSize, but the max there
    // makes it harmless.
    ALLOCATOR_PROPERTIES m_suggested{-1, -1, -1, -1};
    ALLOCATOR_PROPERTIES m_actual{};
    std::unique_ptr<AudioDevice> m_device; // an ALSA microphone's, on the streaming thread
};

DEFINE_GUID(CLSID_ZtSyntheticMicrophone, 0x5A7E0C12, 0x2B4D, 0x4E8A, 0x9C, 0x31, 0x6F, 0x20, 0x8D, 0x14, 0xA5,
            0x02);

class MicrophoneFilter final : public AnalogInputSource {
public:
    MicrophoneFilter(const SyntheticMicrophone& mic, HRESULT* phr)
        : AnalogInputSource(mic.friendlyName.c_str(), nullptr, CLSID_ZtSyntheticMicrophone, phr),
          m_name(mic.friendlyName) {
        // The pin reports failure through the same phr as the filter, so CreateMicrophoneFilter
        // has one result to test.
        new MicrophoneStream(phr, this, mic); // owned by the filter
        if (mic.tvAudio) AddAnalogInput(L"Analog Audio In", MEDIATYPE_AnalogAudio);
    }

    DECLARE_IUNKNOWN

    // IUpstreamDevices: the TV audio filter, made at the first call.
    STDMETHODIMP GetUpstream(UpstreamDevices* upstream) override {
        if (!upstream) return E_POINTER;
        std::lock_guard guard(m_upstreamLock);
        // Later calls return the same filter. After a failed creation the pointer is still empty,
        // so the next call tries again.
        if (!m_tvAudio) {
            if (HRESULT hr = CreateTvAudioFilter(m_tvAudio.Put()); FAILED(hr)) return hr;
        }
        upstream->filters = {{m_tvAudio, m_name + L" TV Audio"}};
        ComPtr<IPin> out;
        // The name has to match the one TvAudioFilter gives its output pin.
        m_tvAudio->FindPin(L"TVAudio Out", out.Put());
        upstream->links = {{out, ComPtr<IPin>(AnalogInput())}};
        return S_OK;
    }

private:
    const std::wstring m_name;
    std::mutex m_upstreamLock; // guards m_tvAudio
    ComPtr<IBaseFilter> m_tvAudio;
};

} // namespace

HRESULT CreateMicrophoneFilter(const SyntheticMicrophone& mic, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new MicrophoneFilter(mic, &hr);
    // A new object has a count of 0. This temporary reference keeps it alive through the query,
    // and the release below either leaves the caller's reference or, after a failure, destroys the
    // filter.
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

} // namespace zt::dshow
