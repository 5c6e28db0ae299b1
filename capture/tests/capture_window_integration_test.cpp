// The capture window's graphs on real streaming threads: preview of a synthetic camera into the
// host's callback, AVI and ASF captures with sound read back by ffprobe, and playback of a
// captured file through the window.
#include "capwnd_fixtures.h"

#include <dshow/filters.h>

namespace capture_window_integration_test {
namespace {

using namespace capwnd_test;

class CaptureWindowIntegration : public CaptureWindow {};

TEST_F(CaptureWindowIntegration, PreviewHandsTheHostEveryCameraFrameInOrderUnderNamesOfItsWindow) {
    Select();
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(S().previewGraphBuilt);
    ASSERT_TRUE(FramesSeen(6));
    EXPECT_EQ(S().runState, 1);

    ComPtr<IBaseFilter> named;
    CString name;
    name.Format(L"SampleGrabberVideo_%d", wnd.windowNumber);
    EXPECT_EQ(S().graph->FindFilterByName(name, named.Put()), S_OK);
    name.Format(L"NullRender_%d", wnd.windowNumber);
    EXPECT_EQ(S().graph->FindFilterByName(name, named.Put()), S_OK);

    wnd.ExecuteCommand(kCmdPreviewStop, 0);
    EXPECT_EQ(S().runState, 0);
    const auto numbers = FrameNumbers(recorder.Videos());
    ASSERT_GE(numbers.size(), 6u);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;

    // A second window of the process names its filters with its own number.
    CAMCapWndBase other;
    EXPECT_NE(other.windowNumber, wnd.windowNumber);
    EXPECT_NE(other.FilterName(L"SampleGrabberVideo"), wnd.FilterName(L"SampleGrabberVideo"));
}

// Captures to file through the capture command until the host saw `frames` more frames, then stops.
void CaptureFrames(CaptureWindowIntegration& t, CAMCapWndBase& wnd, grabber_test::Host& recorder,
                   size_t frames) {
    const size_t before = recorder.Videos().size();
    wnd.ExecuteCommand(kCmdCapture, 0);
    ASSERT_TRUE(wnd.state->capturing);
    ASSERT_TRUE(recorder.WaitForVideos(before + frames));
    wnd.ExecuteCommand(kCmdCaptureStop, 3);
    EXPECT_FALSE(wnd.state->capturing);
    (void)t;
}

TEST_F(CaptureWindowIntegration, AviCaptureWritesVideoAndSoundThatFfprobeReadsBack) {
    Select();
    const fs::path file = dir / "clip.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
    CaptureFrames(*this, wnd, recorder, 10);
    EXPECT_TRUE(S().captureGraphBuilt);

    // The file is complete as soon as the capture stopped.
    const auto streams = ProbeStreams(file);
    const auto* video = StreamOf(streams, "video");
    const auto* audio = StreamOf(streams, "audio");
    ASSERT_TRUE(video) << "no video stream in " << file;
    ASSERT_TRUE(audio) << "no audio stream in " << file;
    EXPECT_EQ(video->at("codec_name"), "rawvideo");
    EXPECT_EQ(video->at("width"), std::to_string(kWidth));
    EXPECT_EQ(video->at("height"), std::to_string(kHeight));
    const int packets = std::stoi(video->at("nb_read_packets"));
    EXPECT_GE(packets, 3);
    // Within one frame either way (the reader may count the last frame's length or not), with
    // room for the rounding of the reader's decimal figure.
    EXPECT_NEAR(std::stod(video->at("duration")), packets / double(kFps), 1.0 / kFps + 1e-9);
    EXPECT_EQ(audio->at("codec_name"), "pcm_s16le");
    EXPECT_EQ(audio->at("sample_rate"), "44100");
    EXPECT_EQ(audio->at("channels"), "1");
    CString name;
    name.Format(L"SampleGrabberAudio_%d", wnd.windowNumber);
    ComPtr<IBaseFilter> grabber;
    EXPECT_EQ(S().graph->FindFilterByName(name, grabber.Put()), S_OK);
}

TEST_F(CaptureWindowIntegration, AsfCaptureOfAWmvNameWritesAFileThatFfprobeReadsBack) {
    Select();
    const fs::path file = dir / "clip.WMV";
    ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
    CaptureFrames(*this, wnd, recorder, 10);
    EXPECT_FALSE(S().aviMux); // nothing is configured on the ASF writer
    const auto streams = ProbeStreams(file);
    const auto* video = StreamOf(streams, "video");
    ASSERT_TRUE(video) << "no video stream in " << file;
    EXPECT_EQ(video->at("width"), std::to_string(kWidth));
    EXPECT_GE(std::stoi(video->at("nb_read_packets")), 3);
    EXPECT_TRUE(StreamOf(streams, "audio"));
}

TEST_F(CaptureWindowIntegration, PlaybackOfACapturedFileHandsTheHostItsFramesInTimeOrder) {
    Select();
    const fs::path file = dir / "clip.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
    CaptureFrames(*this, wnd, recorder, 8);
    const auto streams = ProbeStreams(file);
    ASSERT_TRUE(StreamOf(streams, "video"));
    const int packets = std::stoi(StreamOf(streams, "video")->at("nb_read_packets"));

    const size_t before = recorder.Videos().size();
    ASSERT_TRUE(wnd.OpenMediaFile(file.wstring().c_str(), nullptr, 0.0));
    EXPECT_TRUE(S().playingFile);
    EXPECT_FALSE(S().videoCapture);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Videos().size() >= before + size_t(packets); }));
    EXPECT_EQ(S().runState, 1);
    auto videos = recorder.Videos();
    videos.erase(videos.begin(), videos.begin() + long(before));
    videos.resize(size_t(packets));
    const auto numbers = FrameNumbers(videos);
    // Played at its pace, the file starts again a tenth of a second before its end: every pass
    // hands the frames in order from the first.
    for (size_t i = 1; i < videos.size(); ++i) {
        if (numbers[i] == numbers[0] && videos[i].time < videos[i - 1].time) continue;
        EXPECT_GT(videos[i].time, videos[i - 1].time) << i;
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
    }
    EXPECT_TRUE(wnd.HaltFilePlayback());
    EXPECT_FALSE(S().playingFile);
    EXPECT_FALSE(S().graph);
}

