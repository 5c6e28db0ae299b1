/*
 * Carries out the platform's file calls on Linux descriptors. CreateFileW wraps a descriptor in a
 * shared OpenFile and registers it as a handle; the handle-based calls look it up again and hold a
 * reference while they work. The path-based calls convert the name to a native path and go
 * straight to the kernel. Failures are turned from errno into the thread's last error, with path
 * errors telling a missing file from a missing folder.
 */
#include "win/file.h"

#include "file_internal.h"
#include "win/error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zt::win {

namespace {
// A write past the process's file-size limit fails with a full-disk error instead of ending the
// process, as a write to a full disk does.
[[maybe_unused]] const bool g_fileSizeLimitFailsTheWrite = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

OpenFile::~OpenFile() {
    if (fd >= 0) close(fd);
}

std::shared_ptr<OpenFile> FindFile(HANDLE handle) {
    return LookupHandle<OpenFile>(handle);
}

// Linux reports ENOENT both for a missing file and for a missing folder above it, so the parent is
// looked up to tell them apart. The error comes in as a parameter because that lookup may change
// errno.
void SetPathError(int err, const std::string& path) {
    if (err == ENOENT) {
        struct stat st {};
        bool folder = stat(ParentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        SetLastError(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else if (err == ENOTDIR) {
        SetLastError(ERROR_PATH_NOT_FOUND);
    } else if (err == EISDIR) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        SetLastError(ErrorFromErrno(err));
    }
}

FILETIME FileTimeFromUnix(long long seconds, long nanoseconds) {
    constexpr long long kEpochDifference = 11644473600LL; // seconds from 1601 to 1970
    // Second 0 with 150 ns gives 116444736000000000 + 1 ticks; the remainder below 100 ns is
    // dropped. The result is then split into its low and high 32 bits.
    auto ticks =
        static_cast<unsigned long long>((seconds + kEpochDifference) * 10000000LL + nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace zt::win

using zt::win::FindFile;
using zt::win::NativePath;
using zt::win::RetryEintr;
using zt::win::SetPathError;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*shareMode*/, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD disposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    std::string path = NativePath(name);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only the two generic bits are looked at; without GENERIC_WRITE the file is opened for
    // reading.
    bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    // Share modes have no Linux counterpart: files are always shared.
    int fd = -1;
    DWORD lastError = ERROR_SUCCESS;
    switch (disposition) {
    case CREATE_NEW:
        fd = RetryEintr([&] { return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        if (fd < 0 && errno == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Trying an exclusive create first lets the kernel say whether the file is new, with no
        // gap between a check and the creation. Only if it exists is it opened as it is, emptied
        // for CREATE_ALWAYS.
        fd = RetryEintr([&] { return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        if (fd < 0 && errno == EEXIST) {
            int more = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
            fd = RetryEintr([&] { return open(path.c_str(), flags | more); });
            lastError = ERROR_ALREADY_EXISTS; // success, but the file was there
        }
        break;
    case OPEN_EXISTING:
        fd = RetryEintr([&] { return open(path.c_str(), flags); });
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        fd = RetryEintr([&] { return open(path.c_str(), flags | O_TRUNC); });
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetPathError(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    // Owns the descriptor from here on, so the early return below closes it.
    auto file = std::make_shared<zt::win::OpenFile>();
    file->fd = fd;
    file->path = path;
    struct stat st {};
    // Linux opens a folder for reading without complaint, so it has to be turned away here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED); // a folder is not a file
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = zt::win::RegisterHandle(std::move(file));
    // Set last, so that the caller can tell a file that was already there from a new one although
    // both succeed.
    SetLastError(lastError);
    return handle;
}

// Reads until size bytes have come or the file ends, so a short read from the kernel is not passed
// on. At the end of the file the call succeeds with *read below size, possibly 0.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    if (overlapped || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto file = FindFile(handle);
    if (!file) return FALSE;
    DWORD total = 0;
    while (total < size) {
        ssize_t n =
            RetryEintr([&] { return ::read(file->fd, static_cast<char*>(buffer) + total, size - total); });
        if (n < 0) {
            if (read) *read = total;
            // The reference in file keeps the descriptor open, so EBADF means it was not opened
            // for reading.
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : zt::win::ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    return TRUE;
}

// Repeats partial writes until all is out. On failure *written tells how many bytes had gone
// before.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    if (overlapped || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto file = FindFile(handle);
    if (!file) return FALSE;
    DWORD total = 0;
    while (total < size) {
        ssize_t n = RetryEintr(
            [&] { return ::write(file->fd, static_cast<const char*>(buffer) + total, size - total); });
        if (n <= 0) {
            if (written) *written = total;
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : zt::win::ErrorFromErrno(errno));
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    auto file = FindFile(handle);
    if (!file) return FALSE;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t at = lseek(file->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (at < 0) {
        // The method was checked above, so EINVAL concerns the resulting position, such as one
        // before the start of the file.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : zt::win::ErrorFromErrno(errno));
        return FALSE;
    }
    if (newPosition) newPosition->QuadPart = at;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    LARGE_INTEGER move{};
    // With a high half, the low half counts as unsigned: high 0 and low -1 move by 4294967295.
    // Without one, the distance is a signed 32-bit number and -1 moves back one byte.
    move.QuadPart =
        distanceHigh
            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                    static_cast<DWORD>(distance))
            : distance;
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(handle, move, &at, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = at.u.HighPart;
    SetLastError(ERROR_SUCCESS); // callers tell 0xFFFFFFFF as a position from a failure by this
    return at.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    auto file = FindFile(handle);
    if (!file) return FALSE;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return zt::win::FailWithErrno();
    if (size) size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
    // A low half of 0xFFFFFFFF is also the failure value, so a cleared error marks it as a size.
    SetLastError(ERROR_SUCCESS);
    return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FindFile(handle);
    if (!file) return FALSE;
    return RetryEintr([&] { return fsync(file->fd); }) == 0 ? TRUE : zt::win::FailWithErrno();
}

// The file ends at the current position afterwards: at 100, a file of 300 bytes is cut to 100, and
// one of 50 is extended with zeros.
BOOL SetEndOfFile(HANDLE handle) {
    auto file = FindFile(handle);
    if (!file) return FALSE;
    off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || RetryEintr([&] { return ftruncate(file->fd, at); }) != 0) {
        // ftruncate may report a descriptor not open for writing as either of these.
        SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED
                                                       : zt::win::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string path = NativePath(name);
    struct stat st {};
    // lstat does not follow links, so a link to a folder is deleted as a link, while a real folder
    // is refused.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetPathError(errno, path);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Copies the bytes of one open file to another; false with errno set on failure.
bool CopyBytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = RetryEintr([&] { return read(from, buffer, sizeof buffer); });
        if (n < 0) return false;
        if (n == 0) return true;
        // A write may take only part: of 65536 bytes read, 40000 may go first and the other 25536
        // on the next round.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = RetryEintr([&] { return write(to, buffer + done, static_cast<size_t>(n - done)); });
            if (w < 0) return false;
            done += w;
        }
    }
}

// Copies the content and the permission bits, the latter only where the target is created and less
// the process's umask.
BOOL CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
    int in = RetryEintr([&] { return open(from.c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0) {
        SetPathError(errno, from);
        return FALSE;
    }
    struct stat st {};
    fstat(in, &st);
    if (S_ISDIR(st.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = RetryEintr([&] { return open(to.c_str(), flags, st.st_mode & 0777); });
    if (out < 0) {
        // Saved first, since closing the source may change errno.
        int err = errno;
        close(in);
        if (err == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            SetPathError(err, to);
        return FALSE;
    }
    bool ok = CopyBytes(in, out);
    int err = errno;
    close(in);
    // Closing can be the first to report a write that failed late, so it decides the result too.
    // After a failed copy the earlier error is kept.
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(to.c_str()); // never leave half a copy behind
        SetLastError(zt::win::ErrorFromErrno(err));
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    return CopyNative(NativePath(from), NativePath(to), failIfExists);
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string source = NativePath(from), target = NativePath(to);
    if (source.empty() || target.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // RENAME_NOREPLACE has the kernel refuse an existing target within the rename itself, so no
    // file can slip in between a check and the move.
    unsigned renameFlags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), renameFlags) == 0) {
        if (flags & MOVEFILE_WRITE_THROUGH) {
            // The new name is an entry in the target's folder, so that folder is synced. "/a/b"
            // gives "/a/"; a bare "b" gives an empty string, hence the current folder. A failed
            // sync does not undo the move or change the result.
            std::string folder = target.substr(0, target.find_last_of('/') + 1);
            int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
        return TRUE;
    }
    int err = errno;
    if (err == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // A rename cannot cross file systems, so the file is copied if the caller allows it. The
    // source is removed only after the copy has succeeded.
    if (err == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
        if (!CopyNative(source, target, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
        unlink(source.c_str());
        return TRUE;
    }
    if (err == EXDEV) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    // ENOENT may concern either path. If the source is there, the target's folder is what is
    // missing, and the error is worked out from that path.
    SetPathError(err, err == ENOENT && access(source.c_str(), F_OK) == 0 ? target : source);
    return FALSE;
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* /*security*/) {
    std::string native = NativePath(path);
    if (mkdir(native.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetPathError(errno, native);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string native = NativePath(path);
    if (rmdir(native.c_str()) != 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else if (errno == ENOTEMPTY || errno == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            SetPathError(errno, native);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string native = NativePath(path);
    struct stat st {};
    if (native.empty() || stat(native.c_str(), &st) != 0) {
        // An empty path is treated as ENOENT, because stat was not called and errno would be left
        // from something earlier.
        SetPathError(native.empty() ? ENOENT : errno, native);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means that this process may not write the file, as access() answers it; no stored
    // attribute is consulted. Links are followed, so the answer describes the target.
    return access(native.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}
