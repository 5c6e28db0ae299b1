/*
 * Sets up and tears down what the pane tests run in. StartApp comes first, because LoadFrame
 * stores the frame in the application object. Creating the frame's window runs OnCreate, which
 * loads and docks the panes; ShowFrame then advances the manual clock so that they are laid out.
 */
#include "pane_fixture.h"

#include <standin/script.h>

namespace app_test {

BOOL PaneFrame::PreCreateWindow(CREATESTRUCT& cs) {
    CFrameWndEx::PreCreateWindow(cs);
    // Set after the base call, so the test's size and the origin win over whatever it put there.
    cs.x = 0;
    cs.y = 0;
    cs.cx = size_.cx;
    cs.cy = size_.cy;
    return TRUE;
}

int PaneFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWndEx::OnCreate(cs) == -1) return -1;
    // AFX_IDW_PANE_FIRST makes this the view that fills the area the docked panes leave free.
    if (withView_ &&
        !view.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1)),
                       L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, AFX_IDW_PANE_FIRST))
        return -1;
    EnableDocking(CBRS_ALIGN_ANY);
    pack.SetFrame(this);
    pack.Load(config_.wstring().c_str());
    pack.DockPanes();
    return 0;
}

BEGIN_MESSAGE_MAP(PaneFrame, CFrameWndEx)
ON_WM_CREATE()
END_MESSAGE_MAP()

void PaneFixture::UseProgramFolderWithFont() {
    program_.emplace();
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", *program_ / "ARIALUNI.TTF");
}

void PaneFixture::StartApp(const wchar_t* registryKey) {
    app_ = std::make_unique<CZentrigoExApp>();
    app_->SetRegistryKey(registryKey);
    app_->m_nStartupDone = 1;
    app_->RaiseStarted(); // settings writes are open
    zt::standin::script::SetRunFolder(Engine(), folder_.path());
}

bool PaneFixture::LoadFrame(CSize size, bool withView) {
    frame_ = new PaneFrame(size, config_, withView);
    if (!frame_->LoadFrame(131, WS_OVERLAPPEDWINDOW)) {
        ADD_FAILURE() << "the pane frame was not created";
        return false;
    }
    frameWnd_ = frame_->m_hWnd;
    app_->m_pMainWnd = frame_;
    return true;
}

void PaneFixture::ShowFrame() {
    frame_->ShowWindow(SW_SHOW);
    frame_->RecalcLayout();
    // The containers lay out after the panes' layout timer.
    zt::testing::AdvanceAndPump(clock_, 250);
}

void PaneFixture::TearDown() {
    // The frame deletes itself with its window, so the saved handle is tested instead of reading
    // through frame_; after a failed LoadFrame it is still null.
    if (frame_ != nullptr && ::IsWindow(frameWnd_)) frame_->DestroyWindow();
    zt::testing::PumpUntilIdle();
    if (app_) app_->m_pMainWnd = nullptr;
}

} // namespace app_test
