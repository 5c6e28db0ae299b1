// The File Writer: the sink at the end of a mux. It writes the bytes the mux hands it at their
// positions, coalescing neighbouring writes, and reports the end of the stream once the mux has
// closed the file.
//
// A file opened over an older, longer one keeps its length, so at no moment may the old bytes
// read as part of the new file: a JUNK chunk header always lies right after the last byte
// written (at first over the file's start) and covers the rest of the old file. New bytes go
// out behind it, then a new cover after them, then the bytes in the old cover's place. Small
// rewrites of bytes already written (the mux's sizes) reach the disk only after the bytes
// written before them. Written pages are handed to the disk every few megabytes, so that it
// writes alongside the capture and the close's sync waits only for the last of them.
#include "file_sink_name.h"
#include "filters_internal.h"
#include "mux_file_sink.h"

#include "dshow/file_output.h"

#include "win/error.h"
#include "win/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zt::dshow {

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kLargestPatch = 16; // a rewrite this small of earlier bytes waits for the flush
constexpr DWORD kJunk = 0x4B4E554A;  // JUNK
// Writes of at least this many bytes (frames) go to the file straight from the caller's memory:
// copying them into the buffer first would cost a copy of every frame and save few system calls.
constexpr size_t kDirectWrite = 64 << 10;
constexpr size_t kMostPieces = 4; // in one write
// Written bytes are handed to the disk in steps of this many, while later ones are still being
// written: the disk works alongside the capture instead of all at the close's sync.
constexpr std::uint64_t kWriteBehind = 4 << 20;

std::atomic<std::uint64_t> g_room{0}; // see SetFileWriterRoom

HRESULT LastErrno() {
    return HRESULT_FROM_WIN32(zt::win::ErrorFromErrno(errno));
}

class FileWriter final : public SinkFilter, public IFileSinkFilter, public IMuxFileSink {
public:
    FileWriter(IUnknown* outer, HRESULT* phr)
        : SinkFilter(L"File Writer", outer, CLSID_FileWriter, phr), m_pin(this, &m_stateLock, phr) {}
    ~FileWriter() override { CloseFile(); }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        if (riid == IID_IMuxFileSink) return GetInterface(static_cast<IMuxFileSink*>(this), ppv);
        return SinkFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override {
        return m_sinkName.Set(pszFileName, pmt);
    }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        return m_sinkName.Get(ppszFileName, pmt);
    }

    // IMuxFileSink
    STDMETHODIMP OpenFile() override {
        const std::wstring name = m_sinkName.Name();
        if (name.empty()) return VFW_E_NOT_CONNECTED; // no file named
        std::lock_guard guard(m_fileLock);
        CloseLocked();
        const std::string path = zt::win::NativePath(name.c_str());
        // No O_TRUNC: a pre-allocated capture file keeps its length and is written from 0.
        m_fd =
            zt::win::RetryEintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); });
        if (m_fd < 0) return LastErrno();
        m_buffer.clear();
        m_patches.clear();
        m_bufferAt = 0;
        m_end = 0;
        m_lostAt = UINT64_MAX;
        m_behindAt = 0;
        struct stat st {};
        m_oldSize = ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        m_coverAt = UINT64_MAX;
        // An older file's start no longer reads as a file: its frames are out of reach before
        // the first bytes of the new one arrive.
        if (HRESULT hr = MoveCoverLocked(0); FAILED(hr)) {
            CloseLocked();
            return hr;
        }
        return S_OK;
    }
    STDMETHODIMP WriteAt(std::uint64_t position, const MuxBytes* pieces, size_t count) override {
        std::lock_guard guard(m_fileLock);
        if (m_fd < 0) return E_UNEXPECTED;
        if (!pieces && count) return E_POINTER;
        if (count > kMostPieces) return E_INVALIDARG;
        size_t length = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!pieces[i].data && pieces[i].length) return E_POINTER;
            length += pieces[i].length;
        }
        if (length && length <= kLargestPatch &&
            position + length <= (m_buffer.empty() ? m_end : m_bufferAt)) {
            // Bytes already written, rewritten: after what is buffered before them has gone out.
            std::vector<BYTE> bytes;
            for (size_t i = 0; i < count; ++i)
                Append(bytes, pieces[i]);
            if (m_buffer.empty()) return WriteOut(position, bytes.data(), bytes.size());
            m_patches.push_back({position, std::move(bytes)});
            return S_OK;
        }
        if (m_buffer.empty()) m_bufferAt = position;
        if (position != m_bufferAt + m_buffer.size() || m_buffer.size() + length > kBufferSize ||
            length >= kDirectWrite) {
            if (HRESULT hr = FlushLocked(); FAILED(hr)) return hr;
            m_bufferAt = position;
        }
        m_end = std::max(m_end, position + length);
        if (length >= kDirectWrite) {
            if (HRESULT hr = OutLocked(position, Pieces(pieces, count)); FAILED(hr)) return hr;
            WriteBehindLocked(position + length);
            return S_OK;
        }
        for (size_t i = 0; i < count; ++i)
            Append(m_buffer, pieces[i]);
        return S_OK;
    }
    STDMETHODIMP CloseFile() override {
        std::lock_guard guard(m_fileLock);
        return CloseLocked();
    }
    STDMETHODIMP_(std::uint64_t) FirstLostByte() override {
        std::lock_guard guard(m_fileLock);
        return m_lostAt;
    }

