// The push-image writer: images and sound pushed by a host become an AVI file that ffprobe and
// ffmpeg read back.
#include "avi_probe.h"
#include "PushImageAVI.h"

#include "testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace push_image_avi_test {
namespace {

std::vector<unsigned short> Utf16(const std::filesystem::path& path) {
    std::vector<unsigned short> text;
    for (wchar_t c : path.wstring())
        text.push_back(static_cast<unsigned short>(c));
    text.push_back(0);
    return text;
}

// A 24-bit picture whose every byte tells its frame number.
void Picture(CImage& image, int width, int height, int frame) {
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y)
        std::memset(static_cast<BYTE*>(image.GetBits()) + image.GetPitch() * y, frame * 9, width * 3);
}

WAVEFORMATEX Stereo16() {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
}

class PushImageAVITest : public ::testing::Test {
protected:
    bool SetFile(CPushImageAVI& writer, const char* name, float fps = 25.0f) {
        return writer.SetFile(Utf16(dir / name).data(), fps, false);
    }
    zt::testing::TempDir dir;
};

TEST_F(PushImageAVITest, ImagesAndSoundPushedFromAHostThreadBecomeAFileFfprobeReads) {
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "pushed.avi"));
    WAVEFORMATEX format = Stereo16();
    constexpr int kChunk = 44100 * 4 / 25; // one frame of sound
    // Before the first image the format only enables sound.
    EXPECT_FALSE(writer.PutSound(&format, nullptr, kChunk, 0));
    std::thread host([&] {
        CImage image;
        std::vector<BYTE> chunk(kChunk, 3);
        for (int i = 0; i < 25; ++i) {
            Picture(image, 64, 48, i);
            EXPECT_TRUE(writer.PutImage(image, i / 25.0)) << i;
            EXPECT_TRUE(writer.PutSound(&format, chunk.data(), kChunk, i / 25.0)) << i;
        }
    });
    host.join();
    EXPECT_TRUE(writer.IsStarted());
    writer.Sync();
    EXPECT_TRUE(writer.Stop());
    EXPECT_FALSE(writer.IsStarted());
    // A stopped recording takes no more frames.
    CImage late;
    Picture(late, 64, 48, 1);
    EXPECT_FALSE(writer.PutImage(late, 2.0));

    auto video = avi_probe::Stream(dir / "pushed.avi", "v:0");
    EXPECT_EQ(video["nb_read_frames"], "25");
    EXPECT_EQ(video["width"], "64");
    EXPECT_EQ(video["height"], "48");
    EXPECT_EQ(video["r_frame_rate"], "25/1");
    auto audio = avi_probe::Stream(dir / "pushed.avi", "a:0");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_NEAR(avi_probe::AudioSeconds(dir / "pushed.avi", 44100 * 4), 1.0, 1e-6);
    // Each frame once, in the order pushed.
    const std::string pixels = avi_probe::Pixels(dir / "pushed.avi", "bgr24");
    ASSERT_EQ(pixels.size(), 25u * 64 * 48 * 3);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(static_cast<BYTE>(pixels[static_cast<size_t>(i) * 64 * 48 * 3 + 100]), BYTE(i * 9)) << i;
}

TEST_F(PushImageAVITest, AHostThatStopsPushingLeavesAReadableFileWhenTheWriterGoes) {
    {
        CPushImageAVI writer;
        ASSERT_TRUE(SetFile(writer, "cut.avi", 10.0f));
        std::thread host([&] {
            CImage image;
            for (int i = 0; i < 7; ++i) {
                Picture(image, 32, 16, i);
                writer.PutImage(image, i / 10.0);
            }
        });
        host.join();
    } // neither Sync nor Stop
    EXPECT_EQ(avi_probe::Frames(dir / "cut.avi"), 7);
}

TEST_F(PushImageAVITest, AnotherShapeIsRefusedAndOnlyNewSettingsStartANewFile) {
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "a.avi"));
    CImage image;
    for (int i = 0; i < 3; ++i) {
        Picture(image, 64, 48, i);
        ASSERT_TRUE(writer.PutImage(image, i / 25.0));
    }
    // The frames already written are kept: an odd-sized image does not start the file anew.
    Picture(image, 32, 24, 5);
    EXPECT_FALSE(writer.PutImage(image, 0.2));
    EXPECT_TRUE(writer.IsStarted());
    EXPECT_TRUE(SetFile(writer, "a.avi"));
    EXPECT_TRUE(writer.IsStarted());
    EXPECT_FALSE(SetFile(writer, "a.avi", 0.0f));
    EXPECT_FALSE(SetFile(writer, "a.avi", -25.0f));
    EXPECT_TRUE(writer.IsStarted());
    // Another rate finishes the file; the next image starts the new one.
    ASSERT_TRUE(SetFile(writer, "b.avi", 5.0f));
    EXPECT_FALSE(writer.IsStarted());
    EXPECT_EQ(avi_probe::Frames(dir / "a.avi"), 3);
    EXPECT_TRUE(writer.PutImage(image, 0));
    EXPECT_TRUE(writer.Stop());
    auto b = avi_probe::Stream(dir / "b.avi", "v:0");
    EXPECT_EQ(b["nb_read_frames"], "1");
    EXPECT_EQ(b["width"], "32");
    EXPECT_EQ(b["r_frame_rate"], "5/1");
}

