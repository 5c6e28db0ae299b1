/*
 * Ties a uniquely named folder's life to an object through mkdtemp and remove_all.
 */
#include "testing/tempdir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zt::testing {

TempDir::TempDir() {
    // mkdtemp rewrites the X's in place, so the pattern needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With ec a failed removal is ignored; throwing from a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace zt::testing
