// The AVI source: reads a RIFF AVI file and pushes each video and audio stream from its own
// output pin and streaming thread, with the samples' times, and seeks through IMediaSeeking on
// the pins.
//
// A seek flushes downstream, stops every streaming thread between samples, moves all streams to
// the new position and starts them again, so the streams stay together; the first connected pin
// carries the seeks, the others accept them without acting twice. Sample times count from the
// position of the last seek (divided by the rate): the graph runs the filters from a new stream
// time 0 after a seek, and repositions them after a change of rate.
//
// Locks: the filter's transition lock serialises seeks with Stop, Pause and Run; m_positionLock
// guards the positions below and is never held while calling a pin or the clock.
#include "avi_parser.h"
#include "filters_internal.h"

#include "dshow/graph.h"
#include "dshow/graph_classes.h"
#include "com/activation.h"
#include "com/task_memory.h"
#include "win/error.h"
#include "win/path.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace zt::dshow {

namespace {

constexpr DWORD kVids = MakeFourCC('v', 'i', 'd', 's');
constexpr WORD kWaveFormatExtensible = 0xFFFE;
constexpr REFERENCE_TIME kNoStop = std::numeric_limits<REFERENCE_TIME>::max();

// The subtype of a four-character code, its letters upper case.
GUID FourCCSubtype(DWORD code) {
    for (int shift = 0; shift < 32; shift += 8) {
        const DWORD c = (code >> shift) & 0xFF;
        if (c >= 'a' && c <= 'z') code = (code & ~(0xFFu << shift)) | ((c - 'a' + 'A') << shift);
    }
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = code;
    return g;
}

class AviSource;

class AviPin final : public CSourceStream, public IMediaSeeking {
public:
    AviPin(HRESULT* phr, AviSource* filter, const AviStream* stream, LPCWSTR name);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // IMediaSeeking, in media time.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override { return QueryPreferredFormat(pFormat); }
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override { return IsFormatSupported(pFormat); }
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // Used by the filter's seek while this pin's thread waits for a command.
    bool Streaming() { return ThreadExists(); }
    void StopStreaming() { Stop(); }
    void StartStreaming() { Pause(); }
    const AviStream& Stream() const { return *m_stream; }

protected:
    HRESULT GetMediaType(CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    AviSource* m_source;       // the owner
    const AviStream* m_stream; // the filter's, alive as long as the pin
    // The streaming thread's own, set at the start of each run of samples.
    size_t m_next = 0;
    REFERENCE_TIME m_from = 0;
    double m_rate = 1.0;
    bool m_first = true;
    std::vector<BYTE> m_scratch;
};

class AviSource final : public CSource, public IFileSourceFilter {
public:
    AviSource(IUnknown* outer, HRESULT* phr) : CSource(L"AVI Source", outer, CLSID_AviSource, phr) {}
    ~AviSource() override {
        // The pins point into m_avi: they go first.
        while (m_iPins != 0)
            delete m_paStreams[m_iPins - 1];
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (!pszFileName) return E_POINTER;
        std::lock_guard transition(m_transition);
        {
            CAutoLock guard(&m_cStateLock);
            if (m_file) return E_UNEXPECTED; // one file per filter
        }
        auto file = AviFileReader::Open(zt::win::NativePath(pszFileName));
        if (!file) return HRESULT_FROM_WIN32(zt::win::ErrorFromErrno(errno));
        AviFile avi;
        if (HRESULT hr = ParseAvi(*file, &avi); FAILED(hr)) return hr;
        CAutoLock guard(&m_cStateLock);
        m_file = std::move(file);
        m_avi = std::move(avi);
        m_path = pszFileName;
        HRESULT hr = S_OK;
        int video = 0, audio = 0;
        for (const auto& stream : m_avi.streams) {
            // Names like the pins of a splitter: "Video", "Audio", then numbered.
            const bool isVideo = stream.type == kVids;
            int& n = isVideo ? video : audio;
            std::wstring name = isVideo ? L"Video" : L"Audio";
            if (n++ > 0) name += L" " + std::to_wstring(n);
            new AviPin(&hr, this, &stream, name.c_str()); // owned by CSource
            if (FAILED(hr)) break;
        }
        return hr;
    }

    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        if (!ppszFileName) return E_POINTER;
        *ppszFileName = nullptr;
        CAutoLock guard(&m_cStateLock);
        if (!m_file) return E_FAIL;
        const size_t bytes = (m_path.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, m_path.c_str(), bytes);
        *ppszFileName = copy;
        if (pmt) {
            std::memset(pmt, 0, sizeof *pmt);
            pmt->majortype = MEDIATYPE_Stream;
            pmt->subtype = MEDIASUBTYPE_Avi;
        }
        return S_OK;
    }