TEST_F(PushImageAVITest, TheSameSettingsAfterStopLeaveTheFinishedFileWhole) {
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "done.avi", 10.0f));
    CImage image;
    for (int i = 0; i < 10; ++i) {
        Picture(image, 64, 48, i);
        ASSERT_TRUE(writer.PutImage(image, i / 10.0));
    }
    writer.Sync();
    ASSERT_TRUE(writer.Stop());
    ASSERT_EQ(avi_probe::Frames(dir / "done.avi"), 10);
    // Nothing changes: the stopped recording still takes no frame, and the file keeps all ten.
    EXPECT_TRUE(SetFile(writer, "done.avi", 10.0f));
    EXPECT_FALSE(writer.PutImage(image, 0));
    EXPECT_FALSE(writer.IsStarted());
    writer.Stop();
    EXPECT_EQ(avi_probe::Frames(dir / "done.avi"), 10);
    // A new name starts a new file.
    ASSERT_TRUE(SetFile(writer, "next.avi", 10.0f));
    EXPECT_TRUE(writer.PutImage(image, 0));
    EXPECT_TRUE(writer.Stop());
    EXPECT_EQ(avi_probe::Frames(dir / "next.avi"), 1);
    EXPECT_EQ(avi_probe::Frames(dir / "done.avi"), 10);
}

TEST_F(PushImageAVITest, RawEightBitRowsKeepTheirShapeWithTheGreyPalette) {
    // Rows of 5 bytes: the stream pads them to 8, the host's buffer does not.
    constexpr int kWidth = 5, kHeight = 3;
    std::vector<BYTE> bits(kWidth * kHeight);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<BYTE>(i * 16);
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "grey.avi"));
    ASSERT_TRUE(writer.PutImage(bits.data(), kWidth, kHeight, 8, 0));
    ASSERT_TRUE(writer.PutImage(bits.data(), kWidth, kHeight, 8, 0.04)); // straight into the queue
    ASSERT_TRUE(writer.Stop());

    auto video = avi_probe::Stream(dir / "grey.avi", "v:0");
    EXPECT_EQ(video["pix_fmt"], "pal8");
    EXPECT_EQ(video["nb_read_frames"], "2");
    // Through the palette: a grey level comes back as three equal bytes.
    const std::string bgr = avi_probe::Pixels(dir / "grey.avi", "bgr24");
    ASSERT_EQ(bgr.size(), 2u * kWidth * kHeight * 3);
    std::string grey;
    for (size_t i = 0; i < bgr.size(); i += 3)
        grey += bgr[i];
    for (int frame = 0; frame < 2; ++frame)
        for (int y = 0; y < kHeight; ++y) // ffmpeg gives the top row first
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(static_cast<BYTE>(grey[frame * kWidth * kHeight + y * kWidth + x]),
                          bits[(kHeight - 1 - y) * kWidth + x])
                    << frame << " " << x << "," << y;
}

TEST_F(PushImageAVITest, RawFramesPushedFasterThanTheFileAreAllWrittenInOrderThroughAStop) {
    // Many more frames than the queue holds, so their memory comes back and is filled again;
    // Stop follows the last push at once, with frames still queued and with the pin.
    constexpr int kWidth = 64, kHeight = 48, kFrames = 40;
    std::vector<BYTE> bits(kWidth * kHeight * 3);
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "raw.avi"));
    for (int i = 0; i < kFrames; ++i) {
        std::memset(bits.data(), i * 6, bits.size());
        ASSERT_TRUE(writer.PutImage(bits.data(), kWidth, kHeight, 24, i / 25.0)) << i;
    }
    ASSERT_TRUE(writer.Stop());

    const std::string pixels = avi_probe::Pixels(dir / "raw.avi", "bgr24");
    ASSERT_EQ(pixels.size(), size_t(kFrames) * bits.size());
    for (int i = 0; i < kFrames; ++i) {
        const std::string frame = pixels.substr(size_t(i) * bits.size(), bits.size());
        EXPECT_EQ(frame, std::string(bits.size(), static_cast<char>(i * 6))) << i;
    }
}

