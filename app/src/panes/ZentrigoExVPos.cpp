/*
 * Polls the engine every 100 ms to keep the slider in step with it. Scrolling the slider does not
 * write the position: it pauses the video and leaves a request in m_nPendingSeek, which the next
 * timer tick sends before it reads length and position back. The engine's seconds become whole
 * milliseconds, the slider's unit, and turn back into seconds for a seek. The button shows the
 * position as its text and switches between playing and paused.
 */
#include "ZentrigoExVPos.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kVarVideoLength = 10053;   // seconds
constexpr int kVarVideoPosition = 10054; // seconds; written to seek
constexpr int kVarVideoState = 10055;    // 1 playing, 2 paused
constexpr int kPlaying = 1, kPaused = 2;

float Seconds(int id) {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return 0.0f;
    const COleVariant value = engine->GetVar(id, 0, VT_R4, 1);
    return value.vt == VT_R4 ? value.fltVal : 0.0f;
}

int Milliseconds(int id) {
    // Rounded, not cut: 0.7 as a float lies just below 0.7 and would otherwise give 699 instead of
    // 700.
    return static_cast<int>(std::lround(static_cast<double>(Seconds(id)) * 1000.0));
}

int State() {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return 0;
    const COleVariant value = engine->GetVar(kVarVideoState, 0, VT_INT, 1);
    // Without a usable answer the state is 0, neither playing nor paused, and the button then asks
    // for a pause.
    return value.vt == VT_INT ? value.intVal : 0;
}

void PutState(int state) {
    if (CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine())
        engine->PutVar(kVarVideoState, 0, COleVariant(static_cast<long>(state), VT_I4), 1);
}
} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExVPos, CDockablePaneZT::CPropertiesWndBase)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_ERASEBKGND()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_COMMAND(CZentrigoExVPos::kButtonId, OnPlayPause)
ON_UPDATE_COMMAND_UI(CZentrigoExVPos::kButtonId, OnUpdatePlayPause)
END_MESSAGE_MAP()

CZentrigoExVPos::CZentrigoExVPos(CDockablePaneZT::CPropertiesPack* pack, int paneId)
    : CPropertiesWndBase(pack, paneId) {}

CZentrigoExVPos::~CZentrigoExVPos() {
    Leave();
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pVPos);
}

int CZentrigoExVPos::OnCreate(LPCREATESTRUCT cs) {
    if (CPropertiesWndBase::OnCreate(cs) == -1) return -1;
    m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_TOOLTIPS, CRect(0, 0, 1, 1), this, kSliderId);
    // One tick mark a second, as the range is in milliseconds.
    m_slider.SetTicFreq(1000);
    // Disabled until UpdatePosition reads a length above 0.
    m_slider.EnableWindow(FALSE);
    m_button.Create(L"[]", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | BS_CENTER | BS_VCENTER,
                    CRect(0, 0, 1, 1), this, kButtonId);
    SetTimer(kTimerPosition, 100, nullptr);
    LayoutControls();
    // Whole now; the engines already run while panes are made.
    Join();
    return 0;
}

void CZentrigoExVPos::OnDestroy() {
    Leave();
    CPropertiesWndBase::OnDestroy();
}

void CZentrigoExVPos::OnSize(UINT type, int cx, int cy) {
    CPropertiesWndBase::OnSize(type, cx, cy);
    LayoutControls();
}

void CZentrigoExVPos::OnMove(int x, int y) {
    CPropertiesWndBase::OnMove(x, y);
    LayoutControls();
}

BOOL CZentrigoExVPos::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

