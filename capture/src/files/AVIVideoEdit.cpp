// The edit graph: source, one sample grabber on the video, AVI mux and file writer.
#include "AVIVideoEdit.h"

#include "ZTSampleGrabber.h"
#include "video_format.h"

#include <dshow/file_output.h>
#include <dshow/filters.h>
#include <qedit.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace {

template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The edits alive in the process, so that a late notify message finds out its edit is gone.
std::mutex g_liveLock; // guards g_live
std::set<CAVIVideoEdit*> g_live;

} // namespace

struct CAVIVideoEditData {
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 1034; // WM_USER + 10
    CString source, destination;
    CZTSampleGrabber grabber;
    ICaptureGraphBuilder2* builder = nullptr;
    IBaseFilter* mux = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* sourceFilter = nullptr;
    ISampleGrabber* sampleGrabber = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    // Guards done, endCode and the events pointer against OnNotify on the host's thread.
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    LONG endCode = 0;

    // Reads the pending events; true when one ended the graph. Under doneLock.
    bool DrainLocked() {
        if (!events) return false;
        LONG code;
        LONG_PTR p1, p2;
        bool ended = false;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
                ended = true;
                if (!endCode) endCode = code;
            }
        }
        return ended;
    }
    void Release() {
        {
            std::lock_guard guard(doneLock);
            // No more messages for this graph; any still queued find it gone.
            if (events) events->SetNotifyWindow(0, 0, 0);
            ReleaseAndClear(events);
        }
        if (control) control->Stop();
        ReleaseAndClear(control);
        ReleaseAndClear(sampleGrabber);
        ReleaseAndClear(grabberFilter);
        ReleaseAndClear(sourceFilter);
        ReleaseAndClear(mux);
        ReleaseAndClear(builder);
        ReleaseAndClear(graph);
    }
};

CAVIVideoEdit::CAVIVideoEdit() : m_data(new CAVIVideoEditData) {
    std::lock_guard guard(g_liveLock);
    g_live.insert(this);
}

CAVIVideoEdit::~CAVIVideoEdit() {
    {
        std::lock_guard guard(g_liveLock);
        g_live.erase(this);
    }
    m_data->Release();
    delete m_data;
}

void CAVIVideoEdit::SetNotify(HWND window, UINT message) {
    m_data->notifyWindow = window;
    m_data->notifyMessage = message;
}

void CAVIVideoEdit::SetCallbackOnVideo(void* fn, void* user) {
    m_data->grabber.videoCallback = reinterpret_cast<VideoSampleCallback>(fn);
    m_data->grabber.userData = user;
}

void CAVIVideoEdit::OnNotify(ULONGLONG lParam) {
    auto* edit = reinterpret_cast<CAVIVideoEdit*>(static_cast<uintptr_t>(lParam));
    std::lock_guard live(g_liveLock);
    if (!g_live.count(edit)) return;
    CAVIVideoEditData& d = *edit->m_data;
    std::lock_guard guard(d.doneLock);
    if (d.DrainLocked()) {
        d.done = true;
        d.doneChanged.notify_all();
    }
}

bool CAVIVideoEdit::Run(const wchar_t* sourceName, const wchar_t* destinationName, int) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CAVIVideoEditData& d = *m_data;
    d.Release();
    d.source = sourceName ? sourceName : L"";
    d.destination = destinationName ? destinationName : L"";
    auto fail = [&] {
        d.Release();
        return false;
    };
    if (d.source.IsEmpty() || d.destination.IsEmpty()) return fail();
    IFileSinkFilter* sink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&d.builder))))
        return fail();
    const HRESULT output = d.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, d.destination, &d.mux, &sink);
    if (sink) sink->Release();
    if (FAILED(output) || !d.mux || FAILED(d.builder->GetFiltergraph(&d.graph)) || !d.graph ||
        FAILED(d.graph->AddSourceFilter(d.source, L"Source Filter", &d.sourceFilter)) || !d.sourceFilter ||
        FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&d.grabberFilter))) ||
        FAILED(d.grabberFilter->QueryInterface(IID_ISampleGrabber,
                                               reinterpret_cast<void**>(&d.sampleGrabber))) ||
        FAILED(d.graph->AddFilter(d.grabberFilter, L"Grabber")))
        return fail();
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    d.sampleGrabber->SetMediaType(&wanted);
    d.sampleGrabber->SetBufferSamples(FALSE);
    d.sampleGrabber->SetOneShot(FALSE);
    d.sampleGrabber->SetCallback(&d.grabber, 0);
    d.grabber.pause = false;
    if (FAILED(d.builder->RenderStream(nullptr, nullptr, d.sourceFilter, d.grabberFilter, d.mux)))
        return fail();
    d.builder->RenderStream(nullptr, nullptr, d.sourceFilter, nullptr, d.mux); // the sound, when there is one
    if (FAILED(d.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&d.events))) ||
        FAILED(d.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&d.control))))
        return fail();
    if (d.notifyWindow)
        d.events->SetNotifyWindow(reinterpret_cast<OAHWND>(d.notifyWindow),
                                  static_cast<LONG>(d.notifyMessage), reinterpret_cast<LONG_PTR>(this));
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(d.sampleGrabber->GetConnectedMediaType(&connected))) {
        VideoInfoBitmapHeader(connected, &videoFormat);
        FreeMediaType(connected);
    }
    IConfigInterleaving* interleaving = nullptr;
    if (SUCCEEDED(d.mux->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving)))) {
        const REFERENCE_TIME span = 400000, preroll = 400000;
        interleaving->put_Interleaving(&span, &preroll);
        interleaving->put_Mode(INTERLEAVE_FULL);
        interleaving->Release();
    }
    {
        std::lock_guard guard(d.doneLock);
        d.done = false;
        d.endCode = 0;
    }
    if (FAILED(d.control->Run())) return fail();
    {
        std::unique_lock guard(d.doneLock);
        // Woken by OnNotify; every second the events are read here too, so a host that never
        // routes the message (or set no window) does not hold Run forever.
        while (!d.done) {
            d.doneChanged.wait_for(guard, std::chrono::seconds(1));
            if (!d.done && d.DrainLocked()) d.done = true;
        }
    }
    if (d.control) d.control->Stop();
    LONG code;
    {
        std::lock_guard guard(d.doneLock);
        code = d.endCode;
    }
    d.Release();
    // Only a copy that reached the end of the source is whole: a run ended by an abort or an error
    // leaves a partial file, which is not reported as success.
    return code == EC_COMPLETE;
}
