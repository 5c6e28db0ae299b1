// The grey converter: the inputs it takes, its output type, and its pixels in running graphs.
#include "grabber_fixtures.h"
#include "own_filter_fixtures.h"
#include "PushImageSource.h"
#include "RGB8Filter.h"

#include "testing/filter_harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rgb8_filter_test {
namespace {

using namespace own_filter_test;
using grabber_test::VideoType;

TEST(RGB8Filter, TakesOnlyVideoInfoRgb24AndYuy2) {
    HRESULT hr = S_OK;
    CRGB8Filter filter(nullptr, &hr);
    filter.NonDelegatingAddRef(); // kept alive by the stack, not by references
    // Each of these types differs from an accepted one in a single respect: another format kind, a
    // missing format block, or another major type over a good video block.
    CMediaType wrongFormat = VideoType(MEDIASUBTYPE_RGB24, 4, 2, 24, BI_RGB, FORMAT_VideoInfo2);
    CMediaType noBlock(&MEDIATYPE_Video);
    noBlock.SetSubtype(&MEDIASUBTYPE_RGB24);
    noBlock.SetFormatType(&FORMAT_VideoInfo);
    CMediaType audio = VideoType(MEDIASUBTYPE_RGB24, 4, 2, 24, BI_RGB);
    audio.SetType(&MEDIATYPE_Audio);
    const struct {
        const CMediaType* type;
        HRESULT expected;
    } cases[] = {
        {nullptr, E_POINTER},
        {&wrongFormat, E_INVALIDARG},
        {&noBlock, E_INVALIDARG},
        {&audio, E_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.CheckInputType(c.type), c.expected);
    // Subtype and depth have to agree: RGB24 at 32 bits and YUY2 at 24 bits are refused although
    // each subtype is accepted at its own depth.
    const struct {
        GUID subtype;
        WORD bits;
        HRESULT expected;
    } video[] = {{MEDIASUBTYPE_RGB24, 24, S_OK},   {MEDIASUBTYPE_YUY2, 16, S_OK},
                 {MEDIASUBTYPE_RGB24, 32, E_FAIL}, {MEDIASUBTYPE_RGB32, 32, E_FAIL},
                 {MEDIASUBTYPE_YUY2, 24, E_FAIL},  {MEDIASUBTYPE_RGB8, 8, E_FAIL}};
    for (const auto& v : video) {
        const CMediaType mt = VideoType(v.subtype, 4, 2, v.bits, BI_RGB);
        EXPECT_EQ(filter.CheckInputType(&mt), v.expected) << v.bits;
        // An audio type stands in as the output, which would fail if it were looked at. The result
        // depends on the input alone.
        EXPECT_EQ(filter.CheckTransform(&mt, &audio), v.expected); // the output is not checked
    }
    CMediaType out;
    // The output type is derived from the connected input, so asking before a connection is an
    // error and not an empty list.
    EXPECT_EQ(filter.GetMediaType(0, &out), E_UNEXPECTED); // no input yet
}

class RGB8FilterIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        graph_ = NewGraph();
        converter_ = MakeFilter(CreateRGB8Filter);
        ASSERT_TRUE(graph_ && converter_);
        sink_.Attach(zt::testing::RecordingSink::Create(CMediaType(&MEDIATYPE_Video)));
        ASSERT_EQ(graph_->AddFilter(converter_.Get(), L"ZTRGB8"), S_OK);
        ASSERT_EQ(graph_->AddFilter(sink_.Get(), L"Sink"), S_OK);
        graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
    }
    void TearDown() override {
        if (control_) control_->Stop();
    }
    // Connects the upstream pin through the converter into the sink.
    void ConnectFrom(IPin* out) {
        // The input side goes first because the converter has no output type without it.
        // ConnectDirect puts no other filter in between, and the null type leaves the choice to
        // the two pins.
        ASSERT_EQ(graph_->ConnectDirect(out, PinOf(converter_.Get(), 0).Get(), nullptr), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(PinOf(converter_.Get(), 1).Get(), sink_->InputPin(), nullptr), S_OK);
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> converter_;
    ComPtr<zt::testing::RecordingSink> sink_;
    ComPtr<IMediaControl> control_;
};

TEST_F(RGB8FilterIntegration, GreyOfRgb24IsTheGreenOrHalfTheBlueOrRedWithAGreyPalette) {
    // Two rows of three pixels (blue, green, red): rows keep their padding in the input only.
    const std::vector<BYTE> pixels = {200, 50,  90,  10, 20, 250, 1,   2,  3,
                                      255, 255, 255, 0,  0,  0,   100, 10, 100};
    // In the file each 9-byte row takes 12 bytes, so the converter has to skip 3 bytes between the
    // rows.
    const std::vector<BYTE> file = Bmp24(3, 2, pixels);
    ComPtr<IBaseFilter> source = MakeFilter(CreatePushImageSource);
    ASSERT_TRUE(SourcePostImage(source.Get(), file.data(), static_cast<DWORD>(file.size()), 0));
    ASSERT_EQ(graph_->AddFilter(source.Get(), L"Source"), S_OK);
    ConnectFrom(PinOf(source.Get(), 0).Get());

    CMediaType out;
    ComPtr<IPin> output = PinOf(converter_.Get(), 1);
    ASSERT_EQ(output->ConnectionMediaType(&out), S_OK);
    EXPECT_EQ(*out.Subtype(), MEDIASUBTYPE_RGB8);
    // One byte a pixel and rows without padding: 3 x 2 = 6, where rows padded to 4 bytes would
    // take 8.
    EXPECT_EQ(out.GetSampleSize(), 6u);
    // The block is the full VIDEOINFO, whose room for 256 colours holds the grey palette.
    ASSERT_EQ(out.FormatLength(), sizeof(VIDEOINFO));
    VIDEOINFO info;
    std::memcpy(&info, out.Format(), sizeof info);
    EXPECT_EQ(info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(info.bmiHeader.biWidth, 3);
    EXPECT_EQ(info.bmiHeader.biHeight, 2);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 6u);
    EXPECT_EQ(info.AvgTimePerFrame, 400000);
    // Entry i of the palette is the grey of level i, so a pixel's byte is its brightness. The
    // ends, the middle and a neighbour are sampled.
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(info.bmiColors[i].rgbRed, i);
        EXPECT_EQ(info.bmiColors[i].rgbBlue, i);
        EXPECT_EQ(info.bmiColors[i].rgbReserved, 0);
    }
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(output->EnumMediaTypes(types.Put()), S_OK);
    AM_MEDIA_TYPE* next = nullptr;
    ASSERT_EQ(types->Next(1, &next, nullptr), S_OK);
    // The enumerator allocates each type it returns, and the caller has to free both the structure
    // and its format block.
    DeleteMediaType(next);
    EXPECT_EQ(types->Next(1, &next, nullptr), S_FALSE); // position 1: no more items

    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(sink_->WaitForSamples(1));
    control_->Stop();
    // The source repeats its image while the graph runs, so more samples may have arrived. Only
    // the first is sure to be the sync point.
    const zt::testing::ReceivedSample first = sink_->Samples()[0];
    // The results match the largest of green, half the blue and half the red: (200, 50, 90) gives
    // 100 from blue, (10, 20, 250) gives 125 from red, (1, 2, 3) gives 2 from green.
    EXPECT_EQ(first.data, (std::vector<BYTE>{100, 125, 2, 255, 0, 50}));
    EXPECT_TRUE(first.syncPoint);
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.stop, 400000);
}

