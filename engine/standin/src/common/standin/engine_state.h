// What CZtEngineLD holds: the core's variables and result images, reached by the facade.
#pragma once

#include "ZtEngine.h"
#include "standin/api.h"
#include "standin/results.h"
#include "standin/variables.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

struct RGBQUAD;

struct CZtEngineLD::State {
    zt::standin::VariableStore variables;
    zt::standin::ResultImages results;
    std::atomic<std::uint32_t> frame{0};

    // Histograms a test set for a variable, answered instead of the analysed ones.
    struct ScriptedHistogram {
        std::array<int, zt::standin::ResultImages::kBins> counts{};
        float range = 0;
    };
    std::mutex scriptedLock; // guards scripted
    std::map<int, ScriptedHistogram> scripted;
};

struct ZT_STANDIN_API CZtEngineLDAccess {
    static CZtEngineLD::State& Of(CZtEngineLD& engine) { return *engine.m_state; }
};

namespace zt::standin {
// Renders the next frame (from the camera's when there is one) and updates the variables that
// follow it (frame counter, level, histogram means). Returns the ids whose value changed, in the
// order their events go out.
ZT_STANDIN_API std::vector<int> AdvanceFrame(CZtEngineLD::State& state, const SourceImage* source = nullptr);
} // namespace zt::standin
