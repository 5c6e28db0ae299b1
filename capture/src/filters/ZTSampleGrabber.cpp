#include "ZTSampleGrabber.h"

#include "ImageHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

volatile LONG framesInFlight = 0;

namespace {

constexpr DWORD kNotYet = 0xFFFFFFFF;
// A paced wait sleeps in slices of at most this, so that a stop set meanwhile ends it.
constexpr DWORD kPaceSliceMs = 50;

// Bytes of an RGB24 row of width pixels, padded to 4 bytes as DIB rows are.
std::uint64_t Rgb24Stride(std::uint64_t width) {
    return (width * 3 + 3) & ~std::uint64_t{3};
}

BITMAPINFOHEADER BitmapHeaderAt(const BYTE* area) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, area, sizeof h);
    return h;
}

// Where the bitmap header of a video format block starts, and how large the block must be.
bool VideoHeaderOffset(const GUID& formatType, size_t* offset, size_t* minimum) {
    if (formatType == FORMAT_VideoInfo || formatType == FORMAT_MPEGVideo) {
        *offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    } else if (formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video) {
        *offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    } else {
        return false;
    }
    *minimum = *offset + sizeof(BITMAPINFOHEADER);
    return true;
}

// The shape a quarter turn or mirror gives a frame of rows x cols pixels, and where each source
// pixel lands in it.
struct Turn {
    int rot;
    std::uint64_t rows, cols; // of the source

    bool Quarter() const { return (rot & 3) != 0; }
    std::uint64_t OutRows() const { return Quarter() ? cols : rows; }
    std::uint64_t OutCols() const { return Quarter() ? rows : cols; }
    void Place(std::uint64_t i, std::uint64_t j, std::uint64_t* r, std::uint64_t* c) const {
        if (rot & 2) { // counter-clockwise as displayed (bottom-up rows); wins over clockwise
            *r = j;
            *c = rows - 1 - i;
        } else if (rot & 1) { // clockwise
            *r = cols - 1 - j;
            *c = i;
        } else {
            *r = i;
            *c = j;
        }
        if (rot & 8) *r = OutRows() - 1 - *r;
        if (rot & 4) *c = OutCols() - 1 - *c;
    }
};

// Invocation bookkeeping of SampleCB that holds on every way out.
class InFlight {
public:
    explicit InFlight(CZTSampleGrabber& g) : m_g(g) {
        InterlockedIncrement(&framesInFlight);
        m_g.inCallback = true;
        m_g.callLock.Lock();
    }
    ~InFlight() {
        m_g.inCallback = false;
        m_g.callLock.Unlock();
        InterlockedDecrement(&framesInFlight);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    CZTSampleGrabber& m_g;
};

} // namespace

CZTSampleGrabber::CZTSampleGrabber() = default;

CZTSampleGrabber::~CZTSampleGrabber() = default;

HRESULT STDMETHODCALLTYPE CZTSampleGrabber::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void CZTSampleGrabber::SetPngCallback(ImageBytesCallback callback, void* user) {
    CSingleLock lock(&callLock, TRUE);
    imageCallback = callback;
    imageUserData = user;
}

void CZTSampleGrabber::CopyMediaFormat(const AM_MEDIA_TYPE* type) {
    if (!type) return;
    // The format block is not kept, so the record must not point at one.
    mediaType = *type;
    mediaType.pUnk = nullptr;
    mediaType.cbFormat = 0;
    mediaType.pbFormat = nullptr;
    std::memset(rotatedHeader, 0, sizeof rotatedHeader);
    if (!type->pbFormat || type->cbFormat == 0) return;

    if (type->formattype == FORMAT_WaveFormatEx) {
        std::memset(header, 0, sizeof header);
        std::memcpy(header, type->pbFormat, std::min<size_t>(type->cbFormat, sizeof header));
        m_headerIsVideo = false;
        return;
    }
    size_t offset = 0, minimum = 0;
    if (!VideoHeaderOffset(type->formattype, &offset, &minimum) || type->cbFormat < minimum) {
        // An unknown format, or a block too short for its header.
        std::memset(header, 0, sizeof header);
        m_headerIsVideo = false;
        return;
    }
    std::memcpy(header, type->pbFormat + offset, sizeof(BITMAPINFOHEADER));
    m_headerIsVideo = true;
    std::memcpy(rotatedHeader, header, sizeof rotatedHeader);
    BITMAPINFOHEADER r = BitmapHeaderAt(header);
    std::swap(r.biWidth, r.biHeight);
    std::swap(r.biXPelsPerMeter, r.biYPelsPerMeter);
    std::memcpy(rotatedHeader, &r, sizeof r);
}

