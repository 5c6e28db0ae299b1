// The exception classes and their messages.
#include "afx.h"

#include <algorithm>
#include <cwchar>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CFileException, CException)

namespace {
BOOL CopyMessage(const CString& text, LPTSTR buffer, UINT maxChars, PUINT helpContext) {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxChars == 0) return FALSE;
    const UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), maxChars - 1);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return TRUE;
}
} // namespace

void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer != nullptr && maxChars > 0) buffer[0] = L'\0';
    return FALSE;
}

int CException::ReportError(UINT nType, UINT) {
    wchar_t text[512];
    if (!GetErrorMessage(text, _countof(text))) std::wcscpy(text, L"No error message is available.");
    return AfxMessageBox(text, nType);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(L"Out of memory.", buffer, maxChars, helpContext);
}

BOOL CFileException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    const CString name = m_strFileName.IsEmpty() ? CString(L"an unnamed file") : m_strFileName;
    const wchar_t* pattern = L"An unexpected error occurred while accessing %s.";
    switch (m_cause) {
    case fileNotFound:
        pattern = L"%s was not found.";
        break;
    case badPath:
        pattern = L"%s contains an invalid path.";
        break;
    case tooManyOpenFiles:
        pattern = L"%s could not be opened because there are too many open files.";
        break;
    case accessDenied:
        pattern = L"Access to %s was denied.";
        break;
    case invalidFile:
        pattern = L"An invalid file handle was associated with %s.";
        break;
    case removeCurrentDir:
        pattern = L"%s could not be removed because it is the current directory.";
        break;
    case directoryFull:
        pattern = L"%s could not be created because the directory is full.";
        break;
    case badSeek:
        pattern = L"Seek failed on %s.";
        break;
    case hardIO:
        pattern = L"A hardware I/O error was reported while accessing %s.";
        break;
    case sharingViolation:
        pattern = L"A sharing violation occurred while accessing %s.";
        break;
    case lockViolation:
        pattern = L"A locking violation occurred while accessing %s.";
        break;
    case diskFull:
        pattern = L"Disk full while accessing %s.";
        break;
    case endOfFile:
        pattern = L"An attempt was made to access %s past its end.";
        break;
    default:
        break;
    }
    CString text;
    text.Format(pattern, name.GetString());
    return CopyMessage(text, buffer, maxChars, helpContext);
}

int PASCAL CFileException::OsErrorToException(LONG osError) {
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
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return hardIO;
    default:
        return genericException;
    }
}

void AFXAPI AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    throw new CFileException(cause, osError, fileName);
}

void AFXAPI AfxThrowMemoryException() {
    throw new CMemoryException;
}
