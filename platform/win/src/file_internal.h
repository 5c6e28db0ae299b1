// Shared between the file sources: the open-file table and the error helpers.
#pragma once

#include "win/types.h"

#include <memory>
#include <string>

namespace zt::win {

// An open file: the descriptor closes with the last reference, so a handle closed on one thread
// never pulls the descriptor from under a read on another.
struct OpenFile {
    int fd = -1;
    std::string path; // Linux path it was opened with
    ~OpenFile();
};

std::shared_ptr<OpenFile> FindFile(HANDLE handle);
// Sets the designed error for a failed operation on path: ENOENT with a missing parent folder is
// ERROR_PATH_NOT_FOUND, with the folder present ERROR_FILE_NOT_FOUND.
void SetPathError(int err, const std::string& path);
// FILETIME (100 ns since 1601) of a Unix time.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);

} // namespace zt::win