HRESULT STDMETHODCALLTYPE CZTSampleGrabber::SampleCB(double SampleTime, IMediaSample* pSample) {
    InFlight inFlight(*this);
    if (pace) PaceLocked(SampleTime);
    lastSampleTime = SampleTime;
    if (stop) return S_FALSE;
    // Read once: the owner may clear it meanwhile.
    const VideoSampleCallback callback = videoCallback;
    if (!callback || pause || !pSample) {
        ++frameCount;
        return S_OK;
    }
    const HRESULT hr = DeliverLocked(callback, SampleTime, pSample);
    if (hr != S_OK) return hr;
    ++frameCount;
    return stop ? S_FALSE : S_OK;
}

void CZTSampleGrabber::PaceLocked(double time) {
    const DWORD now = GetTickCount();
    DWORD base = paceBaseTick;
    if (base == kNotYet) {
        base = now;
        paceBaseTick = now;
    }
    const double elapsed = static_cast<DWORD>(now - base) / 1000.0;
    if (!(time > elapsed)) return;
    const double ms = (time - elapsed) * 1000.0 + 0.5;
    const DWORD wait = ms >= 4294967294.0 ? 4294967294u : static_cast<DWORD>(ms);
    for (;;) {
        if (stop) return;
        const DWORD spent = GetTickCount() - now;
        if (spent >= wait) return;
        Sleep(std::min(wait - spent, kPaceSliceMs));
    }
}

HRESULT CZTSampleGrabber::DeliverLocked(VideoSampleCallback callback, double time, IMediaSample* sample) {
    const DWORD tick = GetTickCount();
    AM_MEDIA_TYPE* sampleType = nullptr;
    if (sample->GetMediaType(&sampleType) == S_OK && sampleType) {
        CopyMediaFormat(sampleType);
        DeleteMediaType(sampleType);
    } else if (BitmapHeaderAt(header).biSize == 0 && sampleGrabber) {
        AM_MEDIA_TYPE connected{};
        if (SUCCEEDED(sampleGrabber->GetConnectedMediaType(&connected))) {
            if (connected.pbFormat) CopyMediaFormat(&connected);
            FreeMediaType(connected);
        }
    }

    // The buffer's whole size, not its data length: hosts may rely on it.
    BYTE* p = nullptr;
    const LONG n = sample->GetSize();
    // A sample without its bytes is only counted: the host gets no empty frame and the kept
    // paint frame stays as it was.
    if (FAILED(sample->GetPointer(&p)) || !p || n < 0) return S_OK;
    if (stop) return S_FALSE;

    const BITMAPINFOHEADER hdr = BitmapHeaderAt(header);
    int rot = 0;
    if (!isAudio && RotatableLocked(hdr, n)) rot = rotation & 15;
    // A quarter turn pads the turned rows to 4 bytes, which may take more room than the sample
    // has: the turned frame is then made in the working copy, and the host is told its size.
    const std::uint64_t size = std::max<std::uint64_t>(static_cast<std::uint64_t>(n), TurnedBytes(hdr, rot));

    const int mode = inplaceMode;
    BYTE* data = p;
    if (mode == 0 || size > static_cast<std::uint64_t>(n)) {
        workFrame.fit(size);
        if (size > 0 && !workFrame.data) return S_OK; // no memory for this size: the sample is only counted
        if (n > 0) FastCopy(workFrame.data, p, static_cast<size_t>(n));
        data = workFrame.data;
    }
    if (rot != 0 && !RotateFrame(data, hdr, rot, false)) rot = 0;
    const BYTE* fmt = (rot & 3) ? rotatedHeader : header;
    if (stop) return S_FALSE;

    const int r = callback(userData, time, data, static_cast<unsigned>(size), fmt);

    if (!isAudio && imageCallback && m_headerIsVideo)
        EncodePngLocked(imageCallback, imageUserData, time, data, static_cast<LONG>(size),
                        BitmapHeaderAt(fmt));

    // What goes on downstream, into the kept frame and back into the sample has the source's shape.
    if (rot != 0 && (writeBack || r != 0 || mode != 0)) RotateFrame(data, BitmapHeaderAt(fmt), rot, true);
    // Outside mode 0 the host works on the sample itself, so a frame turned in the working copy
    // goes back into it as the host left it.
    if (mode != 0 && data != p && n > 0) FastCopy(p, data, static_cast<size_t>(n));

    if (r == 1) {
        if (mode == 0) {
            CSingleLock lock(&keptLock, TRUE);
            keptFrame.resize(static_cast<std::uint64_t>(n), false);
            if (keptFrame.data) FastCopy(keptFrame.data, data, static_cast<size_t>(n));
            keptHeader = hdr;
            if (writeBack && n > 0) FastCopy(p, data, static_cast<size_t>(n));
        }
        keptTick = tick;
    }
    if (stop) return S_FALSE;
    return S_OK;
}

