// A host of the capture library as a program that uses it sees it: only the exported CAMCapWnd of
// libztcapture.so, driven through a whole session on synthetic devices named by the environment,
// with dialogs answered by the responder and every file read back by ffprobe; then image sequences
// from a synthetic and an HTTP camera read back by Python's zipfile, every way of stopping, and a
// recording that no device or format command may break.
#include <AMCapWnd.h>

#include <afxwin.h>
#include <commctrl.h>
#include <testing/build_paths.h>
#include <testing/child.h>
#include <testing/counting_responder.h>
#include <testing/mjpeg_server.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/responder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

// The audio format chooser's first choice id: one choice per format in its list.
constexpr int kFirstFormatChoice = 100;

std::atomic<int> g_videoFrames{0}, g_audioSamples{0};

int OnVideo(void*, double, void*, unsigned, const void*) {
    ++g_videoFrames;
    return 0;
}

int OnAudio(void*, double, void*, unsigned, const void*) {
    ++g_audioSamples;
    return 0;
}

// ffprobe's view of a file's streams by type: key -> value.
std::map<std::string, std::map<std::string, std::string>> Probe(const fs::path& file) {
    std::map<std::string, std::map<std::string, std::string>> streams;
    for (auto& stream : zt::testing::ProbeStreams(file))
        if (stream.count("codec_type")) streams[stream["codec_type"]] = stream;
    return streams;
}

// Picks the named item of the compressor chooser's list, then OK.
class PickCompressor : public zt::user::Responder {
public:
    explicit PickCompressor(std::wstring name) : name_(std::move(name)) {}
    std::optional<zt::user::Answer> Respond(const zt::user::Question& q, int) override {
        asked = true;
        HWND list = ::GetDlgItem(q.owner, 9001);
        const int count = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            LVITEMW item{};
            item.pszText = text;
            item.cchTextMax = 256;
            ::SendMessage(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
            if (name_ != text) continue;
            LVITEMW state{};
            state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
            ::SendMessage(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
            found = true;
        }
        return zt::user::Answer{IDOK, {}};
    }
    bool asked = false, found = false;

private:
    std::wstring name_;
};

class CaptureHostIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZT_SYNTHETIC_DEVICES",
                 "camera:Lab Camera;camera:Lab Camera;camera:ZTDevice Virtual;mic:Lab Microphone", 1);
        g_videoFrames = 0;
        g_audioSamples = 0;
    }
    void TearDown() override { ::unsetenv("ZT_SYNTHETIC_DEVICES"); }

    // Lets the window work (its messages, timers and graph events) until pred holds.
    template <class Pred> bool RunUntil(CAMCapWnd& cap, Pred pred, int limitMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            cap.DoModalLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool FramesArrive(CAMCapWnd& cap, int more) {
        const int target = g_videoFrames + more;
        return RunUntil(cap, [&] { return g_videoFrames >= target; });
    }
    void Record(CAMCapWnd& cap, const fs::path& file) {
        ASSERT_TRUE(cap.CanSetCaptureFile());
        ASSERT_EQ(cap.SetCaptureFile(file.wstring().c_str()), 1);
        EXPECT_EQ(std::wstring(cap.GetCaptureFile()), file.wstring());
        ASSERT_TRUE(cap.CanCmdCapture());
        cap.CmdCapture(false);
        ASSERT_TRUE(cap.IsCapturing());
        EXPECT_FALSE(cap.CanDeviceVideo());
        ASSERT_TRUE(FramesArrive(cap, 8));
        ASSERT_TRUE(cap.CanCmdCaptureStop());
        cap.CmdCaptureStop(0);
        EXPECT_FALSE(cap.IsCapturing());
    }

    zt::testing::TempRegistry registry;
    zt::testing::TempDir dir;
};

