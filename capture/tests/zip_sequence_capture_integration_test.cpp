// Image-sequence capture from a previewing camera into a zip archive, and the archive played back
// through the window's file command.
#include "capwnd_fixtures.h"
#include "ZipPlayer.h"
#include "testing/child.h"

namespace zip_sequence_capture_integration_test {
namespace {

using namespace capwnd_test;

class SequenceCaptureIntegration : public CaptureWindow {};

TEST_F(SequenceCaptureIntegration, PreviewFramesBecomePngEntriesThatPlayBackInOrder) {
    const fs::path archive = dir / "cam.zip";
    wcsncpy(S().captureFile, archive.wstring().c_str(), MAX_PATH - 1);
    Select();
    wnd.ExecuteCommand(kCmdPreview, 0);
    ASSERT_TRUE(S().previewGraphBuilt);
    wnd.StartSequenceCapture();
    ASSERT_TRUE(FramesSeen(recorder.Videos().size() + 8));
    wnd.ExecuteCommand(kCmdPreviewStop, 0);
    wnd.CloseSequenceArchive();

    // Every entry a PNG, named by its time from the first, in increasing order.
    std::istringstream names(zt::testing::RunCommand("unzip -Z1 '" + archive.string() + "'").text);
    std::vector<std::string> entries;
    for (std::string line; std::getline(names, line);)
        entries.push_back(line);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries.front(), "0000000000.png");
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1], entries[i]) << i;
        EXPECT_EQ(entries[i].size(), 14u);
    }
    EXPECT_EQ(std::system(("unzip -tq '" + archive.string() + "' >/dev/null").c_str()), 0);

    // Played through the window: the camera's pictures reach the host, RGB24 at their size.
    const size_t before = recorder.Videos().size();
    ASSERT_TRUE(wnd.OpenMediaFile(archive.wstring().c_str(), nullptr, 0));
    ASSERT_NE(wnd.zipPlayer, nullptr);
    EXPECT_EQ(wnd.zipPlayer->timeline.size(), entries.size());
    ASSERT_TRUE(recorder.WaitForVideos(before + entries.size()));
    EXPECT_TRUE(wnd.HaltPreview());
    EXPECT_EQ(wnd.zipPlayer, nullptr);
    EXPECT_EQ(S().runState, 0);
    const auto videos = recorder.Videos();
    EXPECT_EQ(videos[before].size, static_cast<unsigned>(kWidth * kHeight * 3));
}

} // namespace
} // namespace zip_sequence_capture_integration_test