bool CZTSampleGrabber::RotatableLocked(const BITMAPINFOHEADER& hdr, LONG size) const {
    if (!m_headerIsVideo || hdr.biSize != sizeof(BITMAPINFOHEADER) || hdr.biBitCount != 24 ||
        hdr.biCompression != BI_RGB)
        return false;
    // Top-down frames (negative height) are not turned.
    if (hdr.biWidth <= 0 || hdr.biHeight <= 0) return false;
    const auto w = static_cast<std::uint64_t>(hdr.biWidth), h = static_cast<std::uint64_t>(hdr.biHeight);
    return Rgb24Stride(w) * h <= static_cast<std::uint64_t>(size);
}

std::uint64_t CZTSampleGrabber::TurnedBytes(const BITMAPINFOHEADER& hdr, int rot) {
    if (rot == 0) return 0;
    const auto w = static_cast<std::uint64_t>(hdr.biWidth), h = static_cast<std::uint64_t>(hdr.biHeight);
    return (rot & 3) ? Rgb24Stride(h) * w : Rgb24Stride(w) * h;
}

bool CZTSampleGrabber::RotateFrame(BYTE* data, const BITMAPINFOHEADER& hdr, int rot, bool restore) {
    // The source shape: hdr's own, or for a restore the shape before the turn.
    Turn turn{rot, static_cast<std::uint64_t>(hdr.biHeight), static_cast<std::uint64_t>(hdr.biWidth)};
    if (restore && turn.Quarter()) std::swap(turn.rows, turn.cols);
    const std::uint64_t srcStride = Rgb24Stride(turn.cols), outStride = Rgb24Stride(turn.OutCols());
    const std::uint64_t srcBytes = srcStride * turn.rows, outBytes = outStride * turn.OutRows();
    // Large enough for both directions, so that the restore never reallocates.
    rotateScratch.resize(std::max(srcBytes, outBytes), false);
    if (!rotateScratch.data) return false;

    BYTE* scratch = rotateScratch.data;
    const std::uint64_t targetRows = restore ? turn.rows : turn.OutRows();
    const std::uint64_t targetCols = restore ? turn.cols : turn.OutCols();
    const std::uint64_t targetStride = restore ? srcStride : outStride;
    for (std::uint64_t r = 0; r < targetRows; ++r) // row padding reads as zero
        std::memset(scratch + r * targetStride + targetCols * 3, 0, targetStride - targetCols * 3);
    for (std::uint64_t i = 0; i < turn.rows; ++i) {
        for (std::uint64_t j = 0; j < turn.cols; ++j) {
            std::uint64_t r = 0, c = 0;
            turn.Place(i, j, &r, &c);
            const std::uint64_t src = i * srcStride + j * 3, out = r * outStride + c * 3;
            if (restore)
                std::memcpy(scratch + src, data + out, 3);
            else
                std::memcpy(scratch + out, data + src, 3);
        }
    }
    FastCopy(data, scratch, static_cast<size_t>(restore ? srcBytes : outBytes));
    return true;
}

