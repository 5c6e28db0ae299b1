// A host of the capture library as a program that uses it sees it: only the exported CAMCapWnd of
// libztcapture.so, driven through a whole session on synthetic devices named by the environment,
// with dialogs answered by the responder and every file read back by ffprobe.
#include <AMCapWnd.h>

#include <afxwin.h>
#include <commctrl.h>
#include <testing/child.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/responder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The audio format chooser's first choice id: one choice per format in its list.
constexpr int kFirstFormatChoice = 100;

// Both count callback calls, so g_audioSamples goes up by one per call, not per PCM sample. They
// are atomic so that the test can poll them whichever thread the callbacks run on.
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
    // Keyed by type, so a later stream of the same type replaces an earlier one.
    for (auto& stream : zt::testing::ProbeStreams(file))
        if (stream.count("codec_type")) streams[stream["codec_type"]] = stream;
    return streams;
}

// Picks the named item of the compressor chooser's list, then OK.
class PickCompressor : public zt::user::Responder {
public:
    explicit PickCompressor(std::wstring name) : name_(std::move(name)) {}
    // Finds the item by exact text and selects it as a user's click would. OK is answered even
    // without a match, so the dialog closes and the test fails on found instead of hanging.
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
            // stateMask names the bits to change and state gives their values; both are needed for
            // the selection to take effect.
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
        // The counters are globals and outlive a fixture, so each test starts them from zero.
        g_videoFrames = 0;
        g_audioSamples = 0;
    }
    void TearDown() override { ::unsetenv("ZT_SYNTHETIC_DEVICES"); }

    // Lets the window work (its messages, timers and graph events) until pred holds.
    template <class Pred> bool RunUntil(CAMCapWnd& cap, Pred pred, int limitMs = 10000) {
        // The condition is tested before the clock, so one that already holds succeeds without
        // running the window. Otherwise DoModalLoop must be called repeatedly, since the window's
        // work happens on this thread.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            cap.DoModalLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool FramesArrive(CAMCapWnd& cap, int more) {
        // Relative to the current count, so earlier frames don't satisfy it: at 12 frames, asking
        // for 5 more waits for 17.
        const int target = g_videoFrames + more;
        return RunUntil(cap, [&] { return g_videoFrames >= target; });
    }
    // A failed ASSERT here leaves only this helper, not the test that called it; the caller's
    // checks on the probed file still follow.
    void Record(CAMCapWnd& cap, const fs::path& file) {
        ASSERT_TRUE(cap.CanSetCaptureFile());
        ASSERT_EQ(cap.SetCaptureFile(file.wstring().c_str()), 1);
        EXPECT_EQ(std::wstring(cap.GetCaptureFile()), file.wstring());
        ASSERT_TRUE(cap.CanCmdCapture());
        cap.CmdCapture(false);
        ASSERT_TRUE(cap.IsCapturing());
        EXPECT_FALSE(cap.CanDeviceVideo());
        // Eight frames leave a margin over the three packets that the test later looks for in the
        // file.
        ASSERT_TRUE(FramesArrive(cap, 8));
        ASSERT_TRUE(cap.CanCmdCaptureStop());
        cap.CmdCaptureStop(0);
        EXPECT_FALSE(cap.IsCapturing());
    }

    // Fixture members are built before SetUp and destroyed after TearDown, so they outlast the
    // window, which is local to the test body.
    zt::testing::TempRegistry registry;
    zt::testing::TempDir dir;
};