    const AviFileReader& File() const { return *m_file; }

    struct Positions {
        REFERENCE_TIME from, stop;
        double rate;
    };
    Positions CurrentPositions() {
        std::lock_guard guard(m_positionLock);
        return {m_from, m_stop, m_rate};
    }

    // The pin that carries seeks: the first connected one, else the first.
    bool Leads(AviPin* pin) {
        CAutoLock guard(&m_cStateLock);
        for (int i = 0; i < m_iPins; ++i)
            if (m_paStreams[i]->IsConnected()) return m_paStreams[i] == pin;
        return m_iPins > 0 && m_paStreams[0] == pin;
    }

    REFERENCE_TIME Duration() {
        REFERENCE_TIME longest = 0;
        for (const auto& s : m_avi.streams)
            longest = std::max<REFERENCE_TIME>(longest, s.Duration());
        return longest;
    }

    // Moves every stream; a null position keeps it. Restarts the streaming threads that ran.
    HRESULT Seek(const REFERENCE_TIME* from, const REFERENCE_TIME* stop, const double* rate) {
        std::lock_guard transition(m_transition);
        if (!from && !rate) {
            // A new stop position alone: the streams read it before each sample.
            std::lock_guard guard(m_positionLock);
            m_stop = *stop;
            return S_OK;
        }
        std::vector<AviPin*> pins;
        {
            CAutoLock guard(&m_cStateLock);
            for (int i = 0; i < m_iPins; ++i)
                pins.push_back(static_cast<AviPin*>(m_paStreams[i]));
        }
        std::vector<AviPin*> streaming;
        for (AviPin* pin : pins)
            if (pin->IsConnected() && pin->Streaming()) streaming.push_back(pin);
        for (AviPin* pin : streaming)
            pin->DeliverBeginFlush();
        for (AviPin* pin : streaming)
            pin->StopStreaming();
        {
            std::lock_guard guard(m_positionLock);
            if (from) m_from = std::max<REFERENCE_TIME>(*from, 0);
            if (stop) m_stop = *stop;
            if (rate) m_rate = *rate;
        }
        for (AviPin* pin : streaming)
            pin->DeliverEndFlush();
        for (AviPin* pin : streaming)
            pin->StartStreaming();
        return S_OK;
    }

private:
    std::unique_ptr<AviFileReader> m_file; // set once by Load, under the state lock
    AviFile m_avi;                         // the pins point into it
    std::wstring m_path;

