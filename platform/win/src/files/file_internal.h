// Shared between the file sources: open files and the error helpers.
#pragma once

#include "win/kernel_object.h"
#include "win/types.h"

#include <memory>
#include <string>

namespace zt::win {

// An open file in the kernel handle table (CloseHandle closes it). The descriptor closes with the
// last reference, so a handle closed on one thread never pulls it from under a read on another.
struct OpenFile : KernelObject {
    int fd = -1;
    std::string path; // Linux path it was opened with
    ~OpenFile() override;
};

// The file behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<OpenFile> FindFile(HANDLE handle);
// Sets the designed error for a failed operation on path: ENOENT with a missing parent folder is
// ERROR_PATH_NOT_FOUND, with the folder present ERROR_FILE_NOT_FOUND.
void SetPathError(int err, const std::string& path);
// FILETIME (100 ns since 1601) of a Unix time.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);

} // namespace zt::win
