// The capture window while it records, plays and shows cameras: commands that would take a
// running capture graph apart are refused, every stop stops what runs (zip playback and the HTTP
// camera too), the state says what really runs, and image sequences take the HTTP camera's own
// pictures and remove no file that is not theirs.
#include "AMCapWnd.h"
#include "IPCamera.h"
#include "ZipPlayer.h"
#include "ZipSequence.h"
#include "capwnd_fixtures.h"
#include "ip_camera_fixtures.h"

#include "testing/mjpeg_server.h"

#include <com/property_pages.h>
#include <testing/counting_responder.h>
#include <user/responder.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace capture_window_stops_test {
namespace {

using namespace capwnd_test;
using zt::testing::MjpegServer;

// The audio format chooser's first choice id: one choice per format in its list.
constexpr int kFirstFormatChoice = 100;

std::string Shell(const std::string& command) {
    const zt::testing::CommandOutput out = zt::testing::RunCommand(command);
    return out.status == 0 ? out.text : out.text + "EXIT-FAILED\n";
}

// Python's zipfile's view of an archive: "name size" per entry, then the result of testzip.
std::string ZipListing(const fs::path& archive) {
    return Shell("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                 "for i in z.infolist(): print(i.filename, i.file_size)\nprint('testzip', z.testzip())\" '" +
                 archive.string() + "'");
}

// The entries' contents of an archive, by Python's zipfile, as hex lines.
std::vector<std::string> ZipContents(const fs::path& archive) {
    const std::string out = Shell("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                  "for i in z.infolist(): print(z.read(i).hex())\" '" +
                                  archive.string() + "'");
    std::vector<std::string> contents;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string hex = out.substr(at, end - at);
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        contents.push_back(bytes);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return contents;
}

const std::vector<std::string>& CameraFrames() {
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        for (int i = 0; i < 4; ++i)
            f.push_back(ipcam_test::Jpeg(64, 48, 40 + i * 50));
        return f;
    }();
    return frames;
}

