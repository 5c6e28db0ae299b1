// CArchive: a buffered reader or writer over a CFile. Belongs to the thread that uses it; reads
// block as long as the file's Read blocks, and return as soon as the request is met.
#pragma once

#include <windows.h>

#include "afx/cfile.h"

#include <vector>

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8
    };
    explicit CArchiveException(int cause = none) : m_cause(cause) {}
    int m_cause;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    // bufferSize below 16 is raised to 16; a given buffer is used as it is (not owned).
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (mode_ & load) != 0; }
    BOOL IsStoring() const { return (mode_ & load) == 0; }
    CFile* GetFile() const { return file_; }

    // Fills buffer from what is buffered and then from the file; fewer than count only at the end.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    void Flush();
    // Writes what is buffered (storing) and detaches from the file; the file stays open.
    void Close();
    // Detaches without writing or raising.
    void Abort();

    // Raises CArchiveException(endOfFile) when the byte is not there.
    CArchive& operator>>(BYTE& value);
    CArchive& operator<<(BYTE value);

private:
    CFile* file_; // not owned; cleared by Close and Abort
    UINT mode_;
    std::vector<BYTE> own_;
    BYTE* buffer_;
    UINT size_;
    UINT begin_ = 0; // loading: next byte to hand out; storing: unused
    UINT end_ = 0;   // loading: end of the bytes read; storing: end of the bytes to write
};
