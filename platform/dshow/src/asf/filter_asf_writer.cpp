// The ASF writer: one filter that is both the multiplexer and the file sink. A video and an
// audio input; the file is begun when the graph pauses and finished (index and trailer) at the
// end of every connected stream or on Stop, whichever comes first. Failures to open or write
// the file are raised as EC_ERRORABORT and the samples after them are refused.
#include "asf_encoder.h"
#include "file_sink_name.h"
#include "filters_internal.h"

#include "win/path.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace zt::dshow {

namespace {

class AsfWriter;

class AsfInput final : public CBaseInputPin {
public:
    AsfInput(AsfWriter* writer, CCritSec* lock, HRESULT* phr, bool video);
    HRESULT CheckMediaType(const CMediaType* mt) override {
        const bool ok = m_video ? AsfAcceptsVideo(*mt) : AsfAcceptsAudio(*mt);
        return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

    const bool m_video;

private:
    AsfWriter* m_writer;
};

class AsfWriter final : public FileWritingFilter<SinkFilter>, public IFileSinkFilter {
public:
    AsfWriter(IUnknown* outer, HRESULT* phr)
        : FileWritingFilter(L"WM ASF Writer", outer, CLSID_WMAsfWriter, phr),
          m_video(this, &m_stateLock, phr, true), m_audio(this, &m_stateLock, phr, false) {}
    ~AsfWriter() override {
        std::lock_guard guard(m_writeLock);
        if (m_encoder) m_encoder->Finish();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        return SinkFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        if (n == 0) return &m_video;
        return n == 1 ? &m_audio : nullptr;
    }

    // IFileSinkFilter; a new name applies to the next file.
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override {
        return m_sinkName.Set(pszFileName, pmt);
    }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        return m_sinkName.Get(ppszFileName, pmt);
    }

    HRESULT Take(AsfInput* pin, IMediaSample* sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const size_t length = size_t(std::max<long>(0, sample->GetActualDataLength()));
        REFERENCE_TIME start = 0, stop = 0;
        const bool timed = sample->GetTime(&start, &stop) == S_OK;
        HRESULT hr;
        {
            std::lock_guard guard(m_writeLock);
            if (!m_encoder || Ended(pin)) return S_FALSE; // finished or failed: no more samples
            hr = pin->m_video ? m_encoder->AddVideo(data, length, timed, start)
                              : m_encoder->AddAudio(data, length, timed, start);
            if (FAILED(hr)) m_encoder.reset();
        }
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
        return FAILED(hr) ? S_FALSE : S_OK;
    }

    void StreamEnded(AsfInput* pin) {
        HRESULT hr;
        bool finished = false;
        {
            std::lock_guard guard(m_writeLock);
            if (!m_encoder || Ended(pin)) return;
            Ended(pin) = true;
            hr = pin->m_video ? m_encoder->EndVideo() : m_encoder->EndAudio();
            if (SUCCEEDED(hr) && (m_videoEnded || !m_video.IsConnected()) &&
                (m_audioEnded || !m_audio.IsConnected())) {
                hr = m_encoder->Finish();
                finished = SUCCEEDED(hr);
            }
            if (FAILED(hr) || finished) m_encoder.reset();
        }
        if (FAILED(hr)) {
            NotifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        if (finished) EndOfStream(); // the file is whole
    }

private:
    bool& Ended(AsfInput* pin) { return pin->m_video ? m_videoEnded : m_audioEnded; }

    // Opens the file on the connected inputs. A file that cannot be made is raised as
    // EC_ERRORABORT; the graph still runs, writing nothing.
    HRESULT BeginFile() override {
        std::optional<AsfVideoInput> video;
        std::optional<AsfAudioInput> audio;
        if (m_video.IsConnected()) {
            AsfVideoInput in;
            if (AsfAcceptsVideo(m_video.CurrentMediaType(), &in)) video = in;
        }
        if (m_audio.IsConnected()) {
            AsfAudioInput in;
            if (AsfAcceptsAudio(m_audio.CurrentMediaType(), &in)) audio = in;
        }
        if (!video && !audio) return VFW_E_NOT_CONNECTED;
        const std::wstring name = m_sinkName.Name();
        HRESULT hr = name.empty() ? E_FAIL : S_OK;
        {
            std::lock_guard guard(m_writeLock);
            m_videoEnded = m_audioEnded = false;
            m_encoder.reset();
            if (SUCCEEDED(hr)) {
                auto encoder = std::make_unique<AsfEncoder>();
                hr = encoder->Open(zt::win::NativePath(name.c_str()), video, audio);
                if (SUCCEEDED(hr)) m_encoder = std::move(encoder);
            }
        }
        if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
        return S_OK;
    }

    // A stopped graph leaves a complete file; a failure to complete it is raised, not returned.
    HRESULT FinishFileOnStop(HRESULT stopped) override {
        HRESULT finished = S_OK;
        {
            std::lock_guard guard(m_writeLock);
            if (m_encoder) finished = m_encoder->Finish();
            m_encoder.reset();
        }
        if (FAILED(finished)) NotifyEvent(EC_ERRORABORT, finished, 0);
        return stopped;
    }

    AsfInput m_video, m_audio;

    FileSinkName m_sinkName;

    std::mutex m_writeLock;                // guards the encoder and the ended flags
    std::unique_ptr<AsfEncoder> m_encoder; // while a file is being written
    bool m_videoEnded = false, m_audioEnded = false;
};

AsfInput::AsfInput(AsfWriter* writer, CCritSec* lock, HRESULT* phr, bool video)
    : CBaseInputPin(video ? L"ASF video input" : L"ASF audio input", writer, lock, phr,
                    video ? L"Video Input 01" : L"Audio Input 01"),
      m_video(video), m_writer(writer) {}

STDMETHODIMP AsfInput::Receive(IMediaSample* sample) {
    if (HRESULT hr = CBaseInputPin::Receive(sample); hr != S_OK) return hr;
    return m_writer->Take(this, sample);
}

STDMETHODIMP AsfInput::EndOfStream() {
    if (CheckStreaming() != S_OK) return S_OK;
    m_writer->StreamEnded(this);
    return S_OK;
}

} // namespace

HRESULT CreateAsfWriter(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<AsfWriter>(outer, riid, object);
}

} // namespace zt::dshow
