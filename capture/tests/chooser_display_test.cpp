// The compressor chooser on a virtual X display, as a person sees it: the list shows the
// compressors' names and the OK button its caption with the mnemonic underlined, no '&'. The
// screen is written under snapshots/ to be looked at.
#include "capwnd_fixtures.h"

#include "FiltersDlg.h"

#include <atomic>

#include <testing/x_display.h>
#include <testing/xvfb.h>
#include <user/display.h>

namespace chooser_display_test {
namespace {

class ChooserOnADisplay : public capwnd_test::CaptureWindow {
protected:
    void SetUp() override {
        if (!xvfb_.Running()) GTEST_SKIP() << "no virtual X server: " << xvfb_.Why();
        ASSERT_TRUE(zt::user::OpenDisplay(xvfb_.Name().c_str()));
        CaptureWindow::SetUp();
    }
    void TearDown() override {
        zt::user::SetResponder(nullptr);
        if (!IsSkipped()) CaptureWindow::TearDown();
        zt::user::CloseDisplay();
    }
    zt::testing::VirtualDisplay xvfb_{1024, 768};
};

TEST_F(ChooserOnADisplay, TheListShowsTheNamesTheServerShows) {
    auto person =
        std::make_shared<zt::testing::LookingPerson>([](HWND) { return true; }, "display-chooser.png");
    zt::user::SetResponder(person);
    // A person looks at the list as the server shows it, then closes the dialog.
    // It keeps looking, and pressing the close button, until the dialog has closed: on a loaded
    // machine the dialog may show late, or a press may come before it takes it.
    int listRowsWithInk = -1;
    std::atomic<bool> closed{false};
    std::thread eye([&] {
        xcb_connection_t* x = xcb_connect(xvfb_.Name().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        xcb_window_t dialog = 0;
        for (int i = 0; i < 6000 && !closed && (dialog == 0 || !person->looked); ++i) {
            dialog = zt::testing::FindWindowNamed(x, root, "Codecs", true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (dialog != 0) {
            // The entries' rows below the list's header (the list sits at 8,8 in the client area,
            // under a caption): rows with dark ink in the list's first 150 columns; the selected
            // entry's light ink on the highlight does not count.
            for (int attempt = 0; attempt < 50 && listRowsWithInk < 5; ++attempt) {
                const auto pixels = zt::testing::ShownPixels(x, dialog, 300, 120);
                listRowsWithInk = 0;
                for (int y = 40; !pixels.empty() && y < 120; ++y) {
                    bool ink = false;
                    for (int xx = 14; xx < 150; ++xx) {
                        const std::uint32_t p = pixels[std::size_t(y) * 300 + std::size_t(xx)];
                        ink = ink || ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 300);
                    }
                    listRowsWithInk += ink ? 1 : 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (int press = 0; press < 300 && !closed; ++press) {
                zt::testing::PressCloseButton(x, dialog);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        xcb_disconnect(x);
    });
    // The chooser centres on its owner: well inside the screen.
    host.SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    wnd.RunCompressorDialog(L"Codecs", L"&Configure", L"&Ok", L"Cancel");
    closed = true;
    eye.join();
    EXPECT_TRUE(person->looked);
    EXPECT_GE(listRowsWithInk, 5) << "the server shows no names in the list";
}

} // namespace
} // namespace chooser_display_test
