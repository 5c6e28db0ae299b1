// The re-encoding graph: source, a sample grabber per stream, AVI mux and file writer.
#include "AMCapRecompressor.h"

#include "HostText.h"
#include "ZTSampleGrabber.h"
#include "video_format.h"

#include <dshow/file_output.h>
#include <dshow/filters.h>
#include <qedit.h>

#include <algorithm>
#include <cstring>
#include <tuple>

// Holds everything one run needs. Each interface pointer owns a reference that Release gives back,
// and a null pointer means that part was not built or is already gone.
struct CAMCapRecompressorData {
    explicit CAMCapRecompressorData(CAMCapRecompressor* o) : owner(o) {}
    CAMCapRecompressor* owner; // not owned: the recompressor that owns this block
    ISampleGrabber* videoGrabber = nullptr;
    ISampleGrabber* audioGrabber = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    IBaseFilter* mux = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* videoFilter = nullptr;
    IBaseFilter* audioFilter = nullptr;
    IGraphBuilder* graph = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaControl* control = nullptr;
    void* user = nullptr;
    VideoSampleCallback audioCallback = nullptr;
    VideoSampleCallback videoCallback = nullptr;
    // These are embedded by value, yet the graph's grabbers call into them, so the graph has to be
    // stopped and released before this block is deleted.
    CZTSampleGrabber videoObject, audioObject;
    LONGLONG duration = 0;
};

namespace {

// Clearing the pointer lets Release run on a half-built graph, or twice in a row, without
// releasing a reference twice.
template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Aborts count as an end too, so a poll does not wait forever for a completion that cannot come.
bool IsEnd(LONG code) {
    return code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT;
}

} // namespace

CAMCapRecompressor::CAMCapRecompressor() : m_data(new CAMCapRecompressorData(this)) {
    m_data->audioObject.isAudio = true;
}

CAMCapRecompressor::~CAMCapRecompressor() {
    Release();
    delete m_data;
}

// Only stores the values; ProcessFile copies them into the grabber objects, so a call made while a
// graph runs does not reach it. Release clears them, so they must be set again after a finished
// run.
void CAMCapRecompressor::SetCallback(void* video, void* audio, void* user) {
    m_data->videoCallback = reinterpret_cast<VideoSampleCallback>(video);
    m_data->audioCallback = reinterpret_cast<VideoSampleCallback>(audio);
    m_data->user = user;
}