TEST_F(CaptureHostIntegration, AWholeSessionThroughTheExportedClass) {
    ASSERT_TRUE(CAMCapWnd::RegisterDLL(false));
    EXPECT_TRUE(CAMCapWnd::CheckRegisterDLL());

    auto cap = std::make_unique<CAMCapWnd>();
    cap->SetRegistryKey(L"ZentrigoHostTest");
    cap->SetRegistryKeyGroup(L"Video");
    cap->SetLoadDevices(1);
    cap->SetInplaceVideo(0);
    cap->SetCallbackData(this);
    cap->SetCallbackVideo(reinterpret_cast<void*>(&OnVideo));
    cap->SetCallbackAudio(reinterpret_cast<void*>(&OnAudio));
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
    const RECT rect{0, 0, 320, 240};
    ASSERT_TRUE(cap->Create(nullptr, L"capture", WS_CHILD | WS_VISIBLE, rect, &host, 1, nullptr));
    ASSERT_TRUE(cap->GetWindow());

    // The devices, numbered where their names repeat; the virtual one known by its name.
    ASSERT_EQ(cap->GetDeviceVideoCount(), 3);
    EXPECT_EQ(cap->GetDeviceAudioCount(), 1);
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(1)), L"Lab Camera #2");
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(100)), L"");
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(-1)), L"");
    EXPECT_EQ(cap->IsDeviceZT(2), 1);
    EXPECT_EQ(cap->IsDeviceZT(0), 0);
    EXPECT_EQ(cap->IsDeviceZT(100), 0);
    unsigned char pixels[2 * 2 * 4] = {};
    EXPECT_EQ(cap->PutImageZT(pixels, 2, 2, 32), 0); // no virtual device selected

    // Choose the camera by its name.
    int chosen = -1;
    for (int i = 0; i < cap->GetDeviceVideoCount(); ++i)
        if (std::wstring(cap->GetDevNameVideoW(i)) == L"Lab Camera") chosen = i;
    ASSERT_EQ(chosen, 0);
    cap->CmdDeviceVideo(chosen);
    cap->CmdDeviceAudio(0);
    EXPECT_EQ(cap->GetDeviceVideo(), 0);
    EXPECT_TRUE(cap->IsDeviceVideo(0));
    EXPECT_TRUE(cap->IsDeviceAudio(0));
    EXPECT_TRUE(cap->CanCmdDialog(0));
    EXPECT_EQ(std::wstring(cap->GetDialogNameVideoW(0)), L"Video Capture Filter...");
    EXPECT_EQ(std::wstring(cap->GetDialogNameAudioW(16)), L"");
    EXPECT_FALSE(cap->CanCmdDialog(16));

    // Preview.
    ASSERT_TRUE(cap->CanCmdPreview());
    cap->CmdPreview();
    ASSERT_TRUE(FramesArrive(*cap, 5));
    EXPECT_TRUE(cap->IsPreviewing());
    EXPECT_EQ(cap->GetState(), 1);
    EXPECT_TRUE(cap->IsVideoStream());
    EXPECT_EQ(cap->GetVideoType(), 5); // RGB24

    // Record, stop, and play the file back.
    const fs::path first = dir / "first.avi";
    Record(*cap, first);
    auto streams = Probe(first);
    ASSERT_TRUE(streams.count("video")) << first;
    EXPECT_EQ(streams["video"]["codec_name"], "rawvideo");
    EXPECT_EQ(streams["video"]["width"], "320");
    EXPECT_GE(std::stoi(streams["video"]["nb_read_packets"]), 3);
    ASSERT_TRUE(streams.count("audio"));
    EXPECT_EQ(streams["audio"]["sample_rate"], "44100");
    EXPECT_EQ(streams["audio"]["channels"], "1");

    ASSERT_TRUE(cap->CanPlayAVI());
    ASSERT_TRUE(cap->PlayAVI(first.wstring().c_str(), nullptr, 0));
    EXPECT_TRUE(cap->IsAVI());
    EXPECT_EQ(std::wstring(cap->GetAVIFile()), first.wstring());
    ASSERT_TRUE(FramesArrive(*cap, 3));
    EXPECT_GT(cap->VideoDuration(), 0);
    EXPECT_TRUE(cap->CanCmdAviStop());
    cap->CmdAviStop();
    EXPECT_FALSE(cap->IsAVI());
    EXPECT_EQ(cap->GetAVIFile(), nullptr);

    // The second camera, with a compressor and a sound format chosen through their dialogs.
    cap->CmdDeviceVideo(1);
    EXPECT_EQ(cap->GetDeviceVideo(), 1);
    cap->CmdDeviceAudio(0);
    auto picker = std::make_shared<PickCompressor>(L"MJPEG Compressor");
    zt::user::SetResponder(picker);
    cap->CmdFilter(L"Compressors", nullptr, nullptr, nullptr);
    zt::user::SetResponder(nullptr);
    EXPECT_TRUE(picker->asked && picker->found);
    cap->SetCompressor(0);
    EXPECT_FALSE(cap->GetCompressor());
    ASSERT_TRUE(cap->CanChooseAudioFormat());
    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"AudioFormat", kFirstFormatChoice + 3 * 4 + 2 + 1); // 22050 Hz, 16 bits, stereo
        cap->ChooseAudioFormat();
    }
    cap->CmdPreview();
    ASSERT_TRUE(FramesArrive(*cap, 3));
    const fs::path second = dir / "second.avi";
    Record(*cap, second);
    streams = Probe(second);
    ASSERT_TRUE(streams.count("video")) << second;
    EXPECT_EQ(streams["video"]["codec_name"], "mjpeg");
    EXPECT_GE(std::stoi(streams["video"]["nb_read_packets"]), 3);
    ASSERT_TRUE(streams.count("audio"));
    EXPECT_EQ(streams["audio"]["sample_rate"], "22050");
    EXPECT_EQ(streams["audio"]["channels"], "2");
    EXPECT_GT(g_audioSamples.load(), 0);

    // The library's grey converter as the compressor: an 8-bit file.
    cap->SetCompressor(1);
    EXPECT_TRUE(cap->GetCompressor());
    cap->CmdPreview();
    ASSERT_TRUE(FramesArrive(*cap, 3));
    const fs::path third = dir / "third.avi";
    Record(*cap, third);
    streams = Probe(third);
    ASSERT_TRUE(streams.count("video")) << third;
    EXPECT_GE(std::stoi(streams["video"]["nb_read_packets"]), 3);
    EXPECT_EQ(zt::testing::RunCommand("ffprobe -v error -select_streams v -show_entries stream=pix_fmt "
                                      "-of default=nw=1:nk=1 '" +
                                      third.string() + "'")
                  .text,
              "pal8\n");

    // Stop leaves no source, no device and no capture file.
    cap->Stop();
    EXPECT_FALSE(cap->IsActive());
    EXPECT_EQ(cap->GetDeviceVideo(), -1);
    EXPECT_EQ(std::wstring(cap->GetCaptureFile()), L"");
    cap.reset();
    host.DestroyWindow();
}

