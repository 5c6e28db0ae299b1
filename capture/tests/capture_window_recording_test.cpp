// Recordings through the exported window as a host makes them, read back by ffprobe and ffmpeg:
// a camera that offers only YUY2 at every grab depth, a hold that stops writing when given, the
// file being written named again, a stop queued before a move to another file, the chosen
// compressor in every in-place mode, and a quarter turn whose turned rows need more room than
// the camera's frame.
#include "avi_probe.h"
#include "capwnd_fixtures.h"

namespace capture_window_recording_test {
namespace {

using namespace capwnd_test;

// The synthetic camera's frame number of every frame of a file, as ffmpeg decodes it.
std::vector<std::int64_t> FileFrameNumbers(const fs::path& file) {
    const std::string pixels = avi_probe::Pixels(file, "bgr24");
    // ffmpeg gives unpadded rows, top first: a top-down RGB24 frame (64 pixels need no padding).
    const CMediaType type = grabber_test::VideoType(MEDIASUBTYPE_RGB24, kWidth, -kHeight, 24, BI_RGB);
    const size_t frame = size_t(kWidth) * kHeight * 3;
    std::vector<std::int64_t> numbers;
    for (size_t at = 0; at + frame <= pixels.size(); at += frame)
        numbers.push_back(zt::dshow::ReadSyntheticFrameNumber(
            type, reinterpret_cast<const BYTE*>(pixels.data() + at), static_cast<long>(frame)));
    return numbers;
}

// Every frame of the file carries the number after the one before it.
void ExpectConsecutive(const std::vector<std::int64_t>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_GE(numbers[i], 0) << "frame " << i << " carries no number";
        if (i > 0) {
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "frame " << i;
        }
    }
}

class Recording : public FacadeWindow {
protected:
    // Starts writing to name and waits for `frames` frames at the host.
    void Record(const fs::path& file, size_t frames) {
        ASSERT_EQ(cap->SetCaptureFile(file.wstring().c_str()), 1);
        cap->CmdCapture(false);
        ASSERT_TRUE(cap->IsCapturing());
        ASSERT_TRUE(MoreFrames(frames));
    }
};

class Yuy2Recording : public Recording {
protected:
    zt::dshow::SyntheticDevices Devices() override { return TestDevices(MEDIASUBTYPE_YUY2); }
};

TEST_F(Yuy2Recording, ACameraOfferingOnlyYuy2IsRecordedAtEveryDepthWithEveryFrame) {
    const struct {
        int bits;
        const char* pixFmt;
    } cases[] = {{24, "bgr24"}, {32, "bgra"}, {16, "yuyv422"}, {0, "bgr24"}};
    cap->CmdDeviceVideo(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits per pixel");
        ASSERT_TRUE(cap->SetBPP(c.bits));
        const fs::path file = dir / ("yuy2_" + std::to_string(c.bits) + ".avi");
        Record(file, 12);
        cap->CmdCaptureStop(0);
        ASSERT_FALSE(cap->IsCapturing());

        auto video = avi_probe::Stream(file, "v:0");
        EXPECT_EQ(video["pix_fmt"], c.pixFmt);
        EXPECT_EQ(video["width"], std::to_string(kWidth));
        EXPECT_EQ(video["height"], std::to_string(kHeight));
        const auto numbers = FileFrameNumbers(file);
        EXPECT_GE(numbers.size(), 12u);
        EXPECT_EQ(video["nb_read_frames"], std::to_string(numbers.size()));
        ExpectConsecutive(numbers);
    }
}

TEST_F(Recording, AHoldStopsWritingWhenGivenAndTheResumeWritesAgain) {
    cap->CmdDeviceVideo(0);
    const fs::path file = dir / "held.avi";
    Record(file, 5); // a fraction of a second into the capture
    cap->CmdCapture(true);
    const size_t atHold = recorder.Videos().size();
    PumpUntil([] { return false; }, 300);
    // The camera holds its frames back: neither the host nor the file gets more than one in flight.
    EXPECT_LE(recorder.Videos().size(), atHold + 1);
    cap->CmdCapture(false);
    ASSERT_TRUE(MoreFrames(5));
    cap->CmdCaptureStop(0);

    const auto numbers = FileFrameNumbers(file);
    ASSERT_GE(numbers.size(), 10u);
    // One gap, where the hold was: about 15 frames at 50 a second, none of them written.
    int gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1) {
            ++gaps;
            EXPECT_GE(numbers[i] - numbers[i - 1], 10) << "frame " << i;
        }
    EXPECT_EQ(gaps, 1);
    EXPECT_LE(numbers.size(), recorder.Videos().size() + 1);
}

