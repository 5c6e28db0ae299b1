// CArchive over any CFile, the internet files included.
#include "afx.h"

#include <algorithm>
#include <cstring>

// Buffers bytes between a caller and a CFile, in the one direction the mode sets. When loading,
// begin_ to end_ is the unread part of the buffer; when storing, the bytes before end_ wait to be
// written. The stream operators go through Read and Write, which throw once Close or Abort has
// cleared file_. Code that stores should call Close itself, because the destructor swallows a
// CException from the last flush.
IMPLEMENT_DYNAMIC(CArchiveException, CException)

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer)
    : file_(file), mode_(mode), size_(static_cast<UINT>(std::max(bufferSize, 16))) {
    if (buffer != nullptr) {
        buffer_ = static_cast<BYTE*>(buffer);
    } else {
        own_.resize(size_);
        buffer_ = own_.data();
    }
}

CArchive::~CArchive() {
    if (file_ == nullptr) return;
    if ((mode_ & bNoFlushOnDelete) != 0) {
        Abort();
        return;
    }
    try {
        Close();
    } catch (CException* e) {
        e->Delete(); // nothing can report from here
        Abort();
    }
}

UINT CArchive::Read(void* buffer, UINT count) {
    if (file_ == nullptr || !IsLoading()) throw new CArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    // With an empty 16-byte buffer, a request for 40 bytes asks the file directly; if 30 come, the
    // last 10 go through the buffer. A file read of 0 ends the loop, so the result can be less
    // than count.
    while (done < count) {
        if (begin_ == end_) {
            begin_ = end_ = 0;
            // What is left of a request of a buffer or more goes straight to the file: no copy
            // through the buffer, and a network file hands over what it holds in one call.
            if (count - done >= size_) {
                const UINT got = file_->Read(out + done, count - done);
                if (got == 0) break;
                done += std::min(got, count - done);
                continue;
            }
            const UINT got = file_->Read(buffer_, size_);
            if (got == 0) break;
            end_ = std::min(got, size_);
        }
        const UINT n = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, buffer_ + begin_, n);
        begin_ += n;
        done += n;
    }
    return done;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (file_ == nullptr || IsLoading()) throw new CArchiveException(CArchiveException::readOnly);
    const auto* in = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        // A buffer that is exactly full stays in memory until another byte arrives or Flush runs.
        if (end_ == size_) Flush();
        const UINT n = std::min(count, size_ - end_);
        std::memcpy(buffer_ + end_, in, n);
        end_ += n;
        in += n;
        count -= n;
    }
}

void CArchive::Flush() {
    if (file_ == nullptr || IsLoading()) return;
    if (end_ > 0) {
        const UINT n = end_;
        // Cleared before the write, so that bytes whose write throws are not sent again by a later
        // Flush.
        end_ = 0;
        file_->Write(buffer_, n);
    }
    file_->Flush();
}

void CArchive::Close() {
    if (file_ == nullptr) return;
    if (IsStoring()) Flush();
    file_ = nullptr;
}

void CArchive::Abort() {
    file_ = nullptr;
    begin_ = end_ = 0;
}

CArchive& CArchive::operator>>(BYTE& value) {
    if (Read(&value, 1) != 1) throw new CArchiveException(CArchiveException::endOfFile);
    return *this;
}

CArchive& CArchive::operator<<(BYTE value) {
    Write(&value, 1);
    return *this;
}
