// Result codes of the media runtime that callers compare against.
#pragma once

#include "win/types.h"

constexpr HRESULT VFW_S_NO_MORE_ITEMS = zt_hr(0x00040103);
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = zt_hr(0x00040237);
constexpr HRESULT VFW_S_NOPREVIEWPIN = zt_hr(0x0004027E);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = zt_hr(0x80040249);