// With wait set, this blocks until the graph ends and releases it, which also clears videoFormat
// and audioFormat; only the duration reaches the caller. Without it, true means the graph is
// running, and the caller polls CheckReady to have it stopped and released.
bool CAMCapRecompressor::ProcessFile(const unsigned short* sourceName, const unsigned short* destinationName,
                                     bool wait, double* durationSeconds) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CAMCapRecompressorData& d = *m_data;
    // A graph still held from an earlier file goes first, callbacks kept.
    {
        VideoSampleCallback video = d.videoCallback, audio = d.audioCallback;
        void* user = d.user;
        Release();
        d.videoCallback = video;
        d.audioCallback = audio;
        d.user = user;
    }
    // Set after the Release above, which zeroes it; every failure path goes through fail and so
    // zeroes it again.
    processing = 1;
    auto fail = [&] {
        Release();
        return false;
    };
    const CString source = HostText(sourceName), destination = HostText(destinationName);
    if (source.IsEmpty() || destination.IsEmpty()) return fail();
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&d.builder))))
        return fail();
    IFileSinkFilter* sink = nullptr;
    // The builder has no graph yet, so this call makes one along with the mux and file writer, and
    // GetFiltergraph can then fetch it. The sink reference is not needed, as the graph keeps the
    // writer.
    const HRESULT output = d.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, destination, &d.mux, &sink);
    if (sink) sink->Release();
    if (FAILED(output) || !d.mux || FAILED(d.builder->GetFiltergraph(&d.graph)) || !d.graph) return fail();

    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&d.videoFilter))) ||
        FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&d.audioFilter))) ||
        FAILED(d.graph->AddSourceFilter(source, L"Source Filter", &d.source)) || !d.source ||
        FAILED(
            d.videoFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&d.videoGrabber))) ||
        FAILED(
            d.audioFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&d.audioGrabber))) ||
        FAILED(d.graph->AddFilter(d.videoFilter, L"SampleGrabberVideo")) ||
        FAILED(d.graph->AddFilter(d.audioFilter, L"SampleGrabberAudio")))
        return fail();

    IConfigAviMux* config = nullptr;
    if (FAILED(d.mux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&config)))) return fail();
    config->SetOutputCompatibilityIndex(FALSE);
    config->Release();

    AM_MEDIA_TYPE audioType{}, videoType{};
    audioType.majortype = MEDIATYPE_Audio;
    audioType.subtype = MEDIASUBTYPE_PCM;
    videoType.majortype = MEDIATYPE_Video;
    videoType.subtype = MEDIASUBTYPE_RGB24;
    // The types must be set before RenderStream connects the pins: they make the builder insert
    // whatever decoders are needed to deliver RGB24 and PCM at the grabbers.
    d.audioGrabber->SetMediaType(&audioType);
    d.videoGrabber->SetMediaType(&videoType);
    for (auto [grabber, object, callback] : {std::tuple{d.videoGrabber, &d.videoObject, d.videoCallback},
                                             std::tuple{d.audioGrabber, &d.audioObject, d.audioCallback}}) {
        grabber->SetBufferSamples(FALSE);
        grabber->SetOneShot(FALSE);
        // Method 0 selects SampleCB, which receives the media sample itself. Buffering is off, so
        // the grabber keeps no copy, and one-shot is off, so the graph does not stop after the
        // first sample.
        grabber->SetCallback(object, 0);
        object->userData = d.user;
        // Both objects use the videoCallback field, the audio one included. With no callback given
        // it stays null, as Release left it.
        if (callback) object->videoCallback = callback;
    }

    // Without a video stream nothing useful would be written.
    if (FAILED(d.builder->RenderStream(nullptr, nullptr, d.source, d.videoFilter, d.mux))) return fail();
    // Null category and type leave the choice of pin to the builder. The first call has already
    // connected the video output, so this one looks for a remaining output that suits the PCM
    // grabber.
    if (FAILED(d.builder->RenderStream(nullptr, nullptr, d.source, d.audioFilter, d.mux))) {
        // No sound in the source: video only.
        d.graph->RemoveFilter(d.audioFilter);
        // The null audioGrabber also marks the file as silent for the format query further down.
        ReleaseAndClear(d.audioGrabber);
        ReleaseAndClear(d.audioFilter);
    }

    if (FAILED(d.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&d.seeking))) ||
        FAILED(d.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&d.events))) ||
        FAILED(d.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&d.control))))
        return fail();
    d.duration = 0;
    d.seeking->GetDuration(&d.duration);
    if (d.duration <= 0) {
        // The mux asks its inputs' upstream, which a grabber does not answer: the source knows.
        IMediaSeeking* sourceSeeking = nullptr;
        IEnumPins* pins = nullptr;
        if (SUCCEEDED(d.source->EnumPins(&pins)) && pins) {
            IPin* pin = nullptr;
            // Each pin is released whether or not it answers, and the first one that offers
            // seeking ends the loop. If none does, the filter itself is asked.
            while (!sourceSeeking && pins->Next(1, &pin, nullptr) == S_OK) {
                pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&sourceSeeking));
                pin->Release();
            }
            pins->Release();
        }
        if (!sourceSeeking)
            d.source->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&sourceSeeking));
        if (sourceSeeking) {
            sourceSeeking->GetDuration(&d.duration);
            sourceSeeking->Release();
        }
    }
    // Durations are in units of 100 ns: 25,000,000 gives 2.5 seconds. An unknown duration is
    // reported as 0, and Progress then stays at 0.
    if (durationSeconds) *durationSeconds = d.duration / 1e7;

    AM_MEDIA_TYPE connected{};
    // Asked only after the connection, because the requested type named no dimensions; the
    // connected type carries the actual format block, which must be freed.
    if (SUCCEEDED(d.videoGrabber->GetConnectedMediaType(&connected))) {
        VideoInfoBitmapHeader(connected, &videoFormat);
        FreeMediaType(connected);
    }
    if (d.audioGrabber && SUCCEEDED(d.audioGrabber->GetConnectedMediaType(&connected))) {
        // 16 bytes is the PCM format without its trailing cbSize field. The copy is capped at the
        // size of audioFormat, so a longer extensible format is cut rather than written past its
        // end.
        if (connected.formattype == FORMAT_WaveFormatEx && connected.pbFormat && connected.cbFormat >= 16)
            std::memcpy(&audioFormat, connected.pbFormat,
                        std::min<size_t>(connected.cbFormat, sizeof audioFormat));
        FreeMediaType(connected);
    }
    d.videoObject.sampleGrabber = d.videoGrabber;
    d.audioObject.sampleGrabber = d.audioGrabber;

    IConfigInterleaving* interleaving = nullptr;
    if (SUCCEEDED(d.mux->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving)))) {
        // 400000 units of 100 ns are 40 ms. A mux without this interface keeps its default
        // interleaving, and the run goes on.
        const REFERENCE_TIME span = 400000, preroll = 400000;
        interleaving->put_Interleaving(&span, &preroll);
        interleaving->put_Mode(INTERLEAVE_FULL);
        interleaving->Release();
    }

    if (FAILED(d.control->Run())) return fail();
    if (!wait) return true;
    LONG code = 0;
    d.events->WaitForCompletion(INFINITE, &code);
    d.control->Stop();
    // The code is held in a local, so the result outlives the events interface released here.
    Release();
    // An aborted graph leaves an incomplete file: that is no success.
    return code == EC_COMPLETE;
}

