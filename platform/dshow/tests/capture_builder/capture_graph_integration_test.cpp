// Capture graphs built through ICaptureGraphBuilder2 from synthetic cameras and run on their
// streaming threads under the real clock: frames through a Smart Tee into a grabber and a
// preview, and an MJPG camera previewed into a window read back from a PNG.
#include "device_fixtures.h"
#include "filter_fixtures.h"

#include "testing/png_read.h"
#include "testing/tempdir.h"
#include "testing/ui.h"
#include "user/snapshot.h"

#include <dshow.h>
#include <dshow/devices.h>
#include <qedit.h>

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace capture_graph_integration_test {
namespace {

using zt::com::ComPtr;
using zt::dshow::SyntheticCamera;
using zt::dshow::SyntheticDevices;
using zt::dshow_test::CreateFilter;
using zt::dshow_test::PinOf;

constexpr auto kPatience = std::chrono::seconds(30); // bounds every wait; never reached when healthy

// What the grabber's callback saw of each frame, checked against Stop.
class FrameLog final : public device_test::TestGrabberCallback {
public:
    struct Frame {
        std::int64_t number;
        REFERENCE_TIME start;
        std::vector<BYTE> pixels; // kept when asked
    };

    explicit FrameLog(bool keepPixels) : m_keepPixels(keepPixels) {}

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        if (m_stopped) ++m_afterStop;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const long length = sample->GetActualDataLength();
        Frame frame{zt::dshow::ReadSyntheticFrameNumber(m_type, data, length), -1, {}};
        REFERENCE_TIME stop = 0;
        if (sample->GetTime(&frame.start, &stop) != S_OK) frame.start = -1;
        if (m_keepPixels) frame.pixels.assign(data, data + length);
        std::lock_guard guard(m_lock);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
        return S_OK;
    }

    // The connected type, before the graph runs.
    void SetType(const CMediaType& type) { m_type = type; }
    bool WaitForFrames(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [&] { return m_frames.size() >= count; });
    }
    std::vector<Frame> Take() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_frames, {});
    }
    void Stopped(bool stopped) { m_stopped = stopped; }
    int CallsAfterStop() const { return m_afterStop; }

private:
    const bool m_keepPixels;
    CMediaType m_type;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_afterStop{0};
    std::mutex m_lock;                 // guards m_frames
    std::condition_variable m_changed; // a frame was added
    std::vector<Frame> m_frames;
};

CMediaType ConnectedType(ISampleGrabber* grabber) {
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(grabber->GetConnectedMediaType(&mt), S_OK);
    CMediaType type(mt);
    FreeMediaType(mt);
    return type;
}

// The threads of this process.
size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class CaptureGraphIntegration : public device_test::DeviceGraph {
protected:
    // One camera with one format, bound and added to the graph.
    void AddCamera(const GUID& subtype, LONG width, LONG height, int fps, bool previewPin) {
        SyntheticDevices devices;
        devices.cameras.push_back(SyntheticCamera{.friendlyName = L"Bench Camera",
                                                  .formats = {{subtype, width, height, fps}},
                                                  .previewPin = previewPin});
        zt::dshow::SetSyntheticDevices(devices);
        camera = device_test::Device(CLSID_VideoInputDeviceCategory);
        ASSERT_TRUE(camera);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"Camera"), S_OK);
    }
    // A Sample Grabber in the graph taking the subtype (GUID_NULL: any video).
    ComPtr<ISampleGrabber> AddGrabber(const GUID& subtype, ComPtr<IBaseFilter>* filter) {
        *filter = CreateFilter(CLSID_SampleGrabber);
        ComPtr<ISampleGrabber> grabber;
        EXPECT_EQ(filter->As(IID_ISampleGrabber, &grabber), S_OK);
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = subtype;
        EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
        EXPECT_EQ(graph->AddFilter(filter->Get(), L"Grabber"), S_OK);
        return grabber;
    }

    ComPtr<IBaseFilter> camera;
};

