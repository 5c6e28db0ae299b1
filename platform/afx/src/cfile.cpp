/*
 * Gives file access over a Win32-style handle and turns failed calls into CFileException objects
 * thrown by pointer. Open differs: it returns FALSE and fills the caller's error object, and the
 * opening constructor turns that into a throw. The members share m_hFile, where
 * INVALID_HANDLE_VALUE means closed. The file position belongs to the handle, so Read, Write, Seek
 * and SetLength all move the same one. GetStatus works from a name alone and needs no open file.
 */
#include "afx/cfile.h"

#include "win/error.h"
#include "win/file.h"
#include "win/thread.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Call it straight after the failed call, before anything else can overwrite the last error. The
// catcher receives a pointer and releases it with Delete.
[[noreturn]] void ThrowLastError() {
    LONG os = static_cast<LONG>(GetLastError());
    throw new CFileException(CFileException::OsErrorToException(os), os);
}

} // namespace

// Several codes share one cause: ERROR_FILE_EXISTS and ERROR_ACCESS_DENIED both give accessDenied.
// The exact reason survives only in m_lOsError.
int CFileException::OsErrorToException(LONG osError) {
    switch (static_cast<DWORD>(osError)) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error;
    // Throws a heap copy, because the local object ends with this constructor.
    if (!Open(fileName, openFlags, &error)) throw new CFileException(error);
}

CFile::~CFile() {
    // Closes the handle directly, since Close can throw and a destructor must not. A failure here
    // is dropped.
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    // The old file is closed before the new one is tried, so a failed Open leaves the object
    // closed.
    if (m_hFile != INVALID_HANDLE_VALUE) Close();
    // The low two bits hold the access mode; a value other than write or read-write means reading.
    DWORD access = (openFlags & 3) == modeWrite       ? GENERIC_WRITE
                   : (openFlags & 3) == modeReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                      : GENERIC_READ;
    // modeNoTruncate counts only beside modeCreate. Without modeCreate the file must already
    // exist.
    DWORD disposition = !(openFlags & modeCreate)      ? OPEN_EXISTING
                        : (openFlags & modeNoTruncate) ? OPEN_ALWAYS
                                                       : CREATE_ALWAYS;
    HANDLE file = CreateFileW(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) {
            error->m_lOsError = static_cast<LONG>(GetLastError());
            error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
        }
        return FALSE;
    }
    m_hFile = file;
    m_strFileName = fileName;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) ThrowLastError();
    // Fewer bytes than asked for is a normal result, and 0 means the end of the file.
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLastError();
    // A short write sets no error of its own, so the code is supplied here. The bytes already
    // written stay in the file.
    if (written != count)
        throw new CFileException(CFileException::diskFull, static_cast<LONG>(ERROR_DISK_FULL));
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER move{}, at{};
    move.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, move, &at, from)) ThrowLastError();
    return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER move{}, at{};
    // Moving by zero from the current position changes nothing and reports where it is.
    if (!SetFilePointerEx(m_hFile, move, &at, FILE_CURRENT)) ThrowLastError();
    return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) ThrowLastError();
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    // A length of 2^63 or more turns negative as LONGLONG. It is refused before the pointer moves,
    // and the code set here surfaces as genericException.
    if (static_cast<LONGLONG>(length) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ThrowLastError();
    }
    // SetEndOfFile cuts or extends at the current position, so the pointer moves first. It stays
    // at the new end afterwards.
    if (!SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::Flush() {
    if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
    HANDLE file = m_hFile;
    // Reset before CloseHandle, so the object counts as closed even if the throw below happens. A
    // second Close does nothing.
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFileName.clear();
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file))
        throw new CFileException(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE));
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status) {
    status = CFileStatus{};
    DWORD attributes = GetFileAttributesW(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    std::string native = zt::win::NativePath(fileName);
    char full[PATH_MAX];
    std::wstring name = realpath(native.c_str(), full) ? zt::win::DesignedPath(full) : std::wstring(fileName);
    // copy writes no terminator and relies on the reset above for it. A name of MAX_PATH or more
    // characters is left out whole, not cut.
    if (name.size() < MAX_PATH) name.copy(status.m_szFullName, name.size());
    status.m_attribute = static_cast<BYTE>(attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes);
    struct stat st {};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && stat(native.c_str(), &st) == 0)
        status.m_size = static_cast<ULONGLONG>(st.st_size);
    return TRUE;
}
