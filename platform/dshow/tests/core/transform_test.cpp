// A copying transform written on the kit: RGB24 frames to 8-bit grey with a grey palette.
#include "com/ptr.h"
#include "frames.h"
#include "testing/filter_harness.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace transform_test {
namespace {

using zt::testing::RecordingSink;
using zt::testing::ScriptedSource;
using zt::testing::SourceScript;
using namespace zt::dshow_test;

// Unlike an in-place filter, it writes into a separate output sample. Once the input is connected,
// GetMediaType builds the one output type from the input's, and Transform then fills a sample of
// that type for each input frame.
class Grey final : public CTransformFilter {
public:
    static Grey* Create() {
        auto* filter = new Grey;
        filter->NonDelegatingAddRef();
        return filter;
    }

    // Samples whose output did not carry the input's properties when Transform was called.
    std::atomic<int> propertiesMissing{0};

    // The length check matters beyond this method: GetMediaType reads the connected type's format
    // block as a VIDEOINFOHEADER.
    HRESULT CheckInputType(const CMediaType* mt) override {
        if (*mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return *mt->Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return *out->Subtype() == MEDIASUBTYPE_RGB8 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers a single type, at position 0. Running past the end is reported with a success code,
    // so callers must compare against S_OK and not just test for failure.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const auto* in = reinterpret_cast<VIDEOINFOHEADER*>(m_pInput->CurrentMediaType().Format());
        const LONG w = in->bmiHeader.biWidth, h = in->bmiHeader.biHeight;
        mt->SetType(&MEDIATYPE_Video);
        mt->SetSubtype(&MEDIASUBTYPE_RGB8);
        mt->SetFormatType(&FORMAT_VideoInfo);
        // One byte a pixel: a frame of 4 by 2 gives 8, the size DecideBufferSize asks for.
        mt->SetSampleSize(w * h);
        // VIDEOINFO has room for the 256 palette entries behind the header, which an 8-bit type
        // needs and VIDEOINFOHEADER lacks.
        auto* vi = reinterpret_cast<VIDEOINFO*>(mt->AllocFormatBuffer(sizeof(VIDEOINFO)));
        if (!vi) return E_OUTOFMEMORY;
        *vi = VIDEOINFO{};
        vi->AvgTimePerFrame = in->AvgTimePerFrame;
        vi->bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 8, BI_RGB, static_cast<DWORD>(w * h), 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i)
            vi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 1;
        props->cbBuffer = 4 * 2;
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        // SetProperties may succeed with other values than those asked for, so the size granted is
        // checked as well.
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        REFERENCE_TIME inStart, inStop, outStart, outStop;
        // The base class should have copied times and sync point before this call. A mismatch is
        // counted here, on the streaming thread, and the test checks the count after stopping.
        if (in->GetTime(&inStart, &inStop) != S_OK || out->GetTime(&outStart, &outStop) != S_OK ||
            inStart != outStart || inStop != outStop || out->IsSyncPoint() != in->IsSyncPoint())
            ++propertiesMissing;
        BYTE *from = nullptr, *to = nullptr;
        in->GetPointer(&from);
        out->GetPointer(&to);
        // The frame number stays readable in the first byte; the rest is grey.
        to[0] = from[0];
        for (int i = 1; i < 8; ++i) {
            const BYTE* p = from + 3 * i;
            // Pixels are stored blue, green, red. Green counts in full and the others by half, so
            // 0x11 in all three gives max(0x11, 0x08, 0x08) = 0x11. Pixel 1 starts at byte 3,
            // still part of the frame number, but its green is byte 4.
            to[i] = std::max<BYTE>({p[1], BYTE(p[0] / 2), BYTE(p[2] / 2)});
        }
        // The sink's copy is expected to be 8 bytes long, so the length is set to what was
        // written.
        out->SetActualDataLength(8);
        return S_OK;
    }

private:
    Grey() : CTransformFilter(L"Grey", nullptr, GUID_NULL) {}
};

TEST(TransformFilter, ConvertsEachSampleWithItsPropertiesIntoANewType) {
    ScriptedSource* source = ScriptedSource::Create(Frames(4));
    Grey* grey = Grey::Create();
    CMediaType wanted(&MEDIATYPE_Video);
    // Asking for RGB8 means the source's RGB24 cannot satisfy the sink; the type must come from
    // the filter.
    wanted.SetSubtype(&MEDIASUBTYPE_RGB8);
    RecordingSink* sink = RecordingSink::Create(wanted);

    // The output has nothing to offer before the input is connected.
    EXPECT_TRUE(FAILED(grey->GetPin(1)->Connect(sink->InputPin(), nullptr)));
    ASSERT_EQ(source->GetPin(0)->Connect(grey->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(grey->GetPin(1)->Connect(sink->InputPin(), nullptr), S_OK);
    AM_MEDIA_TYPE agreed{};
    ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(agreed.subtype == MEDIASUBTYPE_RGB8);
    // The full VIDEOINFO size shows that the palette travelled with the agreed type.
    EXPECT_EQ(agreed.cbFormat, sizeof(VIDEOINFO));
    FreeMediaType(agreed);

    // The sink comes first so that it is ready before the source starts to deliver.
    CBaseFilter* downstreamFirst[] = {sink, grey, source};
    for (CBaseFilter* f : downstreamFirst)
        ASSERT_EQ(f->Run(0), S_OK); // from stopped: pauses first
    ASSERT_TRUE(sink->WaitForEndOfStream());
    for (CBaseFilter* f : downstreamFirst)
        ASSERT_EQ(f->Stop(), S_OK);

    EXPECT_EQ(grey->propertiesMissing, 0);
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(samples[i].data.size(), 8u);
        // Only the low byte of the frame number is kept, which is enough for frames 0 to 3.
        EXPECT_EQ(samples[i].data[0], i);
        EXPECT_EQ(samples[i].data[7], kFill); // max(0x11, 0x11 / 2, 0x11 / 2)
        EXPECT_EQ(samples[i].start, i * kFrameTime);
        EXPECT_EQ(samples[i].mediaTimeResult, S_OK);
        EXPECT_EQ(samples[i].mediaStart, i);
        EXPECT_TRUE(samples[i].syncPoint);
    }

    // Connected pins hold references to each other, so both ends are disconnected before the
    // releases that must reach zero.
    for (CBaseFilter* f : downstreamFirst)
        for (int i = 0; i < f->GetPinCount(); ++i)
            f->GetPin(i)->Disconnect();
    for (CBaseFilter* f : downstreamFirst)
        EXPECT_EQ(f->Release(), 0u);
}

} // namespace
} // namespace transform_test
