/*
 * Connects the model to a window and to the host's threads. Whichever call needs the model first
 * creates it, and later calls are forwarded to it. Updates travel from the host through the model
 * and back to the virtual OnHistUpdate, on the calling thread. Painting is decoupled from that:
 * changes are only counted, and the timer redraws the window when it finds a new count.
 */
#include "ZtStaticHist.h"

#include "StaticHistModel.h"

#include <algorithm>
#include <memory>

namespace {
constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintMs = 40;
constexpr unsigned long kMaxTimerMs = 0x7FFFFFFF; // the longest period the window system takes
constexpr COLORREF kNoModelColour = RGB(0, 255, 255);

// The model's questions go to the window's virtual OnHistUpdate, which the host overrides.
class WindowOwner final : public IStaticHistOwner {
public:
    explicit WindowOwner(CZtStaticHist* window) : m_window(window) {}
    void OnHistUpdate(int a, int b, unsigned* counts, float* value) override {
        m_window->OnHistUpdate(a, b, counts, value);
    }

private:
    CZtStaticHist* m_window; // owns the model that owns this; outlives both
};
} // namespace

IMPLEMENT_DYNAMIC(CZtStaticHist, CWnd)

BEGIN_MESSAGE_MAP(CZtStaticHist, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CZtStaticHist::CZtStaticHist() = default;

CZtStaticHist::~CZtStaticHist() {
    // The window goes first: its handlers use the model.
    DestroyWindow();
    // No other thread may still be using the model here, for instance inside UpdateHists.
    delete m_pModel.exchange(nullptr);
}

CStaticHistModel* CZtStaticHist::EnsureModel() {
    CStaticHistModel* model = GetModel();
    if (model != nullptr) {
        return model;
    }
    auto fresh = std::make_unique<CStaticHistModel>(std::make_unique<WindowOwner>(this));
    // Only one thread can replace the null. For a loser the exchange loads the winner's pointer
    // into model, and its own fresh model is freed on return.
    if (m_pModel.compare_exchange_strong(model, fresh.get(), std::memory_order_acq_rel)) {
        return fresh.release();
    }
    return model; // another thread made it first
}

bool CZtStaticHist::AddHist(int a, int b) {
    return EnsureModel()->AddHist(a, b);
}

// Leaves the counts as they are; without an override they stay 0 and no line is drawn.
void CZtStaticHist::OnHistUpdate(int, int, unsigned*, float*) {}

void CZtStaticHist::UpdateHists() {
    EnsureModel()->UpdateHists();
}

bool CZtStaticHist::StartUpdate(bool on, unsigned long ms) {
    CStaticHistModel* model = EnsureModel();
    if (GetSafeHwnd() == nullptr) {
        return false;
    }
    if (on) {
        // Reusing the id replaces the running timer's period instead of adding a second timer.
        SetTimer(kRepaintTimer, static_cast<UINT>(std::min<unsigned long>(ms, kMaxTimerMs)), nullptr);
    } else {
        KillTimer(kRepaintTimer);
    }
    // Makes the first tick repaint. After a stop, the change stays pending until the timer runs
    // again.
    model->CountChange();
    return true;
}

void CZtStaticHist::SetPal(RGBQUAD* palette) {
    EnsureModel()->SetPal(palette);
}

bool CZtStaticHist::Draw(CDC* dc, const CRect& rect) {
    if (dc == nullptr) {
        return false;
    }
    // Drawing never creates the model, hence GetModel and not EnsureModel.
    CStaticHistModel* model = GetModel();
    if (model == nullptr) {
        dc->FillSolidRect(&rect, kNoModelColour);
        return false;
    }
    model->Draw(dc, rect);
    return true;
}

int CZtStaticHist::OnCreate(LPCREATESTRUCT cs) {
    // Makes MFC use this library's module state while the handler runs.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CStaticHistModel* model = EnsureModel();
    if (CWnd::OnCreate(cs) == -1) {
        return -1;
    }
    model->CountChange();
    SetTimer(kRepaintTimer, kRepaintMs, nullptr);
    return 0;
}

void CZtStaticHist::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (CStaticHistModel* model = GetModel()) {
        // The bands depend on the client area, but counting suffices: several size messages
        // between two ticks cost one timer repaint.
        model->CountChange();
    }
}

void CZtStaticHist::OnPaint() {
    // Constructed even without a model, because it validates the window; otherwise WM_PAINT would
    // keep coming.
    CPaintDC dc(this);
    if (CStaticHistModel* model = GetModel()) {
        CRect client;
        GetClientRect(&client);
        model->Draw(&dc, client);
    }
}

void CZtStaticHist::OnTimer(UINT_PTR id) {
    CStaticHistModel* model = GetModel();
    if (model == nullptr) {
        CWnd::OnTimer(id);
        return;
    }
    // The id is tested first so that another timer's tick does not use up the change.
    if (id == kRepaintTimer && model->TakeChange()) {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}
