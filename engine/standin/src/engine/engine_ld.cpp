/*
 * Answers the engine's read calls for one core and moves that core on by one frame. Each getter is
 * a thin step into the shared State: variables come from its variable store, pictures and
 * statistics from its result images, and a scripted histogram, when there is one, replaces the
 * measured one. AdvanceFrame is the writing side: it renders the next frame, derives level and
 * change from it, stores them as variables and returns the ids whose values moved. A caller that
 * reads pixels takes LockResult first and gives the handle back afterwards, because the next frame
 * waits for it.
 */
#include "ZtEngine.h"

#include "gdi/bitmap_types.h"
#include "standin/engine_state.h"
#include "standin/names.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace zt::standin;

namespace {

// Reported as the range of a histogram, and halved to 12.5 as the range of a spectrum.
constexpr float kFramesPerSecond = 25.0f;

// The three ids served from the frame-to-frame change; the next helper lists those served from
// brightness. An id in neither group gets no histogram.
bool IsChangeHistogram(int id) {
    return id == ZT_VAR_HIST_AMP || id == ZT_VAR_HIST_AMP_B || id == ZT_VAR_HIST_AMP2;
}
bool IsBrightnessHistogram(int id) {
    return id == ZT_VAR_HIST_FREQ || id == ZT_VAR_HIST_FREQ_B || id == ZT_VAR_HIST_FREQ2;
}

// A hue wheel: direction colours for the chart plug-ins.
std::array<RGBQUAD, 256> MakePalette() {
    std::array<RGBQUAD, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        // The wheel has six sectors, so h runs from 0 to just under 6. For i = 64, h is 1.5:
        // sector 1, f 0.5, down 127, which gives red 127, green 255, blue 0.
        const double h = i / 256.0 * 6.0;
        const int sector = static_cast<int>(h);
        const double f = h - sector;
        auto up = static_cast<BYTE>(255 * f), down = static_cast<BYTE>(255 * (1 - f));
        BYTE r = 0, g = 0, b = 0;
        switch (sector) {
        case 0:
            r = 255, g = up;
            break;
        case 1:
            r = down, g = 255;
            break;
        case 2:
            g = 255, b = up;
            break;
        case 3:
            g = down, b = 255;
            break;
        case 4:
            r = up, b = 255;
            break;
        default:
            r = 255, b = down;
            break;
        }
        // RGBQUAD holds blue first, then green and red.
        palette[static_cast<size_t>(i)] = RGBQUAD{b, g, r, 0};
    }
    return palette;
}

} // namespace

CZtEngineLD::CZtEngineLD() : m_state(std::make_unique<State>()) {}
// Defaulted in this source file, where State is a complete type, as deleting it through the smart
// pointer needs.
CZtEngineLD::~CZtEngineLD() = default;

float CZtEngineLD::GetF1(int id) {
    return m_state->variables.GetFloat(id);
}

int CZtEngineLD::GetI1(int id) {
    return m_state->variables.GetInt(id);
}

const wchar_t* CZtEngineLD::GetStr(int id) {
    return m_state->variables.KeptText(id);
}

// Stores index 0, mode 1, the slot GetF1 reads. Whether the value changed is not passed on, and no
// event is raised from here.
void CZtEngineLD::PutF1(int id, float value) {
    m_state->variables.Put(id, 0, 1, COleVariant(value));
}

bool CZtEngineLD::GetResultPtr(int channel, void** bits, int* width, int* height) {
    return m_state->results.Get(channel, bits, width, height);
}

// One entry for both directions: with `lock` true the handle argument is ignored and a new handle
// comes back, otherwise the handle is released and the answer is NULL.
void* CZtEngineLD::LockResult(bool lock, void* handle) {
    if (lock) return m_state->results.Lock();
    m_state->results.Unlock(handle);
    return nullptr;
}

