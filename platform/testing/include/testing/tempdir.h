// A fresh folder below the system's temporary folder, removed with everything in it
// when the object goes. Not thread-safe; one per test.
#pragma once

#include <filesystem>

namespace zt::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace zt::testing
