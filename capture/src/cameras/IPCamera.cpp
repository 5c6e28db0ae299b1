#include "IPCamera.h"

#include "ImageHelpers.h"

#include <turbojpeg.h>

#include <afxwin.h>
#include <win/clock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr unsigned kScanBufferBytes = 0x400000;
constexpr std::uint64_t kSyncLimit = 0x200000; // bytes examined before a boundary search gives up
constexpr unsigned kMinScannedPart = 1024;
constexpr int kLearnWindow = 251;
// A camera that refuses or drops the stream is asked again after a pause that grows, so a dead or
// misconfigured camera is not hammered at network speed.
constexpr DWORD kRetryFirstMs = 250;
constexpr DWORD kRetryMaxMs = 30000;
// A camera that keeps the connection open without sending ends the read after this.
constexpr DWORD kReceiveTimeoutMs = 20000;
constexpr DWORD kConnectTimeoutMs = 10000;

struct RequestCloser {
    void operator()(CHttpFile* file) const {
        if (!file) return;
        try {
            file->Close();
        } catch (CException* e) {
            e->Delete();
        }
        delete file;
    }
};
using RequestPtr = std::unique_ptr<CHttpFile, RequestCloser>;

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The lowest address of an image's pixel block (the bottom row of a bottom-up DIB).
BYTE* LowestRow(CImage& image) {
    BYTE* bits = static_cast<BYTE*>(image.GetBits());
    const int pitch = image.GetPitch();
    return pitch < 0 ? bits + static_cast<ptrdiff_t>(pitch) * (image.GetHeight() - 1) : bits;
}

constexpr int kMaxSide = 16384;
// No camera sends more pixels than this (as many as the image codecs take).
constexpr std::uint64_t kMaxFramePixels = 64ull << 20;
// Each 8 x 8 block of a JPEG costs its DC code at least one bit: a part cannot hold more pixels than
// this many a byte, whatever its header claims.
constexpr std::uint64_t kMostPixelsPerByte = 8 * 64;

// Hands the bitmap of one image to the other, both ways, without copying pixels.
void SwapBitmaps(CImage& a, CImage& b) {
    HBITMAP fromA = a.Detach(), fromB = b.Detach();
    if (fromB) a.Attach(fromB);
    if (fromA) b.Attach(fromA);
}

// True when the stream holds its end-of-image marker (a cut stream does not).
bool HasEndMarker(const unsigned char* b, unsigned size) {
    for (unsigned i = size; i >= 2 && i + 64 >= size; --i)
        if (b[i - 2] == 0xFF && b[i - 1] == 0xD9) return true;
    return false;
}

} // namespace

bool CIPCamera::DecodePart(CImage& target, const void* bytes, unsigned size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (!decoder_) decoder_ = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colours = 0;
    if (!decoder_ || size < 4 || b[0] != 0xFF || b[1] != 0xD8 ||
        tjDecompressHeader3(decoder_, b, size, &w, &h, &subsampling, &colours) != 0)
        return DecodeImageBytes(target, bytes, size); // not a JPEG this decoder takes
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || pixels > kMaxFramePixels ||
        pixels > static_cast<std::uint64_t>(size) * kMostPixelsPerByte) {
        target.Destroy();
        return false;
    }
    // Into the frame's own bitmap when the shape is unchanged: no fresh memory per part, and grey
    // parts come out as 24-bit frames like the others.
    auto* lowest = static_cast<unsigned char*>(PrepareDib(target, w, h, 24));
    if (!lowest) {
        target.Destroy();
        return false;
    }
    const int pitch = ((w * 3) + 3) & ~3;
    if (tjDecompress2(decoder_, b, size, lowest, w, pitch, h, TJPF_BGR,
                      TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0) {
        // Odd but complete streams (extra bytes between markers) keep the picture; cut ones do not.
        const bool kept = tjGetErrorCode(decoder_) == TJERR_WARNING && HasEndMarker(b, size);
        tjDestroy(decoder_); // a handle that failed starts afresh
        decoder_ = nullptr;
        if (!kept) {
            target.Destroy();
            return false;
        }
    }
    return true;
}

CIPCamera::CIPCamera(CAMCapWndBase* owner_)
    : CIPCameraAMC(owner_), session(L"IPCamera", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0) {
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, kReceiveTimeoutMs);
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
}

CIPCamera::~CIPCamera() {
    Stop();
    if (decoder_) tjDestroy(decoder_);
    if (connection) {
        connection->Close();
        delete connection;
        connection = nullptr;
    }
}

