// The colour space converter: uncompressed video between RGB8 (in only), RGB555, RGB565, RGB24,
// RGB32 and YUY2, at the same size.
#include "filter_pixels.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace zt::dshow {

namespace {

// The output layouts, in the order they are offered.
constexpr Pixel kOutputs[] = {Pixel::RGB32, Pixel::RGB24, Pixel::RGB565, Pixel::RGB555, Pixel::YUY2};

class ColourConverter final : public CTransformFilter {
public:
    ColourConverter(IUnknown* outer, HRESULT*)
        : CTransformFilter(L"Color Space Converter", outer, CLSID_Colour) {}

    HRESULT CheckInputType(const CMediaType* mt) override {
        return DescribeFrame(*mt).pixel != Pixel::None ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        const FrameLayout from = DescribeFrame(*in), to = DescribeFrame(*out);
        if (from.pixel == Pixel::None || to.pixel == Pixel::None || to.pixel == Pixel::RGB8)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return from.width == to.width && from.height == to.height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        const CMediaType& in = m_pInput->CurrentMediaType();
        const FrameLayout from = DescribeFrame(in);
        if (position >= static_cast<int>(std::size(kOutputs))) return VFW_S_NO_MORE_ITEMS;
        const Pixel pixel = kOutputs[position];
        if (pixel == Pixel::YUY2 && from.width % 2 != 0) return VFW_S_NO_MORE_ITEMS;
        return MakeVideoType(pixel, from.width, from.height, in, mt);
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        const FrameLayout to = DescribeFrame(m_pOutput->CurrentMediaType());
        props->cBuffers = std::max<LONG>(props->cBuffers, 1);
        props->cbBuffer = static_cast<LONG>(to.imageSize());
        return SetAllocatorProperties(allocator, props, props->cbBuffer);
    }

    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override {
        // Described from the pin's own copy, which the palette pointer may then point into.
        (void)mt;
        if (direction == PINDIR_INPUT)
            m_from = DescribeFrame(m_pInput->CurrentMediaType());
        else
            m_to = DescribeFrame(m_pOutput->CurrentMediaType());
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // A short frame is dropped rather than read past its end.
        if (!src || in->GetActualDataLength() < static_cast<LONG>(m_from.imageSize())) return S_FALSE;
        if (!dst || out->GetSize() < static_cast<LONG>(m_to.imageSize())) return E_FAIL;
        ConvertFrame(m_from, src, m_to, dst, m_row);
        out->SetActualDataLength(static_cast<LONG>(m_to.imageSize()));
        return S_OK;
    }

private:
    // The connections' layouts; the palette points into the input pin's type, which lives as
    // long as the connection.
    FrameLayout m_from, m_to;
    std::vector<BYTE> m_row; // the streaming thread's
};

} // namespace

HRESULT CreateColourConverter(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<ColourConverter>(outer, riid, object);
}

} // namespace zt::dshow