// What the host's video callback saw, frame by frame: whether the header says planes 0, which
// only frames played from a zip series (never a capture device's or the camera's) carry.
class FrameLog {
public:
    static int OnVideo(void* user, double time, void*, unsigned, const void* format) {
        auto* self = static_cast<FrameLog*>(user);
        BITMAPINFOHEADER header{};
        std::memcpy(&header, format, sizeof header);
        std::lock_guard guard(self->lock_);
        self->zipFrames_.push_back(header.biPlanes == 0);
        self->widths_.push_back(header.biWidth);
        self->times_.push_back(time);
        return 0;
    }
    // The widths of the frames from index `from` on, each once, in the order first seen.
    std::vector<int> WidthsFrom(size_t from) {
        std::lock_guard guard(lock_);
        std::vector<int> seen;
        for (size_t i = from; i < widths_.size(); ++i)
            if (std::find(seen.begin(), seen.end(), widths_[i]) == seen.end()) seen.push_back(widths_[i]);
        return seen;
    }
    int LastWidth() {
        std::lock_guard guard(lock_);
        return widths_.empty() ? 0 : widths_.back();
    }
    // The distinct times of the frames played from a zip series, from index `from` on.
    std::set<double> ZipTimesFrom(size_t from) {
        std::lock_guard guard(lock_);
        std::set<double> times;
        for (size_t i = from; i < times_.size(); ++i)
            if (zipFrames_[i]) times.insert(times_[i]);
        return times;
    }
    size_t Count() {
        std::lock_guard guard(lock_);
        return zipFrames_.size();
    }
    // How many of the frames from index `from` on came from a zip series.
    size_t ZipFramesFrom(size_t from) {
        std::lock_guard guard(lock_);
        size_t n = 0;
        for (size_t i = from; i < zipFrames_.size(); ++i)
            n += zipFrames_[i] ? 1 : 0;
        return n;
    }

private:
    std::mutex lock_; // guards the three below
    std::vector<bool> zipFrames_;
    std::vector<int> widths_;
    std::vector<double> times_;
};

