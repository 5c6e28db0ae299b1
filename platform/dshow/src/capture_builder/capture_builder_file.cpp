// The capture graph builder's files: the AVI Mux and File Writer or the ASF writer of
// SetOutputFileName, the pre-allocated capture file of AllocCapFile, and CopyCaptureFile's
// compact copy of a capture.
#include "capture_builder_internal.h"
#include "graph_pins.h"

#include <dshow.h>

#include "user/winuser.h"
#include "win/error.h"
#include "win/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace zt::dshow {

namespace {

// Builds the file-writing end of a capture graph, reserves disk room for a capture and copies a
// capture without its unused room. SetOutputFileName gives out its filters only after every step
// has succeeded. AllocCapFile and CopyCaptureFile hold their descriptors in Fd and report errno
// through LastErrno. The copy first lets AviContentEnd find where the RIFFs end, then moves that
// many bytes through ReadAt and WriteAll in pieces of 1 MiB, and after each piece the callback,
// the hook or the Escape key can stop it.
constexpr size_t kCopyPiece = 1 << 20;

// Reads errno as it stands at the call, so it belongs directly after the function that failed.
HRESULT LastErrno() {
    return HRESULT_FROM_WIN32(zt::win::ErrorFromErrno(errno));
}

std::mutex g_abortLock; // guards g_abortHook
std::function<bool()> g_abortHook;

bool AbortAsked() {
    std::function<bool()> hook;
    {
        std::lock_guard guard(g_abortLock);
        // The hook is copied under the lock and called outside it, so a hook may itself call
        // SetCopyCaptureAbortHook without deadlock.
        hook = g_abortHook;
    }
    // A hook replaces the keyboard test altogether. The high bit of the key state means that
    // Escape is down now.
    return hook ? hook() : (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

// Closes a descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind so that the destructor does not close the descriptor a second time; the
    // caller closes it and can see the result of close.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads the whole length or fails, going on after short reads. pread leaves the descriptor's own
// offset alone, and an end of file before the length is reached counts as failure.
bool ReadAt(int fd, std::uint64_t at, void* data, size_t length) {
    auto* bytes = static_cast<BYTE*>(data);
    while (length) {
        const ssize_t n = zt::win::RetryEintr([&] { return ::pread(fd, bytes, length, off_t(at)); });
        if (n <= 0) return false;
        bytes += n, at += std::uint64_t(n), length -= size_t(n);
    }
    return true;
}

// Writes at the descriptor's current offset, which moves along with each write, so successive
// calls append one after the other.
bool WriteAll(int fd, const BYTE* data, size_t length) {
    while (length) {
        const ssize_t n = zt::win::RetryEintr([&] { return ::write(fd, data, length); });
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for LastErrno to report as a
            // full disk.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n, length -= size_t(n);
    }
    return true;
}

// The end of the capture's RIFFs ('AVI ' then 'AVIX'); what follows is pre-allocated room.
// 0 when the file does not begin as an AVI file.
std::uint64_t AviContentEnd(int fd, std::uint64_t fileSize) {
    std::uint64_t at = 0;
    // A RIFF header takes 12 bytes: the tag, the 32-bit size and the type. A shorter rest cannot
    // begin another RIFF.
    while (at + 12 <= fileSize) {
        BYTE head[12];
        if (!ReadAt(fd, at, head, sizeof head)) break;
        const bool riff = std::memcmp(head, "RIFF", 4) == 0;
        const bool type = std::memcmp(head + 8, at == 0 ? "AVI " : "AVIX", 4) == 0;
        if (!riff || !type) break;
        std::uint32_t size;
        std::memcpy(&size, head + 4, 4);
        // The size does not count the 8 bytes of tag and size, and an odd one is followed by a
        // padding byte: from 0, size 1000 leads to 1008 and size 1001 to 1010. A size that points
        // past the end of a cut-off file is held to the file's length.
        at = std::min(fileSize, at + 8 + size + (size & 1));
    }
    return at;
}

} // namespace

// An empty function brings the Escape key back.
void SetCopyCaptureAbortHook(std::function<bool()> hook) {
    std::lock_guard guard(g_abortLock);
    g_abortHook = std::move(hook);
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile,
                                                                 IBaseFilter** ppf,
                                                                 IFileSinkFilter** ppSink) {
    if (ppf) *ppf = nullptr;
    if (ppSink) *ppSink = nullptr;
    if (!pType || !lpstrFile) return E_POINTER;
    if (*pType != MEDIASUBTYPE_Avi && *pType != MEDIASUBTYPE_Asf) return E_NOTIMPL;
    ComPtr<IGraphBuilder> graph = Graph();
    if (!graph) return E_OUTOFMEMORY;

    if (*pType == MEDIASUBTYPE_Asf) {
        // The ASF writer is its own mux and sink.
        ComPtr<IBaseFilter> writer;
        ComPtr<IFileSinkFilter> sink;
        HRESULT hr = CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      writer.PutVoid());
        if (SUCCEEDED(hr)) hr = writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid());
        if (SUCCEEDED(hr)) hr = sink->SetFileName(lpstrFile, nullptr);
        // Added only once the writer has its file name, so an earlier failure leaves the graph
        // untouched.
        if (SUCCEEDED(hr)) hr = graph->AddFilter(writer.Get(), L"WM ASF Writer");
        if (FAILED(hr)) return hr;
        if (ppf) *ppf = writer.Detach();
        // Both results are interfaces of the same filter here, unlike the AVI case, where the sink
        // is the File Writer behind the mux.
        if (ppSink) *ppSink = sink.Detach();
        return S_OK;
    }

