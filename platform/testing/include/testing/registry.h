// A registry folder of the test's own: points ZT_REGISTRY_DIR at a fresh temporary folder
// for the object's life, so that nothing touches the user's settings. Child processes
// started meanwhile inherit it. Not thread-safe (it changes the environment); one per test.
#pragma once

#include "testing/tempdir.h"

#include <win/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zt::testing {

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    // The file of a root, e.g. file("HKEY_CURRENT_USER").
    std::filesystem::path file(const std::string& rootName) const { return dir_ / (rootName + ".reg"); }
    // Makes the folder refuse new entries and renames, as a store on a read-only or locked
    // disk: read-only, and immutable where this process may set that (as root must). False,
    // with nothing changed, when neither holds here. Undone by MakeWritable and at the end.
    bool MakeUnwritable();
    void MakeWritable();

private:
    TempDir dir_;
    std::optional<std::string> previous_;
    bool unwritable_ = false;
};

// The current user's keys as a test looks at them, past the code under test.
bool UserKeyExists(const std::wstring& key);
std::optional<DWORD> ReadUserDword(const std::wstring& key, const std::wstring& name);
// Makes the key if it is missing; a failure fails the test.
void WriteUserDword(const std::wstring& key, const std::wstring& name, DWORD value);

} // namespace zt::testing