private:
    class Pin final : public CBasePin {
    public:
        Pin(FileWriter* filter, CCritSec* lock, HRESULT* phr)
            : CBasePin(L"File Writer input", filter, lock, phr, L"in", PINDIR_INPUT), m_owner(filter) {}
        HRESULT CheckMediaType(const CMediaType* pmt) override {
            return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        // The mux closed the file.
        STDMETHODIMP EndOfStream() override {
            m_owner->EndOfStream();
            return S_OK;
        }
        STDMETHODIMP BeginFlush() override { return S_OK; }
        STDMETHODIMP EndFlush() override { return S_OK; }

    private:
        FileWriter* m_owner;
    };

    // The bytes of one write, in pieces, and any stretch of them as the system's gather list.
    class Pieces {
    public:
        Pieces(const MuxBytes* pieces, size_t count) : m_pieces(pieces), m_count(count) {
            for (size_t i = 0; i < count; ++i)
                m_length += pieces[i].length;
        }
        Pieces(const BYTE* data, size_t length)
            : m_one{data, length}, m_pieces(&m_one), m_count(1), m_length(length) {}
        Pieces(const Pieces&) = delete;
        Pieces& operator=(const Pieces&) = delete;
        size_t Length() const { return m_length; }
        // Bytes [from, to) as at most kMostPieces entries of list; answers their number.
        size_t Slice(size_t from, size_t to, iovec* list) const {
            size_t n = 0, at = 0;
            for (size_t i = 0; i < m_count && at < to; at += m_pieces[i].length, ++i) {
                const size_t begin = std::max(from, at), end = std::min(to, at + m_pieces[i].length);
                if (begin >= end) continue;
                list[n++] = {const_cast<BYTE*>(static_cast<const BYTE*>(m_pieces[i].data) + (begin - at)),
                             end - begin};
            }
            return n;
        }

    private:
        MuxBytes m_one{};
        const MuxBytes* m_pieces;
        size_t m_count;
        size_t m_length = 0;
    };

    static void Append(std::vector<BYTE>& to, const MuxBytes& piece) {
        const auto* b = static_cast<const BYTE*>(piece.data);
        to.insert(to.end(), b, b + piece.length);
    }

    HRESULT WriteOut(std::uint64_t position, const BYTE* data, size_t length) {
        return WriteOut(position, Pieces(data, length), 0, length);
    }
    // Bytes [from, to) of the pieces at position.
    HRESULT WriteOut(std::uint64_t position, const Pieces& pieces, size_t from, size_t to) {
        const std::uint64_t room = g_room.load();
        const bool full = room && position + (to - from) > room;
        if (full) to = from + (position < room ? size_t(room - position) : 0);
        while (from < to) {
            iovec list[kMostPieces];
            const int n = int(pieces.Slice(from, to, list));
            const ssize_t written =
                zt::win::RetryEintr([&] { return ::pwritev(m_fd, list, n, off_t(position)); });
            if (written <= 0) {
                m_lostAt = std::min(m_lostAt, position);
                return written < 0 ? LastErrno() : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
            }
            from += size_t(written);
            position += std::uint64_t(written);
        }
        if (full) m_lostAt = std::min(m_lostAt, std::max(position, room));
        return full ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : S_OK;
    }
    // Starts the disk writing the whole pages written since the last step, without waiting for
    // it, once a step's worth has gathered before `upTo`; the page that holds `upTo` is left, as
    // the next write fills it.
    void WriteBehindLocked(std::uint64_t upTo) {
        const std::uint64_t to = upTo & ~std::uint64_t(4095);
        if (to < m_behindAt + kWriteBehind) return;
        ::sync_file_range(m_fd, off_t(m_behindAt), off_t(to - m_behindAt), SYNC_FILE_RANGE_WRITE);
        m_behindAt = to;
    }
    HRESULT FlushLocked() {
        HRESULT hr = S_OK;
        if (!m_buffer.empty()) {
            hr = OutLocked(m_bufferAt, Pieces(m_buffer.data(), m_buffer.size()));
            if (SUCCEEDED(hr)) WriteBehindLocked(m_bufferAt + m_buffer.size());
        }
        m_buffer.clear();
        for (const Patch& p : m_patches)
            if (SUCCEEDED(hr)) hr = WriteOut(p.position, p.bytes.data(), p.bytes.size());
        m_patches.clear();
        return hr;
    }
    // Writes bytes; those that run over the cover go out behind it (see the head of the file).
    HRESULT OutLocked(std::uint64_t position, const Pieces& data) {
        const size_t length = data.Length();
        const std::uint64_t end = position + length, cover = m_coverAt;
        if (cover == UINT64_MAX || position > cover || end < cover + 8) {
            if (HRESULT hr = WriteOut(position, data, 0, length); FAILED(hr)) return hr;
            return cover != UINT64_MAX && end > cover ? MoveCoverLocked(end) : S_OK;
        }
        const size_t before = size_t(cover - position);
        if (HRESULT hr = WriteOut(position, data, 0, before); FAILED(hr)) return hr;
        if (HRESULT hr = WriteOut(cover + 8, data, before + 8, length); FAILED(hr)) return hr;
        if (HRESULT hr = MoveCoverLocked(end); FAILED(hr)) return hr;
        return WriteOut(cover, data, before, before + 8);
    }
    // A JUNK chunk header at `at` (made even) over the rest of an older file; none once the
    // file is written past the old end. (More than 4 GiB beyond gets its whole cover at close.)
    HRESULT MoveCoverLocked(std::uint64_t at) {
        at += at & 1;
        m_coverAt = UINT64_MAX;
        if (at + 8 > m_oldSize || m_lostAt != UINT64_MAX) return S_OK;
        const std::uint64_t body =
            std::min<std::uint64_t>((m_oldSize - at - 8) & ~std::uint64_t(1), 0xFFFFFFF0u);
        const DWORD header[2] = {kJunk, static_cast<DWORD>(body)};
        if (HRESULT hr = WriteOut(at, reinterpret_cast<const BYTE*>(header), sizeof header); FAILED(hr))
            return hr;
        m_coverAt = at;
        return S_OK;
    }
    // A file longer than what was written (pre-allocated room, or an older capture of the same
    // name) keeps its length, but its old bytes are covered by JUNK chunks, so that readers
    // which walk on past the last RIFF skip them instead of playing an old capture's frames.
    HRESULT CoverTailLocked() {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return LastErrno();
        const auto size = static_cast<std::uint64_t>(st.st_size);
        constexpr std::uint64_t kLargest = 0xFFFFFFF0u; // a chunk's size is 32 bits, even
        for (std::uint64_t at = m_end + (m_end & 1); at + 8 <= size;) {
            const std::uint64_t body = std::min<std::uint64_t>((size - at - 8) & ~std::uint64_t(1), kLargest);
            const DWORD header[2] = {0x4B4E554A /* JUNK */, static_cast<DWORD>(body)};
            if (HRESULT hr = WriteOut(at, reinterpret_cast<const BYTE*>(header), sizeof header); FAILED(hr))
                return hr;
            at += 8 + body;
        }
        return S_OK;
    }
    HRESULT CloseLocked() {
        if (m_fd < 0) return S_FALSE;
        HRESULT hr = FlushLocked();
        if (SUCCEEDED(hr) && m_end > 0) hr = CoverTailLocked();
        if (::fdatasync(m_fd) != 0 && SUCCEEDED(hr) && errno != EINVAL) hr = LastErrno(); // EINVAL: no sync
        if (::close(m_fd) != 0 && SUCCEEDED(hr)) hr = LastErrno();
        m_fd = -1;
        return hr;
    }

    Pin m_pin;
    FileSinkName m_sinkName;

    std::mutex m_fileLock; // guards the name, the type, the descriptor and the buffer
    int m_fd = -1;
    std::vector<BYTE> m_buffer; // bytes for m_bufferAt onwards, not yet written
    struct Patch {
        std::uint64_t position;
        std::vector<BYTE> bytes;
    };
    std::vector<Patch> m_patches;         // rewrites of bytes before m_bufferAt, written after the buffer
    std::uint64_t m_oldSize = 0;          // the file's length when it was opened
    std::uint64_t m_coverAt = UINT64_MAX; // the JUNK header over the rest of it, if any
    std::uint64_t m_bufferAt = 0;
    std::uint64_t m_end = 0;             // the end of the furthest write since the file was opened
    std::uint64_t m_lostAt = UINT64_MAX; // see FirstLostByte
    std::uint64_t m_behindAt = 0;        // bytes before it were handed to the disk (see WriteBehindLocked)
};

} // namespace

void SetFileWriterRoom(std::uint64_t bytes) {
    g_room = bytes;
}

HRESULT CreateFileWriter(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<FileWriter>(outer, riid, object);
}

} // namespace zt::dshow