void CZentrigoExVPos::LayoutControls() {
    if (GetSafeHwnd() == nullptr || m_slider.GetSafeHwnd() == nullptr || m_button.GetSafeHwnd() == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    if (h < w) {
        m_slider.ModifyStyle(TBS_VERT, 0);
        // Wide pane: the button sits at the right, at least 100 wide, and the slider gets the
        // rest. A pane of 300 by 40 gives 100 and 200.
        const int b = h <= 100 ? 100 : h;
        m_button.MoveWindow(client.right - b, client.top, b, h, TRUE);
        m_slider.MoveWindow(client.left, client.top, std::max(0, w - b), h, TRUE);
    } else {
        m_slider.ModifyStyle(0, TBS_VERT);
        // Tall or square pane: the button sits on top, at least 30 high. A pane of 40 by 300
        // leaves 260 for the slider.
        const int b = w <= 30 ? 30 : w;
        m_button.MoveWindow(client.left, client.top, w, b, TRUE);
        m_slider.MoveWindow(client.left, client.top + b, w, std::max(0, h - b), TRUE);
    }
}

void CZentrigoExVPos::OnPaneTimer(UINT_PTR id) {
    // The position follows the engine also while the pane is busy.
    if (id == kTimerPosition) {
        UpdatePosition();
        return;
    }
    CPropertiesWndBase::OnPaneTimer(id);
}

void CZentrigoExVPos::UpdatePosition() {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    // Only a finished move is sent, 1500 as 1.5 seconds; kTracking is negative and stays. Without
    // an engine the request is dropped.
    if (m_nPendingSeek >= 0) {
        if (engine != nullptr)
            engine->PutVar(kVarVideoPosition, 0, COleVariant(static_cast<float>(m_nPendingSeek) / 1000.0f),
                           1);
        m_nPendingSeek = kIdle;
    }
    const int length = Milliseconds(kVarVideoLength);
    const int position = Milliseconds(kVarVideoPosition);
    if (m_slider.GetSafeHwnd() == nullptr) return;
    m_slider.EnableWindow(length > 0);
    // Another length means another scale, so the slider restarts at 0 before it takes the position
    // below.
    if (m_slider.GetRangeMax() != length) {
        m_slider.SetRange(0, length, FALSE);
        m_slider.SetPos(0);
        m_slider.UpdateWindow();
    }
    // While the operator drags, the slider is not pulled back to the engine's position.
    if (position != m_slider.GetPos() && m_nPendingSeek == kIdle && position <= length)
        m_slider.SetPos(position);
}

void CZentrigoExVPos::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
    OnSliderScroll(code, bar);
    CPropertiesWndBase::OnHScroll(code, position, bar);
}

void CZentrigoExVPos::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
    OnSliderScroll(code, bar);
    CPropertiesWndBase::OnVScroll(code, position, bar);
}

void CZentrigoExVPos::OnSliderScroll(UINT code, CScrollBar* bar) {
    // Only this pane's slider counts; other scroll messages just go on to the base class.
    if (bar == nullptr || bar->GetSafeHwnd() != m_slider.GetSafeHwnd() || m_slider.GetSafeHwnd() == nullptr)
        return;
    if (code == TB_ENDTRACK) {
        m_nPendingSeek = m_slider.GetPos();
        return;
    }
    // Replaces a seek that no tick has sent yet. The video stays paused after the seek until the
    // button is pressed.
    m_nPendingSeek = kTracking;
    PutState(kPaused);
}

void CZentrigoExVPos::OnPlayPause() {
    PutState(State() == kPaused ? kPlaying : kPaused);
}

void CZentrigoExVPos::OnUpdateCmdUI(CFrameWnd*, BOOL disableIfNoHandler) {
    // The button's state comes from this pane's own handlers.
    UpdateDialogControls(this, disableIfNoHandler);
}

void CZentrigoExVPos::OnUpdatePlayPause(CCmdUI* cmdUI) {
    CStringW text;
    text.Format(L"%0.3f", static_cast<double>(Milliseconds(kVarVideoPosition)) / 1000.0);
    cmdUI->SetText(text);
    cmdUI->Enable(Milliseconds(kVarVideoLength) > 0);
    cmdUI->SetCheck(State() == kPaused ? 1 : 0);
}
