// The push source's video pin: delivers the last posted BMP image, or what the pull callback fills.
#include "PushFrameAllocator.h"
#include "PushImageSource.h"
#include "video_format.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
// A repeat waits at most this long (100-ns units) for the next image, whatever the frame rate.
constexpr LONGLONG kLongestRepeat = 10000000;

// The image size of a connection's format; 0 without a video format block.
DWORD ConnectedImageSize(const CMediaType& mt) {
    BITMAPINFOHEADER header;
    if (!VideoInfoBitmapHeader(mt, &header)) return 0;
    return header.biSizeImage ? header.biSizeImage : GetBitmapSize(&header);
}

void SetTimes(IMediaSample* sample, LONGLONG start, LONGLONG stop) {
    REFERENCE_TIME s = start, e = stop;
    sample->SetTime(&s, &e);
    sample->SetMediaTime(&s, &e);
}

} // namespace

CPushImagePinVideo::CPushImagePinVideo(HRESULT* phr, CPushImageSource* source)
    : CPushImagePinBase(L"PushImage video pin", phr, source, L"Out") {}

CPushImagePinVideo::~CPushImagePinVideo() {
    ClearBuffer();
    std::lock_guard guard(allocatorLock);
    if (frameAllocator) {
        frameAllocator->Detach();
        frameAllocator->Release();
        frameAllocator = nullptr;
    }
}

void CPushImagePinVideo::SetLendCallback(LendCallback lend, GiveBackCallback giveBack, void* user) {
    CAutoLock guard(&pinLock);
    std::lock_guard lendGuard(lendLock);
    lendCallback = lend;
    giveBackCallback = giveBack;
    lendUser = user;
}

void CPushImagePinVideo::GiveBack(BYTE* frame) {
    std::lock_guard guard(lendLock);
    if (giveBackCallback) giveBackCallback(lendUser, frame);
}

HRESULT CPushImagePinVideo::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (!pPin || !ppAlloc) return E_POINTER;
    bool lending;
    {
        CAutoLock guard(&pinLock);
        lending = lendCallback != nullptr;
    }
    if (!lending) return CPushImagePinBase::DecideAllocator(pPin, ppAlloc);
    // Our own allocator, whose samples can carry a lent frame.
    *ppAlloc = nullptr;
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CPushFrameAllocator(this, &hr);
    if (!allocator) return E_OUTOFMEMORY;
    allocator->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES props{};
    pPin->GetAllocatorRequirements(&props); // a pin without requirements answers E_NOTIMPL
    if (props.cbAlign == 0) props.cbAlign = 1;
    if (SUCCEEDED(hr)) hr = DecideBufferSize(allocator, &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
        // A peer that insists on its own: lent frames are copied into its samples.
        allocator->Detach();
        allocator->NonDelegatingRelease();
        return CPushImagePinBase::DecideAllocator(pPin, ppAlloc);
    }
    {
        std::lock_guard guard(allocatorLock);
        if (frameAllocator) {
            frameAllocator->Detach();
            frameAllocator->Release();
        }
        allocator->AddRef();
        frameAllocator = allocator;
    }
    *ppAlloc = allocator;
    return S_OK;
}

HRESULT CPushImagePinVideo::DeliverLentLocked(IMediaSample* sample, BYTE* data, LONG size) {
    TimeNextSampleLocked(sample);
    BYTE* frame = nullptr;
    LONG frameSize = 0;
    const int answer =
        lendCallback(lendUser, sampleStart / 10000000.0, sampleStop / 10000000.0, &frame, &frameSize);
    // A frame of the sample's size goes in its own memory; any other is copied as a pulled one.
    if (frame && answer != 2 && (frameSize != size || !CPushFrameAllocator::Lend(sample, frame, frameSize))) {
        FastCopy(data, frame, static_cast<size_t>(std::max<LONG>(std::min(size, frameSize), 0)));
        GiveBack(frame);
    }
    return CountDeliveryLocked(sample, answer);
}

void CPushImagePinVideo::WakeRepeat() {
    {
        std::lock_guard guard(repeatLock);
        ++wakes;
    }
    repeatChanged.notify_all();
}

void CPushImagePinVideo::SetStreaming(bool on) {
    {
        std::lock_guard guard(repeatLock);
        streaming = on;
        ++wakes;
    }
    repeatChanged.notify_all();
}

HRESULT CPushImagePinVideo::Active() {
    SetStreaming(true);
    return CPushImagePinBase::Active();
}

HRESULT CPushImagePinVideo::Inactive() {
    // A repeat waiting for the next image must not hold the stop up.
    SetStreaming(false);
    return CPushImagePinBase::Inactive();
}

BITMAPINFOHEADER CPushImagePinVideo::PostedHeaderLocked() const {
    BITMAPINFOHEADER header{};
    if (bitmapInfo) std::memcpy(&header, bitmapInfo, sizeof header);
    return header;
}

size_t CPushImagePinVideo::BitsAvailableLocked() const {
    return bits ? static_cast<size_t>(image.data + image.count - bits) : 0;
}

bool CPushImagePinVideo::PostImage(const BYTE* bytes, DWORD size, double) {
    // The file header's bits offset must leave room for an info header and lie inside the file.
    if (!bytes || size < kFileHeaderSize + kInfoHeaderSize) return false;
    DWORD offset = 0;
    std::memcpy(&offset, bytes + 10, sizeof offset);
    if (offset < kFileHeaderSize + kInfoHeaderSize || offset > size) return false;

    CAutoLock guard(&pinLock);
    image.resize(size, false);
    if (!image.data) {
        bitmapInfo = bits = nullptr;
        infoSize = 0;
        return false;
    }
    FastCopy(image.data, bytes, size);
    bitmapInfo = image.data + kFileHeaderSize;
    infoSize = offset - kFileHeaderSize;
    bits = image.data + offset;
    sampleStart = frameDuration * posted;
    ++posted;
    sampleStop = frameDuration * posted;
    WakeRepeat();
    return true;
}

