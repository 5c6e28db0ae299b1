/*
 * Looks up paths by name in a text file of name=path lines that lies beside the running program
 * and is called after it, with .paths appended. The file is read once, at the first lookup, and
 * kept for the life of the process. A name it lacks throws.
 */
#include "testing/build_paths.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace zt::testing {

namespace {

struct PathFile {
    std::filesystem::path file;
    std::map<std::string, std::filesystem::path, std::less<>> paths;
};

PathFile ReadPathFile() {
    PathFile result;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return result;
    result.file = program.string() + ".paths";
    std::ifstream in(result.file);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so the path may contain others; for a repeated name emplace
        // keeps the first path.
        const auto equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            result.paths.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return result;
}

} // namespace

std::filesystem::path BuildPath(std::string_view name) {
    static const PathFile file = ReadPathFile();
    const auto found = file.paths.find(name);
    if (found == file.paths.end())
        throw std::runtime_error("the build wrote no path " + std::string(name) + " in " + file.file.string());
    return found->second;
}

} // namespace zt::testing