bool CIPCamera::Connect(LPCWSTR host, int port, LPCWSTR user, LPCWSTR password, LPCWSTR stream,
                        LPCWSTR init) {
    CSingleLock guard(&lock, TRUE);
    boundaryCount = 0;
    foundBoundary[0] = '\0';
    startTick = GetTickCount();
    if (!host || port <= 0 || port > 0xFFFF) return false;
    try {
        if (connection) {
            connection->Close();
            delete connection;
            connection = nullptr;
        }
        connection = session.GetHttpConnection(host, static_cast<INTERNET_PORT>(port), user, password);
        streamPath = stream ? stream : L"";
        initPath = init ? init : L"";
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return IsConnected();
}

void CIPCamera::Disconnect() {
    Stop();
    CSingleLock guard(&lock, TRUE);
    if (connection) {
        connection->Close();
        delete connection;
        connection = nullptr;
    }
    session.Close();
    streamPath.Empty();
    image.Destroy();
    boundaryCount = 0;
    foundBoundary[0] = '\0';
}

bool CIPCamera::IsConnected() {
    return connection != nullptr && !streamPath.IsEmpty();
}

bool CIPCamera::IsRunning() {
    return worker.load() != nullptr;
}

bool CIPCamera::Start() {
    Stop();
    stopping_ = false;
    running = true;
    // Started suspended so the pointer is recorded before the worker can run or end.
    CWinThread* thread =
        AfxBeginThread(&CIPCamera::WorkerMain, this, THREAD_PRIORITY_NORMAL, 0x20000, CREATE_SUSPENDED);
    if (!thread) {
        running = false;
        return false;
    }
    worker = thread;
    thread->ResumeThread();
    return IsRunning();
}

void CIPCamera::Stop() {
    running = false;
    stopping_ = true;
    {
        // The worker uses every part of the camera: it must be gone before Stop returns, or the
        // camera could be deleted under it. The way out of the wait is the cancel repeated every
        // 20 ms, which ends any pause, request or read; the receive time-out bounds the rest.
        std::unique_lock wait(waitMutex_);
        while (worker.load()) {
            wait.unlock();
            waitChanged_.notify_all(); // ends a pause between requests
            session.Close();           // ends a request or read in progress
            wait.lock();
            waitChanged_.wait_for(wait, std::chrono::milliseconds(20),
                                  [&] { return worker.load() == nullptr; });
        }
    }
    CSingleLock guard(&lock, TRUE);
    body.release();
    partCount = 0;
    lastWidth = lastHeight = 0;
    narrow = false;
    decodeImage.Destroy();
}

UINT CIPCamera::WorkerMain(LPVOID self) {
    auto* camera = static_cast<CIPCamera*>(self);
    camera->Work();
    std::lock_guard wait(camera->waitMutex_);
    camera->worker = nullptr;
    camera->waitChanged_.notify_all();
    return 0;
}

void CIPCamera::RequestOnce(const CString& path) {
    RequestPtr file(connection->OpenRequest(CHttpConnection::HTTP_VERB_GET, path, nullptr, 1, nullptr,
                                            nullptr, kRequestFlags));
    if (file) file->SendRequest();
}

bool CIPCamera::Pause(DWORD milliseconds) {
    std::unique_lock wait(waitMutex_);
    zt::clock::WaitUntil(wait, waitChanged_, zt::clock::DeadlineAfterMs(milliseconds),
                         [&] { return stopping_.load(); });
    return !stopping_;
}

void CIPCamera::Work() {
    configuredBoundary.Empty();
    if (!connection) return;
    try {
        RequestOnce(L"/");
    } catch (CException* e) {
        e->Delete();
        running = false;
    }
    if (running && initPath.GetLength() > 1 && initPath.Find(L'?', 1) >= 1) {
        try {
            RequestOnce(initPath);
        } catch (CException* e) {
            e->Delete();
        }
    }
    DWORD retryMs = 0;
    while (running && !stopping_) {
        if (retryMs && !Pause(retryMs)) break;
        int parts = 0;
        try {
            RequestPtr file(connection->OpenRequest(CHttpConnection::HTTP_VERB_GET, streamPath, nullptr, 1,
                                                    nullptr, nullptr, kRequestFlags));
            if (file) {
                file->SendRequest();
                DWORD status = 0;
                file->QueryInfoStatusCode(status);
                CString type;
                file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, type);
                if (status == 401 || status == 403) {
                    // The camera refused the credentials: asking again cannot succeed.
                    running = false;
                    break;
                }
                TakeContentType(type);
                if (status == 200) {
                    CArchive archive(file.get(), CArchive::load, 4096);
                    try {
                        parts = ReadParts(archive);
                    } catch (CException* e) {
                        e->Delete();
                    }
                    archive.Abort();
                }
            }
        } catch (CException* e) {
            // A camera that is away (restarting, unplugged) is asked again after the pause.
            e->Delete();
        }
        retryMs = parts > 0 ? kRetryFirstMs : std::min(kRetryMaxMs, std::max(kRetryFirstMs, retryMs * 2));
    }
}

