// The MJPEG decompressor: each sample is one JPEG picture, decoded to bottom-up RGB24 or RGB32.
// A picture that does not decode, or has another size than the connection's, is dropped and the
// stream goes on. The AVI decompressor is the same decoder that also takes the uncompressed
// layouts cameras deliver (YUY2, RGB), as the codecs installed with the designed platform do, so
// that a camera without MJPG still gives the RGB depth asked for.
#include "filter_pixels.h"

#include <turbojpeg.h>

#include <algorithm>

namespace zt::dshow {

namespace {

class MjpegDecompressor final : public CTransformFilter {
public:
    MjpegDecompressor(IUnknown* outer, HRESULT* phr, REFCLSID clsid = CLSID_MjpegDec)
        : CTransformFilter(clsid == CLSID_MjpegDec ? L"MJPEG Decompressor" : L"AVI Decompressor", outer,
                           clsid),
          m_takesPixels(clsid == CLSID_AVIDec), m_decoder(tjInitDecompress()) {
        if (!m_decoder && phr) *phr = E_OUTOFMEMORY;
    }
    ~MjpegDecompressor() override {
        if (m_decoder) tjDestroy(m_decoder);
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        LONG width, height;
        return InputSize(*mt, &width, &height) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        LONG width, height;
        if (!InputSize(*in, &width, &height)) return VFW_E_TYPE_NOT_ACCEPTED;
        const FrameLayout to = DescribeFrame(*out);
        if (to.pixel != Pixel::RGB24 && to.pixel != Pixel::RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
        return to.width == width && to.height == height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        if (position > 1) return VFW_S_NO_MORE_ITEMS;
        const CMediaType& in = m_pInput->CurrentMediaType();
        LONG width, height;
        if (!InputSize(in, &width, &height)) return E_UNEXPECTED;
        return MakeVideoType(position == 0 ? Pixel::RGB24 : Pixel::RGB32, width, height, in, mt);
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        const FrameLayout to = DescribeFrame(m_pOutput->CurrentMediaType());
        props->cBuffers = std::max<LONG>(props->cBuffers, 1);
        props->cbBuffer = static_cast<LONG>(to.imageSize());
        return SetAllocatorProperties(allocator, props, props->cbBuffer);
    }

    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType*) override {
        // Described from the pins' own copies, which live as long as the connections.
        if (direction == PINDIR_INPUT)
            m_from = m_takesPixels ? DescribeFrame(m_pInput->CurrentMediaType()) : FrameLayout{};
        else
            m_to = DescribeFrame(m_pOutput->CurrentMediaType());
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG length = in->GetActualDataLength();
        if (!src || length <= 0) return S_FALSE;
        if (!dst || out->GetSize() < static_cast<LONG>(m_to.imageSize())) return E_FAIL;
        if (m_from.pixel != Pixel::None) {
            // A short frame is dropped rather than read past its end.
            if (length < static_cast<LONG>(m_from.imageSize())) return S_FALSE;
            ConvertFrame(m_from, src, m_to, dst, m_row);
            out->SetActualDataLength(static_cast<LONG>(m_to.imageSize()));
            out->SetSyncPoint(TRUE);
            return S_OK;
        }
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(m_decoder, src, static_cast<unsigned long>(length), &width, &height,
                                &subsampling, &colourspace) != 0 ||
            width != m_to.width || height != m_to.height)
            return S_FALSE;
        const int format = m_to.pixel == Pixel::RGB32 ? TJPF_BGRX : TJPF_BGR;
        // Any error or warning (a truncated or damaged picture) drops the frame. Progressive
        // frames are held to a sane number of scans, as the image codec holds them, so that a
        // hostile frame cannot hold the streaming thread for scans x area.
        if (tjDecompress2(m_decoder, src, static_cast<unsigned long>(length), dst, width, m_to.stride, height,
                          format, TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0)
            return S_FALSE;
        out->SetActualDataLength(static_cast<LONG>(m_to.imageSize()));
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    // The picture size of a type this decoder takes.
    bool InputSize(const CMediaType& mt, LONG* width, LONG* height) const {
        if (m_takesPixels) {
            const FrameLayout from = DescribeFrame(mt);
            if (from.pixel != Pixel::None) {
                *width = from.width;
                *height = from.height;
                return true;
            }
        }
        if (*mt.Type() != MEDIATYPE_Video || *mt.Subtype() != MEDIASUBTYPE_MJPG ||
            *mt.FormatType() != FORMAT_VideoInfo || mt.FormatLength() < sizeof(VIDEOINFOHEADER) ||
            !mt.Format())
            return false;
        const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
        constexpr LONG kMaxSide = 1 << 14;
        *width = bmi.biWidth;
        *height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
        return *width > 0 && *width <= kMaxSide && *height > 0 && *height <= kMaxSide;
    }

    const bool m_takesPixels; // the AVI decompressor: uncompressed layouts too
    tjhandle m_decoder;       // used by the streaming thread only
    FrameLayout m_from;       // an uncompressed input's layout; pixel None for MJPG
    FrameLayout m_to;
    std::vector<BYTE> m_row; // the streaming thread's
};

} // namespace

HRESULT CreateMjpegDecompressor(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<MjpegDecompressor>(outer, riid, object);
}

// The AVI decompressor class answers with the same decoder, under its own class id.
HRESULT CreateAviDecompressor(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) MjpegDecompressor(outer, &hr, CLSID_AVIDec);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, object);
    filter->NonDelegatingRelease();
    return hr;
}

} // namespace zt::dshow
