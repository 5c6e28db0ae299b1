#include "ZentrigoExLDR.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <ZtEngine.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kVarDetector = 107;
constexpr COLORREF kRed = 0x0000E0, kYellow = 0x00E0E0, kGreen = 0x00E000, kWhite = 0xFFFFFF;
} // namespace

BEGIN_MESSAGE_MAP(CZentrigoExLDR, CDockablePaneZT::CPropertiesWndBase)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_MOVE()
END_MESSAGE_MAP()

CZentrigoExLDR::CZentrigoExLDR(CDockablePaneZT::CPropertiesPack* pack, int paneId, int channels)
    : CPropertiesWndBase(pack, paneId), m_level(channels) {}

CZentrigoExLDR::~CZentrigoExLDR() {
    // No event walk may reach the level control while it goes.
    Leave();
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pLDR);
}

void CZentrigoExLDR::OnDestroy() {
    // Before the destructors of the SV and QT panes run, whose reactions share this listener.
    Leave();
    CPropertiesWndBase::OnDestroy();
}

int CZentrigoExLDR::OnCreate(LPCREATESTRUCT cs) {
    if (CPropertiesWndBase::OnCreate(cs) == -1) return -1;
    CRect client;
    GetClientRect(&client);
    m_level.Create(L"", WS_CHILD | WS_VISIBLE, client, this, 0);
    ConfigureLevel();
    // Only now is the whole pane built, also an SV or QT pane: the engines run while panes are
    // made, and their events reach the pane from here on.
    Join();
    return 0;
}

void CZentrigoExLDR::ConfigureLevel() {
    m_level.SetChannelRange(0, 0.0f, 100.0f);
    m_level.m_valueFormat = L"%0.0f %%";
    m_level.m_barColor = kRed;
    m_level.SetOverrideText(L"");
    m_level.m_stepLookup = true;
    m_level.m_tallLabelFactor = 2.0f;
}

void CZentrigoExLDR::OnSize(UINT type, int cx, int cy) {
    CPropertiesWndBase::OnSize(type, cx, cy);
    FitLevelControl();
}

void CZentrigoExLDR::OnMove(int x, int y) {
    CPropertiesWndBase::OnMove(x, y);
    FitLevelControl();
}

void CZentrigoExLDR::FitLevelControl() {
    if (GetSafeHwnd() == nullptr || m_level.GetSafeHwnd() == nullptr) return;
    CRect client;
    GetClientRect(&client);
    m_level.MoveWindow(&client, TRUE);
}

void CZentrigoExLDR::OnVarEvent(int id, int) {
    if (id != kVarDetector) return;
    CZtEngineExNS::CZtEngineExLD* facade = CZentrigoExPropPack::Engine();
    CZtEngineLD* engine = facade != nullptr ? facade->GetEngine() : nullptr;
    if (engine == nullptr) return;
    const float value = engine->GetF1(kVarDetector);
    const wchar_t* got = engine->GetStr(kVarDetector);
    // A copy: the engine's text may be replaced by later values.
    const CStringW text(got != nullptr ? got : L"");
    if (!text.IsEmpty()) {
        const COLORREF colour = text == L"NDI" ? kGreen : text == L"DI" ? kRed : kYellow;
        m_level.m_bkColor = colour;
        m_level.m_barColor = colour;
        m_level.SetOverrideText(text);
        m_level.SetChannelRange(0, 0.0f, 0.0f);
        m_level.SetChannelValue(0, 0.0f);
        return;
    }
    const float percent = value * 100.0f;
    m_level.SetOverrideText(PercentText(percent));
    m_level.m_barColor = kRed;
    m_level.m_bkColor = kWhite;
    m_level.SetChannelRange(0, 0.0f, 100.0f);
    m_level.SetChannelValue(0, LevelValue(percent));
}

CStringW CZentrigoExLDR::PercentText(float percent) {
    CStringW text;
    if (!std::isfinite(percent)) return text;
    const double whole =
        std::clamp<double>(percent, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    text.Format(L"%i%%", static_cast<int>(whole));
    return text;
}

float CZentrigoExLDR::LevelValue(float value) {
    return std::isfinite(value) ? value : std::numeric_limits<float>::quiet_NaN();
}