std::string Run(const std::string& command) {
    const zt::testing::CommandOutput out = zt::testing::RunCommand(command);
    return out.status == 0 ? out.text : out.text + "EXIT-FAILED\n";
}

// Python's zipfile's view of an archive: "name size" per entry, a line per entry whose bytes equal
// none of the given files ("foreign name"), then the result of testzip.
std::string ZipView(const fs::path& archive, const std::vector<fs::path>& originals = {}) {
    std::string files;
    for (const auto& f : originals)
        files += " '" + f.string() + "'";
    const fs::path script = archive.parent_path() / "zipview.py";
    std::ofstream(script) << "import sys, zipfile\n"
                             "known = [open(f, 'rb').read() for f in sys.argv[2:]]\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in z.infolist():\n"
                             "    print(i.filename, i.file_size)\n"
                             "    if known and z.read(i) not in known: print('foreign', i.filename)\n"
                             "print('testzip', z.testzip())\n";
    return Run("python3 '" + script.string() + "' '" + archive.string() + "'" + files);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The exported class in a host window, its frames logged.
class CaptureHostSession : public CaptureHostIntegration {
protected:
    void SetUp() override {
        CaptureHostIntegration::SetUp();
        ::setenv("ZT_SYNTHETIC_DEVICES", "camera:Lab Camera;camera:Lab Camera;mic:Lab Microphone", 1);
        ASSERT_TRUE(
            host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr));
        cap = std::make_unique<CAMCapWnd>();
        cap->SetRegistryKey(L"ZentrigoHostTest");
        cap->SetRegistryKeyGroup(L"Session");
        cap->SetInplaceVideo(0);
        cap->SetCallbackData(&frames);
        cap->SetCallbackVideo(reinterpret_cast<void*>(&FrameLog::OnVideo));
        const RECT rect{0, 0, 320, 240};
        ASSERT_TRUE(cap->Create(nullptr, L"capture", WS_CHILD | WS_VISIBLE, rect, &host, 1, nullptr));
    }
    void TearDown() override {
        cap.reset();
        host.DestroyWindow();
        CaptureHostIntegration::TearDown();
    }
    bool More(size_t n) {
        const size_t target = frames.Count() + n;
        return RunUntil(
            *cap, [&] { return frames.Count() >= target; }, 15000);
    }
    int Packets(const fs::path& file) {
        auto streams = Probe(file);
        return streams.count("video") ? std::stoi(streams["video"]["nb_read_packets"]) : -1;
    }

    FrameLog frames;
    CWnd host;
    std::unique_ptr<CAMCapWnd> cap;
};

