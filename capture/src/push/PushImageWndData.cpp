// The window's graph: the push source rendered into the video renderer.
#include "PushImageWndData.h"

#include "ImageHelpers.h"
#include "PushImageSource.h"

namespace {

template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The pin comes back with the reference Next gave it, for the caller to release; pins passed over
// are released in the loop. Null when there is no output pin.
IPin* FirstOutputPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

} // namespace

CPushImageWndData::CPushImageWndData(CPushImageWnd* o) : owner(o) {}

CPushImageWndData::~CPushImageWndData() {
    CSingleLock guard(&lock, TRUE);
    ReleaseGraphLocked();
}

IVideoWindow* CPushImageWndData::VideoWindow() {
    // The reference is added under windowLock, or ReleaseGraphLocked could drop the last one
    // between the read and the AddRef. Being separate from lock, it lets sizing and painting
    // proceed during a long build.
    std::lock_guard guard(windowLock);
    if (videoWindow) videoWindow->AddRef();
    return videoWindow;
}

void CPushImageWndData::StopLocked() {
    if (control) control->Stop();
    started = false;
}

void CPushImageWndData::ReleaseGraphLocked() {
    // Streaming stops before any part is released. Each pointer is tested, so this also cleans up
    // a half-built graph, which is how BuildGraphLocked fails.
    StopLocked();
    ReleaseAndClear(graphStreams);
    {
        std::lock_guard guard(windowLock);
        if (videoWindow) {
            // The renderer's window leaves the host's window before it goes.
            videoWindow->put_Visible(OAFALSE);
            videoWindow->put_Owner(0);
        }
        ReleaseAndClear(videoWindow);
    }
    ReleaseAndClear(control);
    ReleaseAndClear(sourcePin);
    ReleaseAndClear(graph);
    ReleaseAndClear(source);
    encoded.clear();
    width = height = bitsPerPixel = 0;
}

bool CPushImageWndData::BuildGraphLocked(CImage& picture) {
    ReleaseGraphLocked();
    auto fail = [&] {
        ReleaseGraphLocked();
        return false;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return fail();
    source = NewPushImageSourceFilter();
    if (!source || FAILED(graph->AddFilter(source, L"Source"))) return fail();
    // The picture is posted before Render because its headers give the pin the format it connects
    // with.
    if (!EncodeImageBytes(picture, encoded, 0) ||
        !SourcePostImage(source, encoded.data(), static_cast<DWORD>(encoded.size()), 0))
        return fail();
    sourcePin = FirstOutputPin(source);
    if (!sourcePin || FAILED(graph->Render(sourcePin))) return fail();
    // Kept local until it is fully set up, so OnSize and OnPaint never see a half-prepared window.
    // The assignment to videoWindow then hands over the reference.
    IVideoWindow* video = nullptr;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
        FAILED(graph->QueryInterface(IID_IAMGraphStreams, reinterpret_cast<void**>(&graphStreams))) ||
        FAILED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))))
        return fail();
    graphStreams->SyncUsingStreamOffset(TRUE);
    RECT client{};
    GetClientRect(window, &client);
    video->put_Owner(reinterpret_cast<OAHWND>(window));
    video->put_AutoShow(OATRUE);
    // The child style first: the client area then follows the position given next.
    video->put_WindowStyle(WS_CHILD);
    video->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
    video->put_Visible(OATRUE);
    video->put_MessageDrain(reinterpret_cast<OAHWND>(window));
    {
        std::lock_guard guard(windowLock);
        videoWindow = video;
    }
    width = picture.GetWidth();
    height = picture.GetHeight();
    bitsPerPixel = picture.GetBPP();
    started = SUCCEEDED(control->Run());
    if (!started) return fail();
    return true;
}

bool CPushImageWndData::PutImageLocked(CImage& picture) {
    if (picture.IsNull()) return false;
    // The pins are connected for one format, so a change of size or depth needs a new graph:
    // 640x480 at 24 bits followed by 640x480 at 32 rebuilds.
    if (!source || picture.GetWidth() != width || picture.GetHeight() != height ||
        picture.GetBPP() != bitsPerPixel) {
        if (!BuildGraphLocked(picture)) return false;
    }
    if (!EncodeImageBytes(picture, encoded, 0)) return false;
    return SourcePostImage(source, encoded.data(), static_cast<DWORD>(encoded.size()), 0);
}

// The short path needs rows that fill whole 4-byte units. At 24 bits, 640 pixels take 1920 bytes
// and pass; 642 take 1926, are padded to 1928 and go through ImageFromRawBits. A refusal by
// SourcePostBits also falls through to that path.
bool CPushImageWndData::PutBits(const void* bits, int w, int h, int bpp) {
    CSingleLock guard(&lock, TRUE);
    if (!bits || w <= 0 || h <= 0) return false;
    // Rows that need no padding go straight into the running source.
    if (source && w == width && h == height && bpp == bitsPerPixel &&
        DibStride(w, bpp) * 8 == size_t(w) * bpp &&
        SourcePostBits(source, static_cast<const BYTE*>(bits), w, h, bpp, -1.0))
        return true;
    if (!ImageFromRawBits(image, bits, w, h, bpp)) return false;
    return PutImageLocked(image);
}
