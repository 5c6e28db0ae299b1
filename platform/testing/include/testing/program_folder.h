// A program folder of the test's own: GetModuleFileName(NULL) reports a program file in a fresh
// temporary folder until the object goes, so code that finds its files next to the program finds
// them there. One at a time per process.
#pragma once

#include "testing/tempdir.h"

#include <filesystem>
#include <string>

namespace zt::testing {

class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& programName = "ZentrigoEx");
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }
    // The program file (an empty file) the layer reports.
    const std::filesystem::path& program() const { return program_; }

private:
    TempDir folder_;
    std::filesystem::path program_;
};

} // namespace zt::testing
