// The frame sequence's graph: file source, sample grabber (RGB24 or RGB32) and null renderer.
#include "AVIFileFrameSequence.h"

#include "ImageHelpers.h"
#include "ZTSampleGrabber.h"

#include <dshow/filters.h>
#include <qedit.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The longest GetImage waits for its frame, and SetFile for the first. SetFile answers false when
// the first frame does not come in time: a file whose graph builds but never delivers cannot be
// read frame by frame, and a caller is better told at once than at every GetImage.
constexpr auto kFrameWait = std::chrono::seconds(2);
constexpr auto kFirstFrameWait = std::chrono::milliseconds(5100);

} // namespace

struct CAVIFileFrameSequenceData {
    explicit CAVIFileFrameSequenceData(CAVIFileFrameSequence* o) : owner(o) {}

    CAVIFileFrameSequence* owner; // not owned: the sequence that owns this block
    // Guards the frame buffer, its size and depth, frameArrived, taking and timeBase. Never held while
    // the graph is asked to seek, run or pause (those wait for the streaming thread, which
    // takes it for each frame) nor while the host's callback runs.
    std::mutex frameLock;
    std::condition_variable frameChanged;
    CZTSampleGrabber grabber;
    unsigned char* frame = nullptr; // packed rows, 256-byte aligned
    size_t frameBytes = 0;
    int width = 0, height = 0;
    int frameBpp = 0; // depth of the frame in the buffer
    bool frameArrived = false;
    // Which frames are taken: none (paused or stopped: the grabber still sees the sample the
    // renderer holds), the first one after GetImage's seek, or all (playing).
    enum { takeNone, takeOne, takeAll } taking = takeNone;
    double timeBase = 0;  // the file time at which the stream's sample times start
    double timeScale = 1; // the rate the stream runs at: sample times are file times over it
    int playState = 0;    // 0 stopped, 1 playing, 2 paused
    ICaptureGraphBuilder2* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    ISampleGrabber* sampleGrabber = nullptr;
    IBaseFilter* nullRenderer = nullptr;
    IBaseFilter* source = nullptr;
    IMediaPosition* position = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    int bpp = 24;
    double rate = 0;
    FrameSequenceCallback callback = nullptr;
    void* user = nullptr;

    static int OnFrame(void* self, double time, void* data, unsigned size, const void* format);
    void FreeFrameLocked() {
        if (frame) _aligned_free(frame);
        frame = nullptr;
        frameBytes = 0;
    }
};

int CAVIFileFrameSequenceData::OnFrame(void* self, double time, void* data, unsigned size,
                                       const void* format) {
    auto* d = static_cast<CAVIFileFrameSequenceData*>(self);
    if (!data || !format) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, format, sizeof h);
    const int depth = d->bpp; // read once: SetBPP may change it
    if (h.biBitCount != depth || h.biWidth <= 0 || h.biHeight == 0) return 0;
    const int w = h.biWidth, ht = std::abs(h.biHeight);
    const size_t stride = DibStride(w, depth), row = static_cast<size_t>(w) * depth / 8;
    if (size < stride * static_cast<size_t>(ht)) return 0;
    FrameSequenceCallback callback;
    void* user;
    const unsigned char* pixels;
    {
        std::lock_guard guard(d->frameLock);
        if (d->taking == takeNone || (d->taking == takeOne && d->frameArrived)) return 0;
        if (w != d->width || ht != d->height || depth != d->frameBpp) d->FreeFrameLocked();
        d->width = w;
        d->height = ht;
        d->frameBpp = depth;
        if (!d->frame) {
            d->frame = static_cast<unsigned char*>(_aligned_malloc(row * ht, 256));
            if (!d->frame) return 0;
            d->frameBytes = row * ht;
        }
        // Rows as the host wants them: packed, in the order the stream gives them.
        for (int y = 0; y < ht; ++y)
            std::memcpy(d->frame + row * y, static_cast<const unsigned char*>(data) + stride * y, row);
        callback = d->callback;
        user = d->user;
        pixels = d->frame;
        time = d->timeBase + time * d->timeScale;
    }
    // The buffer changes only on this thread, and Stop joins it before freeing.
    if (callback) callback(user, time, pixels, w, ht, depth);
    // Arrived once the host has seen it too: GetImage returns after the callback.
    {
        std::lock_guard guard(d->frameLock);
        d->frameArrived = true;
    }
    d->frameChanged.notify_all();
    return 0;
}

