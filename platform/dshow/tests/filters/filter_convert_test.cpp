// The colour space converter and the MJPEG and AVI decompressors: pixel-exact tiny frames through
// the converter and the AVI decompressor, JPEG pictures made here decoded through the graph's
// Connect, a damaged one dropped.
#include "filter_fixtures.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <string>

namespace filter_convert_test {
namespace {

using namespace zt::dshow_test;
using zt::testing::RecordingSink;

using Bytes = std::vector<BYTE>;

// Checks pixel conversion and decoding on frames small enough to write out by hand. Helpers build
// the media types; Transformed wires source, filter and sink pin to pin and returns what arrived,
// while the GraphConnect fixture leaves it to the filter graph to pick the filter in between. Both
// ways run the stream to its end before the samples are read. Inputs a filter must not take are
// tested either by a refused connection or by a frame that never reaches the sink.
CMediaType Rgb(const GUID& subtype, LONG w, LONG h, WORD bits) {
    // Rows are padded to 4 bytes: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 = 2 DWORDs, so 8
    // bytes a row. A negative height marks a top-down picture and counts by its magnitude.
    const DWORD size = static_cast<DWORD>(((w * bits + 31) / 32) * 4 * (h < 0 ? -h : h));
    // BI_BITFIELDS needs the red, green and blue masks right behind the header; 12 is the room for
    // these three DWORDs.
    if (subtype == MEDIASUBTYPE_RGB565) {
        CMediaType mt = VideoType(subtype, w, h, bits, BI_BITFIELDS, size, 12);
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(mt.Format() + sizeof(VIDEOINFOHEADER), masks, sizeof masks);
        return mt;
    }
    return VideoType(subtype, w, h, bits, BI_RGB, size);
}

// Two bytes a pixel and no row padding: 2 x 2 makes 8 bytes.
CMediaType Yuy2(LONG w, LONG h) {
    return VideoType(MEDIASUBTYPE_YUY2, w, h, 16, 0x32595559, static_cast<DWORD>(w * 2 * h));
}

// Reserves a full table of 256 colours, because biClrUsed stays 0 and that means all of them for 8
// bits. Entries past the given ones stay black; more than 256 would overrun the format block. A
// row of 2 pixels takes ((2 + 3) / 4) * 4 = 4 bytes.
CMediaType Palette8(LONG w, LONG h, std::initializer_list<RGBQUAD> colours) {
    CMediaType mt = VideoType(MEDIASUBTYPE_RGB8, w, h, 8, BI_RGB, static_cast<DWORD>(((w + 3) / 4) * 4 * h),
                              256 * sizeof(RGBQUAD));
    std::memcpy(mt.Format() + sizeof(VIDEOINFOHEADER), colours.begin(), colours.size() * sizeof(RGBQUAD));
    return mt;
}

// Sets no format type or picture size, so it asks for a subtype alone.
CMediaType Wanted(const GUID& subtype) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    return mt;
}

// Runs the inputs from a source through a filter of clsid into a sink that wants out, and
// answers what the sink received.
std::vector<zt::testing::ReceivedSample> Transformed(REFCLSID clsid, const CMediaType& in,
                                                     std::vector<Bytes> inputs, const GUID& out) {
    BytesSource* source = BytesSource::Create(in, std::move(inputs));
    ComPtr<IBaseFilter> filter = CreateFilter(clsid);
    RecordingSink* sink = RecordingSink::Create(Wanted(out));
    std::vector<zt::testing::ReceivedSample> samples;
    // Relies on the filter enumerating its input pin first and its output second.
    ComPtr<IPin> pinIn = PinOf(filter.Get(), 0), pinOut = PinOf(filter.Get(), 1);
    EXPECT_EQ(source->Out()->Connect(pinIn.Get(), nullptr), S_OK);
    EXPECT_EQ(pinOut->Connect(sink->InputPin(), nullptr), S_OK);
    // If the run fails, samples stays empty and the caller's count check reports it.
    if (RunToEnd({sink, filter.Get(), source}, sink)) samples = sink->Samples();
    // Disconnect clears just the pin it is called on, and connected pins hold references to each
    // other, so both ends of each link are undone before the filters are released.
    for (IPin* pin : {source->Out(), pinIn.Get(), pinOut.Get(), sink->InputPin()})
        pin->Disconnect();
    source->Release();
    sink->Release();
    return samples;
}

struct ConvertCase {
    const char* name;
    CMediaType in;
    Bytes input;
    GUID out;
    Bytes expected; // whole rows, padding included
};

// In the first case 235, 128, 16, 128 is Y0 U Y1 V: luma 235 then 16 with neutral chroma, so white
// and black. The RGB24 result starts with the lower row, two red pixels as 0, 0, 255 each, and 2
// bytes of padding. For RGB565, yellow is 0xFFE0, stored low byte first as E0 FF. The fourth byte
// of RGB32 is ignored on input (the 9s) and written as 0.
TEST(ColourConverter, ConvertsTinyFramesExactly) {
    // YUY2 rows run top-down, RGB rows bottom-up: the picture's top row is the RGB frame's last.
    const ConvertCase cases[] = {
        {"YUY2 to RGB24: white, black over red, red",
         Yuy2(2, 2),
         {235, 128, 16, 128, 81, 90, 81, 240},
         MEDIASUBTYPE_RGB24,
         {0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}},
        {"RGB24 to RGB32",
         Rgb(MEDIASUBTYPE_RGB24, 2, 1, 24),
         {1, 2, 3, 4, 5, 6, 0, 0},
         MEDIASUBTYPE_RGB32,
         {1, 2, 3, 0, 4, 5, 6, 0}},
        {"RGB32 to RGB24",
         Rgb(MEDIASUBTYPE_RGB32, 2, 1, 32),
         {1, 2, 3, 9, 4, 5, 6, 9},
         MEDIASUBTYPE_RGB24,
         {1, 2, 3, 4, 5, 6, 0, 0}},
        {"RGB24 to RGB565: blue, yellow",
         Rgb(MEDIASUBTYPE_RGB24, 2, 1, 24),
         {255, 0, 0, 0, 255, 255, 0, 0},
         MEDIASUBTYPE_RGB565,
         {0x1F, 0x00, 0xE0, 0xFF}},
        {"RGB565 to RGB24",
         Rgb(MEDIASUBTYPE_RGB565, 2, 1, 16),
         {0x1F, 0x00, 0xE0, 0xFF},
         MEDIASUBTYPE_RGB24,
         {255, 0, 0, 0, 255, 255, 0, 0}},
        {"RGB555 to RGB24: red, green",
         Rgb(MEDIASUBTYPE_RGB555, 2, 1, 16),
         {0x00, 0x7C, 0xE0, 0x03},
         MEDIASUBTYPE_RGB24,
         {0, 0, 255, 0, 255, 0, 0, 0}},
        {"RGB8 to RGB24 through the palette",
         Palette8(2, 1, {{10, 20, 30, 0}, {40, 50, 60, 0}}),
         {1, 0, 0, 0},
         MEDIASUBTYPE_RGB24,
         {40, 50, 60, 10, 20, 30, 0, 0}},
        {"RGB24 to YUY2: white, black",
         Rgb(MEDIASUBTYPE_RGB24, 2, 1, 24),
         {255, 255, 255, 0, 0, 0, 0, 0},
         MEDIASUBTYPE_YUY2,
         {235, 128, 16, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = Transformed(CLSID_Colour, c.in, {c.input}, c.out);
        // A wrong count ends the whole test here, so later cases don't run.
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].data, c.expected);
    }
}

// YUY2 shares chroma between two pixels, so a width of 3 leaves half a pair. The sources have no
// frames, since the connection has to fail before streaming.
TEST(ColourConverter, RefusesCompressedAndMalformedInput) {
    CMediaType shortPalette = Rgb(MEDIASUBTYPE_RGB8, 2, 1, 8); // no colour table after the header
    CMediaType oddYuy2 = Yuy2(3, 1);
    CMediaType mjpg = VideoType(MEDIASUBTYPE_MJPG, 2, 2, 24, 0x47504A4D, 100);
    for (const CMediaType* type : {&shortPalette, &oddYuy2, &mjpg}) {
        BytesSource* source = BytesSource::Create(*type, {});
        ComPtr<IBaseFilter> converter = CreateFilter(CLSID_Colour);
        EXPECT_TRUE(FAILED(source->Out()->Connect(PinOf(converter.Get(), 0).Get(), nullptr)));
        source->Release();
    }
}

// Each case sends its frame twice, the second time without its last byte (7 of 8), and expects one
// sample. The RGB32 result has the same pixels as RGB24, but at 4 bytes each its rows need no
// padding.
TEST(AviDecompressor, DecodesCameraPixelsToBothRgbDepthsAndDropsAShortFrame) {
    // The YUY2 frame of the converter's first case: white, black over red, red.
    const Bytes yuy2{235, 128, 16, 128, 81, 90, 81, 240};
    const struct {
        CMediaType in;
        Bytes input;
        GUID out;
        Bytes expected;
    } cases[] = {
        {Yuy2(2, 2), yuy2, MEDIASUBTYPE_RGB24, {0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}},
        {Yuy2(2, 2), yuy2, MEDIASUBTYPE_RGB32, {0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0}},
        {Rgb(MEDIASUBTYPE_RGB24, 2, 1, 24),
         {1, 2, 3, 4, 5, 6, 0, 0},
         MEDIASUBTYPE_RGB32,
         {1, 2, 3, 0, 4, 5, 6, 0}},
    };
    for (const auto& c : cases) {
        const auto samples =
            Transformed(CLSID_AVIDec, c.in, {c.input, Bytes(c.input.begin(), c.input.end() - 1)}, c.out);
        ASSERT_EQ(samples.size(), 1u); // the short frame is dropped
        EXPECT_EQ(samples[0].data, c.expected);
    }
    // The MJPEG decompressor stays a JPEG decoder.
    BytesSource* source = BytesSource::Create(Yuy2(2, 2), {});
    ComPtr<IBaseFilter> mjpeg = CreateFilter(CLSID_MjpegDec);
    EXPECT_TRUE(FAILED(source->Out()->Connect(PinOf(mjpeg.Get(), 0).Get(), nullptr)));
    source->Release();
}

// A JPEG picture of one colour.
Bytes Jpeg(int width, int height, BYTE b, BYTE g, BYTE r) {
    Bytes pixels;
    // Rows are packed without padding in B, G, R order, to agree with the pitch of width * 3 and
    // TJPF_BGR below.
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {b, g, r});
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and no flags the library allocates the output, so tjFree has to release
    // it. Full chroma resolution and quality 100 keep the decoded colour close to the given one.
    EXPECT_EQ(tjCompress2(encoder, pixels.data(), width, width * 3, height, TJPF_BGR, &jpeg, &size,
                          TJSAMP_444, 100, 0),
              0);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

class GraphConnect : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here skips the test body but not TearDown, which therefore checks control
        // first.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        graph.As(IID_IMediaControl, &control);
    }
    void TearDown() override {
        if (control) control->Stop();
    }
    // Connects source to sink through the graph, runs to the end, and answers the inserted filter.
    std::wstring ConnectAndRun(BytesSource* source, RecordingSink* sink) {
        // Attach takes over the reference that Create handed out, so tests using this method must
        // not release source or sink themselves.
        owned.emplace_back();
        owned.back().Attach(static_cast<IBaseFilter*>(source));
        owned.emplace_back();
        owned.back().Attach(static_cast<IBaseFilter*>(sink));
        EXPECT_EQ(graph->AddFilter(source, L"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink, L"Sink"), S_OK);
        EXPECT_EQ(graph->Connect(source->Out(), sink->InputPin()), S_OK);
        ComPtr<IPin> peer;
        // The source's peer is the inserted filter's input pin, or the sink's own pin if the graph
        // linked the two directly.
        source->Out()->ConnectedTo(peer.Put());
        PIN_INFO info{};
        if (!peer || FAILED(peer->QueryPinInfo(&info))) return L"";
        FILTER_INFO filter{};
        info.pFilter->QueryFilterInfo(&filter);
        // Both info calls hand out a reference, to the filter and to its graph, and each has to be
        // given back.
        info.pFilter->Release();
        if (filter.pGraph) filter.pGraph->Release();
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        EXPECT_TRUE(sink->WaitForEndOfStream());
        EXPECT_EQ(control->Stop(), S_OK);
        return filter.achName;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    std::vector<ComPtr<IBaseFilter>> owned; // the test's references
};

TEST_F(GraphConnect, PutsTheColourConverterBetweenYuy2AndAnRgb32Sink) {
    BytesSource* source = BytesSource::Create(Yuy2(2, 1), {{235, 128, 16, 128}});
    RecordingSink* sink = RecordingSink::Create(Wanted(MEDIASUBTYPE_RGB32));
    EXPECT_EQ(ConnectAndRun(source, sink), L"Color Space Converter");
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data, (Bytes{255, 255, 255, 0, 0, 0, 0, 0}));
}

TEST_F(GraphConnect, DecodesMjpegThroughTheDecompressorAndDropsDamagedPictures) {
    // Five frames go out, timed 400000 apart. The middle three must vanish: bytes that are no
    // JPEG, half a picture, and an 8 x 8 picture where the type says 16 x 8.
    const Bytes good = Jpeg(16, 8, 50, 100, 200);
    const Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Bytes garbage(200, 0x5A);
    const Bytes otherSize = Jpeg(8, 8, 0, 0, 0);
    CMediaType mjpg = VideoType(MEDIASUBTYPE_MJPG, 16, 8, 24, 0x47504A4D, 16 * 8 * 3);
    BytesSource* source = BytesSource::Create(mjpg, {good, garbage, truncated, otherSize, good});
    RecordingSink* sink = RecordingSink::Create(Wanted(MEDIASUBTYPE_RGB24));
    EXPECT_EQ(ConnectAndRun(source, sink), L"MJPEG Decompressor");

    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 2u); // the first and the last picture
    // The last picture has index 4 and keeps its own time, 1600000, rather than moving up.
    EXPECT_EQ(samples[1].start, 4 * 400000);
    EXPECT_TRUE(samples[1].discontinuity); // pictures were dropped before it
    for (const auto& s : samples) {
        ASSERT_EQ(s.data.size(), 16u * 8 * 3);
        // A row of 16 * 3 = 48 bytes needs no padding, so steps of 3 stay on pixel borders
        // throughout. The tolerance of 3 allows for JPEG rounding.
        for (size_t i = 0; i < s.data.size(); i += 3) {
            EXPECT_NEAR(s.data[i], 50, 3);
            EXPECT_NEAR(s.data[i + 1], 100, 3);
            EXPECT_NEAR(s.data[i + 2], 200, 3);
        }
    }
}

} // namespace
} // namespace filter_convert_test