// The window captured a few frames to clip.avi; its name is kept.
class CapturedFileIntegration : public CaptureWindowIntegration {
protected:
    void SetUp() override {
        CaptureWindowIntegration::SetUp();
        Select();
        file = dir / "clip.avi";
        ASSERT_TRUE(wnd.ApplyCaptureFile(file.wstring().c_str()));
        CaptureFrames(*this, wnd, recorder, 6);
        ASSERT_TRUE(StreamOf(ProbeStreams(file), "video"));
    }
    fs::path file;
};

TEST_F(CapturedFileIntegration, PlaybackStartsAgainAtTheEndAndWhenPausedWhileRunning) {
    ASSERT_TRUE(wnd.OpenMediaFile(file.wstring().c_str(), nullptr, 0.0));
    ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));
    for (long code : {long(EC_COMPLETE), long(EC_PAUSED)}) {
        SCOPED_TRACE(code);
        Notify(code, 0, 0);
        zt::testing::PumpUntilIdle(1000);
        ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));
        EXPECT_TRUE(S().playingFile);
        EXPECT_EQ(CString(S().sourceFile), CString(file.wstring().c_str()));
    }
    // Seeking a playing file moves its position; -150 seeks to 0 without opening it again.
    const IGraphBuilder* graph = S().graph.Get();
    EXPECT_TRUE(wnd.SeekOrReopen(0.04));
    EXPECT_TRUE(wnd.SeekOrReopen(-150));
    EXPECT_EQ(S().graph.Get(), graph);
    EXPECT_EQ(S().startTime, 0.0);
    // -50 opens the file again from its start.
    EXPECT_TRUE(wnd.SeekOrReopen(-50));
    EXPECT_EQ(S().startTime, -50.0);
    EXPECT_TRUE(S().playingFile);
}

