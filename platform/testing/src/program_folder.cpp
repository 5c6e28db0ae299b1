/*
 * Creates an empty program file in a folder and makes it the program path override until
 * destruction clears it.
 */
#include "testing/program_folder.h"

#include "win/module.h"

#include <fstream>

namespace zt::testing {

ProgramFolder::ProgramFolder(const std::string& programName) : program_(folder_ / programName) {
    std::ofstream(program_).close();
    zt::win::SetProgramPathOverride(program_.string());
}

ProgramFolder::~ProgramFolder() {
    zt::win::SetProgramPathOverride({});
}

} // namespace zt::testing
