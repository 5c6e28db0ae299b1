// A framework frame on a virtual X server: shown as its own snapshot, and closed by the close
// button through WM_CLOSE.
#include <afxwinappex.h>
#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <vector>

namespace frame_display_test {
namespace {

// Notes that WM_CLOSE arrived before passing it on, so the test can tell a proper close from a
// window that just vanished.
class ClosingFrame : public CFrameWnd {
public:
    // Points at a local of the test, since the frame deletes itself and could not be asked
    // afterwards. It has to be set before a close can arrive.
    bool* closed = nullptr;

protected:
    afx_msg void OnClose() {
        *closed = true;
        // The base handler destroys the window; without this call the test's wait for the window
        // to go would run out.
        CFrameWnd::OnClose();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ClosingFrame, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class DisplayApp : public CWinApp {};

TEST(FrameDisplayIntegration, AFrameShowsAsItsSnapshotAndClosesThroughTheCloseButton) {
    zt::testing::VirtualDisplay xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb.Why();
    ASSERT_TRUE(zt::user::OpenDisplay(xvfb.Name().c_str()));
    // A second connection, separate from the framework's, reads the pixels and presses the button
    // as another X client would.
    xcb_connection_t* x = xcb_connect(xvfb.Name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));

    DisplayApp app;
    bool closed = false;
    auto* frame = new ClosingFrame; // deletes itself with its window
    frame->closed = &closed;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW));
    app.m_pMainWnd = frame;
    frame->SetWindowText(_T("Framework frame"));
    frame->MoveWindow(20, 30, 320, 240);
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    // Kept as a plain handle because frame is a dangling pointer once the window has closed.
    const HWND hwnd = frame->m_hWnd;
    const xcb_window_t native = zt::user::NativeWindowOf(hwnd);
    ASSERT_NE(native, 0u);

    std::vector<std::uint32_t> expected;
    // Drawing reaches the server with a delay, so snapshot and screen are compared afresh in each
    // round until they agree.
    EXPECT_TRUE(zt::testing::PumpUntil([&] {
        int width = 0, height = 0;
        expected = zt::testing::SnapshotPixels(hwnd, &width, &height);
        return !expected.empty() && zt::testing::ShownPixels(x, native, width, height) == expected;
    })) << "the server's picture differs from the frame's snapshot";
    EXPECT_EQ(expected.size(), 320u * 240u);

    zt::testing::PressCloseButton(x, native);
    EXPECT_TRUE(zt::testing::PumpUntil([&] { return !::IsWindow(hwnd); }));
    EXPECT_TRUE(closed);
    xcb_disconnect(x);
    zt::user::CloseDisplay();
}

} // namespace
} // namespace frame_display_test