TEST_F(CapturedFileIntegration, ReEncodeWritesTheWholeFileWithItsSoundThenPlaysItPlainly) {
    const auto source = ProbeStreams(file);
    const int packets = std::stoi(StreamOf(source, "video")->at("nb_read_packets"));
    const fs::path out = dir / "re-encoded.avi";
    ASSERT_TRUE(wnd.OpenMediaFile(file.wstring().c_str(), out.wstring().c_str(), 0.0));
    EXPECT_TRUE(S().capturing);
    EXPECT_TRUE(S().captureGraphBuilt);
    ASSERT_TRUE(S().aviMux);
    LONG master = -9;
    S().aviMux->GetMasterStream(&master);
    EXPECT_EQ(master, S().masterStream); // the file has sound: decided by this graph
    // At its end the re-encode goes on as plain playback of the same file.
    ASSERT_TRUE(PumpUntil([&] { return !S().capturing && S().playingFile && S().runState == 1; }));
    EXPECT_FALSE(S().mux);
    const auto written = ProbeStreams(out);
    const auto* video = StreamOf(written, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ(std::stoi(video->at("nb_read_packets")), packets);
    EXPECT_TRUE(StreamOf(written, "audio"));

    // A capture stop during a re-encode also goes back to plain playback.
    ASSERT_TRUE(wnd.OpenMediaFile(file.wstring().c_str(), (dir / "again.avi").wstring().c_str(), 0.0));
    ASSERT_TRUE(S().capturing);
    wnd.ExecuteCommand(kCmdCaptureStop, 0);
    EXPECT_FALSE(S().capturing);
    EXPECT_TRUE(S().playingFile);
    EXPECT_EQ(S().captureFile[0], L'\0');
}

TEST_F(CapturedFileIntegration, CancellingTheConfirmationStopsEverything) {
    wnd.askBeforeCapture = true;
    wnd.confirmText = L"Write now?";
    zt::testing::ScriptedResponder responder;
    responder.Answer(L"MessageBox", IDCANCEL);
    wnd.ExecuteCommand(kCmdCapture, 0);
    EXPECT_FALSE(S().capturing);
    EXPECT_FALSE(S().graph);
    EXPECT_EQ(S().captureFile[0], L'\0');
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"Write now?");
}

TEST_F(CapturedFileIntegration, StopWithModeTwoSelectsTheSameDeviceAgainByName) {
    wnd.ExecuteCommand(kCmdCapture, 0);
    ASSERT_TRUE(S().capturing);
    S().wantPreview = 1;
    wnd.ExecuteCommand(kCmdCaptureStop, 2);
    EXPECT_FALSE(S().capturing);
    EXPECT_EQ(S().videoMoniker.Get(), S().videoMonikers[0].Get());
    EXPECT_TRUE(S().videoCapture);
    EXPECT_EQ(S().wantPreview, 0);
    EXPECT_EQ(CString(S().deviceName), CString(L"Window Camera"));
}

TEST_F(CapturedFileIntegration, DeviceLostEndsTheCaptureOnlyForTheVideoDevice) {
    const fs::path second = dir / "second.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(second.wstring().c_str()));
    wnd.ExecuteCommand(kCmdCapture, 0);
    ASSERT_TRUE(S().capturing);
    // Another device lost: ignored.
    ASSERT_EQ(zt::dshow::SimulateDeviceLoss(S().audioCapture.Get()), S_OK);
    zt::testing::PumpUntilIdle(1000);
    EXPECT_TRUE(S().capturing);
    ASSERT_EQ(zt::dshow::SimulateDeviceLoss(S().videoCapture.Get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !S().capturing; }));
    EXPECT_STREQ(LastCaptureError(), L"Stopping Capture (Device Lost). Select New Capture Device");
    EXPECT_TRUE(StreamOf(ProbeStreams(second), "video")); // what was written stays readable
}

