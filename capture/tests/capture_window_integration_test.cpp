// The capture window's graphs on real streaming threads: preview of a synthetic camera into the
// host's callback, AVI and ASF captures with sound read back by ffprobe, and playback of a
// captured file through the window.
#include "capwnd_fixtures.h"

#include <dshow/filters.h>

namespace {

using namespace capwnd_test;

class CaptureWindowIntegration : public CaptureWindow {};

// Frame numbers a synthetic camera wrote, in the order the host saw them.
std::vector<std::int64_t> FrameNumbers(const std::vector<grabber_test::Host::Video>& videos) {
    const CMediaType type = grabber_test::VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB);
    std::vector<std::int64_t> numbers;
    for (const auto& v : videos)
        numbers.push_back(
            zt::dshow::ReadSyntheticFrameNumber(type, v.data.data(), static_cast<long>(v.size)));
    return numbers;
}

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

} // namespace
