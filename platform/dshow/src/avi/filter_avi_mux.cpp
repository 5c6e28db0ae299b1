// The AVI Mux: one input pin per stream (a free one is added as each connects), an output pin
// that writes through the File Writer, IConfigAviMux and IConfigInterleaving, and the position
// of what was written. The file is begun when the graph pauses and finished at the end of every
// stream or on Stop, whichever comes first.
#include "avi_muxer.h"
#include "filters_internal.h"
#include "graph_pins.h"
#include "mux_file_sink.h"

#include "com/ptr.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace zt::dshow {

namespace {

using zt::com::ComPtr;

// Caps the growth of m_inputs in InputConnected and bounds the stream number that SetMasterStream
// takes, so the highest one is 15.
constexpr int kMostInputs = 16;
// 0 stands for AviRiffWriter::kDefaultRiffLimit. It is atomic because it is shared by all muxes
// and set without holding the lock of any of them.
std::atomic<std::uint64_t> g_riffLimit{0};

class AviMux;

class MuxInput final : public CBaseInputPin {
public:
    MuxInput(AviMux* mux, CCritSec* lock, HRESULT* phr, int index);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

    // It keeps its last number after the file closes, so Take and StreamEnded test m_muxer before
    // they use it as an index.
    int m_stream = -1; // the file's stream while writing; set by the mux under its write lock

private:
    // A plain pointer is enough: the mux owns this pin through m_inputs and so outlives it.
    AviMux* m_mux;
};

class MuxOutput final : public CBasePin {
public:
    MuxOutput(AviMux* mux, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_Avi ? S_OK
                                                                                    : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Stream);
        mt->SetSubtype(&MEDIASUBTYPE_Avi);
        return S_OK;
    }
    // The mux writes at positions of its own choosing, such as sizes filled in later, so a
    // downstream filter without IMuxFileSink is refused here instead of failing when the graph
    // starts.
    HRESULT CompleteConnect(IPin* pin) override {
        // The writer filter that owns the pin takes the bytes.
        ComPtr<IMuxFileSink> sink;
        ComPtr<IBaseFilter> writer = FilterOf(pin);
        if (!writer || FAILED(writer->QueryInterface(IID_IMuxFileSink, sink.PutVoid())) || !sink)
            return VFW_E_NO_INTERFACE;
        std::lock_guard guard(m_sinkLock);
        m_sink = sink;
        return S_OK;
    }
    // Clears only the pin's pointer. A file already begun goes on through AviMux::m_sink, which
    // BeginFile took from here.
    HRESULT BreakConnect() override {
        std::lock_guard guard(m_sinkLock);
        m_sink = nullptr;
        return S_OK;
    }
    // Hands out a ComPtr of its own, made under the lock, so BeginFile can go on using the sink
    // while BreakConnect clears the member.
    ComPtr<IMuxFileSink> Sink() {
        std::lock_guard guard(m_sinkLock);
        return m_sink;
    }
    // Flushes travel downstream into input pins, so one arriving at an output pin is a caller's
    // mistake.
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

private:
    std::mutex m_sinkLock; // guards m_sink
    ComPtr<IMuxFileSink> m_sink;
};

