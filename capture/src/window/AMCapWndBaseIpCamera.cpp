// The capture window's HTTP camera: opening it, making it the video source through the push-image
// source, and the pull callback that hands the source the camera's last frame.
#include "AMCapWndBase.h"

#include "FilterRegistration.h"
#include "IPCamera.h"
#include "ImageHelpers.h"
#include "PushImageSource.h"
#include "RTSPPlayerAM.h"

#include <pugixml.hpp>
#include <win/config_file.h>
#include <win/path.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kFirstFrameWaitMs = 30000;
constexpr DWORD kStallMs = 15000;
constexpr wchar_t kIpSourceName[] = L"ZT_IPCAM";

// Fills the whole buffer black: a sample that goes out always holds a frame, never stale memory.
void FillBlack(unsigned char* buffer, int size) {
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
}

} // namespace

int SupplyIpFrame(void* user, double startTime, double, unsigned char* buffer, int size) {
    auto* window = static_cast<CAMCapWndBase*>(user);
    if (!window) return 2;
    if (window->busy != 0) return 2;
    CIPCamera* camera = window->httpCamera;
    if (!camera) {
        FillBlack(buffer, size);
        return 0;
    }
    if (!buffer) return static_cast<int>(camera->boundaryCount.load());
    {
        CSingleLock guard(&camera->lock, TRUE);
        CImage& image = camera->image;
        const long long bytes =
            image.IsNull() ? 0 : static_cast<long long>(image.GetWidth()) * image.GetHeight() * 3;
        if (image.IsNull() || image.GetBPP() != 24 || bytes > size) {
            // No frame of the negotiated shape: black rather than whatever the sample held.
            FillBlack(buffer, size);
        } else if (GetTickCount() - camera->lastFrameTick.load() > kStallMs) {
            FastFill(buffer, 0, static_cast<size_t>(bytes));
            CSingleLock error(&window->ipErrorLock, TRUE);
            window->ipStalled = 1;
        } else {
            const BYTE* bits = static_cast<const BYTE*>(image.GetBits());
            const int pitch = image.GetPitch();
            const BYTE* lowest =
                pitch < 0 ? bits + static_cast<ptrdiff_t>(pitch) * (image.GetHeight() - 1) : bits;
            FastCopy(buffer, lowest, static_cast<size_t>(bytes));
        }
    }
    camera->WaitUntil(startTime);
    return 0;
}

void CAMCapWndBase::DeleteHttpCamera() {
    if (!httpCamera) return;
    // A sequence taking the camera's pictures ends with the camera.
    if (httpCamera->HasCallback()) CloseSequenceArchive();
    // The source may outlive the camera in a graph: it must not pull from it any more.
    if (CPushImageSource* push = ipSource ? PushImageSourceOf(ipSource.Get()) : nullptr) {
        push->videoPin->SetPullCallback(nullptr, nullptr);
        push->Release();
    }
    CIPCamera* camera = httpCamera;
    httpCamera = nullptr;
    camera->Stop();
    delete camera;
}

bool CAMCapWndBase::OpenHttpCamera(LPCWSTR host, int port, LPCWSTR user, LPCWSTR password, LPCWSTR streamPath,
                                   float fps, bool noAutoPreview, LPCWSTR initPath, bool rtsp) {
    CaptureState& s = *state;
    EndCapture();
    HaltPreview();
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    DropDevices(s.captureAudio != 0);
    s.fileMode = 0;
    if (rtsp) return false;

    httpCamera = new CIPCamera(this);
    CIPCamera* camera = httpCamera;
    if (camera->Connect(host, port, user, password, streamPath, initPath)) {
        camera->Start();
        const DWORD start = GetTickCount();
        auto hasFrame = [&] {
            CSingleLock guard(&camera->lock, TRUE);
            return !camera->image.IsNull();
        };
        while (httpCamera == camera && camera->IsRunning() && !hasFrame()) {
            PumpWindowMessages();
            if (GetTickCount() - start > kFirstFrameWaitMs) break;
            Sleep(5);
        }
        if (httpCamera == camera && camera->IsRunning() && hasFrame()) {
            s.ipFrameRate = fps;
            // A camera that cannot become the source (a rate the push source refuses) runs for
            // nothing: it goes, and the answer says so.
            if (!SelectIpSource()) {
                if (httpCamera == camera) DeleteHttpCamera();
                return false;
            }
            s.wantPreview = 0;
            if (!noAutoPreview) ExecuteCommand(kCmdPreview, 0);
            SetTimer(kTimerLoopPlayback, 10, nullptr);
            return true;
        }
    }
    if (httpCamera == camera) DeleteHttpCamera();
    return false;
}

