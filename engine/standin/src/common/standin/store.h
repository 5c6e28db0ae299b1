// The whole settings store of the program (every key and value below the engine's registry
// base), written into a settings file and read back from one. A file is checked whole before
// anything of it is written, so a damaged file changes nothing.
#pragma once

#include "standin/api.h"

#include <pugixml.hpp>

#include <string>

namespace zt::standin {

// Appends one <store key="..." name="..." type="...">data</store> element per value below
// HKEY_CURRENT_USER\Software\<base>; keys are relative to it.
ZT_STANDIN_API void ExportStore(const std::wstring& base, pugi::xml_node root);
// Checks every <store> element of root; false (and nothing written) when one does not fit.
ZT_STANDIN_API bool CheckStore(pugi::xml_node root);
// Writes every <store> element of a checked root back below the base.
ZT_STANDIN_API void ImportStore(const std::wstring& base, pugi::xml_node root);

} // namespace zt::standin
