// A framework frame on a virtual X server: shown as its own snapshot, and closed by the close
// button through WM_CLOSE.
#include <afxwinappex.h>
#include <testing/xvfb.h>
#include <user/display.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace frame_display_test {

class ClosingFrame : public CFrameWnd {
public:
    bool* closed = nullptr;

protected:
    afx_msg void OnClose() {
        *closed = true;
        CFrameWnd::OnClose();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ClosingFrame, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class DisplayApp : public CWinApp {};

bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

TEST(FrameDisplayIntegration, AFrameShowsAsItsSnapshotAndClosesThroughTheCloseButton) {
    zt::testing::VirtualDisplay xvfb;
    if (!xvfb.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb.Why();
    ASSERT_TRUE(zt::user::OpenDisplay(xvfb.Name().c_str()));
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
    const HWND hwnd = frame->m_hWnd;
    const xcb_window_t native = zt::user::NativeWindowOf(hwnd);
    ASSERT_NE(native, 0u);

    std::vector<std::uint32_t> expected, shown;
    EXPECT_TRUE(PumpUntil([&] {
        auto snapshot = zt::user::Snapshot(hwnd);
        if (!snapshot) return false;
        const int width = snapshot->Width(), height = std::abs(snapshot->Height());
        expected.clear();
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(snapshot->Row(y));
            expected.insert(expected.end(), row, row + width);
        }
        auto* image = xcb_get_image_reply(x,
                                          xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, native, 0, 0,
                                                        std::uint16_t(width), std::uint16_t(height), ~0u),
                                          nullptr);
        if (!image) return false;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        shown.assign(data, data + expected.size());
        std::free(image);
        for (auto& p : shown)
            p &= 0xFFFFFF;
        return shown == expected;
    })) << "the server's picture differs from the frame's snapshot";
    EXPECT_EQ(expected.size(), 320u * 240u);

    auto atom = [&](const char* name) {
        auto* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.window = native;
    ev.type = atom("WM_PROTOCOLS");
    ev.format = 32;
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    xcb_send_event(x, 0, native, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(x);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }));
    EXPECT_TRUE(closed);
    xcb_disconnect(x);
    zt::user::CloseDisplay();
}

} // namespace frame_display_test