    ComPtr<IBaseFilter> mux, writer;
    ComPtr<IFileSinkFilter> sink;
    HRESULT hr =
        CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.PutVoid());
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              writer.PutVoid());
    if (SUCCEEDED(hr)) hr = writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid());
    if (SUCCEEDED(hr)) hr = sink->SetFileName(lpstrFile, nullptr);
    if (FAILED(hr)) return hr;
    if (hr = graph->AddFilter(mux.Get(), L"AVI Mux"); FAILED(hr)) return hr;
    if (hr = graph->AddFilter(writer.Get(), L"File Writer"); SUCCEEDED(hr)) {
        ComPtr<IPin> out = FirstFreePin(mux.Get(), PINDIR_OUTPUT),
                     in = FirstFreePin(writer.Get(), PINDIR_INPUT);
        // ConnectDirect puts no converter between the two; the null type leaves the choice of
        // format to the pins.
        hr = out && in ? graph->ConnectDirect(out.Get(), in.Get(), nullptr) : VFW_E_CANNOT_CONNECT;
        if (FAILED(hr)) graph->RemoveFilter(writer.Get());
    }
    if (FAILED(hr)) {
        // Takes the mux out again after the writer, so a failure leaves neither of them in the
        // graph.
        graph->RemoveFilter(mux.Get());
        return hr;
    }
    if (ppf) *ppf = mux.Detach();
    if (ppSink) *ppSink = sink.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::AllocCapFile(LPCOLESTR lpstr, DWORDLONG dwlSize) {
    if (!lpstr) return E_POINTER;
    // off_t is signed, so a size above its maximum would turn negative in the casts below.
    if (!*lpstr || dwlSize > DWORDLONG(std::numeric_limits<off_t>::max())) return E_INVALIDARG;
    const std::string path = zt::win::NativePath(lpstr);
    // Opened without O_TRUNC: ftruncate cuts or extends an existing file to the size, and the
    // content within that size stays.
    Fd fd(zt::win::RetryEintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }));
    if (fd.get() < 0) return LastErrno();
    if (::ftruncate(fd.get(), off_t(dwlSize)) != 0) return LastErrno();
    // Reserve the blocks too, where the file system can; the length is what counts.
    if (dwlSize) {
        // posix_fallocate returns its error instead of setting errno, hence the assignment below
        // for LastErrno.
        const int err = ::posix_fallocate(fd.get(), 0, off_t(dwlSize));
        if (err && err != EOPNOTSUPP && err != EINVAL) {
            errno = err;
            return LastErrno();
        }
    }
    // Closed by hand, because an error that shows only at close would be lost in the destructor.
    if (::close(fd.release()) != 0) return LastErrno();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureGraphBuilder::CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew,
                                                               int fAllowEscAbort,
                                                               IAMCopyCaptureFileProgress* pCallback) {
    if (!lpwstrOld || !lpwstrNew) return E_POINTER;
    const std::string from = zt::win::NativePath(lpwstrOld), to = zt::win::NativePath(lpwstrNew);
    Fd source(zt::win::RetryEintr([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (source.get() < 0) return LastErrno();
    struct stat in {
    }, out{};
    if (::fstat(source.get(), &in) != 0) return LastErrno();
    // Copying a file onto itself would truncate the capture before it is read.
    if (::stat(to.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        return E_INVALIDARG;
    // Measured before the target is opened, so a source that is not an AVI file does not cost an
    // existing target its content.
    const std::uint64_t total = AviContentEnd(source.get(), std::uint64_t(in.st_size));
    if (!total) return VFW_E_INVALID_FILE_FORMAT;

    Fd target(zt::win::RetryEintr(
        [&] { return ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }));
    if (target.get() < 0) return LastErrno();
    // Takes a finished HRESULT: the argument is evaluated before close and unlink run, so they
    // cannot change the error that is reported.
    auto give_up = [&](HRESULT hr) {
        ::close(target.release());
        ::unlink(to.c_str());
        return hr;
    };
    std::vector<BYTE> piece(kCopyPiece);
    for (std::uint64_t done = 0; done < total;) {
        // The last piece is shorter: 2,500,000 bytes go as 1,048,576 twice and then 402,848.
        const size_t n = size_t(std::min<std::uint64_t>(piece.size(), total - done));
        if (!ReadAt(source.get(), done, piece.data(), n)) return give_up(errno ? LastErrno() : E_FAIL);
        if (!WriteAll(target.get(), piece.data(), n)) return give_up(LastErrno());
        done += n;
        // Those three pieces report 41, 83 and 100 percent. Any answer but S_OK, even after the
        // last piece, removes the target and returns S_FALSE.
        if (pCallback && pCallback->Progress(int(done * 100 / total)) != S_OK) return give_up(S_FALSE);
        if (fAllowEscAbort && AbortAsked()) return give_up(S_FALSE);
    }
    // EINVAL means that the target cannot be synced at all, which does not spoil the copy.
    if (::fdatasync(target.get()) != 0 && errno != EINVAL) return give_up(LastErrno());
    if (::close(target.release()) != 0) {
        ::unlink(to.c_str());
        return LastErrno();
    }
    return S_OK;
}

} // namespace zt::dshow