bool CPushImagePinVideo::PostBits(const BYTE* newBits, int width, int height, int bitsPerPixel, double) {
    CAutoLock guard(&pinLock);
    if (!newBits || !bits || !bitmapInfo || !image.data) return false;
    const BITMAPINFOHEADER header = PostedHeaderLocked();
    if (header.biWidth != width || header.biHeight != height || header.biBitCount != bitsPerPixel)
        return false;
    size_t n = header.biSizeImage;
    if (n == 0) n = static_cast<size_t>(std::abs(static_cast<long long>(height) * width * bitsPerPixel) / 8);
    // Never past the posted image's own bits.
    FastCopy(bits, newBits, std::min(n, BitsAvailableLocked()));
    sampleStart = frameDuration * posted;
    ++posted;
    sampleStop = frameDuration * posted;
    WakeRepeat();
    return true;
}

void CPushImagePinVideo::AwaitNextImage() {
    std::chrono::nanoseconds period;
    unsigned seen;
    {
        CAutoLock guard(&pinLock);
        // Only a repeat of the posted image waits: the callbacks pace their own frames.
        if (!bits || lendCallback || pullCallback || sampleIndex == 0 || posted != delivered) return;
        period = std::chrono::nanoseconds(std::clamp<LONGLONG>(frameDuration, 1, kLongestRepeat) * 100);
        std::lock_guard wake(repeatLock);
        seen = wakes;
    }
    // A still picture is sent again once a frame, not as fast as the peer takes it.
    std::unique_lock wait(repeatLock);
    repeatChanged.wait_for(wait, period, [&] { return wakes != seen || !streaming; });
}

void CPushImagePinVideo::ClearBuffer() {
    CAutoLock guard(&pinLock);
    bitmapInfo = nullptr;
    infoSize = 0;
    bits = nullptr;
    image.release();
    WakeRepeat();
}

HRESULT CPushImagePinVideo::GetMediaType(CMediaType* pMediaType) {
    if (!pMediaType) return E_POINTER;
    // Our choice of lock order: the filter's state lock, then the pin lock inside it, the order
    // every connection and state change takes them in; the posting thread takes the pin lock alone,
    // so it never waits for a connection to finish.
    CAutoLock state(m_pFilter->pStateLock());
    CAutoLock guard(&pinLock);
    if (!bits) return E_FAIL;
    const ULONG length = static_cast<ULONG>(SIZE_PREHEADER) + infoSize;
    BYTE* format = pMediaType->AllocFormatBuffer(length);
    if (!format) return E_OUTOFMEMORY;
    std::memset(format, 0, length);
    std::memcpy(HEADER(format), bitmapInfo, infoSize);
    BITMAPINFOHEADER header = PostedHeaderLocked();
    header.biSizeImage = GetBitmapSize(&header);
    std::memcpy(HEADER(format), &header, sizeof header);

    VIDEOINFOHEADER prefix{};
    prefix.AvgTimePerFrame = frameDuration;
    // The posted file's size; one posted without bits names it in its file header.
    size_t fileBytes = image.count;
    if (BitsAvailableLocked() == 0) {
        BITMAPFILEHEADER file{};
        std::memcpy(&file, image.data, sizeof file);
        fileBytes = file.bfSize;
    }
    const double bitRate =
        frameDuration > 0
            ? 10000000.0 / static_cast<double>(frameDuration) * (static_cast<double>(fileBytes) * 8) + 0.5
            : 0.0;
    prefix.dwBitRate = bitRate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(bitRate);
    std::memcpy(format, &prefix, SIZE_PREHEADER);

    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    const GUID subtype = GetBitmapSubtype(&header);
    pMediaType->SetSubtype(&subtype);
    pMediaType->SetSampleSize(header.biSizeImage);
    return S_OK;
}

HRESULT CPushImagePinVideo::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    if (!pAlloc || !pProperties) return E_POINTER;
    CAutoLock state(m_pFilter->pStateLock());
    CAutoLock guard(&pinLock);
    if (!bits) return E_FAIL;
    return SetBufferSize(pAlloc, pProperties, static_cast<LONG>(ConnectedImageSize(m_mt)));
}

HRESULT CPushImagePinVideo::FillBuffer(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    AwaitNextImage();
    CAutoLock guard(&pinLock);
    if (!bits) return E_FAIL;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return E_FAIL;
    const LONG size = pSample->GetSize();

    // A posted image of headers alone gives only the format: the lender gives the first frame too.
    if (lendCallback && (sampleIndex != 0 || BitsAvailableLocked() == 0))
        return DeliverLentLocked(pSample, data, size);
    if (pullCallback && sampleIndex != 0) return DeliverPulledLocked(pSample, data, size);

    // Our choice: every sample carries the posted image, repeated ones too. The allocator hands out
    // several buffers in turn, so a buffer may never have had this image, and a repeat sent
    // without the copy would carry an older picture or none. Only a newly posted one is a sync point.
    const bool fresh = posted != delivered;
    const size_t n = std::min({static_cast<size_t>(ConnectedImageSize(m_mt)),
                               static_cast<size_t>(std::max<LONG>(size, 0)), BitsAvailableLocked()});
    FastCopy(data, bits, n);
    lastStop = sampleStop;
    SetTimes(pSample, sampleStart, sampleStop);
    pSample->SetSyncPoint(fresh);
    delivered = posted;
    ++sampleIndex;
    return S_OK;
}