CAVIFileFrameSequence::CAVIFileFrameSequence() : m_data(new CAVIFileFrameSequenceData(this)) {
    m_data->grabber.videoCallback = &CAVIFileFrameSequenceData::OnFrame;
    m_data->grabber.userData = m_data;
}

CAVIFileFrameSequence::~CAVIFileFrameSequence() {
    Stop();
    delete m_data;
}

bool CAVIFileFrameSequence::SetBPP(int bpp) {
    if (bpp != 24 && bpp != 32) return false;
    m_data->bpp = bpp;
    return true;
}

int CAVIFileFrameSequence::GetBPP() {
    return m_data->bpp;
}

void CAVIFileFrameSequence::SetCallbackVideo(void* fn, void* user) {
    std::lock_guard guard(m_data->frameLock);
    m_data->callback = reinterpret_cast<FrameSequenceCallback>(fn);
    m_data->user = user;
}

bool CAVIFileFrameSequence::SetFile(const wchar_t* path, bool audio) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CAVIFileFrameSequenceData& d = *m_data;
    Stop();
    CFileStatus status;
    if (!path || !CFile::GetStatus(path, status)) return false;
    auto fail = [&] {
        Stop();
        return false;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&d.graph)))) {
        CoInitialize(nullptr);
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&d.graph))))
            return fail();
    }
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&d.builder))) ||
        FAILED(d.builder->SetFiltergraph(d.graph)) ||
        FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&d.grabberFilter))) ||
        FAILED(d.grabberFilter->QueryInterface(IID_ISampleGrabber,
                                               reinterpret_cast<void**>(&d.sampleGrabber))) ||
        FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&d.nullRenderer))))
        return fail();
    if (FAILED(d.graph->AddSourceFilter(path, path, &d.source)) || !d.source ||
        FAILED(d.graph->AddFilter(d.grabberFilter, L"SampleGrabber")) ||
        FAILED(d.graph->AddFilter(d.nullRenderer, L"NullRenderer")))
        return fail();
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = d.bpp == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    d.sampleGrabber->SetMediaType(&wanted);
    d.sampleGrabber->SetOneShot(FALSE);
    d.sampleGrabber->SetBufferSamples(FALSE);
    d.sampleGrabber->SetCallback(&d.grabber, 0);
    if (FAILED(d.builder->RenderStream(nullptr, nullptr, d.source, d.grabberFilter, d.nullRenderer)))
        return fail();
    if (audio) d.builder->RenderStream(nullptr, &MEDIATYPE_Audio, d.source, nullptr, nullptr);
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(d.sampleGrabber->GetConnectedMediaType(&connected))) {
        d.grabber.CopyMediaFormat(&connected);
        FreeMediaType(connected);
    }
    if (FAILED(d.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&d.events))) ||
        FAILED(d.graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&d.position))) ||
        FAILED(d.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&d.control))))
        return fail();
    GetImage(nullptr, 0);
    std::unique_lock guard(d.frameLock);
    // A file whose first frame never comes is of no use for reading frames.
    return d.frameChanged.wait_for(guard, kFirstFrameWait, [&] { return d.width != 0 || d.height != 0; });
}

bool CAVIFileFrameSequence::GetImage(void* destination, unsigned long ms) {
    CAVIFileFrameSequenceData& d = *m_data;
    if (!d.control || !d.position) return false;
    const double target = ms / 1000.0;
    // Stopped, the source sends nothing from its old position that could pass for this frame;
    // it starts again at the target, whose first frame is the one taken.
    {
        std::lock_guard guard(d.frameLock);
        d.taking = CAVIFileFrameSequenceData::takeNone;
    }
    d.control->Stop();
    if (d.rate != 0) d.position->put_Rate(d.rate);
    if (FAILED(d.position->put_CurrentPosition(target))) {
        Stop();
        return false;
    }
    {
        std::lock_guard guard(d.frameLock);
        d.frameArrived = false;
        d.timeBase = target;
        d.timeScale = d.rate > 0 ? d.rate : 1;
        d.taking = CAVIFileFrameSequenceData::takeOne;
    }
    d.playState = 1;
    d.control->Run();
    bool arrived;
    {
        std::unique_lock guard(d.frameLock);
        arrived = d.frameChanged.wait_for(guard, kFrameWait, [&] { return d.frameArrived; });
        d.taking = CAVIFileFrameSequenceData::takeNone;
    }
    d.control->Pause();
    d.playState = 2;
    std::lock_guard guard(d.frameLock);
    // Without this seek's frame an older one would pass for it.
    if (!arrived || !destination || !d.frame || d.frameBpp != d.bpp) return false;
    std::memcpy(destination, d.frame, d.frameBytes);
    return true;
}

