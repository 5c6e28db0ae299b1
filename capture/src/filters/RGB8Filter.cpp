// The grey converter: each output pixel is max(green, blue / 2, red / 2) of an RGB24 pixel, or the
// luma of a YUY2 pixel.
#include "RGB8Filter.h"
#include "video_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Pixels of a frame, w x |h|; 0 for a shape that has none or does not fit 32 bits.
DWORD PixelCount(const BITMAPINFOHEADER& header) {
    // The 64-bit product cannot overflow for 32-bit sides, and llabs accepts a negative height:
    // 640 x -480 gives 307200. The upper limit lets callers cast the result to LONG without
    // turning it negative.
    const long long pixels = static_cast<long long>(header.biWidth) * std::llabs(header.biHeight);
    return header.biWidth > 0 && pixels > 0 && pixels <= 0x7FFFFFFF ? static_cast<DWORD>(pixels) : 0;
}

// One grey row from an RGB24 row of width pixels.
void GreyFromBgr(const BYTE* in, BYTE* out, LONG width) {
    // Bytes lie in the order blue, green, red. For 200, 90, 50 the candidates are 90, 100 and 25,
    // so the grey is 100; blue or red decides only when its half exceeds green.
    for (LONG x = 0; x < width; ++x, in += 3)
        out[x] = std::max({in[1], static_cast<BYTE>(in[0] / 2), static_cast<BYTE>(in[2] / 2)});
}

// One grey row from a YUY2 row: the luma bytes.
void GreyFromYuy2(const BYTE* in, BYTE* out, LONG width) {
    // YUY2 stores Y0 U Y1 V for two pixels, so each even byte is one pixel's luma.
    for (LONG x = 0; x < width; ++x)
        out[x] = in[2 * x];
}

// Copies a sample mark; false when the input answers neither S_OK nor S_FALSE.
template <typename Get, typename Set> bool CopyMark(Get get, Set set) {
    // S_FALSE is a success code meaning "not set", so a SUCCEEDED test could not tell the two
    // answers apart.
    const HRESULT hr = get();
    if (hr != S_OK && hr != S_FALSE) return false;
    set(hr == S_OK);
    return true;
}

} // namespace

CRGB8Filter::CRGB8Filter(LPUNKNOWN pUnk, HRESULT*) : CTransformFilter(nullptr, pUnk, CLSID_RGB8Filter) {}

CRGB8Filter::~CRGB8Filter() = default;

HRESULT CRGB8Filter::CheckInputType(const CMediaType* mtIn) {
    if (!mtIn) return E_POINTER;
    BITMAPINFOHEADER header;
    if (!VideoInfoBitmapHeader(*mtIn, &header)) return E_INVALIDARG;
    if (*mtIn->Type() != MEDIATYPE_Video || PixelCount(header) == 0) return E_FAIL;
    if (*mtIn->Subtype() == MEDIASUBTYPE_RGB24 && header.biBitCount == 24) return S_OK;
    if (*mtIn->Subtype() == MEDIASUBTYPE_YUY2 && header.biBitCount == 16) return S_OK;
    return E_FAIL;
}

HRESULT CRGB8Filter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    return CheckInputType(mtIn);
}

// Builds the whole type in a local object and swaps it in at the end, so Transform, which reads
// outputType under typeLock, sees either the old type or the finished new one. On failure the old
// one stays.
bool CRGB8Filter::SetOutputType(const CMediaType* input) {
    BITMAPINFOHEADER in;
    if (!input || !VideoInfoBitmapHeader(*input, &in)) return false;
    VIDEOINFOHEADER inInfo;
    std::memcpy(&inInfo, input->Format(), sizeof inInfo);
    const DWORD pixels = PixelCount(in);

    // Starting from a copy carries over the fields that are not set below; SetFormat later
    // replaces the copied format block.
    auto type = std::make_unique<CMediaType>(*input);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetSampleSize(pixels);
    type->SetSubtype(&MEDIASUBTYPE_RGB8);
    type->SetType(&MEDIATYPE_Video);
    type->SetTemporalCompression(FALSE);

    // VIDEOINFO, unlike VIDEOINFOHEADER, has room for the 256 palette entries that 8-bit video
    // needs.
    VIDEOINFO info{};
    info.rcSource = inInfo.rcSource;
    info.rcTarget = inInfo.rcTarget;
    info.dwBitErrorRate = inInfo.dwBitErrorRate;
    info.AvgTimePerFrame = inInfo.AvgTimePerFrame;
    // Scales the rate to 8 bits per pixel: 221184000 at 24 bits becomes 73728000. The product is
    // taken in 64 bits because it can exceed a DWORD, and a zero bit count gives 0 instead of a
    // division by zero.
    info.dwBitRate = inInfo.dwBitRate && in.biBitCount
                         ? static_cast<DWORD>(static_cast<ULONGLONG>(inInfo.dwBitRate) * 8 / in.biBitCount)
                         : 0;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = in.biWidth;
    info.bmiHeader.biHeight = in.biHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = pixels;
    // Entry i is the grey of level i, so the pixel bytes can be shown as they are.
    for (int i = 0; i < 256; ++i)
        info.bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    if (!type->SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info)) return false;

    std::lock_guard guard(typeLock);
    outputType = std::move(type);
    return true;
}

