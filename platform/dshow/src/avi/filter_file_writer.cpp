// The File Writer: the sink at the end of a mux. It writes the bytes the mux hands it at their
// positions, coalescing neighbouring writes, and reports the end of the stream once the mux has
// closed the file.
#include "file_sink_name.h"
#include "filters_internal.h"
#include "mux_file_sink.h"

#include "dshow/file_output.h"

#include "win/error.h"
#include "win/path.h"

#include <fcntl.h>
#include <sys/stat.h>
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
// Writes of at least this many bytes (frames) go to the file straight from the caller's memory:
// copying them into the buffer first would cost a copy of every frame and save few system calls.
constexpr size_t kDirectWrite = 64 << 10;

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
        m_bufferAt = 0;
        m_end = 0;
        m_lostAt = UINT64_MAX;
        return S_OK;
    }
    STDMETHODIMP WriteAt(std::uint64_t position, const void* data, size_t length) override {
        std::lock_guard guard(m_fileLock);
        if (m_fd < 0) return E_UNEXPECTED;
        if (!data && length) return E_POINTER;
        m_end = std::max(m_end, position + length);
        if (m_buffer.empty()) m_bufferAt = position;
        if (position != m_bufferAt + m_buffer.size() || m_buffer.size() + length > kBufferSize ||
            length >= kDirectWrite) {
            if (HRESULT hr = FlushLocked(); FAILED(hr)) return hr;
            m_bufferAt = position;
        }
        if (length >= kDirectWrite) return WriteOut(position, static_cast<const BYTE*>(data), length);
        const auto* bytes = static_cast<const BYTE*>(data);
        m_buffer.insert(m_buffer.end(), bytes, bytes + length);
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

    HRESULT WriteOut(std::uint64_t position, const BYTE* data, size_t length) {
        const std::uint64_t room = g_room.load();
        const bool full = room && position + length > room;
        if (full) length = position < room ? size_t(room - position) : 0;
        while (length) {
            const ssize_t n =
                zt::win::RetryEintr([&] { return ::pwrite(m_fd, data, length, off_t(position)); });
            if (n <= 0) {
                m_lostAt = std::min(m_lostAt, position);
                return n < 0 ? LastErrno() : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
            }
            data += n;
            length -= size_t(n);
            position += std::uint64_t(n);
        }
        if (full) m_lostAt = std::min(m_lostAt, std::max(position, room));
        return full ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : S_OK;
    }
    HRESULT FlushLocked() {
        if (m_buffer.empty()) return S_OK;
        const HRESULT hr = WriteOut(m_bufferAt, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return hr;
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
    std::uint64_t m_bufferAt = 0;
    std::uint64_t m_end = 0;             // the end of the furthest write since the file was opened
    std::uint64_t m_lostAt = UINT64_MAX; // see FirstLostByte
};

} // namespace

void SetFileWriterRoom(std::uint64_t bytes) {
    g_room = bytes;
}

HRESULT CreateFileWriter(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<FileWriter>(outer, riid, object);
}

} // namespace zt::dshow