// One long session in which each stage builds on the state the last one left: register, create,
// choose devices, preview, record, play back, then record again with other devices and formats.
// Stages can't be reordered freely.
TEST_F(CaptureHostIntegration, AWholeSessionThroughTheExportedClass) {
    ASSERT_TRUE(CAMCapWnd::RegisterDLL(false));
    EXPECT_TRUE(CAMCapWnd::CheckRegisterDLL());

    auto cap = std::make_unique<CAMCapWnd>();
    // The profile keys, start-up options and callbacks are all set before Create, so they are in
    // place when the window comes up.
    cap->SetRegistryKey(L"ZentrigoHostTest");
    cap->SetRegistryKeyGroup(L"Video");
    cap->SetLoadDevices(1);
    cap->SetInplaceVideo(0);
    cap->SetCallbackData(this);
    // The setter takes a void*, so the compiler can't check the signature; OnVideo must match what
    // the window calls.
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
    // Only the repeated name gets a number: index 0 stays "Lab Camera" and index 1 becomes "Lab
    // Camera #2".
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(1)), L"Lab Camera #2");
    // Indexes out of range on either side give an empty text, not null, so building a wstring from
    // the result is valid.
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(100)), L"");
    EXPECT_EQ(std::wstring(cap->GetDevNameVideoW(-1)), L"");
    EXPECT_EQ(cap->IsDeviceZT(2), 1);
    EXPECT_EQ(cap->IsDeviceZT(0), 0);
    EXPECT_EQ(cap->IsDeviceZT(100), 0);
    unsigned char pixels[2 * 2 * 4] = {};
    EXPECT_EQ(cap->PutImageZT(pixels, 2, 2, 32), 0); // no virtual device selected

    // Choose the camera by its name.
    int chosen = -1;
    // The loop doesn't stop at a match, so ending with 0 also shows that no later device has the
    // same plain name.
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
    // Waiting for real frames first means the state checks below look at a running graph, not one
    // just being started.
    ASSERT_TRUE(FramesArrive(*cap, 5));
    EXPECT_TRUE(cap->IsPreviewing());
    EXPECT_EQ(cap->GetState(), 1);
    EXPECT_TRUE(cap->IsVideoStream());
    EXPECT_EQ(cap->GetVideoType(), 5); // RGB24

    // Record, stop, and play the file back.
    const fs::path first = dir / "first.avi";
    Record(*cap, first);
    auto streams = Probe(first);
    // Checked before indexing, because operator[] would quietly add an empty entry and std::stoi
    // throws on an empty string.
    ASSERT_TRUE(streams.count("video")) << first;
    EXPECT_EQ(streams["video"]["codec_name"], "rawvideo");
    EXPECT_EQ(streams["video"]["width"], "320");
    EXPECT_GE(std::stoi(streams["video"]["nb_read_packets"]), 3);
    ASSERT_TRUE(streams.count("audio"));
    // With no format chosen yet the sound is 44100 Hz mono; the second recording must differ in
    // both values.
    EXPECT_EQ(streams["audio"]["sample_rate"], "44100");
    EXPECT_EQ(streams["audio"]["channels"], "1");

    ASSERT_TRUE(cap->CanPlayAVI());
    ASSERT_TRUE(cap->PlayAVI(first.wstring().c_str(), nullptr, 0));
    EXPECT_TRUE(cap->IsAVI());
    EXPECT_EQ(std::wstring(cap->GetAVIFile()), first.wstring());
    // Frames of the played file come through the same video callback as the camera's, so the same
    // counter serves.
    ASSERT_TRUE(FramesArrive(*cap, 3));
    EXPECT_GT(cap->VideoDuration(), 0);
    EXPECT_TRUE(cap->CanCmdAviStop());
    cap->CmdAviStop();
    EXPECT_FALSE(cap->IsAVI());
    // With no file playing this is a null pointer, unlike the empty texts elsewhere, so it is
    // compared directly and not put into a wstring.
    EXPECT_EQ(cap->GetAVIFile(), nullptr);

    // The second camera, with a compressor and a sound format chosen through their dialogs.
    cap->CmdDeviceVideo(1);
    EXPECT_EQ(cap->GetDeviceVideo(), 1);
    cap->CmdDeviceAudio(0);
    auto picker = std::make_shared<PickCompressor>(L"MJPEG Compressor");
    // Installed just around CmdFilter, so that the picker answers this dialog and no later one.
    zt::user::SetResponder(picker);
    cap->CmdFilter(L"Compressors", nullptr, nullptr, nullptr);
    zt::user::SetResponder(nullptr);
    // asked shows that the dialog came up at all, found that its list held the compressor.
    EXPECT_TRUE(picker->asked && picker->found);
    cap->SetCompressor(0);
    // GetCompressor is false from here on, yet the second file is still expected to be mjpeg: this
    // setting must not undo the choice made in the dialog.
    EXPECT_FALSE(cap->GetCompressor());
    ASSERT_TRUE(cap->CanChooseAudioFormat());
    {
        zt::testing::ScriptedResponder responder;
        // Four choices per sample rate: rate index 3 gives 12, 16 bits adds 2 and stereo adds 1,
        // so the id is 100 + 15 = 115. The 22050 Hz and two channels probed below depend on it.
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
    // Counted over the whole session, so it shows that the audio callback ran, not during which
    // recording.
    EXPECT_GT(g_audioSamples.load(), 0);

    // Stop leaves no source, no device and no capture file.
    cap->Stop();
    EXPECT_FALSE(cap->IsActive());
    EXPECT_EQ(cap->GetDeviceVideo(), -1);
    EXPECT_EQ(std::wstring(cap->GetCaptureFile()), L"");
    // The capture window is a child of host, so it goes first, while its parent still exists.
    cap.reset();
    host.DestroyWindow();
}

} // namespace