HRESULT CRGB8Filter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType) return E_POINTER;
    // SetOutputType takes typeLock itself, and std::mutex is not recursive, so the lock here may
    // only be taken after it returns.
    if (!SetOutputType(&m_pInput->CurrentMediaType())) return E_UNEXPECTED;
    std::lock_guard guard(typeLock);
    *pMediaType = *outputType;
    return S_OK;
}

HRESULT CRGB8Filter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) {
    if (!pAllocator || !pProperties) return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    BITMAPINFOHEADER in;
    if (!VideoInfoBitmapHeader(m_pInput->CurrentMediaType(), &in)) return E_UNEXPECTED;
    pProperties->cBuffers = 1;
    // One byte for each pixel, since output rows have no padding.
    pProperties->cbBuffer = static_cast<LONG>(PixelCount(in));
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAllocator->SetProperties(pProperties, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties can succeed and still grant less than was asked, so the actual values decide.
    return actual.cBuffers < pProperties->cBuffers || actual.cbBuffer < pProperties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CRGB8Filter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    if (!pIn || !pOut) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without times is still converted; its output times are just not set here.
    if (SUCCEEDED(pIn->GetTime(&start, &stop))) pOut->SetTime(&start, &stop);
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (SUCCEEDED(pIn->GetMediaTime(&mediaStart, &mediaStop))) pOut->SetMediaTime(&mediaStart, &mediaStop);
    if (!CopyMark([&] { return pIn->IsSyncPoint(); }, [&](bool on) { pOut->SetSyncPoint(on); }) ||
        !CopyMark([&] { return pIn->IsPreroll(); }, [&](bool on) { pOut->SetPreroll(on); }) ||
        !CopyMark([&] { return pIn->IsDiscontinuity(); }, [&](bool on) { pOut->SetDiscontinuity(on); }))
        return E_UNEXPECTED;
    {
        std::lock_guard guard(typeLock);
        if (!outputType) return E_UNEXPECTED;
        pOut->SetMediaType(outputType.get());
    }

    BITMAPINFOHEADER in;
    if (!VideoInfoBitmapHeader(m_pInput->CurrentMediaType(), &in)) return E_UNEXPECTED;
    const LONG width = in.biWidth;
    const LONG height = static_cast<LONG>(std::llabs(in.biHeight));
    const DWORD n = PixelCount(in);
    // Only raises the length; an output sample that already reports more keeps its value.
    if (pOut->GetActualDataLength() < static_cast<LONG>(n)) pOut->SetActualDataLength(static_cast<LONG>(n));

    BYTE* source = nullptr;
    BYTE* target = nullptr;
    // Without both buffers the frame is not converted, yet S_OK lets the stream go on.
    if (FAILED(pIn->GetPointer(&source)) || FAILED(pOut->GetPointer(&target)) || !source || !target)
        return S_OK;
    // Input rows keep their padding; only whole rows that both buffers hold are converted.
    const bool yuy2 = *m_pInput->CurrentMediaType().Subtype() == MEDIASUBTYPE_YUY2;
    // WIDTHBYTES rounds up to a multiple of 4 bytes: a width of 5 takes 16 bytes as RGB24 (15
    // used) and 12 as YUY2 (10 used).
    const DWORD inStride = WIDTHBYTES(static_cast<DWORD>(width) * (yuy2 ? 16u : 24u));
    const LONG inRows = static_cast<LONG>(std::min<long long>(
        height, std::max<LONG>(pIn->GetActualDataLength(), 0) / static_cast<long long>(inStride)));
    // Output rows are exactly width bytes apart. The division relies on CheckInputType having
    // refused a type without pixels.
    const LONG outRows =
        static_cast<LONG>(std::min<long long>(height, std::max<LONG>(pOut->GetSize(), 0) / width));
    // When the input is short, the rows it lacks are not written and keep what the output buffer
    // held.
    for (LONG y = 0; y < inRows; ++y) {
        const BYTE* inRow = source + static_cast<size_t>(y) * inStride;
        // YUY2 runs top-down; a bottom-up grey frame takes its rows the other way round.
        const LONG outY = yuy2 && in.biHeight > 0 ? height - 1 - y : y;
        // This must skip, not stop: flipped rows start at the bottom, so with height 480 row 0
        // goes to 479, and later rows may still fit a small buffer.
        if (outY >= outRows) continue;
        BYTE* outRow = target + static_cast<size_t>(outY) * width;
        if (yuy2)
            GreyFromYuy2(inRow, outRow, width);
        else
            GreyFromBgr(inRow, outRow, width);
    }
    return S_OK;
}

CUnknown* WINAPI CreateRGB8Filter(LPUNKNOWN pUnk, HRESULT* phr) {
    HRESULT ignored = S_OK;
    // Gives the code below a valid place to write when the caller passes no result pointer.
    if (!phr) phr = &ignored;
    auto* filter = new (std::nothrow) CRGB8Filter(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}