// `counts` needs room for 256 numbers; `range` may be NULL. A return of 0 means that nothing was
// written.
int CZtEngineLD::GetStatHist(int id, int* counts, float* range, int) {
    if (counts == nullptr || (!IsChangeHistogram(id) && !IsBrightnessHistogram(id))) return 0;
    {
        // A scripted histogram wins over the measured one. The lock ends with this block, so it is
        // not held while the result images take their own.
        std::lock_guard hold(m_state->scriptedLock);
        auto it = m_state->scripted.find(id);
        if (it != m_state->scripted.end()) {
            std::copy(it->second.counts.begin(), it->second.counts.end(), counts);
            if (range != nullptr) *range = it->second.range;
            return ResultImages::kBins;
        }
    }
    const auto bins = IsChangeHistogram(id) ? m_state->results.Change() : m_state->results.Brightness();
    std::copy(bins.begin(), bins.end(), counts);
    if (range != nullptr) *range = kFramesPerSecond;
    return ResultImages::kBins;
}

// The id only decides whether there is an answer: every accepted id gets the same spectrum, that
// of the level history.
int CZtEngineLD::GetStatHistFFT(int id, float* values, float* range, int) {
    if (values == nullptr || (!IsChangeHistogram(id) && !IsBrightnessHistogram(id))) return 0;
    const auto spectrum = m_state->results.Spectrum();
    std::copy(spectrum.begin(), spectrum.end(), values);
    // Half the sampling rate is the highest frequency that one level per frame can show.
    if (range != nullptr) *range = kFramesPerSecond / 2;
    return ResultImages::kBins;
}

const wchar_t* CZtEngineLD::Tag(int id) {
    return KnownVariableTag(id);
}

RGBQUAD* CZtEngineLD::GetPal() {
    // Built once, on the first call, and shared by all engines in the process, so a write through
    // the returned pointer shows everywhere.
    static std::array<RGBQUAD, 256> palette = MakePalette();
    return palette.data();
}

namespace zt::standin {

// Raises no events itself; the returned ids are in the order they were stored, for the caller to
// raise.
std::vector<int> AdvanceFrame(CZtEngineLD::State& state, const SourceImage* source) {
    auto& vars = state.variables;
    const std::uint32_t frame = ++state.frame;
    const int width = vars.GetInt(ZT_VAR_RESULT_SIZE, 0, 1);
    const int height = vars.GetInt(ZT_VAR_RESULT_SIZE, 0, 2);
    const auto mask = static_cast<unsigned>(vars.GetInt(ZT_VAR_CHANNEL_MASK));
    // The core id is the seed, so cores draw different scenes. Render waits for readers, so a
    // thread that still holds a handle from LockResult would wait here for ever.
    state.results.Render(frame, width, height, mask, vars.GetInt(ZT_INFO_CORE_ID), source);

    const float level = state.results.Level();
    std::vector<int> changed;
    // Put reports whether the stored value differs, so a steady value adds no id.
    auto put = [&](int id, const COleVariant& value) {
        if (vars.Put(id, 0, 1, value)) changed.push_back(id);
    };
    put(ZT_VAR_LEVEL, COleVariant(level));
    float mean = 0;
    const auto change = state.results.Change();
    long total = 0;
    for (size_t i = 0; i < change.size(); ++i) {
        mean += static_cast<float>(i) * static_cast<float>(change[i]);
        total += change[i];
    }
    // The mean change per pixel as a fraction of 1. With 75 pixels unchanged and 25 changed by 51,
    // that is 1275 / 100 / 255 = 0.05. An empty histogram, as after the first frame, gives 0
    // instead of a division by zero.
    mean = total > 0 ? mean / static_cast<float>(total) / 255.0f : 0.0f;
    put(ZT_VAR_HIST_AMP, COleVariant(mean));
    put(ZT_VAR_HIST_FREQ, COleVariant(level));
    // A fraction of 1, to a thousandth (the detector's panes show it as a percentage).
    put(ZT_VAR_LDR, COleVariant(std::round(level * 1000.0f) / 1000.0f));
    // The frame counter goes last: its event tells readers that a whole new result is there.
    put(ZT_VAR_NEW_RESULT, COleVariant(static_cast<int>(frame), VT_INT));
    return changed;
}

} // namespace zt::standin