bool CAMCapWndBase::SelectIpSource() {
    CaptureState& s = *state;
    s.fileMode = 0;
    s.videoMoniker.Reset();
    if (!s.captureAudio) s.audioMoniker.Reset();
    if (s.runState != 0) HaltPreview();
    if (s.previewGraphBuilt || s.captureGraphBuilt) DismantleGraph();
    ReleaseCaptureFilters();
    if (s.captureAudio && !s.audioCapture) ExecuteCommand(kCmdDeviceAudio, 0);
    const bool opened = OpenCaptureFilters();
    if (opened && s.wantPreview && AssemblePreviewGraph()) PostMessage(WM_CAPWND_RUN);
    statusText = s.deviceName;
    LayoutVideoWindow(false);
    return opened;
}

bool CAMCapWndBase::OpenIpCaptureSource() {
    CaptureState& s = *state;
    // The camera's lock is taken only where its frame and clock are used (CreateIpPushSource
    // reads the frame under it): the source's own locks are taken by its streaming thread before
    // the camera's, so they are never taken while holding it.
    zt::com::ComPtr<IBaseFilter> source;
    source.Attach(CreateIpPushSource(httpCamera->image));
    if (!source) return false;
    ipSource = source;
    s.videoCapture = source;
    {
        CSingleLock guard(&httpCamera->lock, TRUE);
        httpCamera->timer.Reset();
    }
    wcsncpy(s.deviceName, kIpSourceName, 8191);
    return true;
}

IBaseFilter* CAMCapWndBase::CreateIpPushSource(CImage& cameraFrame) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        try {
            RegisterFilters(false);
        } catch (DWORD) {
        }
    });
    zt::com::ComPtr<IBaseFilter> source;
    source.Attach(NewPushImageSourceFilter());
    if (!source) return nullptr;
    if (!SetImageType(source.Get(), L"BMP") || !SetPinFrameRate(source.Get(), state->ipFrameRate))
        return nullptr;
    if (CPushImageSource* push = PushImageSourceOf(source.Get())) {
        push->videoPin->SetPullCallback(&SupplyIpFrame, this);
        push->Release();
    }
    std::vector<unsigned char> bmp;
    bool encoded;
    {
        // The camera's frame changes under its lock on the camera's thread.
        std::unique_ptr<CSingleLock> guard;
        if (httpCamera && &cameraFrame == &httpCamera->image)
            guard = std::make_unique<CSingleLock>(&httpCamera->lock, TRUE);
        encoded = EncodeImageBytes(cameraFrame, bmp, 0);
    }
    if (!encoded || !SourcePostImage(source.Get(), bmp.data(), static_cast<DWORD>(bmp.size()), 0.0)) {
        if (state->graph) state->graph->RemoveFilter(source.Get());
        return nullptr;
    }
    return source.Detach();
}