TEST_F(CapturedFileIntegration, ErrorAbortStopsEverythingAndSaysSo) {
    wnd.ExecuteCommand(kCmdCapture, 0);
    ASSERT_TRUE(S().capturing);
    Notify(EC_ERRORABORT, 0x80004005, 0);
    ASSERT_TRUE(PumpUntil([&] { return !S().capturing; }));
    EXPECT_STREQ(LastCaptureError(), L"ERROR during capture, error code=80004005");
    EXPECT_TRUE(S().captureAborted);
    EXPECT_FALSE(S().graph);
    EXPECT_FALSE(S().videoMoniker);
    EXPECT_EQ(S().captureFile[0], L'\0');
}

TEST_F(CapturedFileIntegration, SaveCaptureFileCopiesWithProgressAndCanBeAborted) {
    ASSERT_TRUE(S().builder);
    EXPECT_TRUE(wnd.CopyOutCaptureFile(L""));
    const fs::path copy = dir / "copy.avi";
    ASSERT_TRUE(wnd.CopyOutCaptureFile(copy.wstring().c_str()));
    EXPECT_EQ(wnd.statusText, CString(L"Capture file saved"));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(file));
    EXPECT_TRUE(StreamOf(ProbeStreams(copy), "video"));

    zt::dshow::SetCopyCaptureAbortHook([] { return true; });
    EXPECT_FALSE(wnd.CopyOutCaptureFile((dir / "aborted.avi").wstring().c_str()));
    zt::dshow::SetCopyCaptureAbortHook(nullptr);
    EXPECT_EQ(wnd.statusText, CString(L"Capture file save aborted"));
    EXPECT_FALSE(fs::exists(dir / "aborted.avi"));
    EXPECT_FALSE(wnd.CopyOutCaptureFile((dir / "no" / "such.avi").wstring().c_str()));
    EXPECT_EQ(wnd.statusText, CString(L"Capture file save ERROR"));
}

TEST_F(CaptureWindowIntegration, HeldCaptureWritesOnlyOnceResumedAndTheTimeLimitEndsIt) {
    Select();
    const fs::path held = dir / "held.avi";
    ASSERT_TRUE(wnd.ApplyCaptureFile(held.wstring().c_str()));
    S().useTimeLimit = 1;
    S().timeLimit = 10;
    wnd.ExecuteCommand(kCmdCapture, 1); // built and running, writing held
    ASSERT_TRUE(S().capturing);
    EXPECT_EQ(S().runState, 0);
    const auto held0 = recorder.Videos().size();
    PumpUntil([] { return false; }, 200);
    const auto heldFrames = recorder.Videos().size() - held0;
    wnd.ExecuteCommand(kCmdCapture, 0); // writing starts
    const size_t before = recorder.Videos().size();
    // The host sees a frame as the file's branch takes it; the stop below may catch the last one or
    // two on their way into the file, so more reach the host than the file is asked to hold.
    ASSERT_TRUE(recorder.WaitForVideos(before + 7));

    S().wantPreview = 1;
    // Just short of the limit nothing happens; at it the capture ends and preview comes back.
    S().captureStartTime = timeGetTime() - 9'900;
    wnd.SendMessage(WM_TIMER, kTimerTimeLimit, 0);
    EXPECT_TRUE(S().capturing);
    S().captureStartTime = timeGetTime() - 10'000;
    wnd.SendMessage(WM_TIMER, kTimerTimeLimit, 0);
    EXPECT_FALSE(S().capturing);
    EXPECT_TRUE(S().previewGraphBuilt);
    ASSERT_TRUE(PumpUntil([&] { return S().runState == 1; }));

    const auto streams = ProbeStreams(held);
    const auto* video = StreamOf(streams, "video");
    ASSERT_TRUE(video);
    // Nothing of the held time was written.
    EXPECT_LE(heldFrames, 1u);
    EXPECT_GE(std::stoi(video->at("nb_read_packets")), 5);
}

} // namespace
} // namespace capture_window_integration_test
