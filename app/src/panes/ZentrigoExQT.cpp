/*
 * Turns engine variable events into the state of the level control set up by the LDR pane. Channel
 * 0 carries the test value with its text and label, channel 1 the progress. An event only triggers
 * an update: the values are read afresh from the engine, and without an engine the display stays
 * as it is.
 */
#include "ZentrigoExQT.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <cmath>

namespace {
constexpr int kVarCheckEvent = 61;
constexpr int kVarProgress = 10005;
constexpr int kVarTestValue = 10115;
constexpr int kVarTestType = 10116;
constexpr int kVarTestQuality = 10117;

float FloatOf(const COleVariant& value) {
    return value.vt == VT_R4 ? value.fltVal : 0.0f;
}
int IntOf(const COleVariant& value) {
    return value.vt == VT_INT || value.vt == VT_I4 ? value.intVal : 0;
}
} // namespace

CZentrigoExQT::CZentrigoExQT(CDockablePaneZT::CPropertiesPack* pack, int paneId)
    : CZentrigoExLDR(pack, paneId, 2) {
    // The map is set before any event can read it.
    m_level.m_colorMap = {{0.0f, 0x0000E0}, {50.0f, 0x00E0E0}, {80.0f, 0x00E000}};
    m_level.m_hatchColor = 0xE04040;
}

CZentrigoExQT::~CZentrigoExQT() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pQT);
}

void CZentrigoExQT::ConfigureLevel() {
    CZentrigoExLDR::ConfigureLevel();
    m_level.SetChannelRange(1, 0.0f, 100.0f);
}

void CZentrigoExQT::OnVarEvent(int id, int) {
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return;
    // The type is no trigger itself, so a changed type shows with the next of these three events.
    if (id == kVarCheckEvent || id == kVarTestValue || id == kVarTestQuality) {
        const float value = FloatOf(engine->GetVar(kVarTestValue, 0, VT_R4, 1));
        const int type = IntOf(engine->GetVar(kVarTestType, 0, VT_INT, 1));
        m_level.SetOverrideText(PercentText(value));
        m_level.SetChannelValue(0, LevelValue(value));
        CStringW label;
        // A type outside 1 to 3, or the 0 that IntOf gives for another variant type, clears the
        // earlier label.
        if (type >= 1 && type <= 3) label.Format(L"%d", type);
        m_level.SetLabel(label);
    } else if (id == kVarProgress) {
        // A fraction: 0.25 becomes 25 on channel 1.
        const float progress = FloatOf(engine->GetVar(kVarProgress, 0, VT_R4, 1));
        // A progress that is no number shows no overlay, as a finished one.
        m_level.SetChannelValue(1, std::isfinite(progress) && progress < 1.0f ? progress * 100.0f : 0.0f);
    }
}