    std::mutex m_positionLock; // guards the three below
    REFERENCE_TIME m_from = 0;
    REFERENCE_TIME m_stop = kNoStop;
    double m_rate = 1.0;
};

AviPin::AviPin(HRESULT* phr, AviSource* filter, const AviStream* stream, LPCWSTR name)
    : CSourceStream(L"AVI stream", phr, filter, name), m_source(filter), m_stream(stream) {}

HRESULT AviPin::GetMediaType(CMediaType* mt) {
    const AviStream& s = *m_stream;
    const auto& f = s.format;
    if (s.type == kVids) {
        const auto* bmi = reinterpret_cast<const BITMAPINFOHEADER*>(f.data());
        // The bitmap header and what follows it in strf (a palette or masks).
        const ULONG length = static_cast<ULONG>(SIZE_PREHEADER + f.size());
        BYTE* block = mt->AllocFormatBuffer(length);
        if (!block) return E_OUTOFMEMORY;
        std::memset(block, 0, SIZE_PREHEADER);
        std::memcpy(block + SIZE_PREHEADER, f.data(), f.size());
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->AvgTimePerFrame = s.TimeOf(1);
        mt->SetType(&MEDIATYPE_Video);
        mt->SetFormatType(&FORMAT_VideoInfo);
        const bool rgb = bmi->biCompression == BI_RGB || bmi->biCompression == BI_BITFIELDS;
        const GUID subtype = rgb ? GetBitmapSubtype(bmi) : FourCCSubtype(bmi->biCompression);
        mt->SetSubtype(&subtype);
        mt->SetTemporalCompression(!rgb);
        if (rgb) {
            if (vih->bmiHeader.biSizeImage == 0) vih->bmiHeader.biSizeImage = GetBitmapSize(bmi);
            mt->SetSampleSize(vih->bmiHeader.biSizeImage);
        } else {
            mt->SetVariableSize();
        }
        return S_OK;
    }
    // A WAVEFORMATEX and its extra bytes; a 16-byte PCMWAVEFORMAT gets cbSize 0.
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, f.data(), std::min(f.size(), sizeof wfx));
    const size_t extra = f.size() >= sizeof wfx ? std::min<size_t>(wfx.cbSize, f.size() - sizeof wfx) : 0;
    wfx.cbSize = static_cast<WORD>(extra);
    BYTE* block = mt->AllocFormatBuffer(static_cast<ULONG>(sizeof wfx + extra));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &wfx, sizeof wfx);
    if (extra) std::memcpy(block + sizeof wfx, f.data() + sizeof wfx, extra);
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    GUID subtype = FourCCSubtype(wfx.wFormatTag);
    // WAVE_FORMAT_EXTENSIBLE names its format by a GUID after the channel mask.
    if (wfx.wFormatTag == kWaveFormatExtensible && extra >= 22)
        std::memcpy(&subtype, block + 24, sizeof subtype);
    mt->SetSubtype(&subtype);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(wfx.nBlockAlign);
    return S_OK;
}

HRESULT AviPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    props->cBuffers = std::max<LONG>(props->cBuffers, m_stream->type == kVids ? 3 : 8);
    props->cbBuffer =
        std::max<LONG>(props->cbBuffer, static_cast<LONG>(std::max<uint32_t>(m_stream->largestChunk, 1)));
    return SetAllocatorProperties(allocator, props, static_cast<LONG>(m_stream->largestChunk));
}

HRESULT AviPin::OnThreadStartPlay() {
    const auto p = m_source->CurrentPositions();
    m_from = p.from;
    m_rate = p.rate;
    m_first = true;
    const AviStream& s = *m_stream;
    // The chunk holding the position: the last one starting at or before it ...
    uint64_t target = s.SampleAt(m_from);
    if (s.TimeOf(target + 1) <= m_from) ++target; // TimeOf rounds down
    const auto begin = s.firstSample.begin(), end = s.firstSample.end() - 1;
    auto it = std::upper_bound(begin, end, target);
    m_next = it == begin ? 0 : static_cast<size_t>(it - begin) - 1;
    // ... and for video the key frame it needs; the frames before the position are preroll.
    if (s.type == kVids)
        while (m_next > 0 && m_next < s.chunks.size() && !s.chunks[m_next].key)
            --m_next;
    DeliverNewSegment(m_from, p.stop, m_rate);
    return S_OK;
}