TEST_F(PushImageAVITest, FrameMemoryLeftByAnEarlierFileCarriesNothingOfItIntoTheNext) {
    // The first writer leaves frame memory full of 0xEE behind; the next writer's rows are shorter
    // and padded, so a stale byte would show in the padding or past the frame.
    {
        constexpr int kWidth = 64, kHeight = 48;
        std::vector<BYTE> bits(kWidth * kHeight * 3, 0xEE);
        CPushImageAVI writer;
        ASSERT_TRUE(SetFile(writer, "first.avi"));
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(writer.PutImage(bits.data(), kWidth, kHeight, 24, i / 25.0)) << i;
        ASSERT_TRUE(writer.Stop());
    }
    constexpr int kWidth = 5, kHeight = 3, kFrames = 20;
    std::vector<BYTE> bits(kWidth * kHeight);
    CPushImageAVI writer;
    ASSERT_TRUE(SetFile(writer, "next.avi"));
    for (int i = 0; i < kFrames; ++i) {
        std::memset(bits.data(), i + 1, bits.size());
        ASSERT_TRUE(writer.PutImage(bits.data(), kWidth, kHeight, 8, i / 25.0)) << i;
    }
    ASSERT_TRUE(writer.Stop());

    // Every frame's chunk as stored: rows of 5 bytes padded with zeros to 8.
    const std::string file = avi_probe::ReadAll(dir / "next.avi");
    const std::string tag = std::string("00db") + std::string("\x18\0\0\0", 4);
    size_t at = 0;
    for (int i = 0; i < kFrames; ++i) {
        at = file.find(tag, at);
        ASSERT_NE(at, std::string::npos) << i;
        std::string row(5, static_cast<char>(i + 1));
        row.append(3, '\0');
        EXPECT_EQ(file.substr(at + 8, 24), row + row + row) << i;
        at += 8 + 24;
    }
}

TEST_F(PushImageAVITest, PreAllocationGrowsTheFileBeforeTheFirstFrame) {
    CPushImageAVI writer;
    EXPECT_EQ(writer.GetPreAlloc(), 0); // no data yet: nothing stored
    writer.SetPreAlloc(100000000);
    EXPECT_EQ(writer.GetPreAlloc(), 0);
    ASSERT_TRUE(SetFile(writer, "big.avi"));
    writer.SetPreAlloc(100000000);
    EXPECT_EQ(writer.GetPreAlloc(), 100000000);
    EXPECT_TRUE(writer.SetCompression(7));
    EXPECT_EQ(writer.GetCompression(), 7);
    CImage image;
    Picture(image, 16, 16, 1);
    ASSERT_TRUE(writer.PutImage(image, 0));
    EXPECT_FALSE(writer.SetCompression(3)); // a graph is built
    EXPECT_GE(std::filesystem::file_size(dir / "big.avi"), 100000000u);
    ASSERT_TRUE(writer.Stop());
    EXPECT_EQ(avi_probe::Frames(dir / "big.avi"), 1);
}

TEST_F(PushImageAVITest, CallsWithoutDataOrWithBadInputAnswerFalse) {
    CPushImageAVI writer;
    WAVEFORMATEX format = Stereo16();
    EXPECT_FALSE(writer.PutSound(&format, nullptr, 100, 0));
    EXPECT_FALSE(writer.Stop());
    EXPECT_FALSE(writer.IsStarted());
    EXPECT_EQ(writer.GetType(), nullptr);
    EXPECT_FALSE(writer.SetCompression(1));
    writer.Sync(); // returns at once

    // No file name: nothing is built.
    CImage image;
    Picture(image, 8, 8, 1);
    EXPECT_FALSE(writer.PutImage(image, 0));
    EXPECT_STREQ(writer.GetType(), L"BMP");
    const BYTE junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(writer.PutImage(const_cast<BYTE*>(junk), 4, 0));
    EXPECT_FALSE(writer.PutImage(L"/nonexistent/picture.png", 0));
    EXPECT_FALSE(writer.PutImage(static_cast<void*>(nullptr), 8, 8, 24, 0));
    // Only PCM is carried.
    ASSERT_TRUE(SetFile(writer, "x.avi"));
    WAVEFORMATEX other = format;
    other.wFormatTag = 0x55;
    EXPECT_FALSE(writer.PutSound(&other, nullptr, 100, 0));
    ASSERT_TRUE(writer.PutImage(image, 0));
    EXPECT_TRUE(writer.Stop());
    EXPECT_EQ(avi_probe::Stream(dir / "x.avi", "a:0").count("codec_type"), 0u); // no sound stream
}

} // namespace
} // namespace push_image_avi_test
