// The MJPEG compressor: each RGB24, RGB32 or YUY2 frame becomes one JPEG picture (a key frame),
// at the quality set through IAMVideoCompression or its configuration dialog
// (IAMVfwCompressDialogs). It is listed among the video compressors.
//
// Locks: m_settingsLock guards the quality and key frame rate, which the owner sets while the
// streaming thread reads them; the encoder itself is the streaming thread's.
#include "compressor_list.h"
#include "filter_pixels.h"

#include "com/activation.h"
#include "dshow/device_controls.h"

#include <user/responder.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <mutex>

namespace zt::dshow {

namespace {

// Compresses uncompressed video frames to single JPEG pictures inside a DirectShow transform
// filter. While pins connect, the type methods accept an input layout, derive the one MJPG output
// type from it and size the output buffers for the largest picture it can give. SetMediaType keeps
// the input layout, and Transform then relies on it for every sample, so it must run before
// streaming starts. The quality reaches Transform from the property methods or the dialog, through
// a mutex held only for the copy. A class registration and a list entry sharing one class id let
// the filter be found and created.
constexpr double kDefaultQuality = 0.75;
constexpr long kDefaultKeyFrameRate = 1; // every picture stands alone
constexpr wchar_t kName[] = L"MJPEG Compressor";
constexpr wchar_t kVersion[] = L"1.0";
// At most 16384 a side. The largest 32-bit frame is then 16384 * 4 * 16384 = 2^30 bytes, which
// still fits the LONG lengths that samples use.
constexpr LONG kMaxSide = 1 << 14;

class MjpegCompressor final : public CTransformFilter,
                              public IAMVideoCompression,
                              public IAMVfwCompressDialogs {
public:
    // A constructor cannot return a failure, so a missing encoder handle is reported through phr.
    // The object is still complete then, and its destructor has to cope with the null handle.
    MjpegCompressor(IUnknown* outer, HRESULT* phr)
        : CTransformFilter(kName, outer, CLSID_MJPGEnc), m_encoder(tjInitCompress()) {
        if (!m_encoder && phr) *phr = E_OUTOFMEMORY;
    }
    ~MjpegCompressor() override {
        if (m_encoder) tjDestroy(m_encoder);
    }

    // The three bases each bring their own IUnknown. This macro gives them one shared set of
    // methods that forwards to the owner, while the NonDelegating pair answers for the filter
    // itself.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Each interface is a different base at a different address, so the cast has to name the
        // base before the pointer is handed out.
        if (riid == IID_IAMVideoCompression)
            return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
        if (riid == IID_IAMVfwCompressDialogs)
            return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), ppv);
        return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        return InputUsable(DescribeFrame(*mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // The output must be MJPG in a VIDEOINFOHEADER of the input's size, since nothing here scales.
    // The format length is checked before the header is read. The sign of the output height is
    // ignored because a JPEG picture has no row order to choose.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        const FrameLayout from = DescribeFrame(*in);
        if (!InputUsable(from) || *out->Type() != MEDIATYPE_Video || *out->Subtype() != MEDIASUBTYPE_MJPG ||
            *out->FormatType() != FORMAT_VideoInfo || out->FormatLength() < sizeof(VIDEOINFOHEADER) ||
            !out->Format())
            return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(out->Format())->bmiHeader;
        return bmi.biWidth == from.width && std::abs(bmi.biHeight) == from.height ? S_OK
                                                                                  : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Offers a single type, at position 0, built from the connected input. Hence the input pin has
    // to be connected first.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const CMediaType& in = m_pInput->CurrentMediaType();
        const FrameLayout from = DescribeFrame(in);
        if (!InputUsable(from)) return E_UNEXPECTED;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return E_OUTOFMEMORY;
        *vih = VIDEOINFOHEADER{};
        // Reading the input's header needs no further check: InputUsable holds only if
        // DescribeFrame has already found a full VIDEOINFOHEADER there.
        vih->AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(in.Format())->AvgTimePerFrame;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = from.width;
        vih->bmiHeader.biHeight = from.height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 24;
        // The first field of a FOURCC subtype GUID is the code itself, so header and subtype
        // cannot disagree.
        vih->bmiHeader.biCompression = MEDIASUBTYPE_MJPG.Data1;
        // An upper bound, not the length of a real picture. Pictures vary in length with their
        // content, which is also why the type is marked variable in size below.
        vih->bmiHeader.biSizeImage = MaxPictureBytes(from);
        mt->SetType(&MEDIATYPE_Video);
        mt->SetSubtype(&MEDIASUBTYPE_MJPG);
        mt->SetFormatType(&FORMAT_VideoInfo);
        mt->SetTemporalCompression(FALSE);
        mt->SetVariableSize();
        return S_OK;
    }

    // Sizes buffers from the input layout, because a compressed type has no frame size of its own.
    // A larger request already in props is kept, but the worst-case picture is the least that will
    // do.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        const LONG bytes = static_cast<LONG>(MaxPictureBytes(DescribeFrame(m_pInput->CurrentMediaType())));
        props->cBuffers = std::max<LONG>(props->cBuffers, 1);
        props->cbBuffer = std::max(props->cbBuffer, bytes);
        return SetAllocatorProperties(allocator, props, bytes);
    }

    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override {
        // Only the input layout matters to Transform; the output's size was matched to it in
        // CheckTransform. Keeping the layout past this call is fine because its palette pointer is
        // set for RGB8 alone, which this filter refuses.
        if (direction == PINDIR_INPUT) m_from = DescribeFrame(*mt);
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // A sample shorter than the layout would be read past its end. S_FALSE makes the base
        // class skip delivery of this one frame, while the E_FAIL below is a real error.
        if (!src || in->GetActualDataLength() < static_cast<LONG>(m_from.imageSize())) return S_FALSE;
        if (!dst || out->GetSize() <= 0) return E_FAIL;
        const BYTE* pixels = src;
        LONG stride = m_from.stride;
        int format = m_from.pixel == Pixel::RGB32 ? TJPF_BGRX : TJPF_BGR;
        // Bottom-up RGB is not flipped in memory. The encoder is told the row order through a flag
        // and walks the rows backwards itself.
        bool bottomUp = m_from.bottomUp;
        if (m_from.pixel == Pixel::YUY2) {
            // Through 24-bit rows: TurboJPEG takes packed RGB or planar YUV only.
            FrameLayout to = m_from;
            to.pixel = Pixel::RGB24;
            to.stride = DibStride(to.width, 24);
            // The conversion writes the top row first, so the bottom-up flag must be off for the
            // converted picture.
            to.bottomUp = false;
            m_rgb.resize(to.imageSize());
            ConvertFrame(m_from, src, to, m_rgb.data(), m_rows);
            pixels = m_rgb.data();
            stride = to.stride;
            format = TJPF_BGR;
            bottomUp = false;
        }
        // Goes in as the buffer's capacity and comes back as the length of the picture written.
        unsigned long size = static_cast<unsigned long>(out->GetSize());
        // Copied out once per frame, so the lock is not held while compressing and a new setting
        // takes effect from the next frame.
        const int quality = JpegQuality();
        // NOREALLOC keeps the picture in the sample's own memory. Without it the library could
        // move dst to a new block, and the sample would never see that pointer. The subsampling
        // must stay the one MaxPictureBytes uses, or the buffers are sized for another kind of
        // picture.
        if (tjCompress2(m_encoder, pixels, m_from.width, stride, m_from.height, format, &dst, &size,
                        TJSAMP_422, quality, TJFLAG_NOREALLOC | (bottomUp ? TJFLAG_BOTTOMUP : 0)) != 0)
            return S_FALSE; // the frame is dropped, the stream goes on
        out->SetActualDataLength(static_cast<LONG>(size));
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

    // IAMVideoCompression: a negative value asks for the default.
    STDMETHODIMP put_KeyFrameRate(long KeyFrameRate) override {
        std::lock_guard guard(m_settingsLock);
        m_keyFrameRate = KeyFrameRate < 0 ? kDefaultKeyFrameRate : KeyFrameRate;
        return S_OK;
    }
    STDMETHODIMP get_KeyFrameRate(long* pKeyFrameRate) override {
        if (!pKeyFrameRate) return E_POINTER;
        std::lock_guard guard(m_settingsLock);
        *pKeyFrameRate = m_keyFrameRate;
        return S_OK;
    }
    STDMETHODIMP put_PFramesPerKeyFrame(long) override { return E_NOTIMPL; }
    STDMETHODIMP get_PFramesPerKeyFrame(long*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Quality(double Quality) override {
        // NaN needs its own test, as it compares false with everything and would otherwise be
        // stored and reach the rounding in JpegQuality.
        if (Quality > 1.0 || std::isnan(Quality)) return E_INVALIDARG;
        std::lock_guard guard(m_settingsLock);
        // For example -1.0 stores 0.75, while 0.0 is kept as it is and later encodes at quality 1.
        m_quality = Quality < 0.0 ? kDefaultQuality : Quality;
        return S_OK;
    }
    STDMETHODIMP get_Quality(double* pQuality) override {
        if (!pQuality) return E_POINTER;
        std::lock_guard guard(m_settingsLock);
        *pQuality = m_quality;
        return S_OK;
    }
    STDMETHODIMP put_WindowSize(DWORDLONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_WindowSize(DWORDLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInfo(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
                         long* pDefaultKeyFrameRate, long* pDefaultPFramesPerKey, double* pDefaultQuality,
                         long* pCapabilities) override {
        CopyInfoText(kVersion, pszVersion, pcbVersion);
        CopyInfoText(kName, pszDescription, pcbDescription);
        // Every numeric result is optional; a caller passes null for what it does not want.
        if (pDefaultKeyFrameRate) *pDefaultKeyFrameRate = kDefaultKeyFrameRate;
        if (pDefaultPFramesPerKey) *pDefaultPFramesPerKey = 0;
        if (pDefaultQuality) *pDefaultQuality = kDefaultQuality;
        if (pCapabilities) *pCapabilities = CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame;
        return S_OK;
    }
    STDMETHODIMP OverrideKeyFrame(long) override { return E_NOTIMPL; }
    STDMETHODIMP OverrideFrameSize(long, long) override { return E_NOTIMPL; }

    // The configuration dialog asks for the quality in percent (the answer's text); OK with a
    // number from 1 to 100 sets it, anything else leaves it.
    STDMETHODIMP ShowDialog(int dialog, HWND owner) override {
        // The query values only ask whether a dialog exists, so they succeed without showing
        // anything.
        if (dialog == VfwCompressDialog_QueryConfig || dialog == VfwCompressDialog_QueryAbout) return S_OK;
        if (dialog != VfwCompressDialog_Config && dialog != VfwCompressDialog_About) return E_INVALIDARG;
        zt::user::Question q;
        q.kind = L"Dialog";
        q.owner = owner;
        q.caption = dialog == VfwCompressDialog_Config ? L"MJPEG Compressor Configuration"
                                                       : L"About MJPEG Compressor";
        // JpegQuality takes and releases the settings lock here, before the question is asked.
        // Streaming therefore goes on while the dialog waits for its answer.
        q.text = dialog == VfwCompressDialog_Config ? L"Quality (1-100): " + std::to_wstring(JpegQuality())
                                                    : std::wstring(kName) + L" " + kVersion;
        q.choices = {{IDOK, L"OK"}};
        if (dialog == VfwCompressDialog_Config) q.choices.push_back({IDCANCEL, L"Cancel"});
        q.defaultAnswer = IDOK;
        q.cancelAnswer = dialog == VfwCompressDialog_Config ? IDCANCEL : IDOK;
        const zt::user::Answer answer = zt::user::Ask(q);
        if (dialog == VfwCompressDialog_Config && answer.result == IDOK && !answer.text.empty()) {
            wchar_t* end = nullptr;
            const long percent = std::wcstol(answer.text.c_str(), &end, 10);
            // The whole text must be a number: "85" stores 0.85, while "85%" stops at the percent
            // sign and changes nothing. Text without digits gives 0 and fails the range check.
            if (end && *end == L'\0' && percent >= 1 && percent <= 100) {
                std::lock_guard guard(m_settingsLock);
                m_quality = percent / 100.0;
            }
        }
        return S_OK;
    }
    STDMETHODIMP GetState(LPVOID, int*) override { return E_NOTIMPL; }
    STDMETHODIMP SetState(LPVOID, int) override { return E_NOTIMPL; }
    STDMETHODIMP SendDriverMessage(int, LONG, LONG) override { return E_NOTIMPL; }

private:
    // These are the layouts Transform has a path for. A frame DescribeFrame could not describe has
    // pixel None and fails here too.
    static bool InputUsable(const FrameLayout& f) {
        return (f.pixel == Pixel::RGB24 || f.pixel == Pixel::RGB32 || f.pixel == Pixel::YUY2) &&
               f.width > 0 && f.width <= kMaxSide && f.height > 0 && f.height <= kMaxSide;
    }
    static DWORD MaxPictureBytes(const FrameLayout& f) {
        return static_cast<DWORD>(tjBufSize(f.width, f.height, TJSAMP_422));
    }
    // 0..1 onto libjpeg's 1..100.
    int JpegQuality() {
        // The mutex is not recursive, so this must not be called with m_settingsLock already held.
        std::lock_guard guard(m_settingsLock);
        // 0.75 gives 75. A quality of 0.004 rounds to 0 and is raised to 1, the lowest the encoder
        // takes.
        return std::clamp(static_cast<int>(std::lround(m_quality * 100.0)), 1, 100);
    }

    tjhandle m_encoder; // the streaming thread's
    FrameLayout m_from; // set while connecting
    // The YUY2 frame as RGB24 and the one-row scratch of ConvertFrame, kept between frames so that
    // their memory is reused.
    std::vector<BYTE> m_rgb, m_rows;
    std::mutex m_settingsLock; // guards the two below
    // Stays within 0 to 1, as both writers check the range first.
    double m_quality = kDefaultQuality;
    long m_keyFrameRate = kDefaultKeyFrameRate;
};

const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_MJPGEnc, [](IUnknown* outer, REFIID riid, void** object) {
        return CreateFilter<MjpegCompressor>(outer, riid, object);
    });
    return true;
}();

} // namespace

// The class id has to be the one registered above, since an entry is turned into a filter through
// it.
std::vector<CompressorEntry> VideoCompressors() {
    return {{kName, CLSID_MJPGEnc}};
}

} // namespace zt::dshow