// Samples and stream ends arrive on the upstream threads through MuxInput and are serialized by
// m_writeLock, while the pin list has m_stateLock. The methods here take the two one after the
// other, never nested: BeginFile copies the pin list first and only then locks for writing. Events
// and calls to the peer pin are made after m_writeLock is released, because it is not recursive
// and they may lead back into this filter.
class AviMux final : public FileWritingFilter<CBaseFilter>,
                     public IConfigAviMux,
                     public IConfigInterleaving,
                     public IMediaSeeking {
public:
    AviMux(IUnknown* outer, HRESULT* phr)
        : FileWritingFilter(L"AVI Mux", outer, &m_stateLock, CLSID_AviDest, phr),
          m_output(this, &m_stateLock, phr) {
        // InputConnected calls back() on this list, so it must hold a pin from the start.
        m_inputs.push_back(std::make_unique<MuxInput>(this, &m_stateLock, phr, 0));
    }
    ~AviMux() override = default;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IConfigAviMux) return GetInterface(static_cast<IConfigAviMux*>(this), ppv);
        if (riid == IID_IConfigInterleaving)
            return GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Inputs first, then the output.
    int GetPinCount() override {
        CAutoLock lock(&m_stateLock);
        return int(m_inputs.size()) + 1;
    }
    CBasePin* GetPin(int n) override {
        CAutoLock lock(&m_stateLock);
        if (n >= 0 && size_t(n) < m_inputs.size()) return m_inputs[size_t(n)].get();
        // The output's number moves as inputs are added: with two inputs, 0 and 1 are the inputs
        // and 2 is the output. A negative n turns into a huge size_t, matches nothing and gives
        // nullptr.
        return size_t(n) == m_inputs.size() ? &m_output : nullptr;
    }

    // A connected input leaves a free one after it.
    void InputConnected(MuxInput* pin) {
        {
            CAutoLock lock(&m_stateLock);
            // Only the last pin makes room for another. When an earlier one is reconnected, the
            // free pin after it already exists, and a second would be surplus.
            if (m_inputs.back().get() != pin || m_inputs.size() >= size_t(kMostInputs)) return;
            HRESULT hr = S_OK;
            m_inputs.push_back(std::make_unique<MuxInput>(this, &m_stateLock, &hr, int(m_inputs.size())));
        }
        // Pin enumerators compare this version with the one they started from, so they learn that
        // the list has grown.
        IncrementPinVersion();
    }

    // Passes one sample to the muxer under the write lock. The answer becomes the return value of
    // Receive, where S_FALSE tells the upstream filter to stop sending.
    void Take(MuxInput* pin, IMediaSample* sample, HRESULT* result) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        AviSample s{data,  size_t(std::max<long>(0, sample->GetActualDataLength())),
                    false, 0,
                    0,     sample->IsSyncPoint() == S_OK};
        // GetTime also succeeds with VFW_S_NO_STOP_TIME when only the start is known. Comparing
        // with S_OK makes such a sample untimed, so `timed` promises both times.
        s.timed = sample->GetTime(&s.start, &s.stop) == S_OK;
        HRESULT hr;
        {
            std::lock_guard guard(m_writeLock);
            if (!m_muxer || m_failed || pin->m_stream < 0) {
                *result = S_FALSE; // finished or failed: no more samples
                return;
            }
            hr = m_muxer->Add(size_t(pin->m_stream), s);
            if (FAILED(hr)) Fail();
        }
        // The error itself goes to the graph as an event, while upstream sees just S_FALSE. Later
        // samples stop at the m_failed test, so one failed write is not reported again for each of
        // them.
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
        *result = FAILED(hr) ? S_FALSE : S_OK;
    }

    void StreamEnded(MuxInput* pin) {
        bool all = false;
        HRESULT hr = S_OK;
        {
            std::lock_guard guard(m_writeLock);
            // A repeated end of the same stream stops here, as does one that comes after Stop has
            // closed the file.
            if (!m_muxer || m_failed || pin->m_stream < 0 || m_ended[size_t(pin->m_stream)]) return;
            m_ended[size_t(pin->m_stream)] = true;
            all = std::all_of(m_ended.begin(), m_ended.end(), [](bool e) { return e; });
            // The last stream to end gets no End of its own, since FinishFile completes the whole
            // file next. With two streams, the first to end calls End and the second goes straight
            // to FinishFile.
            if (!all) {
                hr = m_muxer->End(size_t(pin->m_stream));
                if (FAILED(hr)) Fail();
            }
        }
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
        // FinishFile takes m_writeLock itself, so the block above must have released it. If Stop
        // closed the file in between, the answer is S_FALSE and no end of stream is sent; the
        // writer is told of the end only once its file is closed.
        if (all && FinishFile(true) == S_OK) {
            if (ComPtr<IPin> peer = PeerOf(&m_output)) peer->EndOfStream();
        }
    }

    // IConfigAviMux
    STDMETHODIMP SetMasterStream(LONG iStream) override {
        // The number is checked against the most inputs there can be, not those connected now, so
        // it can be set before the pins are connected.
        if (iStream < -1 || iStream >= kMostInputs) return E_INVALIDARG;
        std::lock_guard guard(m_writeLock);
        m_settings.masterStream = iStream;
        return S_OK;
    }
    STDMETHODIMP GetMasterStream(LONG* pStream) override {
        if (!pStream) return E_POINTER;
        std::lock_guard guard(m_writeLock);
        *pStream = m_settings.masterStream;
        return S_OK;
    }
    STDMETHODIMP SetOutputCompatibilityIndex(BOOL fOldIndex) override {
        std::lock_guard guard(m_writeLock);
        m_settings.compatibilityIndex = fOldIndex != FALSE;
        return S_OK;
    }
    STDMETHODIMP GetOutputCompatibilityIndex(BOOL* pfOldIndex) override {
        if (!pfOldIndex) return E_POINTER;
        std::lock_guard guard(m_writeLock);
        *pfOldIndex = m_settings.compatibilityIndex;
        return S_OK;
    }

    // IConfigInterleaving; settings apply to the next file.
    STDMETHODIMP put_Mode(InterleavingMode mode) override {
        // A COM caller can pass any integer as the enum, so both ends of the range are tested.
        if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
        std::lock_guard guard(m_writeLock);
        m_settings.mode = mode;
        return S_OK;
    }
    STDMETHODIMP get_Mode(InterleavingMode* pMode) override {
        if (!pMode) return E_POINTER;
        std::lock_guard guard(m_writeLock);
        *pMode = m_settings.mode;
        return S_OK;
    }
    STDMETHODIMP put_Interleaving(const REFERENCE_TIME* prtInterleave,
                                  const REFERENCE_TIME* prtPreroll) override {
        if (!prtInterleave || !prtPreroll) return E_POINTER;
        // Both values are checked before either is stored, so a refused call changes nothing. They
        // count units of 100 ns: 10,000,000 is one second.
        if (*prtInterleave <= 0 || *prtPreroll < 0) return E_INVALIDARG;
        std::lock_guard guard(m_writeLock);
        m_settings.interleave = *prtInterleave;
        m_settings.preroll = *prtPreroll;
        return S_OK;
    }
    STDMETHODIMP get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override {
        if (!prtInterleave || !prtPreroll) return E_POINTER;
        std::lock_guard guard(m_writeLock);
        *prtInterleave = m_settings.interleave;
        *prtPreroll = m_settings.preroll;
        return S_OK;
    }

    // IMediaSeeking: the streams' own duration and positions from upstream; the current
    // position is the time written.
    STDMETHODIMP GetCapabilities(DWORD* p) override { return Forward(&IMediaSeeking::GetCapabilities, p); }
    STDMETHODIMP CheckCapabilities(DWORD* p) override {
        return Forward(&IMediaSeeking::CheckCapabilities, p);
    }
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        if (!f) return E_POINTER;
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
    STDMETHODIMP GetTimeFormat(GUID* f) override {
        if (!f) return E_POINTER;
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    STDMETHODIMP SetTimeFormat(const GUID* f) override {
        return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* p) override {
        if (!p) return E_POINTER;
        // The longest of the streams.
        HRESULT result = E_NOTIMPL;
        *p = 0;
        // Streams that cannot tell are passed over. Durations of 50,000,000 and 48,000,000 give
        // 50,000,000, five seconds; if no stream answers, the result stays E_NOTIMPL with 0.
        for (auto& seeking : Upstream()) {
            LONGLONG d = 0;
            if (seeking->GetDuration(&d) == S_OK) {
                *p = std::max(*p, d);
                result = S_OK;
            }
        }
        return result;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* p) override { return Forward(&IMediaSeeking::GetStopPosition, p); }
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(m_writeLock);
        *p = m_muxer ? m_muxer->WrittenTime() : m_lastWritten;
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        if (!target) return E_POINTER;
        // A null format means the current one, which here is always media time, so every accepted
        // conversion is a plain copy.
        if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
            (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
            return E_INVALIDARG;
        *target = source;
        return S_OK;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        HRESULT result = E_NOTIMPL;
        // Every upstream branch gets the seek so that the streams stay together; one that accepts
        // it is enough for success.
        for (auto& seeking : Upstream())
            if (SUCCEEDED(seeking->SetPositions(current, currentFlags, stop, stopFlags))) result = S_OK;
        return result;
    }
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        // GetCurrentPosition fails only on null, which is ruled out here, so its result can be
        // dropped. The stop position comes from upstream and may fail.
        if (current) GetCurrentPosition(current);
        return stop ? GetStopPosition(stop) : S_OK;
    }
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        auto all = Upstream();
        return all.empty() ? E_NOTIMPL : all.front()->GetAvailable(earliest, latest);
    }
    STDMETHODIMP SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    STDMETHODIMP GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = 1.0;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }

private:
    friend class MuxInput;

    // The seeking of each connected input's upstream pin or filter.
    std::vector<ComPtr<IMediaSeeking>> Upstream() {
        std::vector<ComPtr<IMediaSeeking>> all;
        // The result follows pin order, so front(), which Forward and GetAvailable use, belongs to
        // the first connected input that offers seeking. Working on a copy of the list keeps
        // m_stateLock free during the calls upstream.
        for (auto& pin : InputPins()) {
            ComPtr<IPin> peer = PeerOf(pin);
            if (!peer) continue;
            ComPtr<IMediaSeeking> seeking;
            if (FAILED(peer->QueryInterface(IID_IMediaSeeking, seeking.PutVoid())) || !seeking)
                FilterOf(peer.Get())->QueryInterface(IID_IMediaSeeking, seeking.PutVoid());
            if (seeking) all.push_back(seeking);
        }
        return all;
    }
    template <class T> HRESULT Forward(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*method)(T*), T* p) {
        if (!p) return E_POINTER;
        auto all = Upstream();
        return all.empty() ? E_NOTIMPL : (all.front().Get()->*method)(p);
    }
    // The raw pointers stay valid after the lock is released because inputs are only ever added,
    // never removed, while the mux lives.
    std::vector<MuxInput*> InputPins() {
        CAutoLock lock(&m_stateLock);
        std::vector<MuxInput*> pins;
        for (auto& pin : m_inputs)
            pins.push_back(pin.get());
        return pins;
    }

    // Numbers the connected inputs as the file's streams and writes the headers.
    HRESULT BeginFile() override {
        ComPtr<IMuxFileSink> sink = m_output.Sink();
        if (!sink) return VFW_E_NOT_CONNECTED;
        std::vector<CMediaType> types;
        auto pins = InputPins();
        for (auto* pin : pins)
            if (pin->IsConnected()) types.push_back(pin->CurrentMediaType());
        // This test comes before OpenFile, which already overwrites the start of an older file: a
        // graph with no connected input leaves that file alone.
        if (types.empty()) return VFW_E_NOT_CONNECTED;
        if (HRESULT hr = sink->OpenFile(); FAILED(hr)) return hr;

        std::lock_guard guard(m_writeLock);
        m_sink = sink;
        // A copy, so that the limit is filled in for this file alone and later changes through the
        // configuration interfaces do not reach it.
        AviMuxSettings settings = m_settings;
        settings.riffLimit = g_riffLimit.load() ? g_riffLimit.load() : AviRiffWriter::kDefaultRiffLimit;
        // The callback holds no reference. m_sink keeps the sink alive, so wherever a file ends
        // m_muxer must be reset before m_sink is cleared.
        IMuxFileSink* raw = sink.Get();
        m_muxer = std::make_unique<AviMuxer>(types, settings,
                                             [raw](std::uint64_t at, const MuxBytes* pieces, size_t count) {
                                                 return raw->WriteAt(at, pieces, count);
                                             });
        int stream = 0;
        // The numbers must follow the order in which `types` was filled, as they index the muxer's
        // streams and m_ended. Inputs that are connected, free and connected get 0, -1 and 1.
        for (auto* pin : pins)
            pin->m_stream = pin->IsConnected() ? stream++ : -1;
        m_ended.assign(types.size(), false);
        // On failure everything is put back as if no file had been begun, so a later FinishFile
        // finds no sink and answers S_FALSE.
        if (HRESULT hr = m_muxer->Begin(); FAILED(hr)) {
            m_muxer.reset();
            m_sink->CloseFile();
            m_sink = nullptr;
            return hr;
        }
        return S_OK;
    }

    // A stopped graph leaves a complete file; a failure to complete it is Stop's to report.
    HRESULT FinishFileOnStop(HRESULT stopped) override {
        // The file is finished even when stopping failed; the stop's own error then takes
        // precedence.
        const HRESULT finished = FinishFile(false);
        return FAILED(stopped) ? stopped : finished;
    }

    // Finishes and closes the file: S_OK when this call did it, S_FALSE when there was none, or
    // the failure, raised as EC_ERRORABORT unless the writing had already failed (then what was
    // written whole is closed as a readable file and the earlier report stands).
    HRESULT FinishFile(bool atEnd) {
        HRESULT hr;
        {
            std::lock_guard guard(m_writeLock);
            // m_sink marks an open file. The end of the streams and Stop may both get here, and
            // whichever comes second leaves at this line.
            if (!m_sink) return S_FALSE;
            const bool failedBefore = m_failed;
            hr = m_muxer ? (failedBefore ? m_muxer->Salvage(m_sink->FirstLostByte()) : m_muxer->Finish())
                         : S_OK;
            // Keep what was written whole.
            if (FAILED(hr) && m_muxer && !failedBefore) m_muxer->Salvage(m_sink->FirstLostByte());
            // Read after Finish or Salvage and before the reset, so GetCurrentPosition still has
            // an answer once the muxer is gone.
            if (m_muxer) m_lastWritten = m_muxer->WrittenTime();
            m_muxer.reset();
            m_failed = false;
            // The muxer's last writes go through the sink, so it closes only after them. Closing
            // can itself be the first step to fail, as the writer still flushes buffered bytes
            // then; an earlier error is kept over it.
            const HRESULT closed = m_sink->CloseFile();
            if (SUCCEEDED(hr) && FAILED(closed)) hr = closed;
            m_sink = nullptr;
            if (failedBefore) return S_OK; // already reported
        }
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
        // At the end of the streams any success becomes S_OK, because StreamEnded compares with
        // exactly that before it passes the end on.
        return FAILED(hr) || !atEnd ? hr : S_OK;
    }

    // After a failed write: no more samples; the file is closed over what was written whole on
    // Stop. m_writeLock is held.
    void Fail() {
        // The muxer and the sink are kept, since FinishFile needs both to salvage the file.
        if (m_muxer) m_lastWritten = m_muxer->WrittenTime();
        m_failed = true;
    }

    // Declared before the pins, which are given its address, so it is constructed before them and
    // destroyed after them.
    CCritSec m_stateLock; // the filter's state lock; also guards m_inputs
    std::vector<std::unique_ptr<MuxInput>> m_inputs;
    MuxOutput m_output;

    std::mutex
        m_writeLock; // guards the settings, the muxer, the sink while writing, m_ended and the pins' m_stream
    AviMuxSettings m_settings;
    std::unique_ptr<AviMuxer> m_muxer; // while a file is being written
    bool m_failed = false;             // a write failed: samples are refused until the file closes
    ComPtr<IMuxFileSink> m_sink;       // while a file is open
    // Indexed by m_stream, not by pin number, with one entry for each connected input.
    std::vector<bool> m_ended;
    // The position reported between files, in units of 100 ns.
    REFERENCE_TIME m_lastWritten = 0;
};

