// The MFC file class over the file handles of win/file.h. Read, Write and Seek raise a
// CFileException* (a CException: delete it with Delete()) on failure, as the designed
// framework does.
// One object is used by one thread at a time.
#pragma once

#include "afx/object.h"
#include "win/types.h"

#include <string>

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    CFileException(const CFileException&) = default;
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
    static int OsErrorToException(LONG osError);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

struct CFileStatus {
    ULONGLONG m_size;
    BYTE m_attribute;
    WCHAR m_szFullName[MAX_PATH];
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens or raises a CFileException*.
    CFile(LPCWSTR fileName, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    // Cuts or extends (with zeros) the file to `length` bytes; the position moves to its end.
    virtual void SetLength(ULONGLONG length);
    virtual void Flush();
    virtual void Close();
    // The path as given to Open; empty while closed.
    LPCWSTR GetFilePath() const { return m_strFileName.c_str(); }
    // False when the file does not exist; the size, attributes and full path otherwise.
    static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;

private:
    std::wstring m_strFileName;
};