void CAMCapWndBase::ReleaseIpSource() {
    if (!ipSource) return;
    if (state->graph) state->graph->RemoveFilter(ipSource.Get());
    if (CPushImageSource* push = PushImageSourceOf(ipSource.Get())) {
        push->videoPin->SetPullCallback(nullptr, nullptr);
        // Each pin gets up to 100 ms to deliver what was posted last.
        for (CPushImagePinBase* pin : {static_cast<CPushImagePinBase*>(push->audioPin),
                                       static_cast<CPushImagePinBase*>(push->videoPin)}) {
            if (!pin) continue;
            for (int i = 0; i < 100; ++i) {
                LONG delivered, posted;
                {
                    CAutoLock guard(&pin->pinLock);
                    delivered = pin->delivered;
                    posted = pin->posted;
                }
                if (delivered == posted) break;
                Sleep(1);
            }
            pin->ClearBuffer();
        }
        push->Release();
    }
    ipSource.Reset();
}

LRESULT CAMCapWndBase::AskIpCameraControl(WPARAM code, LPARAM value) {
    return httpCamera && httpCamera->Control(static_cast<unsigned>(code), true) ? value : value - 1;
}

bool CAMCapWndBase::TakeIpStalled(bool clear) {
    CSingleLock guard(&ipErrorLock, TRUE);
    const bool stalled = ipStalled != 0;
    if (clear) ipStalled = 0;
    return stalled;
}

std::wstring CAMCapWndBase::ListedCameraUrl(int n) const {
    const auto it = listedCameras.find(n);
    return it == listedCameras.end() ? std::wstring() : it->second;
}

void CAMCapWndBase::LoadIpCameraList(int first) {
    listedCameras.clear();
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring path(program, length);
    const size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return;
    path.resize(slash + 1);
    path += L"ipcam.xml";
    // Only a regular file of bounded size: a FIFO or a device in its place must not hold the
    // window. A missing file lists no camera; any other problem is the user's to hear of.
    std::string text;
    std::wstring reason;
    const zt::win::ConfigRead read = zt::win::ReadConfigFile(path.c_str(), text, reason);
    if (read != zt::win::ConfigRead::Ok) {
        if (read != zt::win::ConfigRead::Missing)
            zt::win::ReportConfigProblem(path, reason + L"; no network camera is listed");
        return;
    }
    if (!ReadIpCameraList(text.data(), text.size(), first, videoDeviceNames, listedCameras))
        zt::win::ReportConfigProblem(path, L"is not well-formed XML or has no \"ipcam\" element; no network "
                                           L"camera is listed");
}

bool CAMCapWndBase::ReadIpCameraList(const void* xml, size_t size, int first, CString (&names)[kMaxDevices],
                                     std::map<int, std::wstring>& cameras) {
    pugi::xml_document document;
    if (!document.load_buffer(xml, size) || !document.child("ipcam")) return false;
    int slot = std::max(first, 0);
    for (pugi::xml_node cam : document.child("ipcam").children("cam")) {
        if (slot >= kMaxDevices) break;
        names[slot] = pugi::as_wide(cam.attribute("name").value()).c_str();
        cameras[slot] = pugi::as_wide(cam.attribute("url").value());
        ++slot;
    }
    return true;
}

bool CAMCapWndBase::OpenListedIpCamera(int n) {
    const std::wstring url = ListedCameraUrl(n);
    // One source at a time: a device's graph, the HTTP camera or a played series stops here.
    DropDevices(false);
    if (!listedCameraPlayer) {
        listedCameraPlayer = new CRTSPPlayerAM(this);
        if (IPCameraBaseFactory factory = LoadIpCameraFactory())
            listedCameraPlayer->camera = factory(listedCameraPlayer);
    }
    listedCameraPlayer->Reset();
    listedCameraPlayer->index = n;
    // A camera that does not open is not kept: the window would report a source that delivers
    // nothing.
    if (!listedCameraPlayer->camera || !listedCameraPlayer->camera->Open(url.c_str())) {
        DeleteListedCameraPlayer();
        return false;
    }
    return true;
}

void CAMCapWndBase::DeleteListedCameraPlayer() {
    delete std::exchange(listedCameraPlayer, nullptr);
}