void CIPCamera::TakeContentType(const CString& contentType) {
    CStringA type(contentType);
    const int at = type.GetLength() > 1 ? type.Find("boundary=", 1) : -1;
    if (at < 1) return;
    CStringA value = type.Mid(type.Find('=', at) + 1);
    const int semicolon = value.Find(';');
    if (semicolon >= 1) value = value.Left(semicolon);
    value.Trim();
    // A quoted value (allowed by the multipart grammar) names the text between the quotes.
    if (value.GetLength() >= 2 && value[0] == '"' && value[value.GetLength() - 1] == '"')
        value = value.Mid(1, value.GetLength() - 2);
    // An empty or oversized parameter names no usable boundary: the body's own first line is taken.
    if (value.IsEmpty() || value.GetLength() > 200) {
        configuredBoundary.Empty();
        return;
    }
    configuredBoundary = "--" + value;
}

int CIPCamera::ReadParts(CArchive& archive) {
    struct Detach {
        CIPCamera* self;
        ~Detach() { self->archive_ = nullptr; }
    } detach{this};
    archive_ = &archive;
    pushBack.clear(); // bytes put back belong to the previous response
    int parts = 0;
    while (!stopping_ && ReadFrame())
        ++parts;
    return parts;
}

int CIPCamera::ReadByte() {
    if (!pushBack.empty()) {
        const unsigned char b = pushBack.front();
        pushBack.pop_front();
        return b;
    }
    unsigned char b = 0;
    if (!archive_ || archive_->Read(&b, 1) != 1) return -1;
    return b;
}

unsigned CIPCamera::ReadBytes(unsigned char* out, unsigned count) {
    unsigned got = 0;
    while (got < count && !pushBack.empty()) {
        out[got++] = pushBack.front();
        pushBack.pop_front();
    }
    if (got < count && archive_) got += archive_->Read(out + got, count - got);
    return got;
}

bool CIPCamera::SkipBytes(std::uint64_t count) {
    unsigned char scratch[65536];
    while (count > 0 && !stopping_) {
        const unsigned want = static_cast<unsigned>(std::min<std::uint64_t>(count, sizeof scratch));
        const unsigned got = ReadBytes(scratch, want);
        count -= got;
        if (got < want) return false;
    }
    return count == 0;
}

bool CIPCamera::SyncToBoundary(mmx_array<unsigned char>* data, unsigned* count) {
    char window[256];
    int n = 0;
    const int found = static_cast<int>(std::strlen(foundBoundary));
    const int configured = configuredBoundary.GetLength();
    // Once a boundary is known (or named by the response) the window keeps its length and slides,
    // so the boundary is found wherever it is, after a preamble too.
    const int capacity = found ? found : (configured ? configured : kLearnWindow);
    for (std::uint64_t examined = 0;; ++examined) {
        if (examined > kSyncLimit) return false;
        const int b = ReadByte();
        if (b < 0) return false;
        if (data) {
            if (*count >= data->count) return false;
            data->data[(*count)++] = static_cast<unsigned char>(b);
        }
        if (n < capacity) {
            window[n++] = static_cast<char>(b);
        } else {
            std::memmove(window, window + 1, n - 1);
            window[n - 1] = static_cast<char>(b);
        }
        window[n] = '\0';
        if (n < capacity && (found || configured)) continue;
        if (found) {
            if (std::memcmp(window, foundBoundary, found) == 0) {
                ++boundaryCount;
                return true;
            }
            continue;
        }
        if (configured) {
            if (std::memcmp(window, configuredBoundary.GetString(), configured) == 0) {
                std::memcpy(foundBoundary, window, configured + 1);
                ++boundaryCount;
                return true;
            }
            continue;
        }
        // A line before the first boundary (a preamble) does not begin one: look at the next line.
        if (b == '\n' && window[0] != '-') {
            n = 0;
            continue;
        }
        if (n <= 5) continue;
        int l = 0;
        while (l < n && window[l] == '-')
            ++l;
        int m = 0;
        while (m < l && m < n && window[n - 1 - m] == '-')
            ++m;
        if (l > 0 && ((l == m && l + m < n) || b == '\n')) {
            std::memcpy(foundBoundary, window, n + 1);
            ++boundaryCount;
            return true;
        }
    }
}

