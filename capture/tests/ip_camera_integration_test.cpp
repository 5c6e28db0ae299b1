// The HTTP camera against the local Motion-JPEG server: frames in order, credentials, stalls,
// restarts and hostile streams; the capture window previewing and recording it; and a listed
// camera through the outside component, loaded from the program's folder.
#include "IPCameraBase.h"
#include "RTSPPlayerAM.h"
#include "capwnd_fixtures.h"
#include "ip_camera_fixtures.h"

#include "testing/build_paths.h"
#include "testing/clock.h"
#include "testing/mjpeg_server.h"
#include "testing/program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

namespace ip_camera_integration_test {
namespace {

using namespace ipcam_test;
using zt::testing::MjpegOptions;
using zt::testing::MjpegServer;
using Hostile = MjpegOptions::Hostile;

const std::vector<std::string>& Numbered() {
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        for (int i = 0; i < 6; ++i)
            f.push_back(Jpeg(64, 48, 30 + i * 35));
        return f;
    }();
    return frames;
}

// A camera of the test's own, connected to the server and recording its parts.
struct Camera {
    explicit Camera(const MjpegServer& server, LPCWSTR user = L"", LPCWSTR password = L"",
                    LPCWSTR path = L"/video.mjpg") {
        camera.SetCallback(&PartLog::Record, &log);
        connected = camera.Connect(L"127.0.0.1", server.Port(), user, password, path, L"");
    }
    PartLog log;
    CIPCamera camera{nullptr};
    bool connected = false;
};

TEST(IpCameraIntegration, FramesArriveInOrderAndStopEndsTheWorkerPromptly) {
    MjpegServer server;
    Camera c(server);
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(c.camera.Start());
    EXPECT_TRUE(c.camera.IsRunning());
    ASSERT_TRUE(server.WaitForStream(std::chrono::seconds(10)));
    for (const auto& f : Numbered())
        server.SendFrame(f);
    ASSERT_TRUE(c.log.WaitFor(Numbered().size()));
    EXPECT_EQ(FrameIndexes(c.log.Parts(), Numbered()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The rate is frames over the milliseconds since the oldest stamp: frames that all came within
    // one millisecond read 0 until the clock moves on.
    for (int i = 0; i < 100 && c.camera.GetFps() == 0.0f; ++i)
        Sleep(10);
    EXPECT_GT(c.camera.GetFps(), 0.0f);
    // The camera's front page is asked once before the stream.
    const auto paths = server.Paths();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/");
    EXPECT_EQ(paths[1], "/video.mjpg");

    // The server holds the connection open and silent: Stop must not wait for the next part.
    const auto before = std::chrono::steady_clock::now();
    c.camera.Stop();
    EXPECT_FALSE(c.camera.IsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(c.camera.partCount.load(), 0);
    CSingleLock guard(&c.camera.lock, TRUE);
    EXPECT_FALSE(c.camera.image.IsNull()); // the last frame is kept
}

TEST(IpCameraIntegration, StopReturnsOnlyAfterAWorkerHeldUpInsideAPartHasLeft) {
    // A worker held up in the image callback (as a slow archive would) may not outlive Stop: the
    // camera could be deleted under it.
    struct Hold {
        std::mutex m;
        std::condition_variable changed;
        bool inside = false, release = false;
        std::atomic<bool> stopReturned{false};
        bool stopReturnedMeanwhile = false;
        static int Callback(void* user, const void*, int, double, const wchar_t*) {
            auto* self = static_cast<Hold*>(user);
            std::unique_lock lock(self->m);
            if (self->inside) return 0;
            self->inside = true;
            self->changed.notify_all();
            self->changed.wait_for(lock, std::chrono::seconds(30), [&] { return self->release; });
            self->stopReturnedMeanwhile = self->stopReturned;
            return 0;
        }
    } hold;
    MjpegServer server;
    CIPCamera camera(nullptr);
    camera.SetCallback(&Hold::Callback, &hold);
    ASSERT_TRUE(camera.Connect(L"127.0.0.1", server.Port(), L"", L"", L"/video.mjpg", L""));
    ASSERT_TRUE(camera.Start());
    server.SendFrame(Numbered()[0], 3);
    {
        std::unique_lock lock(hold.m);
        ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold.inside; }));
    }
    std::thread stopper([&] {
        camera.Stop();
        hold.stopReturned = true;
    });
    // Stop has begun once the worker is told to go; only then is the part let through.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (camera.running && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(camera.running);
    {
        std::lock_guard lock(hold.m);
        hold.release = true;
    }
    hold.changed.notify_all();
    stopper.join();
    EXPECT_FALSE(hold.stopReturnedMeanwhile);
    EXPECT_FALSE(camera.IsRunning());
}

TEST(IpCameraIntegration, CredentialsAnswerTheChallengeAndWrongOnesEndTheWorker) {
    MjpegOptions options;
    options.user = "viewer";
    options.password = "s3cret";
    MjpegServer server(options);
    {
        Camera c(server, L"viewer", L"s3cret");
        ASSERT_TRUE(c.camera.Start());
        ASSERT_TRUE(server.WaitForStream(std::chrono::seconds(10)));
        server.SendFrame(Numbered()[0]);
        ASSERT_TRUE(c.log.WaitFor(1));
        EXPECT_GE(server.Refused(), 1); // the first try of each request is challenged
    }
    const int refusedBefore = server.Refused();
    Camera wrong(server, L"viewer", L"guess");
    ASSERT_TRUE(wrong.camera.Start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wrong.camera.IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(wrong.camera.IsRunning());
    // Refused credentials are not tried again and again.
    EXPECT_LE(server.Refused() - refusedBefore, 6);
    EXPECT_TRUE(wrong.log.Parts().empty());
}

TEST(IpCameraIntegration, ARestartedServerIsAskedAgainAndFramesResume) {
    auto server = std::make_unique<MjpegServer>();
    const uint16_t port = server->Port();
    Camera c(*server);
    ASSERT_TRUE(c.camera.Start());
    ASSERT_TRUE(server->WaitForStream(std::chrono::seconds(10)));
    server->SendFrame(Numbered()[0]);
    ASSERT_TRUE(c.log.WaitFor(1));

    server.reset(); // the camera goes away, connection and all
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MjpegOptions again;
    again.port = port;
    server = std::make_unique<MjpegServer>(again);
    ASSERT_TRUE(server->WaitForStream(std::chrono::seconds(10)));
    server->SendFrame(Numbered()[1]);
    ASSERT_TRUE(c.log.WaitFor(2));
    EXPECT_EQ(FrameIndexes(c.log.Parts(), Numbered()), (std::vector<int>{0, 1}));
    EXPECT_TRUE(c.camera.IsRunning());
}

TEST(IpCameraIntegration, AStalledCameraGoesBlackAfterFifteenSecondsAndRecoversWhenFramesReturn) {
    MjpegServer server;
    CAMCapWndBase wnd;
    zt::testing::ManualClock clock;
    wnd.httpCamera = new CIPCamera(&wnd);
    CIPCamera& camera = *wnd.httpCamera;
    ASSERT_TRUE(camera.Connect(L"127.0.0.1", server.Port(), L"", L"", L"/video.mjpg", L""));
    ASSERT_TRUE(camera.Start());
    ASSERT_TRUE(server.WaitForStream(std::chrono::seconds(10)));
    auto partsReach = [&](int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (camera.partCount.load() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return camera.partCount.load() >= n;
    };
    std::vector<unsigned char> buffer(64 * 48 * 3);
    auto pull = [&] {
        return SupplyIpFrame(&wnd, 0.0, 0.04, buffer.data(), static_cast<int>(buffer.size()));
    };
    auto black = [&] {
        return std::count(buffer.begin(), buffer.end(), 0) == static_cast<long>(buffer.size());
    };

    server.SendFrame(Numbered()[4]);
    ASSERT_TRUE(partsReach(1));
    EXPECT_EQ(pull(), 0);
    EXPECT_FALSE(black());
    EXPECT_EQ(SupplyIpFrame(&wnd, 0.0, 0.04, nullptr, 0), 1); // boundaries seen

    // The server keeps the connection open and sends nothing.
    clock.Advance(15001);
    EXPECT_EQ(pull(), 0);
    EXPECT_TRUE(black());
    EXPECT_TRUE(wnd.TakeIpStalled(true));
    EXPECT_TRUE(camera.IsRunning());

    server.SendFrame(Numbered()[5]);
    ASSERT_TRUE(partsReach(2));
    EXPECT_EQ(pull(), 0);
    EXPECT_NEAR(buffer[buffer.size() / 2], 30 + 5 * 35, 24);
    EXPECT_FALSE(wnd.TakeIpStalled(false));
    wnd.DeleteHttpCamera();
}

struct ServerVariant {
    const char* name;
    MjpegOptions options;
    bool framesCome; // else: the bad stream is left and asked again, bounded, until Stop
};

std::vector<ServerVariant> ServerVariants() {
    auto with = [](auto change) {
        MjpegOptions o;
        change(o);
        return o;
    };
    return {
        {"Plain", {}, true},
        {"QuotedBoundary", with([](MjpegOptions& o) { o.quoteBoundary = true; }), true},
        {"BoundaryOnlyInBody", with([](MjpegOptions& o) { o.boundaryInHeader = false; }), true},
        {"NoContentLength", with([](MjpegOptions& o) { o.contentLength = false; }), true},
        {"Preamble", with([](MjpegOptions& o) { o.preamble = "\r\n"; }), true},
        {"OneByteAtATime", with([](MjpegOptions& o) { o.hostile = Hostile::OneByteAtATime; }), true},
        {"TruncatedPart", with([](MjpegOptions& o) { o.hostile = Hostile::TruncatedPart; }), true},
        {"MissingBoundary", with([](MjpegOptions& o) { o.hostile = Hostile::MissingBoundary; }), false},
        {"EndlessHeaderLine", with([](MjpegOptions& o) { o.hostile = Hostile::EndlessHeaderLine; }), false},
        {"HugePart", with([](MjpegOptions& o) { o.hostile = Hostile::HugePart; }), false},
        {"DropMidFrame", with([](MjpegOptions& o) { o.hostile = Hostile::DropMidFrame; }), false},
    };
}

void PrintTo(const ServerVariant& v, std::ostream* os) {
    *os << v.name;
}

class IpCameraServerIntegration : public ::testing::TestWithParam<ServerVariant> {};

TEST_P(IpCameraServerIntegration, StreamVariantYieldsFramesOrIsLeftWithoutHangOrGrowth) {
    const ServerVariant& v = GetParam();
    MjpegServer server(v.options);
    Camera c(server);
    ASSERT_TRUE(c.camera.Start());
    ASSERT_TRUE(server.WaitForStream(std::chrono::seconds(10)));
    // One byte a millisecond must still bring a few frames within the test's time: small ones
    // there; elsewhere frames above the least size a part cut at the boundary must have.
    const bool slow = v.options.hostile == Hostile::OneByteAtATime;
    const std::string frame = slow ? Jpeg(16, 16, 100) : Jpeg(160, 120, 100);
    server.SendFrame(frame, 40);
    if (v.framesCome) {
        ASSERT_TRUE(c.log.WaitFor(2, 15000));
        CSingleLock guard(&c.camera.lock, TRUE);
        EXPECT_FALSE(c.camera.image.IsNull());
    } else {
        // A sign that the camera went through the bad stream: it asked for the stream again, or
        // (for a part that never ends) read well past where such a part could have been kept.
        auto streamRequests = [&] {
            const auto paths = server.Paths();
            return std::count(paths.begin(), paths.end(), v.options.streamPath);
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto through = [&] {
            return v.options.hostile == Hostile::HugePart
                       ? server.BytesSent() > static_cast<uint64_t>(CIPCamera::kMaxPartBytes) + (1u << 20)
                       : streamRequests() >= 2;
        };
        // The stream keeps coming meanwhile: without boundaries the camera gives up only after 2 MB.
        while (!through() && std::chrono::steady_clock::now() < end) {
            server.SendFrame(frame, 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(through());
        EXPECT_EQ(c.log.Parts().size(), 0u);
    }
    EXPECT_LE(c.camera.body.count, static_cast<std::uint64_t>(CIPCamera::kMaxPartBytes));
    const auto before = std::chrono::steady_clock::now();
    c.camera.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // A bad stream is asked for again only after a pause: no request storm.
    EXPECT_LT(server.Paths().size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Quirks, IpCameraServerIntegration, ::testing::ValuesIn(ServerVariants()),
                         [](const auto& info) { return std::string(info.param.name); });

// The capture window with the HTTP camera as its source.
// Sends the numbered frames, each for 60 ms, from a thread of its own until told to stop.
class NumberedFeed {
public:
    explicit NumberedFeed(MjpegServer& server) {
        feeder_ = std::thread([this, &server] {
            for (int i = 0; i < 400 && !stop_; ++i) {
                server.SendFrame(Numbered()[std::min<size_t>(i / 6, Numbered().size() - 1)]);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~NumberedFeed() {
        stop_ = true;
        feeder_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

class IpCameraWindowIntegration : public capwnd_test::CaptureWindow {};
class IpCameraFacadeIntegration : public capwnd_test::FacadeWindow {};

TEST_F(IpCameraFacadeIntegration, PreviewShowsTheCameraInOrderAndAnAviRecordedFromItReadsBack) {
    MjpegServer server;
    NumberedFeed feed(server);
    ASSERT_TRUE(OpenCamera(server.Port(), 25.0f));
    ASSERT_TRUE(cap->IsIP());
    EXPECT_EQ(cap->GetFpsIPBase(), 25.0f);
    EXPECT_EQ(cap->GetDeviceVideo(), -1); // no local device
    EXPECT_FALSE(cap->CanDeviceAudio());
    ASSERT_TRUE(MoreFrames(8));
    EXPECT_TRUE(cap->IsPreviewing());
    EXPECT_EQ(cap->GetState(), 1);

    // Frames reach the host bottom-up RGB24 at the camera's size, their levels never going back.
    const auto videos = recorder.Videos();
    int last = -1;
    for (const auto& v : videos) {
        ASSERT_EQ(v.size, 64u * 48u * 3u);
        const int level = v.data[v.size / 2];
        if (level < 10) continue; // black before the first pull
        EXPECT_GE(level + 24, last) << "a frame went back in time";
        last = std::max(last, level);
    }
    EXPECT_GT(last, 0);

    const capwnd_test::fs::path file = dir / "camera.avi";
    ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(MoreFrames(6));
    cap->CmdCaptureStop(0);
    const auto streams = capwnd_test::ProbeStreams(file);
    const auto* video = capwnd_test::StreamOf(streams, "video");
    ASSERT_TRUE(video) << "no video stream in " << file;
    EXPECT_EQ(video->at("width"), "64");
    EXPECT_EQ(video->at("height"), "48");
    EXPECT_GE(std::stoi(video->at("nb_read_packets")), 3);

    // The camera stays the source after the capture; Stop ends it.
    EXPECT_TRUE(cap->IsIP());
    cap->Stop();
    EXPECT_FALSE(cap->IsIP());
    EXPECT_FALSE(cap->IsActive());
}

TEST_F(IpCameraWindowIntegration, OpeningFailsCleanlyForRtspAndForACameraThatRefuses) {
    MjpegOptions options;
    options.user = "viewer";
    options.password = "s3cret";
    MjpegServer server(options);
    EXPECT_FALSE(
        wnd.OpenHttpCamera(L"127.0.0.1", server.Port(), L"", L"", L"/video.mjpg", 25.0f, true, L"", true));
    EXPECT_FALSE(wnd.httpCamera);
    // Refused credentials end the worker: the window learns at once, not after 30 s.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(wnd.OpenHttpCamera(L"127.0.0.1", server.Port(), L"viewer", L"no", L"/video.mjpg", 25.0f,
                                    true, L"", false));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_FALSE(wnd.httpCamera);
    EXPECT_EQ(S().deviceName[0], L'\0');
}

// Listed cameras: the outside component is the test component, copied into the program folder.
class ListedCameraIntegration : public capwnd_test::CaptureWindow {
protected:
    void WriteList(const std::string& url) {
        std::ofstream(program / "ipcam.xml") << "<ipcam><cam name=\"Door\" url=\"" << url << "\"/></ipcam>";
        wnd.ListDevices(); // the list is read when the devices are listed
    }
    void InstallComponent(const capwnd_test::fs::path& built = zt::testing::BuildPath("IPCAM_NUMBERED")) {
        capwnd_test::fs::copy_file(built, program / "Fluvian64.ax");
    }
    int FirstListedSlot() {
        int n = 0;
        while (n < kMaxDevices && S().videoMonikers[n])
            ++n;
        return n;
    }
    zt::testing::ProgramFolder program;
};

TEST_F(ListedCameraIntegration, FramesReachTheHostBottomUpWithTheirHeaderAndStopWithHaltPreview) {
    InstallComponent();
    WriteList("numbered:3x2");
    EXPECT_EQ(wnd.ListedCameraUrl(FirstListedSlot()), L"numbered:3x2");
    EXPECT_TRUE(LoadIpCameraFactory());
    ASSERT_TRUE(wnd.OpenListedIpCamera(FirstListedSlot()));
    ASSERT_TRUE(wnd.listedCameraPlayer);
    EXPECT_EQ(wnd.listedCameraPlayer->index, FirstListedSlot());
    ASSERT_TRUE(recorder.WaitForVideos(3));
    const auto v = recorder.Videos()[0];
    ASSERT_EQ(v.size, 18u);
    // Frame 0's bottom row (row 1) comes first: bytes k + 16 + x * 3 + c.
    EXPECT_EQ(v.data[0], 16);
    EXPECT_EQ(v.data[3], 19);
    EXPECT_EQ(v.data[9], 0); // then row 0
    BITMAPINFOHEADER header;
    std::memcpy(&header, v.format.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biPlanes, 0);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));

    // Halting the preview of an idle window still ends the listed camera's delivery: once the
    // camera is opened again at another size, every frame that follows is of the new size.
    EXPECT_EQ(S().runState, 0);
    wnd.HaltPreview();
    EXPECT_FALSE(wnd.listedCameraPlayer);
    const size_t seen = recorder.Videos().size();
    WriteList("numbered:4x2");
    ASSERT_TRUE(wnd.OpenListedIpCamera(FirstListedSlot()));
    ASSERT_TRUE(recorder.WaitForVideos(seen + 3));
    wnd.HaltPreview();
    const auto after = recorder.Videos();
    for (size_t i = seen; i < after.size(); ++i)
        EXPECT_EQ(after[i].size, 24u) << "a frame of the halted camera came after the halt";

    // So does the facade's stop, with nothing else to stop.
    ASSERT_TRUE(wnd.OpenListedIpCamera(FirstListedSlot()));
    wnd.StopEverything();
    EXPECT_FALSE(wnd.listedCameraPlayer);
}

TEST_F(ListedCameraIntegration, AListedCameraThatDoesNotOpenLeavesNoSourceBehind) {
    // Without the component nothing runs, and the window says so.
    WriteList("numbered:3x2");
    EXPECT_FALSE(wnd.OpenListedIpCamera(FirstListedSlot()));
    EXPECT_FALSE(wnd.listedCameraPlayer);
    EXPECT_EQ(wnd.CurrentVideoDevice(), -1);
    // Once it is there, the same selection works.
    InstallComponent();
    ASSERT_TRUE(wnd.OpenListedIpCamera(FirstListedSlot()));
    ASSERT_TRUE(recorder.WaitForVideos(1));
    wnd.HaltPreview();
    // A url the component refuses, and a slot with no camera, fail too.
    WriteList("numbered:bad");
    EXPECT_FALSE(wnd.OpenListedIpCamera(FirstListedSlot()));
    EXPECT_FALSE(wnd.OpenListedIpCamera(FirstListedSlot() + 1));
    EXPECT_FALSE(wnd.listedCameraPlayer);
}

TEST_F(ListedCameraIntegration, TheShippedComponentDecodesANetworkStreamAndRefusesLocalUrls) {
    InstallComponent(zt::testing::BuildPath("IPCAM_AV"));
    MjpegServer server;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int i = 0; i < 500 && !stop; ++i) {
            server.SendFrame(Numbered()[3]);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, feeder};

    WriteList("file:///etc/hostname");
    EXPECT_FALSE(wnd.OpenListedIpCamera(FirstListedSlot()));
    WriteList("http://127.0.0.1:" + std::to_string(server.Port()) + "/video.mjpg");
    ASSERT_TRUE(wnd.OpenListedIpCamera(FirstListedSlot()));
    ASSERT_TRUE(recorder.WaitForVideos(3));
    const auto v = recorder.Videos().back();
    ASSERT_EQ(v.size, 64u * 48u * 3u);
    BITMAPINFOHEADER header;
    std::memcpy(&header, v.format.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 64);
    EXPECT_EQ(header.biHeight, 48);
    EXPECT_NEAR(v.data[v.size / 2], 30 + 3 * 35, 24);
    wnd.HaltPreview();
    EXPECT_FALSE(wnd.listedCameraPlayer);
}

} // namespace
} // namespace ip_camera_integration_test
