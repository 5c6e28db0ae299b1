// The names the engine knows by itself: its own variables, the application information
// variables and its commands. Process-wide and constant; a core's AddId adds to its own table.
#pragma once

#include "standin/api.h"
#include "win/variant.h"

#include <string_view>
#include <vector>

namespace zt::standin {

// The engine's own variables and the ids it gives them.
enum EngineVar : int {
    ZT_VAR_RESULT_SIZE = 3, // mode 1 width, mode 2 height of the result images
    ZT_VAR_CHANNEL_MASK = 13,
    ZT_VAR_HIST_PAIR = 15, // nonzero: the B pair of histogram variables
    ZT_VAR_BT_STEP = 24,
    ZT_VAR_NEW_RESULT = 47, // frame counter, raised with every result
    ZT_VAR_NEW_RESULT2 = 48,
    ZT_VAR_NEW_CAPTURE = 49,
    ZT_VAR_CHQ_EVENT = 61,
    ZT_VAR_PAUSE = 62,
    ZT_VAR_LDR = 107, // mode 1 fraction of 1, mode 2 verdict text
    ZT_VAR_HIST_AMP = 108,
    ZT_VAR_HIST_AMP_B = 109,
    ZT_VAR_HIST_FREQ = 120,
    ZT_VAR_HIST_FREQ_B = 121,
    ZT_VAR_HIST_AMP2 = 126,
    ZT_VAR_HIST_FREQ2 = 127,
    ZT_VAR_SPECTRUM = 128,
    ZT_VAR_LEVEL_THRESHOLD = 143,
    ZT_VAR_LEVEL = 145,
    ZT_VAR_NERVOUS = 169,
    ZT_VAR_PE_SUMMARY1 = 214,
    ZT_VAR_PE_SUMMARY2 = 215,
    ZT_VAR_PRESSURE = 246,
    ZT_VAR_AGGRESSIVE = 247,
    ZT_VAR_HTTP_STORAGE_URL = 300,
};

struct NamedId {
    int id;
    const wchar_t* tag;
};

// Engine variables, application information variables and commands, by tag.
ZT_STANDIN_API int KnownTagId(std::wstring_view tag);
// The tag of an engine or application information variable; NULL for others.
ZT_STANDIN_API const wchar_t* KnownVariableTag(int id);
// A decimal text (optional sign, digits, nothing else, within int): its number.
ZT_STANDIN_API bool ParseDecimalTag(std::wstring_view tag, int& id);

struct VarDefault {
    int id;
    int mode;
    VARTYPE vt;
    double number;
    const wchar_t* text;
};
ZT_STANDIN_API const std::vector<VarDefault>& EngineDefaults();

} // namespace zt::standin