namespace {

constexpr DWORD kFourccYuy2 = 0x32595559; // 'YUY2'
constexpr DWORD kFourccMjpg = 0x47504A4D; // 'MJPG'

BYTE Clamp8(int v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

// A whole YUY2 frame (top-down rows, BT.601 studio range) as a 24-bit picture.
bool Yuy2ToImage(CImage& image, const BYTE* data, LONG size, LONG width, LONG height) {
    if (width <= 0 || width % 2 != 0 || height == 0) return false;
    const LONG rows = std::abs(height);
    const std::uint64_t stride = static_cast<std::uint64_t>(width) * 2;
    if (stride * static_cast<std::uint64_t>(rows) > static_cast<std::uint64_t>(size)) return false;
    if (!PrepareDib(image, width, rows, 24)) return false;
    auto* top = static_cast<BYTE*>(image.GetBits());
    const int pitch = image.GetPitch();
    for (LONG y = 0; y < rows; ++y) {
        const BYTE* in = data + stride * static_cast<std::uint64_t>(y);
        BYTE* out = top + static_cast<ptrdiff_t>(pitch) * y;
        for (LONG x = 0; x < width; x += 2, in += 4) {
            const int u = in[1] - 128, v = in[3] - 128;
            for (int k = 0; k < 2; ++k) {
                const int c = 298 * (in[k * 2] - 16);
                *out++ = Clamp8((c + 516 * u + 128) >> 8);           // blue
                *out++ = Clamp8((c - 100 * u - 208 * v + 128) >> 8); // green
                *out++ = Clamp8((c + 409 * v + 128) >> 8);           // red
            }
        }
    }
    return true;
}

} // namespace

void CZTSampleGrabber::EncodePngLocked(ImageBytesCallback callback, void* user, double time, const BYTE* data,
                                       LONG size, const BITMAPINFOHEADER& fmt) {
    // Camera formats that are not pixels are turned into a picture first: YUY2 converted, MJPG
    // decoded. A frame that does not convert or decode gives no image.
    if (fmt.biCompression == kFourccYuy2 || fmt.biCompression == kFourccMjpg) {
        if (!data || size <= 0) return;
        CImage image;
        const bool made = fmt.biCompression == kFourccYuy2
                              ? Yuy2ToImage(image, data, size, fmt.biWidth, fmt.biHeight)
                              : DecodeImageBytes(image, data, static_cast<size_t>(size));
        std::vector<unsigned char> bytes;
        if (!made || !EncodeImageBytes(image, bytes, 2)) return;
        callback(user, bytes.data(), static_cast<int>(bytes.size()), time, L"png");
        return;
    }
    // Otherwise only whole uncompressed bottom-up frames; anything else would be read as pixels
    // it is not.
    if (fmt.biCompression != BI_RGB && fmt.biCompression != BI_BITFIELDS) return;
    if (fmt.biWidth <= 0 || fmt.biHeight <= 0) return;
    if (fmt.biBitCount != 8 && fmt.biBitCount != 16 && fmt.biBitCount != 24 && fmt.biBitCount != 32) return;
    const std::uint64_t stride = (static_cast<std::uint64_t>(fmt.biWidth) * fmt.biBitCount + 31) / 32 * 4;
    const std::uint64_t frameBytes = stride * static_cast<std::uint64_t>(fmt.biHeight);
    if (!data || frameBytes > static_cast<std::uint64_t>(size)) return;

    CImage image;
    auto* pixels = static_cast<BYTE*>(PrepareDib(image, fmt.biWidth, fmt.biHeight, fmt.biBitCount));
    if (!pixels) return;
    const auto dibBytes = static_cast<std::uint64_t>(std::abs(image.GetPitch())) * image.GetHeight();
    FastCopy(pixels, data, static_cast<size_t>(std::min(frameBytes, dibBytes)));
    std::vector<unsigned char> bytes;
    if (!EncodeImageBytes(image, bytes, 2)) return;
    callback(user, bytes.data(), static_cast<int>(bytes.size()), time, L"png");
}