// A local Motion-JPEG camera that sends pictures made by ffmpeg, in turn, until it goes.
class LocalCamera {
public:
    explicit LocalCamera(const fs::path& folder) {
        const char* colours[] = {"red", "green", "blue", "yellow"};
        for (const char* c : colours) {
            const fs::path file = folder / (std::string(c) + ".jpg");
            Run("ffmpeg -loglevel error -y -f lavfi -i color=c=" + std::string(c) + ":s=64x48 -frames:v 1 '" +
                file.string() + "'");
            std::ifstream in(file, std::ios::binary);
            pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            files.push_back(file);
        }
        feeder_ = std::thread([this] {
            for (size_t i = 0; !stop_; ++i) {
                server.SendFrame(pictures[i % pictures.size()]);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    ~LocalCamera() {
        stop_ = true;
        feeder_.join();
    }
    zt::testing::MjpegServer server;
    std::vector<std::string> pictures;
    std::vector<fs::path> files;

private:
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

TEST_F(CaptureHostSession, SequencesFromBothCamerasAndEveryWayOfStopping) {
    // A sequence from the synthetic camera: PNG entries.
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(More(3));
    const fs::path local = dir / "local.zip";
    ASSERT_EQ(cap->SetCaptureFile(local.wstring().c_str()), 1);
    ASSERT_TRUE(cap->CanCmdCaptureIS());
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCaptureIS());
    ASSERT_TRUE(More(8));
    cap->CmdCaptureISStop();
    EXPECT_FALSE(cap->IsCaptureIS());
    std::string view = ZipView(local);
    EXPECT_NE(view.find("0000000000.png"), std::string::npos) << view;
    EXPECT_GE(Count(view, ".png"), 3u) << view;
    EXPECT_NE(view.find("testzip None"), std::string::npos) << view;

    // Its playback, ended by Stop: once it returns no played frame comes, while a camera started
    // afterwards delivers.
    ASSERT_TRUE(cap->PlayAVI(local.wstring().c_str(), nullptr, 0));
    const size_t played = frames.Count();
    ASSERT_TRUE(RunUntil(*cap, [&] { return frames.ZipFramesFrom(played) >= 3; }));
    cap->Stop();
    EXPECT_FALSE(cap->IsActive());
    EXPECT_FALSE(cap->IsPreviewing());
    const size_t stopped = frames.Count();
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(More(5));
    EXPECT_EQ(frames.ZipFramesFrom(stopped), 0u);
    cap->Stop();

    // A sequence from the HTTP camera: the camera's own JPEG pictures.
    LocalCamera camera(dir.path());
    ASSERT_TRUE(
        cap->PlayIP(L"127.0.0.1", camera.server.Port(), L"", L"", L"/video.mjpg", 25.0f, false, L"", false));
    ASSERT_TRUE(cap->IsIP());
    ASSERT_TRUE(More(3));
    const fs::path remote = dir / "remote.zip";
    ASSERT_EQ(cap->SetCaptureFile(remote.wstring().c_str()), 1);
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCaptureIS());
    ASSERT_TRUE(More(10));
    cap->CmdCaptureISStop();
    view = ZipView(remote, camera.files);
    EXPECT_NE(view.find("0000000000.jpg"), std::string::npos) << view;
    EXPECT_GE(Count(view, ".jpg "), 2u) << view;
    EXPECT_EQ(Count(view, ".png"), 0u) << view;
    EXPECT_EQ(Count(view, "foreign"), 0u) << view;
    EXPECT_NE(view.find("testzip None"), std::string::npos) << view;

    // Each stop mode ends the recording and leaves the camera the source.
    for (int mode : {0, 2, 3}) {
        SCOPED_TRACE(mode);
        const fs::path file = dir / ("remote" + std::to_string(mode) + ".avi");
        ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
        ASSERT_TRUE(cap->CanCmdCapture());
        cap->CmdCapture(false);
        ASSERT_TRUE(cap->IsCapturing());
        ASSERT_TRUE(More(5));
        cap->CmdCaptureStop(mode);
        EXPECT_FALSE(cap->IsCapturing());
        EXPECT_TRUE(cap->IsIP());
        EXPECT_EQ(cap->GetDeviceVideo(), -1);
        EXPECT_GE(Packets(file), 3) << file;
        cap->CmdPreview();
        EXPECT_TRUE(More(3));
    }

    // And Stop ends the camera.
    cap->Stop();
    EXPECT_FALSE(cap->IsIP());
    EXPECT_FALSE(cap->IsActive());
    EXPECT_EQ(cap->GetFpsIP(), 0.0f);
}

TEST_F(CaptureHostSession, NoDeviceOrFormatCommandBreaksARecording) {
    cap->CmdDeviceVideo(0);
    cap->CmdDeviceAudio(0);
    const fs::path file = dir / "whole.avi";
    ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
    const size_t before = frames.Count();
    cap->CmdCapture(false);
    ASSERT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(More(5));

    auto chooser =
        std::make_shared<zt::testing::CountingResponder>(L"AudioFormat", kFirstFormatChoice + 3 * 4 + 2 + 1);
    zt::user::SetResponder(chooser);
    cap->ChooseAudioFormat();
    cap->CmdDeviceVideo(1);
    cap->CmdDeviceAudio(0);
    for (int n = 0; n < 16; ++n)
        cap->CmdDialog(n);
    // The same through the window's command message, as a host may queue them.
    for (int id : {9, 12, 13, 500, 501, 600})
        ::SendMessage(cap->GetWindow(), WM_USER + 3, id, 0);
    for (int id = 42; id < 58; ++id)
        ::SendMessage(cap->GetWindow(), WM_USER + 3, id, 0);
    cap->SetCaptureAudio(false, true);
    cap->SetCaptureCC(true);
    cap->SetRenderAudio(true);
    cap->CmdMasterNo();
    cap->CmdMasterVideo();
    cap->LoadCamDefaults(true);
    cap->SetFrameRate(true, 25);
    cap->SetFormatRqst(320, 240);
    zt::user::SetResponder(nullptr);
    EXPECT_EQ(chooser->asked, 0) << "the sound format chooser was offered during a capture";

    EXPECT_TRUE(cap->IsCapturing());
    EXPECT_EQ(cap->GetDeviceVideo(), 0);
    ASSERT_TRUE(More(10)) << "the recording stopped taking frames";
    cap->CmdCaptureStop(0);
    const size_t seen = frames.Count() - before;
    auto streams = Probe(file);
    ASSERT_TRUE(streams.count("video")) << file;
    EXPECT_GE(std::stoi(streams["video"]["nb_read_packets"]) + 2, static_cast<int>(seen));
    EXPECT_TRUE(streams.count("audio"));
    cap->Stop();
}

// The killed sequence's archive, named by the test that kills the child recording it.
constexpr char kSequenceChild[] = "ZT_CAPTURE_HOST_SEQUENCE_CHILD";

// Run by the next test as a child of its own: a host recording a sequence until it is killed.
TEST_F(CaptureHostSession, ChildRecordsASequenceUntilKilled) {
    const char* archive = std::getenv(kSequenceChild);
    if (!archive) GTEST_SKIP() << "the child of AKilledSequenceKeepsEveryImageItsArchiveGot";
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(More(2));
    ASSERT_EQ(cap->SetCaptureFile(fs::path(archive).wstring().c_str()), 1);
    cap->CmdCaptureIS();
    ASSERT_TRUE(cap->IsCaptureIS());
    std::ofstream(std::string(archive) + ".running") << "running\n";
    RunUntil(
        *cap, [] { return false; }, 60000);
}

// How many local entry headers the file holds so far.
size_t LocalHeaders(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Count(bytes, std::string("PK\x03\x04", 4));
}

TEST_F(CaptureHostSession, AKilledSequenceKeepsEveryImageItsArchiveGot) {
    const fs::path archive = dir / "killed.zip";
    zt::testing::ChildOptions options;
    options.env = {std::string(kSequenceChild) + "=" + archive.string()};
    options.bound = std::chrono::seconds(120);
    std::optional<std::chrono::steady_clock::time_point> ready;
    // Killed once a dozen images are in, a moment later, wherever the writer then is.
    options.killWhen = [&] {
        if (!ready && fs::exists(archive.string() + ".running") && LocalHeaders(archive) >= 12)
            ready = std::chrono::steady_clock::now();
        return ready && std::chrono::steady_clock::now() - *ready > std::chrono::milliseconds(70);
    };
    const auto result = zt::testing::RunChild(
        zt::testing::SelfPath(), {"--gtest_filter=CaptureHostSession.ChildRecordsASequenceUntilKilled"},
        options);
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.signal, SIGKILL) << "exit " << result.exitCode;

    // The whole images, by Python walking the entries: each one's data inflates to its end, and
    // the descriptor after it holds that data's CRC and sizes.
    const fs::path walk = dir / "walk.py";
    std::ofstream(walk) << R"PY(
import struct, sys, zlib
raw = open(sys.argv[1], 'rb').read()
o, whole = 0, 0
while raw[o:o + 4] == b'PK\x03\x04':
    n, e = struct.unpack('<HH', raw[o + 26:o + 30])
    d = o + 30 + n + e
    z = zlib.decompressobj(-15)
    try:
        data = z.decompress(raw[d:])
    except zlib.error:
        break
    if not z.eof:
        break
    used = len(raw) - d - len(z.unused_data)
    desc = raw[d + used:d + used + 16]
    if len(desc) < 16 or desc[:4] != b'PK\x07\x08' or struct.unpack('<III', desc[4:]) != (zlib.crc32(data), used, len(data)):
        break
    whole += 1
    o = d + used + 16
print(whole)
)PY";
    const int whole = std::stoi(::Run("python3 '" + walk.string() + "' '" + archive.string() + "'"));
    ASSERT_GE(whole, 12);
    // What the standard tools make of it, for the record: the directory is kept behind the
    // images, so they read every image up to the last one it lists.
    const fs::path view = dir / "view.py";
    std::ofstream(view) << "import sys, zipfile\n"
                           "try:\n"
                           "    z = zipfile.ZipFile(sys.argv[1])\n"
                           "    print(len(z.namelist()), 'entries, testzip', z.testzip())\n"
                           "except zipfile.BadZipFile as e:\n"
                           "    print('BadZipFile:', e)\n";
    const std::string zipfileSays = ::Run("python3 '" + view.string() + "' '" + archive.string() + "'");
    const std::string unzipSays = ::Run("unzip -tqq '" + archive.string() + "' 2>&1; echo \"unzip -t: $?\"");
    std::printf("killed after %d whole images; zipfile: %sunzip: %s", whole, zipfileSays.c_str(),
                unzipSays.c_str());
    RecordProperty("wholeImages", whole);
    RecordProperty("zipfile", zipfileSays);
    RecordProperty("unzip", unzipSays);

    // The player shows every one of them.
    const size_t from = frames.Count();
    ASSERT_TRUE(cap->PlayAVI(archive.wstring().c_str(), nullptr, 0));
    EXPECT_TRUE(
        RunUntil(*cap, [&] { return frames.ZipTimesFrom(from).size() >= static_cast<size_t>(whole); }))
        << frames.ZipTimesFrom(from).size() << " of " << whole;
    cap->Stop();
    EXPECT_EQ(frames.ZipTimesFrom(from).size(), static_cast<size_t>(whole));
}

// The exported class with a listed camera (the test component, 64 x 48 frames) after the two
// synthetic cameras, in slot 2.
class CaptureHostSources : public CaptureHostSession {
protected:
    void SetUp() override {
        std::ofstream(program / "ipcam.xml") << "<ipcam><cam name=\"Door\" url=\"numbered:64x48\"/></ipcam>";
        if (WithComponent())
            fs::copy_file(zt::testing::BuildPath("IPCAM_NUMBERED"), program / "Fluvian64.ax");
        CaptureHostSession::SetUp();
    }
    virtual bool WithComponent() const { return true; }
    // Runs the window a while; the widths of the frames the host got meanwhile.
    std::vector<int> WidthsOver(int ms) {
        const size_t from = frames.Count();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        RunUntil(*cap, [&] { return std::chrono::steady_clock::now() > end; });
        return frames.WidthsFrom(from);
    }
    static constexpr int kListedSlot = 2;
    zt::testing::ProgramFolder program;
};

TEST_F(CaptureHostSources, ChoosingASourceStopsTheOtherBothWays) {
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(More(3));
    const int device = frames.LastWidth();
    ASSERT_NE(device, 64);

    // The device gives way to the listed camera...
    cap->CmdDeviceVideo(kListedSlot);
    EXPECT_TRUE(cap->IsIP());
    EXPECT_TRUE(cap->IsPreviewing());
    EXPECT_EQ(cap->GetDeviceVideo(), kListedSlot);
    EXPECT_EQ(WidthsOver(400), std::vector<int>{64});

    // ...and the listed camera to the device.
    cap->CmdDeviceVideo(0);
    if (!cap->IsPreviewing()) cap->CmdPreview();
    EXPECT_FALSE(cap->IsIP());
    EXPECT_EQ(cap->GetDeviceVideo(), 0);
    EXPECT_TRUE(cap->CanCmdCapture());
    EXPECT_EQ(WidthsOver(400), std::vector<int>{device});

    // The HTTP camera gives way to the listed camera too.
    LocalCamera camera(dir.path());
    ASSERT_TRUE(
        cap->PlayIP(L"127.0.0.1", camera.server.Port(), L"", L"", L"/video.mjpg", 25.0f, false, L"", false));
    ASSERT_TRUE(More(3));
    cap->CmdDeviceVideo(kListedSlot);
    EXPECT_TRUE(cap->IsIP());
    EXPECT_EQ(cap->GetFpsIP(), 0.0f) << "the HTTP camera still runs";
    const std::vector<int> widths = WidthsOver(400);
    EXPECT_TRUE(widths.empty() || widths == std::vector<int>{64}) << widths.size();
    cap->Stop();
}

class CaptureHostSourcesWithoutComponent : public CaptureHostSources {
protected:
    bool WithComponent() const override { return false; }
};

TEST_F(CaptureHostSourcesWithoutComponent, AListedCameraThatCannotRunLeavesNothingReportedRunning) {
    cap->CmdDeviceVideo(0);
    cap->CmdPreview();
    ASSERT_TRUE(More(3));
    const int device = frames.LastWidth();
    cap->CmdDeviceVideo(kListedSlot);
    EXPECT_FALSE(cap->IsIP());
    EXPECT_FALSE(cap->IsPreviewing());
    EXPECT_EQ(cap->GetDeviceVideo(), -1);
    EXPECT_TRUE(WidthsOver(300).empty());
    cap->CmdDeviceVideo(0);
    if (!cap->IsPreviewing()) cap->CmdPreview();
    EXPECT_FALSE(cap->IsIP());
    EXPECT_EQ(cap->GetDeviceVideo(), 0);
    EXPECT_EQ(WidthsOver(300), std::vector<int>{device});
    cap->Stop();
}

// A JPEG whose frame header claims width x height, over the bytes of a small real picture.
std::string Claiming(std::string jpeg, int width, int height) {
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF || static_cast<unsigned char>(jpeg[i + 1]) != 0xC0)
            continue;
        jpeg[i + 5] = static_cast<char>(height >> 8);
        jpeg[i + 6] = static_cast<char>(height & 0xFF);
        jpeg[i + 7] = static_cast<char>(width >> 8);
        jpeg[i + 8] = static_cast<char>(width & 0xFF);
        return jpeg;
    }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(CaptureHostSession, ACameraClaimingAHugeFrameIsRefusedAtOnce) {
    const fs::path small = dir / "small.jpg";
    ::Run("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 '" + small.string() + "'");
    std::ifstream in(small, std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(good.size(), 100u);
    zt::testing::MjpegServer server;
    std::atomic<bool> stop{false};
    // Two frames whose few hundred bytes claim 16383 x 16383 and 8000 x 8000 pixels, then real ones.
    std::thread feeder([&] {
        server.SendFrame(Claiming(good, 16383, 16383));
        server.SendFrame(Claiming(good, 8000, 8000));
        for (int i = 0; i < 2000 && !stop; ++i) {
            server.SendFrame(good);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const long peakBefore = PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    const bool playing =
        cap->PlayIP(L"127.0.0.1", server.Port(), L"", L"", L"/video.mjpg", 25.0f, false, L"", false);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(playing);
    EXPECT_LT(took, std::chrono::seconds(5));
    if (playing) {
        EXPECT_TRUE(More(3));
        const size_t from = frames.Count();
        EXPECT_TRUE(More(3));
        EXPECT_EQ(frames.WidthsFrom(from), std::vector<int>{64});
    }
    const long grewKb = PeakResidentKb() - peakBefore;
    EXPECT_LT(grewKb, 100 * 1024) << "the claimed frame was allocated";
    std::printf("PlayIP with the 16383 x 16383 claim: %.3f s, peak memory +%ld kB\n",
                std::chrono::duration<double>(took).count(), grewKb);
    cap->Stop();
    stop = true;
    feeder.join();
}

} // namespace