bool CAVIFileFrameSequence::Jump(unsigned long ms) {
    GetImage(nullptr, ms);
    return false;
}

bool CAVIFileFrameSequence::GetImageCur(void* destination) {
    CAVIFileFrameSequenceData& d = *m_data;
    std::lock_guard guard(d.frameLock);
    if (!destination || !d.frame || d.frameBpp != d.bpp) return false;
    std::memcpy(destination, d.frame, d.frameBytes);
    return true;
}

int CAVIFileFrameSequence::GetImageSize(int* width, int* height) {
    CAVIFileFrameSequenceData& d = *m_data;
    std::lock_guard guard(d.frameLock);
    if (width) *width = d.width;
    if (height) *height = d.height;
    return d.width * d.height;
}

unsigned long CAVIFileFrameSequence::GetTotalTime() {
    CAVIFileFrameSequenceData& d = *m_data;
    double seconds = 0;
    if (!d.position || FAILED(d.position->get_Duration(&seconds))) return 0;
    return static_cast<unsigned long>(seconds * 1000 + 0.5);
}

unsigned long CAVIFileFrameSequence::GetCurrentPos(double* seconds) {
    CAVIFileFrameSequenceData& d = *m_data;
    double now = 0;
    if (!d.position || FAILED(d.position->get_CurrentPosition(&now))) return 0;
    if (seconds) *seconds = now;
    return static_cast<unsigned long>(now * 1000 + 0.5);
}

bool CAVIFileFrameSequence::Play(double rate) {
    CAVIFileFrameSequenceData& d = *m_data;
    if (!d.control) return false;
    if (d.playState == 1) return true;
    if (rate != 0) d.rate = rate;
    // The stream starts again at the position the graph shows, so the new rate counts from there.
    double now = 0;
    d.position->get_CurrentPosition(&now);
    d.control->Stop();
    d.position->put_CurrentPosition(now);
    d.position->put_Rate(d.rate);
    {
        std::lock_guard guard(d.frameLock);
        d.timeBase = now;
        d.timeScale = d.rate > 0 ? d.rate : 1;
        d.taking = CAVIFileFrameSequenceData::takeAll;
    }
    const bool ran = SUCCEEDED(d.control->Run());
    d.playState = 1;
    return ran;
}

bool CAVIFileFrameSequence::Pause() {
    CAVIFileFrameSequenceData& d = *m_data;
    if (!d.control) return false;
    if (d.playState == 2) return true;
    {
        std::lock_guard guard(d.frameLock);
        d.taking = CAVIFileFrameSequenceData::takeNone;
    }
    const bool paused = SUCCEEDED(d.control->Pause());
    d.playState = 2;
    return paused;
}

int CAVIFileFrameSequence::GetPlay() {
    return m_data->playState;
}

bool CAVIFileFrameSequence::PutRate(double rate) {
    CAVIFileFrameSequenceData& d = *m_data;
    d.rate = rate;
    return d.position && d.position->put_Rate(rate) == S_OK;
}

double CAVIFileFrameSequence::GetRate() {
    CAVIFileFrameSequenceData& d = *m_data;
    if (!d.position) return d.rate;
    double rate = 0;
    return SUCCEEDED(d.position->get_Rate(&rate)) ? rate : 0;
}

bool CAVIFileFrameSequence::Stop() {
    CAVIFileFrameSequenceData& d = *m_data;
    // Stopping joins the streaming thread, so no frame is taken after this.
    if (d.control) d.control->Stop();
    ReleaseAndClear(d.control);
    ReleaseAndClear(d.position);
    ReleaseAndClear(d.events);
    ReleaseAndClear(d.source);
    ReleaseAndClear(d.nullRenderer);
    ReleaseAndClear(d.sampleGrabber);
    ReleaseAndClear(d.grabberFilter);
    ReleaseAndClear(d.graph);
    ReleaseAndClear(d.builder);
    std::lock_guard guard(d.frameLock);
    d.FreeFrameLocked();
    d.width = d.height = d.frameBpp = 0;
    d.frameArrived = false;
    d.playState = 0;
    return true;
}