// A camera on 127.0.0.1 that keeps sending the four frames in turn until it goes.
class FeedingCamera {
public:
    FeedingCamera() {
        feeder_ = std::thread([this] {
            for (int i = 0; !stop_; ++i) {
                server.SendFrame(CameraFrames()[i % CameraFrames().size()]);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    ~FeedingCamera() {
        stop_ = true;
        feeder_.join();
    }
    MjpegServer server;

private:
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

class CaptureFacadeWindow : public FacadeWindow {
protected:
    bool OpenCamera(FeedingCamera& camera, float fps = 25.0f) {
        return FacadeWindow::OpenCamera(camera.server.Port(), fps);
    }
};

TEST_F(CaptureFacadeWindow, DeviceFormatAndDialogCommandsDuringACaptureLeaveTheRecordingWhole) {
    cap->CmdDeviceVideo(0);
    cap->CmdDeviceAudio(0);
    const fs::path file = dir / "whole.avi";
    ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
    const size_t before = recorder.Videos().size();
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(MoreFrames(5));

    EXPECT_FALSE(cap->CanDeviceVideo());
    EXPECT_FALSE(cap->CanChooseAudioFormat());
    // Every command that would build a new graph is tried; none may end the recording.
    std::vector<zt::com::PropertyFrameRequest> pages;
    auto previous = zt::com::SetPropertyFrameHandler([&](const zt::com::PropertyFrameRequest& r) {
        pages.push_back(r);
        return S_OK;
    });
    auto chooser =
        std::make_shared<zt::testing::CountingResponder>(L"AudioFormat", kFirstFormatChoice + 3 * 4 + 2 + 1);
    zt::user::SetResponder(chooser);
    cap->ChooseAudioFormat();
    Command(kCmdAudioFormat);
    zt::user::SetResponder(nullptr);
    EXPECT_EQ(chooser->asked, 0) << "the sound format chooser was offered during a capture";
    cap->CmdDeviceVideo(1);
    cap->CmdDeviceAudio(0);
    Command(kCmdDeviceVideo + 1);
    Command(kCmdToggleAudio);
    Command(kCmdToggleCC);
    for (int n = 0; n < kMaxDialogs; ++n) {
        cap->CmdDialog(n);
        Command(kCmdDialogFirst + n);
    }
    cap->SetCaptureAudio(false, true);
    cap->SetCaptureCC(true);
    cap->SetRenderAudio(true);
    zt::com::SetPropertyFrameHandler(previous);

    EXPECT_TRUE(cap->IsCapturing());
    EXPECT_EQ(cap->GetDeviceVideo(), 0);
    EXPECT_TRUE(cap->GetCaptureAudio());
    ASSERT_TRUE(MoreFrames(10)) << "the capture stopped taking frames";
    cap->CmdCaptureStop(3);
    const size_t seen = recorder.Videos().size() - before;

    const auto streams = ProbeStreams(file);
    const auto* video = StreamOf(streams, "video");
    ASSERT_TRUE(video) << file;
    // Every frame the host saw while recording is in the file.
    EXPECT_GE(std::stoi(video->at("nb_read_packets")) + 2, static_cast<int>(seen));
    EXPECT_TRUE(StreamOf(streams, "audio"));
}

TEST_F(CaptureFacadeWindow, AnHttpCameraStaysTheSourceThroughEveryStopModeAndStopEndsIt) {
    FeedingCamera camera;
    ASSERT_TRUE(OpenCamera(camera));
    ASSERT_TRUE(cap->IsIP());
    ASSERT_TRUE(MoreFrames(3));
    for (int mode : {0, 2, 3}) {
        SCOPED_TRACE(mode);
        const fs::path file = dir / ("camera" + std::to_string(mode) + ".avi");
        ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
        cap->CmdCapture(false);
        ASSERT_TRUE(cap->IsCapturing());
        ASSERT_TRUE(MoreFrames(4));
        cap->CmdCaptureStop(mode);
        EXPECT_FALSE(cap->IsCapturing());
        // The camera is still the source: no local device took its place, and its preview runs.
        EXPECT_TRUE(cap->IsIP());
        EXPECT_EQ(cap->GetDeviceVideo(), -1);
        cap->CmdPreview();
        EXPECT_TRUE(MoreFrames(3));
        const auto streams = ProbeStreams(file);
        const auto* video = StreamOf(streams, "video");
        ASSERT_TRUE(video) << file;
        EXPECT_GE(std::stoi(video->at("nb_read_packets")), 3);
    }
    // Without stream control for the camera a capture is never held back: it writes at once.
    const fs::path held = dir / "held.avi";
    ASSERT_EQ(cap->SetCaptureFile(held.wstring().c_str()), 1);
    cap->CmdCapture(true);
    ASSERT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(MoreFrames(4));
    cap->CmdCaptureStop(0);
    {
        const auto streams = ProbeStreams(held);
        const auto* video = StreamOf(streams, "video");
        ASSERT_TRUE(video) << held;
        EXPECT_GE(std::stoi(video->at("nb_read_packets")), 3);
    }
    cap->Stop();
    EXPECT_FALSE(cap->IsIP());
    EXPECT_FALSE(cap->IsActive());
    EXPECT_EQ(cap->GetFpsIP(), 0.0f);
}

TEST_F(CaptureFacadeWindow, ACameraThatCannotBecomeTheSourceIsRefusedAndLeftStopped) {
    FeedingCamera camera;
    EXPECT_FALSE(OpenCamera(camera, 0.0f));
    EXPECT_FALSE(cap->IsIP());
    EXPECT_FALSE(cap->IsActive());
    // A usable rate afterwards works as ever.
    EXPECT_TRUE(OpenCamera(camera, 25.0f));
    EXPECT_TRUE(cap->IsIP());
}

TEST_F(CaptureFacadeWindow, ASequenceFromTheHttpCameraKeepsTheCamerasOwnJpegBytes) {
    FeedingCamera camera;
    ASSERT_TRUE(OpenCamera(camera));
    const fs::path file = dir / "camera.zip";
    ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCaptureIS());
    ASSERT_TRUE(MoreFrames(10));
    cap->CmdCaptureISStop();
    EXPECT_FALSE(cap->IsCaptureIS());

    const std::string listing = ZipListing(file);
    EXPECT_NE(listing.find("testzip None"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".png"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0000000000.jpg"), std::string::npos) << listing;
    const auto contents = ZipContents(file);
    ASSERT_GE(contents.size(), 2u) << listing;
    for (int index : ipcam_test::FrameIndexes(contents, CameraFrames()))
        EXPECT_GE(index, 0) << "an entry that is not one of the camera's pictures";
}

TEST_F(CaptureFacadeWindow, HaltingThePreviewEndsTheSequenceItFed) {
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(MoreFrames(3));
    const fs::path file = dir / "halted.zip";
    ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCapturing());
    EXPECT_FALSE(cap->CanCmdCapture());
    ASSERT_TRUE(MoreFrames(4));

    ASSERT_TRUE(cap->SetState(0));
    EXPECT_FALSE(cap->IsCaptureIS());
    EXPECT_FALSE(cap->IsCapturing());
    EXPECT_TRUE(cap->CanCmdCapture());
    EXPECT_TRUE(cap->CanPlayAVI());
    // The archive was finished when the sequence ended.
    const std::string listing = ZipListing(file);
    EXPECT_NE(listing.find("0000000000.png"), std::string::npos) << listing;
    EXPECT_NE(listing.find("testzip None"), std::string::npos) << listing;
}

TEST_F(CaptureFacadeWindow, ASeriesThatCannotPlayLeavesTheWindowFreeForADeviceAndItsCommands) {
    std::ofstream(dir / "text.zip") << "not an archive";
    for (const fs::path& file : {dir / "missing.zip", dir / "text.zip"}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(cap->PlayAVI(file.wstring().c_str(), L"", 0));
        EXPECT_FALSE(cap->IsPreviewing());
        EXPECT_EQ(cap->GetState(), 0);
        EXPECT_TRUE(cap->CanCmdCapture());
    }
    cap->Stop();
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(PumpUntil([&] { return cap->GetState() == 1; }));
    EXPECT_TRUE(cap->IsPreviewing());
    EXPECT_TRUE(MoreFrames(3));
    EXPECT_TRUE(cap->CanCmdCapture());
    EXPECT_TRUE(cap->CanCmdCaptureIS());
    cap->Stop();
    EXPECT_FALSE(cap->IsPreviewing());
}

TEST_F(CaptureFacadeWindow, ANameStartsNoCaptureAndNoFileTakesASecondWriter) {
    cap->CmdDeviceVideo(0);
    // A sequence asked for during a capture of its file is refused: the recording stays whole.
    const fs::path video = dir / "video.zip";
    ASSERT_EQ(cap->SetCaptureFile(video.wstring().c_str()), 1);
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    cap->CmdCaptureIS();
    EXPECT_FALSE(cap->IsCaptureIS());
    ASSERT_TRUE(MoreFrames(5));
    cap->CmdCaptureStop(0);
    ASSERT_FALSE(cap->CanCmdCaptureStop());
    const auto streams = ProbeStreams(video);
    const auto* stream = StreamOf(streams, "video");
    ASSERT_TRUE(stream) << "the capture's file is no video any more";
    EXPECT_GE(std::stoi(stream->at("nb_read_packets")), 5);

    // Stopped with mode 0, the capture graph stays built: a new name starts nothing.
    const fs::path seq = dir / "seq.zip";
    ASSERT_EQ(cap->SetCaptureFile(seq.wstring().c_str()), 1);
    EXPECT_FALSE(cap->CanCmdCaptureStop());
    EXPECT_FALSE(cap->IsCapturing());
    EXPECT_FALSE(fs::exists(seq));
    cap->CmdPreview();
    ASSERT_TRUE(PumpUntil([&] { return cap->GetState() == 1; }));
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCaptureIS());
    ASSERT_TRUE(MoreFrames(5));
    // A capture of the file the sequence writes is refused; the sequence goes on.
    cap->CmdCapture(false);
    EXPECT_FALSE(cap->CanCmdCaptureStop());
    EXPECT_TRUE(cap->IsCaptureIS());
    ASSERT_TRUE(MoreFrames(3));
    cap->CmdCaptureISStop();
    cap->Stop();
    const std::string listing = ZipListing(seq);
    EXPECT_NE(listing.find("0000000000.png"), std::string::npos) << listing;
    EXPECT_NE(listing.find("testzip None\n"), std::string::npos) << listing;
}

class ManyCamerasFacadeWindow : public CaptureFacadeWindow {
protected:
    zt::dshow::SyntheticDevices Devices() override {
        zt::dshow::SyntheticDevices devices = TestDevices();
        for (int i = 2; i < 13; ++i)
            devices.cameras.push_back(
                zt::dshow::SyntheticCamera{.friendlyName = L"Camera " + std::to_wstring(i),
                                           .formats = {{MEDIASUBTYPE_RGB24, kWidth, kHeight, kFps}}});
        return devices;
    }
};

TEST_F(ManyCamerasFacadeWindow, StopModeTwoSelectsADeviceBeyondTheTenthSlotAgain) {
    ASSERT_EQ(cap->GetDeviceVideoCount(), 13);
    cap->CmdDeviceVideo(12);
    ASSERT_EQ(cap->GetDeviceVideo(), 12);
    ASSERT_EQ(cap->SetCaptureFile((dir / "twelve.avi").wstring().c_str()), 1);
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(MoreFrames(3));
    cap->CmdCaptureStop(2);
    EXPECT_EQ(cap->GetDeviceVideo(), 12);
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(cap->GetDeviceVideo())), L"Camera 12");
}

// The window core, for states the exported class cannot reach any more.
class CaptureWindowStops : public CaptureWindow {};

TEST_F(CaptureWindowStops, StopEndsZipPlaybackAndACameraThatIsNoSource) {
    // A short series made by sequence capture.
    wcsncpy(S().captureFile, (dir / "play.zip").wstring().c_str(), MAX_PATH - 1);
    ASSERT_TRUE(wnd.StartSequenceCapture());
    std::vector<unsigned char> png;
    {
        CImage image;
        image.Create(8, 8, 24);
        ASSERT_TRUE(EncodeImageBytes(image, png, 1));
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AddSequenceFrame(&wnd, png.data(), static_cast<int>(png.size()), i * 0.02, L"png"), 0);
    wnd.CloseSequenceArchive();

    ASSERT_TRUE(wnd.OpenMediaFile((dir / "play.zip").wstring().c_str(), nullptr, 0));
    ASSERT_TRUE(FramesSeen(3));
    wnd.StopEverything();
    // The player is gone, its thread joined: no frame can follow.
    EXPECT_EQ(wnd.zipPlayer, nullptr);
    EXPECT_EQ(S().runState, 0);

    // A camera that runs without having become the source.
    FeedingCamera camera;
    wnd.httpCamera = new CIPCamera(&wnd);
    ASSERT_TRUE(wnd.httpCamera->Connect(L"127.0.0.1", camera.server.Port(), L"", L"", L"/video.mjpg", L""));
    ASSERT_TRUE(wnd.httpCamera->Start());
    ASSERT_TRUE(PumpUntil([&] { return wnd.httpCamera->partCount.load() > 0; }));
    wnd.StopEverything();
    EXPECT_EQ(wnd.httpCamera, nullptr);
}

// Files of a working folder that sequence capture must leave alone.
class SequenceNames : public ::testing::Test {
protected:
    void Write(const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    bool Exists(const char* name) { return fs::exists(dir / name); }
    zt::testing::TempDir dir;
    CAMCapWndBase window;
};

TEST_F(SequenceNames, OnlyTheSeriesOwnRollOverArchivesAreRemovedAndUnusableNamesAreRefused) {
    const std::string zip = "PK\x05\x06" + std::string(18, '\0'); // an empty archive
    for (const char* name : {"2024", "12345", "run_01", "run_02", "run_17", "run_2023", "seq.zebra",
                             "seq.z01.bak", "seq.z1", "seq.z001"})
        Write(name, zip);
    Write("seq.z02", "notes, not an archive");
    for (const char* name : {"seq.z01", "seq.z05", "seq.z100", "seq.z1100"})
        Write(name, zip);

    // An empty name (the state after a stop) and names the player could never play are refused.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    for (const std::wstring& name : {std::wstring(), std::wstring(L"run_01"), std::wstring(L".zip"),
                                     (dir / "run_01").wstring(), (dir / ".zip").wstring()}) {
        wcsncpy(window.state->captureFile, name.c_str(), MAX_PATH - 1);
        EXPECT_FALSE(window.StartSequenceCapture()) << CStringA(name.c_str()).GetString();
        EXPECT_FALSE(window.SequenceCapturing());
        EXPECT_NE(std::wstring(LastCaptureError()).find(L".zip"), std::wstring::npos);
    }
    fs::current_path(cwd);
    for (const char* name : {"2024", "12345", "run_01", "run_02", "run_17", "run_2023"})
        EXPECT_TRUE(Exists(name)) << name;

    // A sequence that took no image leaves the earlier series whole; its first image replaces it.
    wcsncpy(window.state->captureFile, (dir / "seq.zip").wstring().c_str(), MAX_PATH - 1);
    Write("seq.zip", zip);
    ASSERT_TRUE(window.StartSequenceCapture());
    window.CloseSequenceArchive();
    for (const char* kept : {"seq.zip", "seq.z01", "seq.z05", "seq.z100", "seq.z1100"})
        EXPECT_TRUE(Exists(kept)) << kept;
    ASSERT_TRUE(window.StartSequenceCapture());
    const BYTE image[] = {1, 2, 3};
    EXPECT_EQ(AddSequenceFrame(&window, image, sizeof image, 1.0, L"png"), 0);
    window.CloseSequenceArchive();
    EXPECT_TRUE(Exists("seq.zip"));
    for (const char* gone : {"seq.z01", "seq.z05", "seq.z100", "seq.z1100"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"seq.z02", "seq.zebra", "seq.z01.bak", "seq.z1", "seq.z001", "2024", "run_02"})
        EXPECT_TRUE(Exists(kept)) << kept;
}

} // namespace
} // namespace capture_window_stops_test