TEST_F(CaptureGraphIntegration, CaptureThroughTheSmartTeeSeesEveryFrameInOrderAndStopJoinsTheStreams) {
    constexpr int kFps = 50;
    constexpr REFERENCE_TIME kFrameTime = UNITS / kFps;
    AddCamera(MEDIASUBTYPE_RGB24, 64, 48, kFps, false);
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber = AddGrabber(MEDIASUBTYPE_RGB24, &grabberFilter);
    ComPtr<IBaseFilter> nullRenderer = CreateFilter(CLSID_NullRenderer);
    ASSERT_EQ(graph->AddFilter(nullRenderer.Get(), L"Null"), S_OK);

    // capture -> Smart Tee -> grabber -> null renderer, and the tee's preview -> Video Renderer.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(),
                                    grabberFilter.Get(), nullRenderer.Get()),
              S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.Get(), nullptr, nullptr),
              VFW_S_NOPREVIEWPIN);
    ComPtr<IBaseFilter> tee, renderer;
    ASSERT_EQ(graph->FindFilterByName(L"Smart Tee", tee.Put()), S_OK);
    ASSERT_EQ(graph->FindFilterByName(L"Video Renderer", renderer.Put()), S_OK);
    ComPtr<IPin> grabberIn;
    ASSERT_EQ(PinOf(tee.Get(), 1)->ConnectedTo(grabberIn.Put()), S_OK);
    EXPECT_EQ(grabberIn.Get(), PinOf(grabberFilter.Get(), 0).Get());

    FrameLog log(false);
    log.SetType(ConnectedType(grabber.Get()));
    ASSERT_EQ(grabber->SetCallback(&log, 0), S_OK);
    const size_t idleThreads = ThreadCount();

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        log.Stopped(false);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_GT(ThreadCount(), idleThreads); // the camera's streaming thread
        ASSERT_TRUE(log.WaitForFrames(10));
        ASSERT_EQ(control->Stop(), S_OK);
        log.Stopped(true);
        EXPECT_EQ(ThreadCount(), idleThreads);

        // Every frame from 0 in order, each stamped one frame time after the one before.
        const auto frames = log.Take();
        ASSERT_GE(frames.size(), 10u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].number, static_cast<std::int64_t>(i));
            EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime);
        }
    }
    EXPECT_EQ(log.CallsAfterStop(), 0);
    EXPECT_TRUE(log.Take().empty());
    grabber->SetCallback(nullptr, 0);
}

TEST_F(CaptureGraphIntegration, AnMjpgCameraPreviewsDecodedIntoTheOwnersWindowAndItsSnapshotShowsTheFrame) {
    constexpr LONG kWidth = 256, kHeight = 64;
    AddCamera(MEDIASUBTYPE_MJPG, kWidth, kHeight, 30, true);
    // preview -> MJPEG decompressor -> grabber (RGB24, remembering each frame) -> Video Renderer
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber = AddGrabber(MEDIASUBTYPE_RGB24, &grabberFilter);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.Get(),
                                    grabberFilter.Get(), nullptr),
              S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(L"Video Renderer", renderer.Put()), S_OK);
    ComPtr<IPin> decoderIn;
    ASSERT_EQ(PinOf(camera.Get(), 1)->ConnectedTo(decoderIn.Put()), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(decoderIn->QueryPinInfo(&info), S_OK);
    ComPtr<IBaseFilter> decoder;
    decoder.Attach(info.pFilter);
    CLSID clsid{};
    decoder->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MjpegDec);

    FrameLog log(true);
    const CMediaType rgb = ConnectedType(grabber.Get());
    ASSERT_EQ(*rgb.Subtype(), MEDIASUBTYPE_RGB24);
    log.SetType(rgb);
    ASSERT_EQ(grabber->SetCallback(&log, 0), S_OK);

    // The video fills an owner window of its own size, so the window shows the frame 1:1.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = L"ZtCaptureOwner";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND owner = CreateWindowExW(0, L"ZtCaptureOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(graph.As(IID_IVideoWindow, &window), S_OK);
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    ASSERT_EQ(window->put_WindowStyle(WS_CHILD), S_OK);
    ASSERT_EQ(window->SetWindowPosition(0, 0, kWidth, kHeight), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);

    // The renderer follows the grabber on the streaming thread: once the grabber has frame 5,
    // the renderer holds one of the frames before it.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(log.WaitForFrames(6));
    ASSERT_EQ(control->Stop(), S_OK);
    zt::testing::PumpUntilIdle();

    zt::testing::TempDir dir;
    const auto path = dir / "preview.png";
    ASSERT_EQ(zt::user::SaveSnapshotPng(owner, path.wstring().c_str()), S_OK);
    DestroyWindow(owner);
    const auto png = zt::testing::ReadPngFile(path, PNG_FORMAT_RGB);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, kWidth);
    ASSERT_EQ(png->height, kHeight);
    // Stored as plain RGB, opaque: no alpha channel to show it dark.
    EXPECT_EQ(png->storedFormat & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLORMAP),
              PNG_FORMAT_FLAG_COLOR);

    // The picture as a bottom-up RGB24 frame: the number in its band names the frame it shows,
    // and it is that decoded frame, pixel for pixel.
    const LONG stride = WIDTHBYTES(kWidth * 24);
    std::vector<BYTE> frame(size_t(stride) * kHeight);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const BYTE* p = &png->bytes[(size_t(y) * kWidth + x) * 3];
            BYTE* d = &frame[size_t(kHeight - 1 - y) * stride + x * 3];
            d[0] = p[2], d[1] = p[1], d[2] = p[0];
        }
    const std::int64_t shown =
        zt::dshow::ReadSyntheticFrameNumber(rgb, frame.data(), static_cast<long>(frame.size()));
    const auto frames = log.Take();
    ASSERT_GE(shown, 4);
    ASSERT_LT(shown, static_cast<std::int64_t>(frames.size()));
    EXPECT_EQ(frames[shown].number, shown);
    EXPECT_TRUE(frames[shown].pixels == frame) << "the window does not show decoded frame " << shown;
    grabber->SetCallback(nullptr, 0);
}

} // namespace
} // namespace capture_graph_integration_test
