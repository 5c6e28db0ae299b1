/*
 * Answers a level event by reading level and threshold from the engine, scaling both by 100, and
 * setting the bar's colour, text and value on the level control.
 */
#include "ZentrigoExSV.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"

#include <cmath>

namespace {
constexpr int kVarThreshold = 143;
constexpr int kVarLevel = 145;

float FloatOf(const COleVariant& value) {
    return value.vt == VT_R4 ? value.fltVal : 0.0f;
}
} // namespace

CZentrigoExSV::~CZentrigoExSV() {
    CZentrigoExApp::ForgetPane(this, &CZentrigoExApp::m_pSV);
}

void CZentrigoExSV::OnVarEvent(int id, int) {
    if (id != kVarLevel) return;
    CZtEngineExNS::CZtEngineExLD* engine = CZentrigoExPropPack::Engine();
    if (engine == nullptr) return;
    const float level = 100.0f * FloatOf(engine->GetVar(kVarLevel, 0, VT_R4, 1));
    // Read only here, so a changed threshold shows at the next level event. A threshold of 0.8 and
    // a level of 0.5 compare 50 with 80, then 40: 0x00E0E0.
    const float threshold = 100.0f * FloatOf(engine->GetVar(kVarThreshold, 0, VT_R4, 1));
    // A level that is no number keeps the colour; its bar is empty anyway.
    if (std::isfinite(level))
        m_level.m_barColor = level >= threshold ? 0x0000E0 : level >= threshold * 0.5f ? 0x00E0E0 : 0x00E000;
    m_level.SetOverrideText(PercentText(level));
    m_level.SetChannelValue(0, LevelValue(level));
}