HRESULT AviPin::FillBuffer(IMediaSample* sample) {
    const AviStream& s = *m_stream;
    for (; m_next < s.chunks.size(); ++m_next) {
        const AviChunk& chunk = s.chunks[m_next];
        const REFERENCE_TIME start = s.TimeOf(s.firstSample[m_next]);
        const REFERENCE_TIME end = s.TimeOf(s.firstSample[m_next + 1]);
        if (start >= m_source->CurrentPositions().stop) return S_FALSE;
        if (chunk.size == 0) continue; // a dropped frame keeps its time but has nothing to show
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || static_cast<LONG>(chunk.size) > sample->GetSize()) continue;
        if (!m_source->File().ReadAt(chunk.offset, data, chunk.size)) return S_FALSE; // the file shrank
        sample->SetActualDataLength(static_cast<LONG>(chunk.size));
        REFERENCE_TIME t0 = static_cast<REFERENCE_TIME>(static_cast<double>(start - m_from) / m_rate);
        REFERENCE_TIME t1 = static_cast<REFERENCE_TIME>(static_cast<double>(end - m_from) / m_rate);
        sample->SetTime(&t0, &t1);
        LONGLONG m0 = static_cast<LONGLONG>(s.firstSample[m_next]),
                 m1 = static_cast<LONGLONG>(s.firstSample[m_next + 1]);
        sample->SetMediaTime(&m0, &m1);
        sample->SetSyncPoint(chunk.key);
        sample->SetPreroll(end <= m_from && s.type == kVids);
        sample->SetDiscontinuity(m_first);
        m_first = false;
        ++m_next;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT AviPin::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                     AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT AviPin::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT AviPin::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT AviPin::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT AviPin::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT AviPin::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    *pDuration = m_stream->Duration();
    return S_OK;
}

HRESULT AviPin::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    const REFERENCE_TIME stop = m_source->CurrentPositions().stop;
    *pStop = stop == kNoStop ? m_stream->Duration() : stop;
    return S_OK;
}

HRESULT AviPin::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    *pCurrent = m_source->CurrentPositions().from;
    return S_OK;
}

HRESULT AviPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                  const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    if ((pTargetFormat && *pTargetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (pSourceFormat && *pSourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT AviPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
    const DWORD currentHow = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentHow && !pCurrent) || (stopHow && !pStop)) return E_POINTER;
    const auto p = m_source->CurrentPositions();
    REFERENCE_TIME from = p.from, stop = p.stop == kNoStop ? m_source->Duration() : p.stop;
    if (currentHow == AM_SEEKING_AbsolutePositioning)
        from = *pCurrent;
    else if (currentHow == AM_SEEKING_RelativePositioning)
        from += *pCurrent;
    if (stopHow == AM_SEEKING_AbsolutePositioning)
        stop = *pStop;
    else if (stopHow == AM_SEEKING_RelativePositioning)
        stop += *pStop;
    else if (stopHow == AM_SEEKING_IncrementalPositioning)
        stop = from + *pStop;
    from = std::max<REFERENCE_TIME>(from, 0);
    if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = from;
    if (stopHow && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
    if (!currentHow && !stopHow) return S_OK;
    // The other pins follow the leading one rather than seek the file twice.
    if (!m_source->Leads(this)) return S_OK;
    return m_source->Seek(currentHow ? &from : nullptr, stopHow ? &stop : nullptr, nullptr);
}

HRESULT AviPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) GetCurrentPosition(pCurrent);
    if (pStop) GetStopPosition(pStop);
    return S_OK;
}

HRESULT AviPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = m_stream->Duration();
    return S_OK;
}

HRESULT AviPin::SetRate(double dRate) {
    if (!(dRate > 0.0)) return E_INVALIDARG;
    if (!m_source->Leads(this) || m_source->CurrentPositions().rate == dRate) return S_OK;
    return m_source->Seek(nullptr, nullptr, &dRate);
}

HRESULT AviPin::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    *pdRate = m_source->CurrentPositions().rate;
    return S_OK;
}

HRESULT AviPin::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_AviSource, [](IUnknown* outer, REFIID riid, void** object) {
        return CreateFilter<AviSource>(outer, riid, object);
    });
    RegisterSourceReader(CLSID_AviSource, LooksLikeAvi);
    return true;
}();

} // namespace

} // namespace zt::dshow
