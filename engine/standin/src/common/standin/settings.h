// The engine's own settings: the variables it keeps between runs, stored through the program's
// settings store (section "Engine" below the core's path, one entry per variable tag) and exported to and imported
// from settings files.
#pragma once

#include "ZtEngineEx.h"
#include "standin/api.h"

#include <string>
#include <utility>
#include <vector>

namespace zt::standin {

// The section of the kept variables in settings files.
ZT_STANDIN_API const wchar_t* KeptSection();
// Their section in the settings store: below the core's path that the program gives
// (GetCoreRegPath), "Engine" when that path is not below the settings base.
ZT_STANDIN_API std::wstring CoreKeptSection(CZtEngineExNS::CZtEngineExRegInterface& reg);
// (entry, value as text) of every kept variable.
ZT_STANDIN_API std::vector<std::pair<std::wstring, std::wstring>>
KeptEntries(CZtEngineExNS::CZtEngineExLD::Impl& core);
// Puts a kept variable from its entry and text; false for another entry or a text that does not
// convert to the variable's type.
ZT_STANDIN_API bool PutKeptEntry(CZtEngineExNS::CZtEngineExLD::Impl& core, std::wstring_view entry,
                                 const std::wstring& text);

// Reads the kept variables through the settings store into the core's variables.
ZT_STANDIN_API void LoadKeptVariables(CZtEngineExNS::CZtEngineExLD::Impl& core);
// Writes the kept variables through the settings store.
ZT_STANDIN_API void SaveKeptVariables(CZtEngineExNS::CZtEngineExLD::Impl& core);

} // namespace zt::standin