// The pins' constructors stand below AviMux because turning `mux` into a pointer to its base needs
// the complete class.
MuxOutput::MuxOutput(AviMux* mux, CCritSec* lock, HRESULT* phr)
    : CBasePin(L"AVI Mux output", mux, lock, phr, L"AVI Out", PINDIR_OUTPUT) {}

MuxInput::MuxInput(AviMux* mux, CCritSec* lock, HRESULT* phr, int index)
    : CBaseInputPin(L"AVI Mux input", mux, lock, phr, (L"Input " + std::to_wstring(index + 1)).c_str()),
      m_mux(mux) {}

HRESULT MuxInput::CheckMediaType(const CMediaType* mt) {
    // Accepts just what can be described as an AVI stream, since BeginFile later hands the agreed
    // type to the muxer unchecked.
    return DescribeAviStream(*mt, 0) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxInput::CompleteConnect(IPin* pin) {
    // The base goes first, so a connection it refuses adds no new input.
    if (HRESULT hr = CBaseInputPin::CompleteConnect(pin); FAILED(hr)) return hr;
    m_mux->InputConnected(this);
    return S_OK;
}

STDMETHODIMP MuxInput::Receive(IMediaSample* sample) {
    // Compared with S_OK rather than tested with FAILED: a flushing pin answers S_FALSE, a success
    // code, and its sample must not be written.
    if (HRESULT hr = CBaseInputPin::Receive(sample); hr != S_OK) return hr;
    HRESULT result;
    m_mux->Take(this, sample, &result);
    return result;
}

STDMETHODIMP MuxInput::EndOfStream() {
    // An end that arrives while the pin is stopped or flushing is swallowed; passed on, it could
    // finish the file too early.
    if (CheckStreaming() != S_OK) return S_OK;
    m_mux->StreamEnded(this);
    return S_OK;
}

} // namespace

HRESULT CreateAviMux(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<AviMux>(outer, riid, object);
}

// Applies to files begun afterwards, as BeginFile reads the value once for each file; 0 brings
// back the default.
void SetAviRiffLimit(std::uint64_t bytes) {
    g_riffLimit = bytes;
}

} // namespace zt::dshow