TEST_F(RGB8FilterIntegration, GreyOfYuy2IsItsLumaTurnedBottomUp) {
    zt::testing::SourceScript script;
    script.type = VideoType(MEDIASUBTYPE_YUY2, 4, 2, 16, 0x32595559 /* YUY2 */);
    // YUY2 takes 2 bytes a pixel, so a 4 x 2 frame has 16 bytes, 8 of them luma.
    script.type.SetSampleSize(4 * 2 * 2);
    script.frames = 2;
    // A constant fill makes luma and colour bytes alike, so only the frame number in front shows
    // which row and which bytes were taken.
    script.fill = 0x40;
    ComPtr<zt::testing::ScriptedSource> source;
    source.Attach(zt::testing::ScriptedSource::Create(script));
    ASSERT_EQ(graph_->AddFilter(source.Get(), L"Source"), S_OK);
    ConnectFrom(source->OutputPin());
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(sink_->WaitForSamples(2));
    control_->Stop();

    // Each frame carries its number in its first four bytes: the first luma is its low byte.
    const std::vector<zt::testing::ReceivedSample> seen = sink_->Samples();
    for (BYTE frame : {0, 1}) {
        // Luma sits at the even bytes, so of the number's four bytes only bytes 0 and 2 reach the
        // output, as frame and 0. They belong to the first input row, which comes out second
        // because the rows are turned over.
        EXPECT_EQ(seen[frame].data, (std::vector<BYTE>{0x40, 0x40, 0x40, 0x40, frame, 0, 0x40, 0x40}))
            << int(frame);
        EXPECT_EQ(seen[frame].start, frame * 400000);
    }
}

} // namespace
} // namespace rgb8_filter_test