int CIPCamera::ReadLine() {
    int n = 0;
    while (n < 1024) {
        const int b = ReadByte();
        if (b < 0) break;
        line[n++] = static_cast<char>(b);
        if (b == '\n') break;
    }
    line[n] = '\0';
    return n;
}

bool CIPCamera::ReadFrame() {
    if (!SyncToBoundary(nullptr, nullptr)) return false;
    PartHeader header;
    for (int i = 0;; ++i) {
        if (i >= kMaxHeaderLines) return false;
        const int length = ReadLine();
        if (length == 0) return false;
        if (StartsWithNoCase(line, "Content-length: ")) {
            const long value = std::strtol(line + 16, nullptr, 10);
            header.contentLength =
                value > 0x7FFFFFFF ? 0x7FFFFFFF : (value < 0 ? 0 : static_cast<int>(value));
        } else if (StartsWithNoCase(line, "Content-type: ")) {
            header.jpeg = StartsWithNoCase(line + 14, "image/jpeg");
        }
        if (i >= 1 && (std::strcmp(line, "\r\n") == 0 || length < 2)) break;
    }
    return ReadBody(header);
}

bool CIPCamera::ReadBody(const PartHeader& header) {
    if (!header.jpeg) return false;
    unsigned size = 0;
    if (header.contentLength > 0) {
        const unsigned n = static_cast<unsigned>(header.contentLength);
        // A part larger than any camera frame is passed over without holding it.
        if (header.contentLength > kMaxPartBytes) return SkipBytes(n);
        if (body.count < n) {
            body.resize(n, false);
            if (!body.data) return false;
        }
        if (ReadBytes(body.data, n) != n) return false;
        size = n;
    } else {
        if (body.count < kScanBufferBytes) {
            body.resize(kScanBufferBytes, false);
            if (!body.data) return false;
        }
        unsigned count = 0;
        if (!SyncToBoundary(&body, &count)) return false;
        const unsigned length = static_cast<unsigned>(std::strlen(foundBoundary));
        if (count <= length + kMinScannedPart) return false;
        size = count - length;
        pushBack.insert(pushBack.end(), body.data + size, body.data + count);
    }
    return OnFrame(body.data, size, true);
}

bool CIPCamera::OnFrame(const void* bytes, unsigned size, bool takeLock) {
    // Decoded into the worker's own bitmaps, without the lock: the window's getters and waits and
    // the push source take it, and a large frame takes long to decode.
    CImage* decoded = nullptr;
    int w = 0, h = 0;
    if (DecodePart(decodeImage, bytes, size)) {
        w = decodeImage.GetWidth();
        h = decodeImage.GetHeight();
        decoded = &decodeImage;
        if (w % 4 != 0) {
            // Rows of whole groups of 4 pixels: the frame is cut to them.
            const int bpp = decodeImage.GetBPP(), cw = w & ~3, ch = h & ~3;
            // A frame narrower or lower than 4 pixels leaves nothing to show.
            BYTE* to = cw > 0 && ch > 0 ? static_cast<BYTE*>(PrepareDib(cropImage, cw, ch, bpp)) : nullptr;
            decoded = to ? &cropImage : nullptr;
            if (to) {
                const BYTE* from = LowestRow(decodeImage);
                const size_t toRow = ((static_cast<size_t>(cw) * bpp / 8) + 3) & ~size_t(3);
                const size_t fromRow = ((static_cast<size_t>(w) * bpp / 8) + 3) & ~size_t(3);
                for (int r = 0; r < ch; ++r)
                    std::memcpy(to + r * toRow, from + r * fromRow, toRow);
            }
        }
    }
    {
        CSingleLock guard(&lock, FALSE);
        if (takeLock) guard.Lock();
        if (w > 0) {
            lastWidth = w;
            lastHeight = h;
            narrow = w % 4 != 0;
        }
        // The frame shown before goes back to the worker, whose next decode of its shape reuses it.
        if (decoded)
            SwapBitmaps(image, *decoded);
        else
            image.Destroy();
    }
    return CIPCameraAMC::OnFrame(bytes, size, false);
}