TEST_F(Recording, NamingTheFileBeingWrittenKeepsWhatWasRecorded) {
    cap->CmdDeviceVideo(0);
    const fs::path file = dir / "r2.avi";
    Record(file, 15);
    // The same file, spelled as the designed platform may spell it.
    const std::wstring again = dir.path().wstring() + L"\\.\\r2.avi";
    EXPECT_EQ(cap->SetCaptureFile(again.c_str()), 1);
    EXPECT_TRUE(cap->IsCapturing());
    ASSERT_TRUE(MoreFrames(15));
    cap->CmdCaptureStop(0);

    const auto numbers = FileFrameNumbers(file);
    ASSERT_GE(numbers.size(), 30u);
    ExpectConsecutive(numbers);
    // The file begins with the first frame the host saw.
    const auto seen = FrameNumbers(recorder.Videos());
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(numbers.front(), seen.front() + 1);
}

TEST_F(Recording, AStopQueuedBeforeAMoveToAnotherFileStaysDone) {
    cap->CmdDeviceVideo(0);
    const fs::path file = dir / "queued.avi";
    Record(file, 5);
    // A host queues the stop, then names another file before its queue is served.
    ASSERT_TRUE(::PostMessage(cap->GetWindow(), WM_USER + 3, 8, 0));
    EXPECT_EQ(cap->SetCaptureFile((dir / "n4.avi").wstring().c_str()), 1);
    EXPECT_FALSE(cap->IsCapturing());
    zt::testing::PumpUntilIdle(1000);
    EXPECT_FALSE(cap->IsCapturing());
    EXPECT_FALSE(cap->CanCmdCaptureStop());
    const auto numbers = FileFrameNumbers(file);
    EXPECT_GE(numbers.size(), 5u);
    ExpectConsecutive(numbers);
}

TEST_F(Recording, TheChosenCompressorWritesTheFileInEveryInplaceMode) {
    cap->CmdDeviceVideo(0);
    cap->SetCompressor(-1); // MJPEG at full quality
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "in-place mode " << mode);
        cap->SetInplaceVideo(mode);
        const fs::path file = dir / ("compressed_" + std::to_string(mode) + ".avi");
        Record(file, 5);
        cap->CmdCaptureStop(0);
        const auto streams = ProbeStreams(file);
        const auto* video = StreamOf(streams, "video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->at("codec_name"), "mjpeg");
        EXPECT_GE(std::stoi(video->at("nb_read_packets")), 5);
    }
}

// A camera of 64 x 17: its rows fit the frame, but turned, 64 rows of 17 pixels are padded to 52
// bytes each and need more room than the camera's 3264 bytes.
class NarrowRecording : public Recording {
protected:
    zt::dshow::SyntheticDevices Devices() override {
        zt::dshow::SyntheticDevices devices = TestDevices();
        devices.cameras[0].formats = {{MEDIASUBTYPE_RGB24, kWidth, 17, kFps}};
        return devices;
    }
};

TEST_F(NarrowRecording, AQuarterTurnNeedingMoreRoomThanTheFrameIsStillTurned) {
    cap->SetRotate(1);
    cap->CmdDeviceVideo(0);
    const fs::path file = dir / "narrow.avi";
    Record(file, 5);
    cap->CmdCaptureStop(0);
    const auto seen = recorder.Videos();
    ASSERT_GE(seen.size(), 5u);
    const BITMAPINFOHEADER turned = grabber_test::HeaderOf(seen.back().format);
    EXPECT_EQ(turned.biWidth, 17);
    EXPECT_EQ(turned.biHeight, kWidth);
    EXPECT_GE(seen.back().size, 52u * kWidth); // the host is told the turned frame's size
    // The file keeps the camera's own shape.
    auto video = avi_probe::Stream(file, "v:0");
    EXPECT_EQ(video["width"], std::to_string(kWidth));
    EXPECT_EQ(video["height"], "17");
}

} // namespace
} // namespace capture_window_recording_test