// Compares the mux's position with the duration: 30,000,000 of 120,000,000 gives 0.25, and a
// position past the end is capped at 1. It falls back to 0 once the run is released, so the end
// has to be learned from CheckReady.
double CAMCapRecompressor::Progress() {
    CAMCapRecompressorData& d = *m_data;
    if (!d.seeking || d.duration <= 0) return 0;
    LONGLONG position = 0;
    if (FAILED(d.seeking->GetCurrentPosition(&position))) return 0;
    return std::min(1.0, static_cast<double>(position) / static_cast<double>(d.duration));
}

// Polls without blocking. It returns true once per run, for an abort as well as a completion;
// later calls find no events interface and return false.
bool CAMCapRecompressor::CheckReady() {
    CAMCapRecompressorData& d = *m_data;
    if (!d.events) return false;
    bool ended = false;
    LONG code;
    LONG_PTR p1, p2;
    while (d.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        d.events->FreeEventParams(code, p1, p2);
        // The loop drains the queue even after an end event, and Release waits until it is done
        // because it clears the d.events pointer that the loop condition uses.
        ended = ended || IsEnd(code);
    }
    if (!ended) return false;
    d.control->Stop();
    Release();
    return true;
}

// Returns the object to its idle state from any stage of building or running. The result is false
// in every case and carries no information.
bool CAMCapRecompressor::Release() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CAMCapRecompressorData& d = *m_data;
    // A running graph stops (joining its streaming threads) before anything it calls goes.
    if (d.control) d.control->Stop();
    ReleaseAndClear(d.control);
    ReleaseAndClear(d.events);
    ReleaseAndClear(d.seeking);
    ReleaseAndClear(d.videoGrabber);
    ReleaseAndClear(d.audioGrabber);
    ReleaseAndClear(d.videoFilter);
    ReleaseAndClear(d.audioFilter);
    ReleaseAndClear(d.source);
    ReleaseAndClear(d.mux);
    ReleaseAndClear(d.builder);
    ReleaseAndClear(d.graph);
    // Cleared only after the stop above, since the streaming threads use these fields while the
    // graph runs.
    for (CZTSampleGrabber* object : {&d.videoObject, &d.audioObject}) {
        object->videoCallback = nullptr;
        object->userData = nullptr;
        object->sampleGrabber = nullptr;
    }
    d.videoCallback = d.audioCallback = nullptr;
    d.user = nullptr;
    d.duration = 0;
    processing = 0;
    videoFormat = {};
    audioFormat = {};
    return false;
}
